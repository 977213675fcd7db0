/*
 * Translates up to three hash keys into value and id pairs, plus two masks saying which bits of
 * them count. Four tables are chained by index: a group names a member range, the range names a
 * run of members, and each member names a run of values. The three Find functions each search one
 * level by binary search, and ResolveGatherKeys combines them according to which keys are given.
 * The tables are only read, and their runs must be sorted by key in GiHashKeyLess order or records
 * will be missed.
 */
#include "gi/data/gather/gather_key_resolution.h"

#include <cstddef>
#include <cstring>

#include "gi/data/gather/gather_layouts.h"
#include "gi/data/gi_data_constants.h"
#include "gi/runtime/memory/gi_vectors.h"

namespace {

GiHashKey KeyAt(const uint8_t* record) {
  GiHashKey key;
  std::memcpy(&key, record, sizeof key);
  return key;
}

// Table t (0..3): its entry count and first entry.
int32_t Count(const uint8_t* tables, int t) { return GiLoadI32(tables + 4 + 8 * t); }
const uint8_t* Table(const uint8_t* tables, int t) { return tables + GiLoadI32(tables + 8 + 8 * t); }

// Lower bound over a sorted run of count records of size bytes; the first equal record or null.
const uint8_t* Search(const uint8_t* run, int32_t count, uint32_t size, const GiHashKey& key) {
  if (key == kGiInvalidKey || count <= 0) return nullptr;
  int32_t first = 0, left = count;
  while (left > 0) {
    const int32_t half = left / 2;
    // Equal keys take the other branch and keep the search going left, which is how the first of
    // several duplicates is found. With keys 10, 20, 20, 30 and a search for 20, the probes are
    // indices 2, 1 and 0, and first ends at 1.
    if (GiHashKeyLess(KeyAt(run + std::ptrdiff_t(first + half) * size), key)) {
      first += half + 1;
      left -= half + 1;
    } else {
      left = half;
    }
  }
  // When every key in the run is smaller, first ends at count, one past the last record, so this
  // test must come before the record is read.
  if (first >= count) return nullptr;
  const uint8_t* record = run + std::ptrdiff_t(first) * size;
  // The lower bound only gives the first key not less than the one sought, so equality still has
  // to be checked.
  return std::memcmp(record, &key, sizeof key) == 0 ? record : nullptr;
}

// Group record fields.
int32_t GroupRange(const uint8_t* group) { return GiLoadI32(group + 16); }
uint32_t GroupId(const uint8_t* group) { return GiLoadU16(group + 20); }
// Member record fields.
int32_t MemberRange(const uint8_t* member) { return GiLoadI32(member + 16); }
uint32_t MemberId(const uint8_t* member) { return GiLoadU16(member + 28); }
uint32_t Value(const uint8_t* valueRecord) { return static_cast<uint32_t>(GiLoadI32(valueRecord + 16)); }

// The index is used as it stands; it must come from a group record or from a loop over table B's
// count.
const uint8_t* RangeAt(const uint8_t* tables, int32_t index) {
  return Table(tables, 1) + std::ptrdiff_t(index) * kGiMemberRangeBytes;
}
// A range's members are counted with 16-bit ids: at most 65535.
int32_t RangeMembers(const uint8_t* range) {
  const int32_t n = GiLoadI32(range);
  return n < 0 ? 0 : (n > 0xFFFF ? 0xFFFF : n);
}
const uint8_t* RangeMember(const uint8_t* tables, const uint8_t* range, int32_t i) {
  return Table(tables, 2) + std::ptrdiff_t(GiLoadI32(range + 4) + i) * kGiMemberRecordBytes;
}

// Appends, for each member of the range holding key3, (value, groupId << 16 | member id).
int32_t MatchMembersWithValue(const uint8_t* tables, const uint8_t* range, uint32_t groupId, const GiHashKey& key3,
                              GiKeyMatch* matches, int32_t count) {
  // New matches go in from position count on, so calls for several groups can be chained through
  // the returned count. No capacity is tested here: matches must have room for every hit. Group 3
  // with member 5 gives the ids 0x00030005.
  const int32_t members = RangeMembers(range);
  for (int32_t i = 0; i < members; ++i) {
    const uint8_t* member = RangeMember(tables, range, i);
    const uint8_t* value = FindValueRecord(tables, member, key3);
    if (value != nullptr) matches[count++] = {Value(value), groupId << 16 | MemberId(member)};
  }
  return count;
}

// key1 absent, key2 given: the member's groups collected in table-A order (their indices), then one
// match per group.
bool ResolveMemberGroups(const uint8_t* tables, const GiHashKey& key2, const GiHashKey& key3, GiKeyMatch* matches,
                         int32_t* matchCount) {
  // With no range given, this is the first hit in range index order, and its own range index then
  // decides which groups belong to it.
  const uint8_t* member = FindMemberRecord(tables, nullptr, key2);
  if (member == nullptr) return false;
  GiWordArray groups;
  groups.Allocate(kGiVectorInitialCapacity);
  const int32_t groupCount = Count(tables, 0);
  const uint8_t* groupTable = Table(tables, 0);
  for (int32_t g = 0; g < groupCount; ++g) {
    // Several groups may share one range by naming the same index, so the single member record
    // stands for each of them, and the matches differ only in the group id.
    if (GroupRange(groupTable + std::ptrdiff_t(g) * kGiGroupRecordBytes) == MemberRange(member)) {
      groups.PushBack(static_cast<uint32_t>(g));  // a refused growth drops the entry
    }
  }
  // Without key3 the value stays 0, and the caller sets mask 0 to zero so that it is not compared.
  uint32_t value = 0;
  bool found = true;
  if (!(key3 == kGiInvalidKey)) {
    // One lookup is enough for all the collected groups, since they share this member record and
    // with it its values.
    const uint8_t* valueRecord = FindValueRecord(tables, member, key3);
    found = valueRecord != nullptr;
    if (found) value = Value(valueRecord);
  }
  if (found) {
    int32_t count = 0;
    for (uint32_t g : GiSpan(groups)) {
      matches[count++] = {value, GroupId(groupTable + std::ptrdiff_t(g) * kGiGroupRecordBytes) << 16 | MemberId(member)};
    }
    *matchCount = count;
  }
  // A missing value also comes through here instead of returning early, so the list is released on
  // both outcomes.
  groups.Release();
  return found;
}

}  // namespace

const uint8_t* FindGroupRecord(const uint8_t* keyTables, const GiHashKey& key) {
  return Search(Table(keyTables, 0), Count(keyTables, 0), kGiGroupRecordBytes, key);
}

const uint8_t* FindMemberRecord(const uint8_t* keyTables, const uint8_t* memberRange, const GiHashKey& key) {
  if (key == kGiInvalidKey) return nullptr;
  if (memberRange != nullptr) {
    // Bytes 4 to 7 of the range hold the index of its first member in table C, so member 0 is the
    // start of the run to search.
    return Search(RangeMember(keyTables, memberRange, 0), GiLoadI32(memberRange), kGiMemberRecordBytes, key);
  }
  const int32_t ranges = Count(keyTables, 1);
  for (int32_t r = 0; r < ranges; ++r) {
    const uint8_t* range = RangeAt(keyTables, r);
    if (const uint8_t* member = Search(RangeMember(keyTables, range, 0), GiLoadI32(range), kGiMemberRecordBytes, key)) {
      return member;
    }
  }
  return nullptr;
}

const uint8_t* FindValueRecord(const uint8_t* keyTables, const uint8_t* memberRecord, const GiHashKey& key) {
  // The member holds its value count at byte 20 and the index of its first value record at byte
  // 24; only that run of table D is searched.
  const uint8_t* run = Table(keyTables, 3) + std::ptrdiff_t(GiLoadI32(memberRecord + 24)) * kGiValueRecordBytes;
  return Search(run, GiLoadI32(memberRecord + 20), kGiValueRecordBytes, key);
}

bool ResolveGatherKeys(const uint8_t* keyTables, const GiHashKey* key1, const GiHashKey* key2, const GiHashKey* key3,
                       GiKeyMatch* matches, int32_t* matchCount, uint32_t masks[2]) {
  // Cleared before any lookup, so a false return leaves both masks at zero.
  masks[0] = masks[1] = 0;
  const bool has1 = !(*key1 == kGiInvalidKey), has2 = !(*key2 == kGiInvalidKey), has3 = !(*key3 == kGiInvalidKey);
  constexpr uint32_t kAll = 0xFFFFFFFFu;
  if (has1) {
    const uint8_t* group = FindGroupRecord(keyTables, *key1);
    if (group == nullptr) return false;
    // The group fixes the range, so key2 and key3 are looked up only among that group's members.
    const uint8_t* range = RangeAt(keyTables, GroupRange(group));
    const uint32_t groupId = GroupId(group);
    if (has2) {
      const uint8_t* member = FindMemberRecord(keyTables, range, *key2);
      if (member == nullptr) return false;
      uint32_t value = 0;
      if (has3) {
        const uint8_t* valueRecord = FindValueRecord(keyTables, member, *key3);
        if (valueRecord == nullptr) return false;
        value = Value(valueRecord);
      }
      matches[0] = {value, groupId << 16 | MemberId(member)};
      *matchCount = 1;
      // A zero mask for the value lets the input through whatever its value, which is what leaving
      // out key3 means.
      masks[0] = has3 ? kAll : 0;
      masks[1] = kAll;
      return true;
    }
    if (has3) {
      const int32_t count = MatchMembersWithValue(keyTables, range, groupId, *key3, matches, 0);
      // Zero hits must be reported as a failure, because a given key was then not found.
      if (count == 0) return false;
      *matchCount = count;
      masks[0] = masks[1] = kAll;
      return true;
    }
    matches[0] = {0, groupId << 16};
    *matchCount = 1;
    // Only the group half of the ids is compared: for group 3 the match 0x00030000 accepts
    // 0x00030005 and 0x00030009 but not 0x00040005.
    masks[1] = 0xFFFF0000u;
    return true;
  }
  if (has2) {
    if (!ResolveMemberGroups(keyTables, *key2, *key3, matches, matchCount)) return false;
    masks[0] = has3 ? kAll : 0;
    masks[1] = kAll;
    return true;
  }
  if (has3) {
    int32_t count = 0;
    const int32_t groups = Count(keyTables, 0);
    // With key3 alone every group is walked. A range shared by two groups is searched twice on
    // purpose of the ids, since each pass yields matches with a different group id.
    for (int32_t g = 0; g < groups; ++g) {
      const uint8_t* group = Table(keyTables, 0) + std::ptrdiff_t(g) * kGiGroupRecordBytes;
      count = MatchMembersWithValue(keyTables, RangeAt(keyTables, GroupRange(group)), GroupId(group), *key3,
                                    matches, count);
    }
    if (count == 0) return false;
    *matchCount = count;
    masks[0] = masks[1] = kAll;
    return true;
  }
  *matchCount = 0;
  return true;
}
