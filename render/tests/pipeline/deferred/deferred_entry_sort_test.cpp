/*
 * Checks how the deferred and pre-pass entry lists are ordered and how a list is split for
 * workers. The key tests start from two equal keys and change one field, so each rule of the
 * comparators is seen alone. The sort test then turns random entries into keys with
 * MakeForwardSortKey and holds SortDeferredEntries against a stable sort with the same comparator;
 * it proves that the two agree, while the correctness of the order itself rests on the key tests.
 * The chunk test compares half-open ranges with a written table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "objects/core/object_ids.h"
#include "objects/rendering/renderable.h"
#include "render/pipeline/deferred/deferred_entry_sort.h"
#include "render/pipeline/loop/render_list_entry.h"

namespace {
// The values leave room for a change in the winning direction: most fields can go lower, and the
// lightmap word starts at its maximum. Fields not set here are zero.
ForwardSortKey BaseKey() {
  ForwardSortKey key{};
  key.sortingKey = 10;
  key.queue = 2000;
  key.sortDistance = -5.0f;
  key.lightmapWord = 0xFFFFFFFFu;
  key.shaderId = 4;
  key.materialKey = 7;
  key.batchKey = 3;
  return key;
}

using Comparator = bool (*)(const ForwardSortKey&, const ForwardSortKey&, bool);

// Each row: a change to the second key that must put it first (and the first key after it).
struct KeyCase {
  const char* name;
  // The lambdas in the table capture nothing, so they convert to this plain function pointer.
  void (*makeSecondFirst)(ForwardSortKey& second);
};
// These rows hold for both comparators. Smaller wins for the sorting key, queue and lightmap word,
// larger for the batch key; distances are negative, so -4 is nearer than -5.
const KeyCase kSharedKeys[] = {
    {"sorting key", [](ForwardSortKey& k) { k.sortingKey = 9; }},
    {"queue", [](ForwardSortKey& k) { k.queue = 1999; }},
    {"static batch first", [](ForwardSortKey& k) { k.batchSubmeshCount = 2; }},
    {"lightmap word", [](ForwardSortKey& k) { k.lightmapWord = 0x00010000u; }},
    {"batch key larger", [](ForwardSortKey& k) { k.batchKey = 4; }},
    {"nearer", [](ForwardSortKey& k) { k.sortDistance = -4.0f; }},
};
}  // namespace

TEST(DeferredEntrySort, EachKeyDecidesInItsOrder) {
  for (Comparator compare : {Comparator(&CompareDeferredEntries), Comparator(&ComparePrePassEntries)}) {
    for (const KeyCase& c : kSharedKeys) {
      ForwardSortKey first = BaseKey();
      ForwardSortKey second = BaseKey();
      first.entryIndex = 0;
      // The second key gets the higher index. If a comparator ignored the changed field, the index
      // would put the first key ahead and the test would fail.
      second.entryIndex = 1;
      c.makeSecondFirst(second);
      EXPECT_TRUE(compare(second, first, false)) << c.name;
      // Testing the opposite direction too shows a strict order, which the standard sorts require.
      EXPECT_FALSE(compare(first, second, false)) << c.name;
    }
  }
  // Deferred: shader word; pre-pass: material key and, at equal distances, the ordering value.
  ForwardSortKey a = BaseKey(), b = BaseKey();
  a.entryIndex = 0;
  b.entryIndex = 1;
  b.shaderId = 3;
  EXPECT_TRUE(CompareDeferredEntries(b, a, false));
  EXPECT_FALSE(ComparePrePassEntries(b, a, false));  // only the index tells them apart there
  b = BaseKey();
  b.entryIndex = 1;
  b.materialKey = 6;
  EXPECT_TRUE(ComparePrePassEntries(b, a, false));
  EXPECT_FALSE(CompareDeferredEntries(b, a, false));
  b = BaseKey();
  b.entryIndex = 1;
  b.orderingValue = 2;
  // Here the larger ordering value goes first: 2 comes before 0, although the index favours the
  // other key.
  EXPECT_TRUE(ComparePrePassEntries(b, a, false));

  // Static batches: batch root id, then first submesh; the coarse bucket only with the switch, and
  // before the lightmap word.
  a = BaseKey();
  b = BaseKey();
  a.batchSubmeshCount = b.batchSubmeshCount = 1;
  a.staticBatchId = 5;
  b.staticBatchId = 4;
  EXPECT_TRUE(CompareDeferredEntries(b, a, false));
  b.staticBatchId = 5;
  b.firstSubmesh = 1;
  // Both entry indices are zero and the batch ids are equal, so the first submesh alone decides.
  EXPECT_TRUE(CompareDeferredEntries(a, b, false));
  a = BaseKey();
  b = BaseKey();
  a.entryIndex = 0;
  b.entryIndex = 1;
  a.sortDistance = 0.5f;   // bucket of 0x3F000000
  b.sortDistance = 300.0f;  // bucket of 0x43960000
  b.lightmapWord = 0;
  // The buckets are the top eight bits, 0x3F and 0x43, so the nearer entry wins with the switch.
  // Without it the smaller lightmap word of the other key decides.
  EXPECT_TRUE(CompareDeferredEntries(a, b, true));
  EXPECT_TRUE(CompareDeferredEntries(b, a, false));
  EXPECT_EQ(CoarseDistanceBucket(300.0f), std::bit_cast<uint32_t>(300.0f) >> 24);
}

// Small value ranges produce many equal keys, so the later rules and the final index get used as
// well.
TEST(DeferredEntrySort, SortAgreesWithTheComparatorOverAMixedList) {
  constexpr int kNodes = 300;
  std::vector<RenderNode> nodes(kNodes);
  std::mt19937 random(11);
  for (int i = 0; i < kNodes; ++i) {
    RenderNode& node = nodes[static_cast<size_t>(i)];
    std::memset(&node, 0, sizeof node);
    node.block.sortKey = random() % 2;
    node.block.lightmapIndices[0] = static_cast<uint16_t>(random() % 3);
    node.block.lightmapIndices[1] = kNoLightmap;
    // One node in seven carries static batch data, so the list mixes batched and plain entries.
    if (i % 7 == 0) {
      node.block.staticBatch = {static_cast<uint16_t>(random() % 4), 2};
      node.batchKey = static_cast<int32_t>(random() % 3);
    }
  }
  for (bool prePass : {false, true}) {
    for (bool coarse : {false, true}) {
      std::vector<RenderListEntry> entries;
      for (int i = 0; i < 1000; ++i) {
        RenderListEntry entry{};
        entry.nodeIndex = static_cast<int32_t>(random() % kNodes);
        entry.queue = static_cast<int16_t>(1990 + random() % 3 * 10);
        entry.materialKey = static_cast<int32_t>(random() % 5);
        entry.sortDistance = -static_cast<float>(random() % 4000) / 7.0f;
        entry.batchKey = random() % 4;
        entry.submeshIndex = static_cast<uint16_t>(i);  // tells the entries apart afterwards
        entries.push_back(entry);
      }
      // The sort works in place, so it gets a copy; the reference needs the entries in their first
      // order.
      std::vector<RenderListEntry> sorted = entries;
      SortDeferredEntries(sorted.data(), static_cast<uint32_t>(sorted.size()), nodes.data(), coarse, prePass);
      // A plain reference: std::stable_sort of the entries with the bare comparator.
      std::vector<ForwardSortKey> keys;
      for (size_t i = 0; i < entries.size(); ++i) {
        // The key's index points into the unsorted list and leads back to the entry after the
        // reference sort.
        keys.push_back(MakeForwardSortKey({nullptr, static_cast<int32_t>(i), 0}, entries.data(), nodes.data()));
      }
      Comparator compare = prePass ? &ComparePrePassEntries : &CompareDeferredEntries;
      std::stable_sort(keys.begin(), keys.end(),
                       [&](const ForwardSortKey& l, const ForwardSortKey& r) { return compare(l, r, coarse); });
      for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(sorted[i].submeshIndex, entries[static_cast<size_t>(keys[i].entryIndex)].submeshIndex)
            << i << (prePass ? " pre-pass" : " deferred") << (coarse ? " coarse" : "");
      }
    }
  }
}

// A chunk has at least 128 entries if the list allows it: 129 on four workers give 128 and 1. A
// list of 1000 gives three chunks of 251 and a last one of 247. An empty list still gives one
// empty range, and zero or one worker gives a single chunk.
TEST(DeferredEntrySort, GBufferChunksFollowTheWorkerCount) {
  struct Case {
    uint32_t count;
    int32_t workers;
    std::vector<EntryRange> ranges;
  } cases[] = {
      {129, 4, {{0, 128}, {128, 129}}},
      {1000, 4, {{0, 251}, {251, 502}, {502, 753}, {753, 1000}}},
      {0, 4, {{0, 0}}},
      {500, 1, {{0, 500}}},
      {128, 0, {{0, 128}}},
  };
  for (const Case& c : cases) {
    EntryRange ranges[8];
    const uint32_t count = SplitGBufferChunks(c.count, c.workers, ranges, 8);
    ASSERT_EQ(count, c.ranges.size()) << c.count << " on " << c.workers;
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(ranges[i].first, c.ranges[i].first) << c.count << " chunk " << i;
      EXPECT_EQ(ranges[i].end, c.ranges[i].end) << c.count << " chunk " << i;
    }
  }
}
