/*
 * Checks the open-addressing table that maps an ordered pair of key objects to a value, first on a
 * single bucket and then against a std::set. Keys are addresses of records, and the table obtains
 * the ids it hashes through IdOfRecord, so the records must stay in place while the table is in
 * use. The second test takes one table through growth, erasure, shrinking and a swap in that
 * order.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "physics2d/pair_table_2d.h"

namespace {

// Key objects that are their id.
struct IdRecord {
  uint32_t id;
};
struct IdOfRecord {
  static uint32_t Get(const void* key) { return static_cast<const IdRecord*>(key)->id; }
};
using Table = ColliderPairTable2D<uint32_t, IdOfRecord>;

TEST(ColliderPairTable2D, PairsGoToTheirHomeBucketFirstAndProbeOnByGrowingSteps) {
  std::vector<IdRecord> records(8);
  for (uint32_t i = 0; i < records.size(); ++i) records[i].id = i + 1;
  Table table;
  ASSERT_NE(table.Insert(&records[0], &records[1], 7), nullptr);
  // The first insert brings the table to 32 buckets, so the home bucket is the low five bits of
  // the hash.
  EXPECT_EQ(table.BucketCount(), 32u);
  const uint32_t home = HashColliderPair2D(1, 2) & 31u;
  EXPECT_EQ(home, 16u);
  EXPECT_EQ(table.Buckets()[home].first, &records[0]);
  EXPECT_EQ(*table.Find(&records[0], &records[1]), 7u);
  EXPECT_EQ(table.Find(&records[1], &records[0]), nullptr);  // ordered keys
  // An existing entry stays.
  bool inserted = true;
  EXPECT_EQ(*table.Insert(&records[0], &records[1], 9, &inserted), 7u);
  EXPECT_FALSE(inserted);
  // An erased bucket is taken again by the next insert on its path.
  ASSERT_TRUE(table.Erase(&records[0], &records[1]));
  EXPECT_EQ(table.Size(), 0u);
  // An erased bucket holds a marker instead of turning empty, so that a probe for a pair stored
  // further along does not stop here too early.
  EXPECT_EQ(table.Buckets()[home].first, Table::ErasedKey());
  ASSERT_NE(table.Insert(&records[0], &records[1], 3), nullptr);
  EXPECT_EQ(table.Buckets()[home].first, &records[0]);
}

TEST(ColliderPairTable2D, GrowsShrinksAndKeepsEveryPairAgainstAReferenceSet) {
  constexpr uint32_t kCount = 3000;
  std::vector<IdRecord> records(kCount + 1);
  // Multiplying by an odd step gives each record its own id; the largest, 23757003, is far from
  // overflowing 32 bits.
  for (uint32_t i = 0; i < records.size(); ++i) records[i].id = i * 7919u + 3u;
  Table table;
  std::set<std::pair<const void*, const void*>> reference;
  for (uint32_t i = 0; i < kCount; ++i) {
    ASSERT_NE(table.Insert(&records[i], &records[i + 1], i), nullptr);
    reference.insert({&records[i], &records[i + 1]});
  }
  EXPECT_EQ(table.Size(), kCount);
  EXPECT_GE(table.BucketCount(), 2 * kCount);
  const uint32_t grown = table.BucketCount();
  // Removing the even pairs leaves 1500, so the lookups below have to miss and hit across many
  // erased buckets.
  for (uint32_t i = 0; i < kCount; i += 2) {
    ASSERT_TRUE(table.Erase(&records[i], &records[i + 1]));
    reference.erase({&records[i], &records[i + 1]});
  }
  for (uint32_t i = 0; i < kCount; ++i) {
    const uint32_t* value = table.Find(&records[i], &records[i + 1]);
    ASSERT_EQ(value != nullptr, reference.count({&records[i], &records[i + 1]}) == 1) << i;
    if (value != nullptr) {
      EXPECT_EQ(*value, i);
    }
  }
  // Down to a few pairs: the next insert shrinks the table.
  table.EraseIf([](const Table::Entry& entry) { return IdOfRecord::Get(entry.first) > 100u; });
  // Record 0 has id 3 and is the one record not above 100, but its pair was erased with the even
  // ones. The table is therefore empty before this insert and holds one pair after it.
  ASSERT_NE(table.Insert(&records[0], &records[1], 0), nullptr);
  EXPECT_LT(table.BucketCount(), grown);
  uint32_t live = 0;
  table.ForEach([&](Table::Entry&) { ++live; });
  EXPECT_EQ(live, table.Size());
  Table other;
  other.Swap(table);
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(other.Size(), live);
  EXPECT_NE(other.Find(&records[0], &records[1]), nullptr);
}

}  // namespace
