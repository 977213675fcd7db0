/*
 * Holds the lighting look-up data as flat arrays that refer to each other by index, answers
 * searches by object id and by hash, and merges or cuts out whole tables. An entry names its
 * system, and a system names its first entry and its block, so a search usually hops from one
 * array to the next with a range check on the way. Each group records the run of systems that one
 * owner brought in. AppendTable shifts the indices of the records it adds, and RemoveGroup uses
 * the group to undo that. Both end by rebuilding the sorted object id index, which any change to
 * the entries makes stale.
 */
#include "render/lighting/lighting_data/lighting_data_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "foundation/reporting/report.h"

namespace {

// Null until a query is set; ComposeEntryScaleOffset then returns the entry's own values.
std::atomic<LocalScaleOffsetQuery> gLocalScaleOffsetQuery{nullptr};

template <typename T>
void InitArray(DynamicArray<T>& array) {
  array.tag = kMemoryTagLightingData;
}

// Appending grows an array to twice its capacity, or to the needed size when that is larger.
template <typename T>
bool GrowFor(DynamicArray<T>& array, size_t needed) {
  // With capacity 100, a need of 101 reserves 200 and a need of 250 reserves 250. The larger of
  // the two also covers an empty array, whose doubled capacity is still 0.
  if (array.Capacity() >= needed) return true;
  return array.ReserveElements(std::max(array.Capacity() * 2, needed));
}

// The caller must have reserved the room, as nothing is checked here. Appending an array to itself
// works: the source is the old records, the target starts right behind them, and so the two ranges
// do not overlap.
template <typename T>
void AppendRecords(DynamicArray<T>& array, const T* records, size_t count) {
  if (count == 0) return;
  std::memcpy(static_cast<void*>(array.data + array.size), records, count * sizeof(T));
  array.size += count;
}

// Removes [first, first + count), closing the gap with the later records in their order.
template <typename T>
void EraseRange(DynamicArray<T>& array, size_t first, size_t count) {
  if (count == 0) return;
  // Source and target can overlap, which rules out memcpy. With 10 records, first 2 and count 3,
  // the five records from 5 on move to 2. The range must lie within the array, or the length
  // computed here wraps around.
  std::memmove(static_cast<void*>(array.data + first), array.data + first + count,
               (array.size - first - count) * sizeof(T));
  array.size -= count;
}

// The sign is tested before the cast, so markers such as -1 count as outside.
bool InRange(int32_t index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

}  // namespace

LightingDataTable::LightingDataTable() {
  InitArray(entries);
  InitArray(systems);
  InitArray(hashes);
  InitArray(groups);
  InitArray(blocks);
  InitArray(tiledRefs);
  InitArray(entryIndex);
}

LightingDataTable::~LightingDataTable() {
  entries.FreeStorage();
  systems.FreeStorage();
  hashes.FreeStorage();
  groups.FreeStorage();
  blocks.FreeStorage();
  tiledRefs.FreeStorage();
  entryIndex.FreeStorage();
}

// Null when either the system index or the entry number it holds is out of range. The system's
// entry count plays no part.
const LightingEntry* LightingDataTable::GetSystemFirstEntry(int32_t systemIndex) const {
  if (!InRange(systemIndex, systems.size)) return nullptr;
  const int32_t first = systems[systemIndex].firstEntry;
  return InRange(first, entries.size) ? &entries[first] : nullptr;
}

int32_t LightingDataTable::GetSystemEntryCount(int32_t systemIndex) const {
  return InRange(systemIndex, systems.size) ? systems[systemIndex].entryCount : 0;
}

// A linear search; when several systems share a hash, the lowest index wins.
int32_t LightingDataTable::FindSystemIndex(const Hash128& hash) const {
  for (size_t i = 0; i < systems.size; ++i) {
    if (systems[i].hash == hash) return static_cast<int32_t>(i);
  }
  return -1;
}

const LightingSystem* LightingDataTable::FindSystem(const Hash128& hash) const {
  const int32_t index = FindSystemIndex(hash);
  return index >= 0 ? &systems[index] : nullptr;
}

// Null is accepted so that FindBlockByHash can pass on the result of a failed search directly.
const LightingBlock* LightingDataTable::GetSystemBlock(const LightingSystem* system) const {
  if (system == nullptr || !InRange(system->blockIndex, blocks.size)) return nullptr;
  return &blocks[system->blockIndex];
}

const LightingBlock* LightingDataTable::FindBlockByHash(const Hash128& hash) const {
  return GetSystemBlock(FindSystem(hash));
}

const LightingEntry* LightingDataTable::FindEntry(int32_t objectId) const {
  const LightingEntryKey* end = entryIndex.end();
  const LightingEntryKey* found = std::lower_bound(
      entryIndex.begin(), end, objectId, [](const LightingEntryKey& key, int32_t id) { return key.objectId < id; });
  // The binary search needs the index sorted by object id with one key per id, as
  // RebuildEntryIndex leaves it. The last test guards against an entry number beyond the present
  // entries.
  if (found == end || found->objectId != objectId || !InRange(found->entry, entries.size)) return nullptr;
  return &entries[found->entry];
}

Hash128 LightingDataTable::GetEntryHash(int32_t objectId) const {
  const LightingEntry* entry = FindEntry(objectId);
  return entry != nullptr ? entry->hash : Hash128{};
}

Hash128 LightingDataTable::GetEntrySystemHash(int32_t objectId) const {
  const LightingEntry* entry = FindEntry(objectId);
  if (entry == nullptr || !InRange(entry->systemIndex, systems.size)) return Hash128{};
  return systems[entry->systemIndex].hash;
}

// A tiled object is identified by the first entry of the first system in its grid; the searches
// below all rely on this.
const LightingEntry* LightingDataTable::TiledObjectEntry(const TiledSystemRef& ref) const {
  return GetSystemFirstEntry(ref.firstSystem);
}

// Tiled objects are tried first. Their hash must come from the grid's first system, whereas the
// index would give the lowest-numbered entry with that object id, which can be a different one.
Hash128 LightingDataTable::GetObjectHash(int32_t objectId) const {
  for (const TiledSystemRef& ref : tiledRefs) {
    const LightingEntry* entry = TiledObjectEntry(ref);
    if (entry != nullptr && entry->objectId == objectId) return entry->hash;
  }
  return GetEntryHash(objectId);
}

// Each output may be null, and none is written when the object is not found.
bool LightingDataTable::FindTiledObject(int32_t objectId, int32_t* outFirstSystem, int32_t* outColumns,
                                        int32_t* outRows) const {
  for (const TiledSystemRef& ref : tiledRefs) {
    const LightingEntry* entry = TiledObjectEntry(ref);
    if (entry == nullptr || entry->objectId != objectId) continue;
    if (outFirstSystem != nullptr) *outFirstSystem = ref.firstSystem;
    if (outColumns != nullptr) *outColumns = ref.columns;
    if (outRows != nullptr) *outRows = ref.rows;
    return true;
  }
  return false;
}

bool LightingDataTable::GetTileGrid(const Hash128& hash, int32_t* outColumns, int32_t* outRows) const {
  for (const TiledSystemRef& ref : tiledRefs) {
    // Only the hash of a grid's first system is compared, so the hash of a later tile finds
    // nothing.
    if (!InRange(ref.firstSystem, systems.size) || !(systems[ref.firstSystem].hash == hash)) continue;
    if (outColumns != nullptr) *outColumns = ref.columns;
    if (outRows != nullptr) *outRows = ref.rows;
    return true;
  }
  return false;
}

// Finds the tile of the object's grid whose system has the given hash and gives that tile's part
// of the whole. Tiles are numbered row by row from firstSystem: with 4 columns and 2 rows, tile 6
// is column 2, row 1, so its offset is twice scaleX and once scaleY. The output is untouched on
// failure.
bool LightingDataTable::GetTileScaleOffset(int32_t objectId, const Hash128& systemHash,
                                           float outScaleOffset[4]) const {
  for (const TiledSystemRef& ref : tiledRefs) {
    const LightingEntry* entry = TiledObjectEntry(ref);
    if (entry == nullptr || entry->objectId != objectId) continue;
    const int64_t tiles = static_cast<int64_t>(ref.columns) * ref.rows;
    // An empty grid is skipped before its sizes are used as divisors.
    if (ref.columns <= 0 || ref.rows <= 0) continue;
    for (int64_t j = 0; j < tiles; ++j) {
      const int64_t system = ref.firstSystem + j;
      // Only the upper end needs a test, because the entry found above proves that firstSystem is
      // a valid index. Later tiles lie even further out, so the loop ends.
      if (system >= static_cast<int64_t>(systems.size)) break;
      if (!(systems[system].hash == systemHash)) continue;
      const float scaleX = static_cast<float>(kTextureCoordinateExtent / ref.columns);
      const float scaleY = static_cast<float>(kTextureCoordinateExtent / ref.rows);
      outScaleOffset[0] = scaleX;
      outScaleOffset[1] = scaleY;
      outScaleOffset[2] = static_cast<float>(static_cast<double>(j % ref.columns) * scaleX);
      outScaleOffset[3] = static_cast<float>(static_cast<double>(j / ref.columns) * scaleY);
      return true;
    }
  }
  return false;
}

bool LightingDataTable::CopySystemSecondaryHashes(DynamicArray<Hash128>& out) const {
  if (!ResizeArrayElements(out, systems.size, kMemoryTagLightingData)) {
    ENGINE_ERROR("Out of memory copying %zu lighting system hashes", systems.size);
    return false;
  }
  for (size_t i = 0; i < systems.size; ++i) out[i] = systems[i].secondaryHash;
  return true;
}

bool LightingDataTable::CopyHashes(DynamicArray<Hash128>& out) const {
  if (!ResizeArrayElements(out, hashes.size, kMemoryTagLightingData)) {
    ENGINE_ERROR("Out of memory copying %zu lighting hashes", hashes.size);
    return false;
  }
  if (hashes.size != 0) std::memcpy(out.data, hashes.data, hashes.size * sizeof(Hash128));
  return true;
}

bool LightingDataTable::RebuildEntryIndex() {
  // Cleared before reserving, so that after a failure FindEntry finds nothing instead of following
  // old entry numbers.
  entryIndex.Clear();
  if (!entryIndex.ReserveElements(entries.size)) {
    ENGINE_ERROR("Out of memory indexing %zu lighting entries", entries.size);
    return false;
  }
  // The keys are written into reserved storage beyond the array's size, which is set only once the
  // duplicates are gone.
  LightingEntryKey* keys = entryIndex.data;
  for (size_t i = 0; i < entries.size; ++i) keys[i] = {entries[i].objectId, static_cast<int32_t>(i)};
  // Ascending entry numbers and a stable sort keep the lowest entry of an object id first.
  std::stable_sort(keys, keys + entries.size,
                   [](const LightingEntryKey& a, const LightingEntryKey& b) { return a.objectId < b.objectId; });
  // Object ids 7, 5, 7 sort to (5, entry 1), (7, entry 0), (7, entry 2); the last is dropped,
  // leaving two keys.
  size_t kept = 0;
  for (size_t i = 0; i < entries.size; ++i) {
    if (kept != 0 && keys[kept - 1].objectId == keys[i].objectId) continue;
    keys[kept++] = keys[i];
  }
  entryIndex.size = kept;
  return true;
}

bool LightingDataTable::AppendTable(const void* owner, const LightingDataTable& other) {
  const size_t e = entries.size, s = systems.size, b = blocks.size, r = tiledRefs.size;
  // The counts of other, taken first: other may be this table.
  const size_t oe = other.entries.size, os = other.systems.size, ob = other.blocks.size, orr = other.tiledRefs.size;
  // All room is reserved before the first record is added, so a failure leaves the table's
  // contents as they were, and the steps below need no further memory.
  if (!GrowFor(groups, groups.size + 1) || !GrowFor(entries, e + oe) || !GrowFor(systems, s + os) ||
      !GrowFor(blocks, b + ob) || !GrowFor(tiledRefs, r + orr) || !entryIndex.ReserveElements(e + oe)) {
    ENGINE_ERROR("Out of memory appending lighting data of %zu entries", oe);
    return false;
  }
  AppendLightingGroup(owner, static_cast<int32_t>(s), static_cast<int32_t>(os), groups);
  AppendRecords(entries, other.entries.data, oe);
  AppendRecords(systems, other.systems.data, os);
  AppendRecords(blocks, other.blocks.data, ob);
  AppendRecords(tiledRefs, other.tiledRefs.data, orr);
  // Only the added records are shifted, by the sizes from before the append. In a table that had
  // 10 systems and 40 entries, an added entry of system 3 now names system 13, and an added system
  // starting at entry 0 now starts at 40.
  for (size_t i = e; i < entries.size; ++i) entries[i].systemIndex += static_cast<int32_t>(s);
  for (size_t i = s; i < systems.size; ++i) {
    systems[i].firstEntry += static_cast<int32_t>(e);
    systems[i].blockIndex += static_cast<int32_t>(b);
  }
  for (size_t i = b; i < blocks.size; ++i) blocks[i].systemIndex += static_cast<int32_t>(s);
  for (size_t i = r; i < tiledRefs.size; ++i) tiledRefs[i].firstSystem += static_cast<int32_t>(s);
  return RebuildEntryIndex();
}

// Cuts out a group's systems with their entries, blocks and tiled references. It relies on each of
// these, apart from the references, forming one unbroken run in the same order as the groups. The
// result tells the caller how block indices held elsewhere must move; (-1, 0) means not at all.
LightingBlockShift LightingDataTable::RemoveGroup(int32_t g) {
  if (!InRange(g, groups.size)) {
    ENGINE_ERROR("There is no lighting data group %d of %zu", g, groups.size);
    return {-1, 0};
  }
  // Taken now, because the group array is shorter by the time the answer is needed.
  const bool last = static_cast<size_t>(g) + 1 == groups.size;
  const int32_t a = groups[g].firstSystem;
  const int32_t n = groups[g].systemCount;
  if (n == 0) {
    // A group of an empty table owns nothing else.
    EraseRange(groups, static_cast<size_t>(g), 1);
    return {-1, 0};
  }
  if (a < 0 || n < 0 || static_cast<int64_t>(a) + n > static_cast<int64_t>(systems.size)) {
    ENGINE_ERROR("Lighting data group %d names systems %d to %d of %zu", g, a, a + n - 1, systems.size);
    return {-1, 0};
  }
  const LightingSystem& lastSystem = systems[a + n - 1];
  // The entry run reaches from the first system's first entry to the end of the last system's
  // entries. These values must be read before anything is erased, since the systems behind the gap
  // slide into these places.
  const int32_t e0 = systems[a].firstEntry;
  const int64_t e1 = static_cast<int64_t>(lastSystem.firstEntry) + lastSystem.entryCount;
  // The start values lie at the opposite ends, so the first system pulls both towards its own
  // block.
  int32_t lo = static_cast<int32_t>(blocks.size), hi = 0;
  for (int32_t i = a; i < a + n; ++i) {
    lo = std::min(lo, systems[i].blockIndex);
    hi = std::max(hi, systems[i].blockIndex);
  }
  // The last check before the table is changed: a group with bad indices is reported and stays in
  // place whole.
  if (e0 < 0 || e1 < e0 || e1 > static_cast<int64_t>(entries.size) || lo < 0 || lo > hi ||
      static_cast<size_t>(hi) >= blocks.size) {
    ENGINE_ERROR("Lighting data group %d names entries or blocks outside the table", g);
    return {-1, 0};
  }
  const int32_t entryCount = static_cast<int32_t>(e1 - e0);
  const int32_t blockCount = hi - lo + 1;
  EraseRange(entries, static_cast<size_t>(e0), static_cast<size_t>(entryCount));
  EraseRange(systems, static_cast<size_t>(a), static_cast<size_t>(n));
  EraseRange(groups, static_cast<size_t>(g), 1);
  EraseRange(blocks, static_cast<size_t>(lo), static_cast<size_t>(blockCount));
  // The records now at e0 and beyond stood behind the gap, so the systems they name have moved
  // down by n. The same reasoning holds for the three loops that follow.
  for (size_t i = static_cast<size_t>(e0); i < entries.size; ++i) entries[i].systemIndex -= n;
  for (size_t i = static_cast<size_t>(a); i < systems.size; ++i) {
    systems[i].firstEntry -= entryCount;
    systems[i].blockIndex -= blockCount;
  }
  for (size_t i = static_cast<size_t>(g); i < groups.size; ++i) groups[i].firstSystem -= n;
  for (size_t i = static_cast<size_t>(lo); i < blocks.size; ++i) blocks[i].systemIndex -= n;
  size_t kept = 0;
  for (size_t i = 0; i < tiledRefs.size; ++i) {
    TiledSystemRef ref = tiledRefs[i];
    // References need not lie in one run, so they are filtered one by one. With a = 10 and n = 5,
    // a reference to system 12 is dropped, one to 20 becomes 15 and one to 3 stays.
    if (ref.firstSystem >= a && ref.firstSystem < a + n) continue;
    if (ref.firstSystem >= a + n) ref.firstSystem -= n;
    tiledRefs[kept++] = ref;
  }
  tiledRefs.size = kept;
  RebuildEntryIndex();
  // Nothing stood behind the last group, so no outside index has to move.
  if (last) return {-1, 0};
  // With blocks 4 to 6 removed this is (7, -3): the old block 7 is now block 4.
  return {hi + 1, lo - hi - 1};
}

void LightingDataTable::ResetGroups(const void* owner) {
  // Needed here because ResetGroupsToSingle returns early for a table without systems and would
  // leave the old groups standing.
  groups.Clear();
  ResetGroupsToSingle(owner, static_cast<int32_t>(systems.size), groups);
}

int32_t LightingDataTable::FindGroupByOwner(const void* owner) const { return FindLightingGroupByOwner(groups, owner); }

bool ResetGroupsToSingle(const void* owner, int32_t systemCount, DynamicArray<LightingGroup>& groups) {
  // Without systems the list is left as it is and the call still succeeds.
  if (systemCount == 0) return true;
  groups.Clear();
  return AppendLightingGroup(owner, 0, systemCount, groups);
}

// The owner is kept as a bare pointer that serves only for comparison and is not followed here.
bool AppendLightingGroup(const void* owner, int32_t firstSystem, int32_t systemCount,
                         DynamicArray<LightingGroup>& groups) {
  LightingGroup group{};
  group.owner = owner;
  group.firstSystem = firstSystem;
  group.systemCount = systemCount;
  if (groups.PushBack(group) == nullptr) {
    ENGINE_ERROR("Out of memory adding a lighting data group");
    return false;
  }
  return true;
}

// If an owner has several groups, the one added first is found.
int32_t FindLightingGroupByOwner(const DynamicArray<LightingGroup>& groups, const void* owner) {
  for (size_t i = 0; i < groups.size; ++i) {
    if (groups[i].owner == owner) return static_cast<int32_t>(i);
  }
  return -1;
}

void SetLocalScaleOffsetQuery(LocalScaleOffsetQuery query) { gLocalScaleOffsetQuery.store(query); }

Float4 ComposeEntryScaleOffset(const Renderable* renderable, const LightingEntry& entry) {
  const Float4 own = {entry.scaleOffset[0], entry.scaleOffset[1], entry.scaleOffset[2], entry.scaleOffset[3]};
  // Loaded once, so the null test and the call use the same function even if another thread sets a
  // new one in between.
  const LocalScaleOffsetQuery query = gLocalScaleOffsetQuery.load();
  Float4 local;
  if (renderable == nullptr || query == nullptr || !query(*renderable, &local)) return own;
  // Back through the renderable's own scale-offset, then into the lighting map; each quotient is
  // rounded to float before it is multiplied.
  const float inverseX = static_cast<float>(kTextureCoordinateExtent / local.x);
  const float inverseY = static_cast<float>(kTextureCoordinateExtent / local.y);
  const float shiftX = static_cast<float>(-static_cast<double>(local.z) / local.x);
  const float shiftY = static_cast<float>(-static_cast<double>(local.w) / local.y);
  // With an extent of 1, a local scale of 2 and offset of 0.5 invert to 0.5 and -0.25. An own
  // scale of 0.5 and offset of 0.25 then give a scale of 0.5 * 0.5 = 0.25 and an offset of -0.25 *
  // 0.5 + 0.25 = 0.125.
  return {static_cast<float>(static_cast<double>(inverseX) * own.x),
          static_cast<float>(static_cast<double>(inverseY) * own.y),
          static_cast<float>(static_cast<double>(shiftX) * own.x + own.z),
          static_cast<float>(static_cast<double>(shiftY) * own.y + own.w)};
}
