// The two forward sort orders: pairs of records that differ in one key each, the coarse bucket of the
// float bit pattern, unordered distances, and whole lists sorted from shuffled copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "objects/rendering/renderable.h"
#include "render/pipeline/loop/forward_pass_sort.h"
#include "render/pipeline/loop/render_list_entry.h"

namespace {
// The key each case starts from. Distances are negative and grow towards the viewer, so -9 is
// nearer than -10. Entry index 5 leaves room on both sides: a case can set 1 to win the last
// tie-break or 9 to lose it.
ForwardSortKey BaseKey() {
  ForwardSortKey key{};
  key.sortingKey = kDefaultSortKey;
  key.queue = 2000;
  key.flags = kPassRecordFirstPass;
  key.sortDistance = -10.0f;
  key.entryIndex = 5;
  return key;
}

struct KeyCase {
  const char* name;
  void (*first)(ForwardSortKey&);  // makes the key that must sort first
  void (*second)(ForwardSortKey&);
};

// Asks in both directions, since a comparator that answers true both ways would pass the first
// check and still break a sort.
void Check(bool (*compare)(const ForwardSortKey&, const ForwardSortKey&, bool), const KeyCase& c, bool coarse) {
  SCOPED_TRACE(c.name);
  ForwardSortKey a = BaseKey();
  ForwardSortKey b = BaseKey();
  c.first(a);
  c.second(b);
  EXPECT_TRUE(compare(a, b, coarse));
  EXPECT_FALSE(compare(b, a, coarse));
}
}  // namespace

// Many cases give the key that must win an entry index of 9 against 5. The entry index then argues
// for the opposite order, so the case passes only if the named key decides before it.
TEST(ForwardPassSort, OpaqueKeysDecideInTheirOrderAndDirection) {
  const KeyCase cases[] = {
      {"layer key smaller first", [](ForwardSortKey& k) { k.sortingKey = 1; }, [](ForwardSortKey& k) { k.sortingKey = 2; }},
      {"queue smaller first", [](ForwardSortKey& k) { k.queue = 1999; }, [](ForwardSortKey&) {}},
      {"first pass first", [](ForwardSortKey&) {}, [](ForwardSortKey& k) { k.flags = 0; }},
      {"batched before unbatched", [](ForwardSortKey& k) { k.batchSubmeshCount = 1; }, [](ForwardSortKey&) {}},
      {"smaller batch id", [](ForwardSortKey& k) { k.batchSubmeshCount = 1; k.staticBatchId = 1; },
       [](ForwardSortKey& k) { k.batchSubmeshCount = 1; k.staticBatchId = 2; }},
      {"smaller first submesh", [](ForwardSortKey& k) { k.batchSubmeshCount = 1; k.firstSubmesh = 0; },
       [](ForwardSortKey& k) { k.batchSubmeshCount = 1; k.firstSubmesh = 3; }},
      // The coarse bucket beats the lightmap word: -1 (0xBF...) has a smaller top byte than -1000 (0xC4...).
      {"coarse bucket before lightmap", [](ForwardSortKey& k) { k.sortDistance = -1.0f; k.lightmapWord = 9; },
       [](ForwardSortKey& k) { k.sortDistance = -1000.0f; }},
      {"lightmap word smaller first", [](ForwardSortKey& k) { k.lightmapWord = 1; }, [](ForwardSortKey& k) { k.lightmapWord = 2; }},
      {"shader id when the pointers differ", [](ForwardSortKey& k) { k.shader = reinterpret_cast<const Shader*>(0x20); k.shaderId = 1; },
       [](ForwardSortKey& k) { k.shader = reinterpret_cast<const Shader*>(0x10); k.shaderId = 2; }},
      {"material key smaller first", [](ForwardSortKey& k) { k.materialKey = -5; k.entryIndex = 9; }, [](ForwardSortKey&) {}},
      {"pass index smaller first", [](ForwardSortKey& k) { k.flags |= 1; k.entryIndex = 9; }, [](ForwardSortKey& k) { k.flags |= 2; }},
      {"batch key larger first", [](ForwardSortKey& k) { k.batchKey = 7; k.entryIndex = 9; }, [](ForwardSortKey& k) { k.batchKey = 6; }},
      {"nearer first", [](ForwardSortKey& k) { k.sortDistance = -9.0f; k.entryIndex = 9; }, [](ForwardSortKey&) {}},
      {"ordering value larger first", [](ForwardSortKey& k) { k.orderingValue = 3; k.entryIndex = 9; }, [](ForwardSortKey&) {}},
      {"entry index smaller first", [](ForwardSortKey& k) { k.entryIndex = 1; }, [](ForwardSortKey&) {}},
  };
  for (const KeyCase& c : cases) Check(&CompareForwardOpaque, c, true);
  // Without the coarse switch the lightmap word decides first.
  ForwardSortKey near = BaseKey(), far = BaseKey();
  // The far key has lightmap word 0 against 9. With the coarse switch, bucket 0xBF of -1 would
  // beat 0xC4 of -1000 and put the near key first; without it, the smaller lightmap word wins.
  near.sortDistance = -1.0f;
  near.lightmapWord = 9;
  far.sortDistance = -1000.0f;
  EXPECT_TRUE(CompareForwardOpaque(far, near, false));
}

// As in the opaque table, later keys pull the other way where they can. The queue case has
// distance 5 against -10, which would lose under "farther first", and the distance case gives up
// its first-pass flag.
TEST(ForwardPassSort, TransparentKeysDecideInTheirOrderAndDirection) {
  const KeyCase cases[] = {
      {"queue smaller first", [](ForwardSortKey& k) { k.queue = 2999; k.sortDistance = 5.0f; }, [](ForwardSortKey& k) { k.queue = 3000; }},
      {"farther first", [](ForwardSortKey& k) { k.sortDistance = -50.0f; k.flags = 0; }, [](ForwardSortKey&) {}},
      {"ordering value smaller first", [](ForwardSortKey&) {}, [](ForwardSortKey& k) { k.orderingValue = 1; k.entryIndex = 0; }},
      {"material index smaller first", [](ForwardSortKey&) {}, [](ForwardSortKey& k) { k.materialIndex = 1; k.entryIndex = 0; }},
      {"first pass first", [](ForwardSortKey&) {}, [](ForwardSortKey& k) { k.flags = 0; k.entryIndex = 0; }},
      {"material key smaller first", [](ForwardSortKey&) {}, [](ForwardSortKey& k) { k.materialKey = 1; k.entryIndex = 0; }},
      {"entry index smaller first", [](ForwardSortKey& k) { k.entryIndex = 1; }, [](ForwardSortKey&) {}},
  };
  for (const KeyCase& c : cases) Check(&CompareForwardTransparent, c, true);
}

TEST(ForwardPassSort, TheCoarseBucketIsTheTopByteOfTheBitsAndNaNDistancesCompareEqual) {
  // 1.0f has the bits 0x3F800000, so its top byte is 0x3F. That byte is the sign and seven of the
  // eight exponent bits, so a bucket spans a factor of four: -0.5 up to just short of -2 all fall
  // into 0xBF. For negative distances a larger bucket is farther away.
  EXPECT_EQ(CoarseDistanceBucket(1.0f), 0x3Fu);
  EXPECT_EQ(CoarseDistanceBucket(-1.0f), 0xBFu);
  EXPECT_EQ(CoarseDistanceBucket(-0.0f), 0x80u);
  // An unordered distance decides nothing: the later keys (here the entry index) do.
  ForwardSortKey a = BaseKey(), b = BaseKey();
  // With a NaN both < and > are false, so the distance has to count as a tie. The coarse switch is
  // off below because a bucket is taken from the bits, and there even a NaN would have a place in
  // the order.
  a.sortDistance = std::numeric_limits<float>::quiet_NaN();
  a.entryIndex = 1;
  b.sortDistance = -3.0f;
  b.entryIndex = 2;
  EXPECT_TRUE(CompareForwardOpaque(a, b, false));
  EXPECT_FALSE(CompareForwardOpaque(b, a, false));
  EXPECT_TRUE(CompareForwardTransparent(a, b, false));
  EXPECT_FALSE(CompareForwardTransparent(b, a, false));
}

namespace {
// A list of entries over a few nodes, two passes each for the opaque records.
struct SortFixture {
  std::vector<RenderNode> nodes;
  std::vector<RenderListEntry> entries;
  std::vector<ForwardPassRecord> records;

  // The same seed gives the same lists on every run. With two passes there are 2 x count records,
  // both passes of an entry next to each other.
  SortFixture(int32_t count, bool twoPasses, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> distance(-400.0f, -1.0f);
    nodes.resize(static_cast<size_t>(count));
    for (RenderNode& node : nodes) {
      std::memset(&node, 0, sizeof node);
      node.block.sortKey = kDefaultSortKey;
      // Zero is a valid lightmap index, so after the memset the "none" marker has to be set
      // explicitly.
      node.block.lightmapIndices[0] = node.block.lightmapIndices[1] = kNoLightmap;
    }
    for (int32_t i = 0; i < count; ++i) {
      RenderListEntry entry{};
      entry.nodeIndex = i;
      // Even entries go to queue 2000 and odd ones to 2450.
      entry.queue = static_cast<int16_t>(2000 + (i % 2) * 450);
      // Only four material keys over hundreds of entries, so ties are common and the later keys
      // get to decide.
      entry.materialKey = static_cast<int32_t>(random() % 4);
      entry.sortDistance = distance(random);
      entries.push_back(entry);
      for (int32_t pass = 0; pass < (twoPasses ? 2 : 1); ++pass) {
        // The low bits of the flags hold the pass index, and only pass 0 carries the first-pass
        // flag.
        records.push_back({nullptr, i, static_cast<uint32_t>(pass) | (pass == 0 ? kPassRecordFirstPass : 0) |
                                           (twoPasses ? kPassRecordMultiPass : 0)});
      }
    }
  }
  // Takes the records by value and sorts that copy, so the caller's list keeps its order for the
  // next round. The three scratch arrays need one element per record.
  std::vector<ForwardPassRecord> Sorted(std::vector<ForwardPassRecord> copy, bool opaque) {
    std::vector<ForwardSortKey> keys(copy.size());
    std::vector<ForwardSortItem> items(copy.size());
    std::vector<ForwardSortItem> spare(copy.size());
    SortForwardPassRecords(copy.data(), static_cast<uint32_t>(copy.size()), entries.data(), nodes.data(), opaque, true,
                           {keys.data(), items.data(), spare.data()});
    return copy;
  }
};

// The entry index and the flags together identify a record, because the two passes of one entry
// differ in their flags. Lists of different length compare as unequal.
bool SameOrder(const std::vector<ForwardPassRecord>& a, const std::vector<ForwardPassRecord>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ForwardPassRecord& l, const ForwardPassRecord& r) {
    return l.entryIndex == r.entryIndex && l.flags == r.flags;
  });
}
}  // namespace

TEST(ForwardPassSort, OpaqueFirstPassesPrecedeSecondPassesAndEveryShuffleSortsAlike) {
  SortFixture fixture(300, true, 3);
  const std::vector<ForwardPassRecord> sorted = fixture.Sorted(fixture.records, true);
  // Within one layer key and queue every first pass comes before any second pass.
  for (int16_t queue : {int16_t{2000}, int16_t{2450}}) {
    bool secondSeen = false;
    for (const ForwardPassRecord& record : sorted) {
      if (fixture.entries[static_cast<size_t>(record.entryIndex)].queue != queue) continue;
      // Once a second pass has been seen in this queue, any later first pass is out of order. The
      // flag starts afresh for each queue.
      if ((record.flags & kPassRecordFirstPass) == 0) secondSeen = true;
      EXPECT_FALSE(secondSeen && (record.flags & kPassRecordFirstPass) != 0);
    }
  }
  std::mt19937 random(17);
  for (int round = 0; round < 100; ++round) {
    std::vector<ForwardPassRecord> shuffled = fixture.records;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    // Holds only if no two records tie: entries differ in their index, and passes of one entry in
    // the first-pass flag. The result then depends on the keys and not on the order the records
    // came in.
    ASSERT_TRUE(SameOrder(fixture.Sorted(shuffled, true), sorted)) << "round " << round;
  }
}

TEST(ForwardPassSort, TransparentRecordsSortFarToNearWithinAQueueAndEveryShuffleSortsAlike) {
  SortFixture fixture(300, false, 4);
  const std::vector<ForwardPassRecord> sorted = fixture.Sorted(fixture.records, false);
  for (size_t i = 1; i < sorted.size(); ++i) {
    const RenderListEntry& previous = fixture.entries[static_cast<size_t>(sorted[i - 1].entryIndex)];
    const RenderListEntry& entry = fixture.entries[static_cast<size_t>(sorted[i].entryIndex)];
    ASSERT_LE(previous.queue, entry.queue);
    if (previous.queue == entry.queue) {
      // Far to near means rising values here, from about -400 towards -1. Distances are compared
      // only within a queue, since the queue decides first.
      EXPECT_LE(previous.sortDistance, entry.sortDistance);
    }
  }
  std::mt19937 random(18);
  for (int round = 0; round < 100; ++round) {
    std::vector<ForwardPassRecord> shuffled = fixture.records;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    ASSERT_TRUE(SameOrder(fixture.Sorted(shuffled, false), sorted)) << "round " << round;
  }
}

// Short lists take one introsort and long ones radix passes over the lead words first: both give
// the order of the bare comparator, applied by a stable sort to the records as they came.
TEST(ForwardPassSort, ShortAndLongListsSortAsTheBareComparatorDoes) {
  // The opaque lists have two passes per entry, so the lengths sorted are 200 and 6000 opaque and
  // 100 and 3000 transparent.
  for (int32_t count : {100, 3000}) {
    for (bool opaque : {true, false}) {
      SortFixture fixture(count, opaque, static_cast<uint32_t>(count) + (opaque ? 1 : 0));
      // Lightmaps and shaders over few values, so that lead words are often equal and often not.
      for (size_t i = 0; i < fixture.nodes.size(); ++i) {
        // Every third node has no lightmap and the others use 0 to 4: node 4 gets 4, node 5 gets 0
        // and node 6 none.
        fixture.nodes[i].block.lightmapIndices[0] = static_cast<uint16_t>(i % 3 == 0 ? kNoLightmap : i % 5);
      }
      const std::vector<ForwardPassRecord> sorted = fixture.Sorted(fixture.records, opaque);
      std::vector<ForwardSortKey> keys;
      for (const ForwardPassRecord& record : fixture.records) {
        // The keys are built from the records in their first order, so the stable sort below
        // serves as the reference. Each key carries its record, which is what the results are
        // compared by.
        keys.push_back(MakeForwardSortKey(record, fixture.entries.data(), fixture.nodes.data()));
      }
      std::stable_sort(keys.begin(), keys.end(), [&](const ForwardSortKey& l, const ForwardSortKey& r) {
        return opaque ? CompareForwardOpaque(l, r, true) : CompareForwardTransparent(l, r, true);
      });
      ASSERT_EQ(sorted.size(), keys.size());
      for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(sorted[i].entryIndex, keys[i].record.entryIndex) << count << (opaque ? " opaque " : " transparent ") << i;
        ASSERT_EQ(sorted[i].flags, keys[i].record.flags) << count << (opaque ? " opaque " : " transparent ") << i;
      }
    }
  }
}

// A sort item packs the leading keys into words that can be compared without the full key. If the
// words of two items differ, their order must be the comparator's order; if they are equal they
// decide nothing, and the pair is skipped.
TEST(ForwardPassSort, ThePackedLeadingWordsNeverDisagreeWithTheComparators) {
  // Keys drawn from small ranges, so that every field is often equal and often not.
  std::mt19937 random(23);
  const auto pick = [&](uint32_t range) { return static_cast<uint32_t>(random() % range); };
  const float distances[] = {-0.0f, 0.0f, -1.0f, -1.5f, -700.0f, 3.0f, std::numeric_limits<float>::quiet_NaN()};
  std::vector<ForwardSortKey> keys(400);
  for (ForwardSortKey& key : keys) {
    // Fields that aren't drawn below keep the same value in all the keys.
    key = BaseKey();
    key.sortingKey = 0x80008000u + pick(2);
    // A third of the queues are negative: the packed word must put -5 before 2000, although its
    // plain unsigned bits would be larger.
    key.queue = static_cast<int16_t>(pick(3) == 0 ? -5 : 2000 + static_cast<int32_t>(pick(2)));
    key.flags = (pick(2) != 0 ? kPassRecordFirstPass : 0) | pick(3);
    key.batchSubmeshCount = static_cast<uint16_t>(pick(3) == 0 ? 2 : 0);
    key.staticBatchId = static_cast<int32_t>(pick(3)) - 1;
    key.firstSubmesh = static_cast<uint16_t>(pick(2));
    // The list has both zeros, equal as floats but different in their bits, a NaN, and -1 and
    // -1.5, which share a coarse bucket. Packing the raw bits carelessly would go wrong on such
    // values.
    key.sortDistance = distances[pick(7)];
    key.lightmapWord = pick(2) != 0 ? 0xFFFFFFFFu : pick(3);
    key.shaderId = static_cast<GlobalObjectId>(pick(3)) - 1;
    // The pointer follows from the id (-1, 0 and 1 give 0x100, 0x110 and 0x120), so equal ids
    // always come with equal pointers. The comparator looks at the id when the pointers differ.
    key.shader = reinterpret_cast<const Shader*>(static_cast<uintptr_t>(0x100 + 16 * (key.shaderId + 1)));
    key.materialKey = static_cast<int32_t>(pick(3)) - 1;
    key.batchKey = pick(2) != 0 ? 0xFFFF0001u : pick(0x300);
    // 400 keys share 50 entry indices, so even this last key is often equal.
    key.entryIndex = static_cast<int32_t>(pick(50));
  }
  for (const bool opaque : {true, false}) {
    for (const bool coarse : {true, false}) {
      for (uint32_t i = 0; i < keys.size(); ++i) {
        // Covers all 160,000 ordered pairs for each of the four settings, so each pair is tested
        // both ways round. A key paired with itself has equal words and is skipped.
        for (uint32_t j = 0; j < keys.size(); ++j) {
          const ForwardSortItem a = MakeForwardSortItem(keys[i], i, opaque, coarse);
          const ForwardSortItem b = MakeForwardSortItem(keys[j], j, opaque, coarse);
          if (std::equal(std::begin(a.lead), std::end(a.lead), std::begin(b.lead))) continue;
          const bool leadFirst = std::lexicographical_compare(std::begin(a.lead), std::end(a.lead), std::begin(b.lead),
                                                              std::end(b.lead));
          const bool first = opaque ? CompareForwardOpaque(keys[i], keys[j], coarse)
                                    : CompareForwardTransparent(keys[i], keys[j], coarse);
          ASSERT_EQ(leadFirst, first) << i << " " << j << " opaque " << opaque << " coarse " << coarse;
        }
      }
    }
  }
}
