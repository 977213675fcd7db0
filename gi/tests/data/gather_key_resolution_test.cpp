/*
 * Resolves up to three optional keys (group, member, value) against the tables of one fixture
 * blob, and checks the matches and masks that come back. The first test walks a table of key
 * combinations, the second calls the finders for single records directly, and the third makes the
 * temporary list's allocation fail. Allocations and reports are captured around resolution, so
 * leaks and unexpected messages fail the tests too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gi/data/gather/gather_key_resolution.h"
#include "gi/data/gi_data_constants.h"
#include "gi/tests/data/gather_test_fixtures.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

constexpr uint8_t kNone = 0xFF;  // stands for kGiInvalidKey in the table
constexpr uint32_t kAll = 0xFFFFFFFFu;
// Group in the upper 16 bits, member in the lower: Ids(10, 1) is 0x000A0001.
uint32_t Ids(uint32_t group, uint32_t member) { return group << 16 | member; }

// One row of the table. The matches and masks are compared only when resolved is true; allocates
// is checked either way.
struct ResolveCase {
  const char* what;
  uint8_t key1, key2, key3;
  bool resolved;
  std::vector<GiKeyMatch> matches;
  uint32_t mask0, mask1;
  bool allocates;
};

TEST(ResolveGatherKeys, EveryKeyCombinationOnOneFixture) {
  KeyTablesFixture tables;
  // In the resolved rows mask0 is full only when a value key is given. mask1 covers just the group
  // half of ids for a group alone, and all of it once a member or value key takes part. Resolving
  // with no matches is not a failure: it happens with no keys (both masks 0) and for member 24
  // (mask1 full). Allocation is expected only where a member key without a group key is found in
  // the tables.
  const std::vector<ResolveCase> cases = {
      {"no keys select every input", kNone, kNone, kNone, true, {}, 0, 0, false},
      {"a group alone", 1, kNone, kNone, true, {{0, Ids(10, 0)}}, 0, 0xFFFF0000u, false},
      {"group, member", 1, 20, kNone, true, {{0, Ids(10, 1)}}, 0, kAll, false},
      {"group, member, value", 2, 22, 40, true, {{200, Ids(11, 3)}}, kAll, kAll, false},
      {"member after the last of the group's range", 1, 22, kNone, false, {}, 0, 0, false},
      {"value the member lacks", 1, 20, 41, false, {}, 0, 0, false},
      {"group and value", 2, kNone, 41, true, {{201, Ids(11, 3)}, {301, Ids(11, 4)}}, kAll, kAll, false},
      {"shared member and value", kNone, 22, 41, true, {{201, Ids(11, 3)}, {201, Ids(12, 3)}}, kAll, kAll, true},
      {"shared member alone", kNone, 23, kNone, true, {{0, Ids(11, 4)}, {0, Ids(12, 4)}}, 0, kAll, true},
      {"member of a range no group names", kNone, 24, kNone, true, {}, 0, kAll, true},
      {"shared member, value held by none", kNone, 22, 45, false, {}, 0, 0, true},
      {"value alone over every group",
       kNone, kNone, 41, true,
       {{201, Ids(11, 3)}, {301, Ids(11, 4)}, {201, Ids(12, 3)}, {301, Ids(12, 4)}}, kAll, kAll, false},
      {"value held by no member", kNone, kNone, 45, false, {}, 0, 0, false},
      {"group key before the first record", 0, kNone, kNone, false, {}, 0, 0, false},
      {"group key after the last record", 9, kNone, kNone, false, {}, 0, 0, false},
      {"member key before every range", kNone, 19, kNone, false, {}, 0, 0, false},
      {"value key after the member's last", 2, 22, 42, false, {}, 0, 0, false},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedCountingAllocator counting;
    ScopedReportCapture reports;
    auto key = [](uint8_t n) { return n == kNone ? kGiInvalidKey : GiTestKey(n); };
    const GiHashKey k1 = key(c.key1), k2 = key(c.key2), k3 = key(c.key3);
    GiKeyMatch matches[8] = {};
    // A sentinel: a failed resolution must leave count as it was. The 7s in masks likewise show
    // that a successful one writes both.
    int32_t count = -1;
    uint32_t masks[2] = {7, 7};
    EXPECT_EQ(ResolveGatherKeys(tables.blob.Data(), &k1, &k2, &k3, matches, &count, masks), c.resolved);
    if (c.resolved) {
      // Asserted rather than expected, because the loop below indexes matches by the expected
      // size.
      ASSERT_EQ(count, int32_t(c.matches.size()));
      for (size_t i = 0; i < c.matches.size(); ++i) {
        EXPECT_EQ(matches[i].value, c.matches[i].value) << i;
        EXPECT_EQ(matches[i].ids, c.matches[i].ids) << i;
      }
      EXPECT_EQ(masks[0], c.mask0);
      EXPECT_EQ(masks[1], c.mask1);
    } else {
      EXPECT_EQ(count, -1);
    }
    EXPECT_EQ(counting.allocator.allocations.empty(), !c.allocates);
    // Any temporary list must be freed before returning, on failure as well as success.
    EXPECT_EQ(counting.allocator.Live(), 0u);
    EXPECT_TRUE(ScopedReportCapture::Calls().empty());
  }
}

TEST(ResolveGatherKeys, FindersStopAtTheirRun) {
  KeyTablesFixture tables;
  const uint8_t* group = FindGroupRecord(tables.blob.Data(), GiTestKey(2));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group, tables.blob.Data() + KeyTablesFixture::kA + 24);
  // The invalid key means "not given" only to ResolveGatherKeys; the finder itself just finds no
  // record for it.
  EXPECT_EQ(FindGroupRecord(tables.blob.Data(), kGiInvalidKey), nullptr);
  const uint8_t* range0 = tables.blob.Data() + KeyTablesFixture::kB;
  // K22 lies in range 1: not found in range 0 although it sorts after its last member.
  EXPECT_EQ(FindMemberRecord(tables.blob.Data(), range0, GiTestKey(22)), nullptr);
  // A null range searches the members of every range, which is how key 22 is found here after
  // range 0 missed it.
  const uint8_t* member = FindMemberRecord(tables.blob.Data(), nullptr, GiTestKey(22));
  ASSERT_EQ(member, tables.blob.Data() + KeyTablesFixture::kC + 2 * 32);
  EXPECT_EQ(FindValueRecord(tables.blob.Data(), member, GiTestKey(41)),
            tables.blob.Data() + KeyTablesFixture::kD + 2 * 24);
  EXPECT_EQ(FindValueRecord(tables.blob.Data(), member, GiTestKey(39)), nullptr);
}

// Key 23 without a group takes the path that allocates. Losing that first allocation must cost one
// report but neither of the two matches the table expects for this key.
TEST(ResolveGatherKeys, FailedListAllocationReportsOnceAndStillResolves) {
  KeyTablesFixture tables;
  ScopedCountingAllocator counting;
  ScopedReportCapture reports;
  counting.allocator.failNext = 1;
  const GiHashKey k1 = kGiInvalidKey, k2 = GiTestKey(23), k3 = kGiInvalidKey;
  GiKeyMatch matches[8];
  int32_t count = 0;
  uint32_t masks[2];
  ASSERT_TRUE(ResolveGatherKeys(tables.blob.Data(), &k1, &k2, &k3, matches, &count, masks));
  EXPECT_EQ(ScopedReportCapture::Count(16), 1u);
  EXPECT_EQ(count, 2);  // the list grew on its first entry
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

}  // namespace
