#include "foundation/containers/int_hash_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

namespace {

using Map = IntHashMap<int32_t, int32_t>;
constexpr int32_t kEmpty = -1;
constexpr int32_t kDeleted = -2;

void PrepareMap(Map& map) {
  map.SetEmptyKey({kEmpty, 0});
  map.SetDeletedKey({kDeleted, 0});
}

// Keys whose home bucket in a 32-bucket table equals that of `key`.
std::vector<int32_t> KeysWithSameHome(int32_t key, size_t count) {
  std::vector<int32_t> keys;
  const uint32_t home = JenkinsHash32(static_cast<uint32_t>(key)) & 31;
  for (int32_t candidate = key + 1; keys.size() < count; ++candidate) {
    if ((JenkinsHash32(static_cast<uint32_t>(candidate)) & 31) == home) keys.push_back(candidate);
  }
  return keys;
}

std::vector<int32_t> CollectKeys(const Map& map) {
  std::vector<int32_t> keys;
  for (const auto& bucket : map) keys.push_back(bucket.key);
  return keys;
}

TEST(IntHashMapTest, JenkinsHashMatchesKnownValues) {
  // Values computed independently from the published mix.
  EXPECT_EQ(JenkinsHash32(0u), 0x6B4ED927u);
  EXPECT_EQ(JenkinsHash32(1u), 0xB48681B6u);
  EXPECT_EQ(JenkinsHash32(12345u), 0xB6523C53u);
  EXPECT_EQ(JenkinsHash32(0xFFFFFFFFu), 0xFE64C182u);
  EXPECT_EQ(JenkinsHash32(0x80000000u), 0x7E7B3C12u);
}

// The map's hash is computed in a rearranged form; it must equal the six published steps for every
// key, since the bucket order (the iteration order) follows it. Every key below 2^20 and a spread of
// keys over the whole range (each step's carries and shifted-out bits differ with the high bits).
TEST(IntHashMapTest, JenkinsHashEqualsTheStepByStepMix) {
  auto stepByStep = [](uint32_t key) {
    key = (key + 0x7ED55D16u) + (key << 12);
    key = (key ^ 0xC761C23Cu) ^ (key >> 19);
    key = (key + 0x165667B1u) + (key << 5);
    key = (key + 0xD3A2646Cu) ^ (key << 9);
    key = (key + 0xFD7046C5u) + (key << 3);
    key = (key ^ 0xB55A4F09u) ^ (key >> 16);
    return key;
  };
  uint32_t mismatches = 0;
  for (uint32_t key = 0; key < (1u << 20); ++key) mismatches += JenkinsHash32(key) != stepByStep(key);
  for (uint64_t key = 0; key <= 0xFFFFFFFFu; key += 4099) {
    mismatches += JenkinsHash32(static_cast<uint32_t>(key)) != stepByStep(static_cast<uint32_t>(key));
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(IntHashMapTest, MinBucketCountRule) {
  struct Case {
    uint32_t elements, minWanted, expected;
  };
  const Case cases[] = {{0, 0, 32},  {15, 0, 32},  {16, 0, 64},         {17, 0, 64},
                        {0, 33, 64}, {0, 64, 64},  {0, 0x20000, 131072}, {100000, 0, 262144}};
  for (const Case& c : cases) {
    EXPECT_EQ(HashMapMinBucketCount(c.elements, c.minWanted), c.expected) << c.elements << " " << c.minWanted;
  }
  // The object table's start size, before any insert.
  Map objectTable(0x20000);
  EXPECT_EQ(objectTable.GetBucketCount(), 131072u);
}

TEST(IntHashMapTest, GrowsWhenAnInsertWouldPassTheEnlargeThreshold) {
  Map map;
  PrepareMap(map);
  EXPECT_EQ(map.GetBucketCount(), 32u);
  const uint32_t threshold = map.GetEnlargeThreshold();
  ASSERT_GT(threshold, 0u);
  ASSERT_LT(threshold, 32u);
  for (uint32_t i = 0; i < threshold; ++i) ASSERT_TRUE(map.Insert(static_cast<int32_t>(i), 10).second);
  EXPECT_EQ(map.GetBucketCount(), 32u);
  EXPECT_TRUE(map.Insert(static_cast<int32_t>(threshold), 10).second);
  EXPECT_EQ(map.GetBucketCount(), 64u);
  for (uint32_t i = 0; i <= threshold; ++i) EXPECT_TRUE(map.Contains(static_cast<int32_t>(i)));
}

TEST(IntHashMapTest, InsertKeepsTheExistingValueAndFindMissesAbsentKeys) {
  Map map;
  EXPECT_TRUE(map.Find(5) == map.end());  // usable for look-ups before any key is set
  PrepareMap(map);
  auto [it, inserted] = map.Insert(5, 50);
  ASSERT_TRUE(inserted);
  EXPECT_EQ(it->value, 50);
  auto [again, insertedAgain] = map.Insert(5, 60);
  EXPECT_FALSE(insertedAgain);
  EXPECT_EQ(again->value, 50);
  EXPECT_TRUE(again == it);
  EXPECT_TRUE(map.Find(6) == map.end());
  map.Find(5)->value = 70;
  EXPECT_EQ(map.Find(5)->value, 70);
  EXPECT_EQ(map.GetSize(), 1u);
}

TEST(IntHashMapTest, ReservedKeysAndMissingSetUpAreRefused) {
  Map map;
  EXPECT_FALSE(map.Insert(1, 1).second);  // no empty key yet
  map.SetEmptyKey({kEmpty, 0});
  EXPECT_EQ(map.Erase(1), 0u);  // no deleted key yet
  ASSERT_TRUE(map.Insert(1, 1).second);
  EXPECT_EQ(map.Erase(1), 0u);
  map.SetDeletedKey({kDeleted, 0});
  EXPECT_FALSE(map.Insert(kEmpty, 1).second);
  EXPECT_FALSE(map.Insert(kDeleted, 1).second);
  EXPECT_EQ(map.GetSize(), 1u);
  EXPECT_EQ(CollectKeys(map), std::vector<int32_t>{1});
}

// A live key that became the deleted key would read as a tombstone and be lost.
TEST(IntHashMapTest, ALiveKeyCannotBecomeTheDeletedKey) {
  Map map;
  map.SetEmptyKey({kEmpty, 0});
  ASSERT_TRUE(map.Insert(7, 70).second);
  ASSERT_TRUE(map.Insert(8, 80).second);
  map.SetDeletedKey({7, 0});
  map.SetDeletedKey({kDeleted, 0});
  EXPECT_EQ(map.Erase(8), 1u);
  ASSERT_NE(map.Find(7), map.end());
  EXPECT_EQ(map.Find(7)->value, 70);
  EXPECT_EQ(CollectKeys(map), std::vector<int32_t>{7});
}

TEST(IntHashMapTest, EraseLeavesATombstoneThatTheNextInsertOnThePathReuses) {
  Map map;
  PrepareMap(map);
  const std::vector<int32_t> colliding = KeysWithSameHome(1, 3);
  ASSERT_TRUE(map.Insert(1, 100).second);
  ASSERT_TRUE(map.Insert(colliding[0], 200).second);
  const uint32_t firstBucket = map.GetBucketIndex(map.Find(1));

  EXPECT_EQ(map.Erase(1), 1u);
  EXPECT_EQ(map.Erase(1), 0u);
  EXPECT_EQ(map.GetDeletedCount(), 1u);
  EXPECT_EQ(map.GetElementCount(), 2u);
  EXPECT_EQ(map.GetSize(), 1u);
  EXPECT_TRUE(map.Find(1) == map.end());
  EXPECT_TRUE(map.Find(kDeleted) == map.end());
  // The probe walks past the tombstone to the second key of the chain.
  ASSERT_FALSE(map.Find(colliding[0]) == map.end());
  EXPECT_EQ(map.Find(colliding[0])->value, 200);

  // A new key with the same home takes the tombstone, not a fresh bucket.
  auto [it, inserted] = map.Insert(colliding[1], 300);
  ASSERT_TRUE(inserted);
  EXPECT_EQ(map.GetBucketIndex(it), firstBucket);
  EXPECT_EQ(map.GetDeletedCount(), 0u);
  EXPECT_EQ(map.GetElementCount(), 2u);
  EXPECT_EQ(map.Find(colliding[0])->value, 200);
  EXPECT_EQ(map.Find(colliding[1])->value, 300);
}

TEST(IntHashMapTest, EraseThroughAnIterator) {
  Map map;
  PrepareMap(map);
  for (int32_t i = 0; i < 10; ++i) map.Insert(i, i);
  map.Erase(map.Find(4));
  map.Erase(map.end());
  EXPECT_EQ(map.GetSize(), 9u);
  EXPECT_FALSE(map.Contains(4));
}

TEST(IntHashMapTest, ShrinksOnlyAtTheNextInsertAfterErasing) {
  Map map;
  PrepareMap(map);
  for (int32_t i = 0; i < 1000; ++i) map.Insert(i, i);
  EXPECT_EQ(map.GetBucketCount(), 2048u);
  for (int32_t i = 100; i < 1000; ++i) map.Erase(i);
  // Erasing never rebuilds.
  EXPECT_EQ(map.GetBucketCount(), 2048u);
  EXPECT_EQ(map.GetDeletedCount(), 900u);
  // 100 live entries: 2048 halves while 100 < buckets x 0.2, which stops at 256.
  map.Insert(5000, 1);
  EXPECT_EQ(map.GetBucketCount(), 256u);
  EXPECT_EQ(map.GetDeletedCount(), 0u);
  EXPECT_EQ(map.GetSize(), 101u);
  for (int32_t i = 0; i < 100; ++i) ASSERT_TRUE(map.Contains(i)) << i;
  EXPECT_TRUE(map.Contains(5000));
}

TEST(IntHashMapTest, ReserveRebuildsOnceAndKeepsAPendingShrinkFromUndoingIt) {
  Map map;
  PrepareMap(map);
  for (int32_t i = 0; i < 1000; ++i) map.Insert(i, i);
  for (int32_t i = 100; i < 1000; ++i) map.Erase(i);
  // 100 live + 3000 to come: the smallest table below half full holds 8192 buckets.
  ASSERT_TRUE(map.Reserve(3000));
  EXPECT_EQ(map.GetBucketCount(), 8192u);
  EXPECT_EQ(map.GetDeletedCount(), 0u);
  for (int32_t i = 0; i < 100; ++i) ASSERT_TRUE(map.Contains(i)) << i;
  for (int32_t i = 5000; i < 8000; ++i) map.Insert(i, i);
  EXPECT_EQ(map.GetBucketCount(), 8192u);
  EXPECT_EQ(map.GetSize(), 3100u);
  // Room already there: nothing moves, and the erases' shrink waits no more.
  for (int32_t i = 5000; i < 8000; ++i) map.Erase(i);
  ASSERT_TRUE(map.Reserve(10));
  map.Insert(9000, 1);
  EXPECT_EQ(map.GetBucketCount(), 8192u);
  // Beyond what a table can hold, and before the empty key is set: refused, nothing changed.
  EXPECT_FALSE(map.Reserve(kHashMapMaxBucketCount));
  EXPECT_EQ(map.GetSize(), 101u);
  Map unset;
  EXPECT_FALSE(unset.Reserve(10));
}

// A load fills the table, its unloading leaves tombstones and a few survivors, and the next load
// reserves the same room: the rebuild keeps the bucket count, drops every tombstone, and places
// the survivors where a rebuild into a fresh array puts them, as a copy of that size does.
TEST(IntHashMapTest, ReserveOfTheSameSizeOverTombstonesPlacesSurvivorsAsAFreshArray) {
  Map map;
  PrepareMap(map);
  ASSERT_TRUE(map.Reserve(3000));
  const uint32_t buckets = map.GetBucketCount();
  for (int pass = 0; pass < 3; ++pass) {
    const int32_t first = 10000 * pass;
    for (int32_t i = first; i < first + 3000; ++i) ASSERT_TRUE(map.Insert(i, i).second);
    for (int32_t i = first; i < first + 3000; ++i) {
      if (i % 97 != 0) map.Erase(i);
    }
    const Map copy(map, buckets);
    ASSERT_TRUE(map.Reserve(3000));
    EXPECT_EQ(map.GetBucketCount(), buckets);
    EXPECT_EQ(map.GetDeletedCount(), 0u);
    EXPECT_EQ(map.GetElementCount(), copy.GetSize());
    std::vector<std::pair<uint32_t, int32_t>> placed;
    std::vector<std::pair<uint32_t, int32_t>> expected;
    for (auto it = map.begin(); it != map.end(); ++it) placed.emplace_back(map.GetBucketIndex(it), it->key);
    for (auto it = copy.begin(); it != copy.end(); ++it) expected.emplace_back(copy.GetBucketIndex(it), it->key);
    EXPECT_EQ(placed, expected) << "pass " << pass;
    for (const auto& [index, key] : expected) EXPECT_EQ(map.Find(key)->value, key);
    EXPECT_FALSE(map.Contains(first + 1));
  }
}

TEST(IntHashMapTest, FullyErasedMapShrinksToThirtyTwoButNeverBelow) {
  Map map;
  PrepareMap(map);
  for (int32_t i = 0; i < 10000; ++i) map.Insert(i, i);
  ASSERT_GT(map.GetBucketCount(), 32u);
  for (int32_t i = 0; i < 10000; ++i) map.Erase(i);
  map.Insert(7, 7);
  EXPECT_EQ(map.GetBucketCount(), 32u);
  EXPECT_EQ(CollectKeys(map), std::vector<int32_t>{7});

  // At 32 buckets a fully erased map stays at 32; the tombstones go at the next rebuild.
  for (int32_t i = 100; i < 110; ++i) map.Insert(i, i);
  for (int32_t i = 100; i < 110; ++i) map.Erase(i);
  map.Erase(7);
  map.Insert(8, 8);
  EXPECT_EQ(map.GetBucketCount(), 32u);
  EXPECT_EQ(CollectKeys(map), std::vector<int32_t>{8});
}

TEST(IntHashMapTest, ClearReturnsToThirtyTwoBuckets) {
  Map map;
  PrepareMap(map);
  for (int32_t i = 0; i < 10000; ++i) map.Insert(i, i);
  map.Clear();
  EXPECT_EQ(map.GetBucketCount(), 32u);
  EXPECT_EQ(map.GetSize(), 0u);
  EXPECT_EQ(map.GetDeletedCount(), 0u);
  EXPECT_TRUE(map.begin() == map.end());
  EXPECT_TRUE(map.Insert(3, 3).second);
  EXPECT_EQ(map.GetSize(), 1u);
}

TEST(IntHashMapTest, IterationVisitsOnlyLiveEntriesInBucketOrder) {
  Map map;
  PrepareMap(map);
  std::set<int32_t> live;
  for (int32_t i = 0; i < 300; ++i) {
    map.Insert(i * 7, i);
    live.insert(i * 7);
  }
  for (int32_t i = 0; i < 300; i += 3) {
    map.Erase(i * 7);
    live.erase(i * 7);
  }
  ASSERT_GT(map.GetDeletedCount(), 0u);
  std::vector<uint32_t> indices;
  std::set<int32_t> seen;
  for (auto it = map.begin(); it != map.end(); ++it) {
    indices.push_back(map.GetBucketIndex(it));
    EXPECT_TRUE(seen.insert(it->key).second) << "visited twice: " << it->key;
    EXPECT_EQ(it->value * 7, it->key);
  }
  EXPECT_EQ(seen, live);
  EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
}

TEST(IntHashMapTest, SetDeletedKeyDropsTheOldTombstones) {
  Map map;
  PrepareMap(map);
  for (int32_t i = 0; i < 20; ++i) map.Insert(i, i);
  for (int32_t i = 0; i < 5; ++i) map.Erase(i);
  map.SetDeletedKey({-3, 0});
  EXPECT_EQ(map.GetDeletedCount(), 0u);
  EXPECT_EQ(map.GetSize(), 15u);
  // The old deleted key is now an ordinary key.
  EXPECT_TRUE(map.Insert(kDeleted, 1).second);
  EXPECT_FALSE(map.Insert(-3, 1).second);
  map.Erase(10);
  EXPECT_FALSE(map.Contains(10));
  EXPECT_EQ(map.GetSize(), 15u);
}

TEST(IntHashMapTest, CopyWithMinimumBucketCountAndSwap) {
  Map map;
  PrepareMap(map);
  for (int32_t i = 0; i < 50; ++i) map.Insert(i, i * 2);
  for (int32_t i = 0; i < 50; i += 2) map.Erase(i);

  Map copy(map, 1000);
  EXPECT_EQ(copy.GetBucketCount(), 1024u);
  EXPECT_EQ(copy.GetDeletedCount(), 0u);
  EXPECT_EQ(copy.GetSize(), 25u);
  for (int32_t i = 1; i < 50; i += 2) ASSERT_EQ(copy.Find(i)->value, i * 2);
  copy.Erase(1);  // the copy keeps the deleted key
  EXPECT_TRUE(map.Contains(1));

  Map other;
  PrepareMap(other);
  other.Insert(777, 1);
  other.Swap(copy);
  EXPECT_EQ(copy.GetSize(), 1u);
  EXPECT_TRUE(copy.Contains(777));
  EXPECT_EQ(other.GetSize(), 24u);
  EXPECT_EQ(other.GetBucketCount(), 1024u);
  EXPECT_EQ(other.GetEnlargeThreshold(), HashMapEnlargeThreshold(1024));
  EXPECT_EQ(copy.GetEnlargeThreshold(), HashMapEnlargeThreshold(32));
  EXPECT_FALSE(other.Contains(1));
  EXPECT_TRUE(other.Contains(3));

  Map assigned;
  assigned = other;
  EXPECT_EQ(CollectKeys(assigned).size(), 24u);
}

TEST(IntHashMapTest, ThirtyTwoBucketsPlaceKeysAtTheirHomeAndProbeTriangularly) {
  Map map;
  PrepareMap(map);
  ASSERT_EQ(map.GetBucketCount(), 32u);
  ASSERT_TRUE(map.Insert(0, 10).second);
  ASSERT_TRUE(map.Insert(1, 11).second);
  EXPECT_EQ(map.GetBucketIndex(map.Find(0)), 7u);   // 0x6B4ED927 & 31
  EXPECT_EQ(map.GetBucketIndex(map.Find(1)), 22u);  // 0xB48681B6 & 31
  // Keys sharing key 0's home take the buckets i, i+1, i+3 and i+6 in turn.
  const std::vector<int32_t> colliding = KeysWithSameHome(0, 3);
  const uint32_t expected[] = {8, 10, 13};
  for (size_t i = 0; i < colliding.size(); ++i) {
    ASSERT_TRUE(map.Insert(colliding[i], 0).second);
    EXPECT_EQ(map.GetBucketIndex(map.Find(colliding[i])), expected[i]) << i;
  }
  // Removing a key and inserting it again takes its deleted bucket back.
  EXPECT_EQ(map.Erase(colliding[0]), 1u);
  EXPECT_EQ(map.GetDeletedCount(), 1u);
  auto [again, inserted] = map.Insert(colliding[0], 5);
  ASSERT_TRUE(inserted);
  EXPECT_EQ(map.GetBucketIndex(again), 8u);
  EXPECT_EQ(map.GetDeletedCount(), 0u);
  EXPECT_EQ(map.GetElementCount(), 5u);
}

// Every key lands in the same home bucket: the triangular probe must still reach every bucket.
struct ConstantHash {
  uint32_t operator()(int32_t) const { return 5; }
};

TEST(IntHashMapTest, ProbingSurvivesAHashWhereEveryKeyCollides) {
  IntHashMap<int32_t, int32_t, ConstantHash> map;
  map.SetEmptyKey({kEmpty, 0});
  map.SetDeletedKey({kDeleted, 0});
  for (int32_t i = 0; i < 200; ++i) ASSERT_TRUE(map.Insert(i, i).second);
  for (int32_t i = 0; i < 200; i += 2) map.Erase(i);
  for (int32_t i = 0; i < 200; ++i) EXPECT_EQ(map.Contains(i), i % 2 == 1) << i;
  for (int32_t i = 0; i < 200; i += 2) ASSERT_TRUE(map.Insert(i, -i).second);
  for (int32_t i = 0; i < 200; ++i) EXPECT_EQ(map.Find(i)->value, i % 2 ? i : -i);
}

TEST(IntHashMapTest, PointerValuesMakeSixteenByteBuckets) {
  EXPECT_EQ(sizeof(HashMapBucket<int32_t, int32_t>), 8u);
  EXPECT_EQ(sizeof(HashMapBucket<int32_t, void*>), 16u);
  IntHashMap<int32_t, void*> map(0);
  EXPECT_EQ(map.GetMemoryTag(), kMemoryTagHashMapBuckets);
  map.SetEmptyKey({kEmpty, nullptr});
  map.SetDeletedKey({kDeleted, nullptr});
  int object = 0;
  map.Insert(-3, &object);
  map.Insert(-4, nullptr);  // a present key may map to null
  EXPECT_EQ(map.Find(-3)->value, &object);
  EXPECT_FALSE(map.Find(-4) == map.end());
}

TEST(IntHashMapTest, MatchesUnorderedMapOverAMillionRandomOperations) {
  Map map;
  PrepareMap(map);
  std::unordered_map<int32_t, int32_t> reference;
  std::mt19937 random(12345);
  // A key range of about twice the typical live size keeps hits and misses both common, and the
  // phases make the map grow and shrink repeatedly.
  std::uniform_int_distribution<int32_t> keys(0, 20000);
  std::uniform_int_distribution<int> operations(0, 99);
  for (int step = 0; step < 1000000; ++step) {
    const int32_t key = keys(random);
    const int op = operations(random);
    const bool growing = (step / 100000) % 2 == 0;
    const int insertShare = growing ? 50 : 20;
    if (op < insertShare) {
      const int32_t value = step;
      const bool inserted = map.Insert(key, value).second;
      const bool expected = reference.emplace(key, value).second;
      ASSERT_EQ(inserted, expected) << "insert " << key << " at step " << step;
      ASSERT_EQ(map.Find(key)->value, reference[key]);
    } else if (op < 70) {
      ASSERT_EQ(map.Erase(key), reference.erase(key)) << "erase " << key << " at step " << step;
    } else {
      auto it = map.Find(key);
      auto expected = reference.find(key);
      ASSERT_EQ(it == map.end(), expected == reference.end()) << "find " << key << " at step " << step;
      if (expected != reference.end()) {
        ASSERT_EQ(it->value, expected->second);
      }
    }
    ASSERT_EQ(map.GetSize(), reference.size());
  }
  std::unordered_map<int32_t, int32_t> contents;
  for (const auto& bucket : map) ASSERT_TRUE(contents.emplace(bucket.key, bucket.value).second);
  EXPECT_EQ(contents, reference);
}

}  // namespace
