// The broad phase against a brute-force pair search, and its buffer rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "physics2d/engine/broad_phase.h"

namespace {

using ProxyPair = std::pair<int32_t, int32_t>;

// Records the pairs as proxy ids (each proxy's user data points at its id).
struct PairRecorder {
  std::vector<ProxyPair> pairs;
  void AddPair(void* a, void* b) { pairs.push_back({*static_cast<int32_t*>(a), *static_cast<int32_t*>(b)}); }
};

struct Lcg {
  uint32_t state;
  uint32_t Next() { return state = state * 1664525u + 1013904223u; }
  float Uniform(float low, float high) { return low + (high - low) * static_cast<float>(Next() >> 8) / 16777216.0f; }
};

TEST(BroadPhase2DTest, PairsEqualTheBruteForceSetAroundMovedProxies) {
  constexpr int kProxies = 2000;
  constexpr int kUpdates = 100;
  for (uint32_t seed : {1u, 77u, 2024u}) {
    SCOPED_TRACE(seed);
    Lcg random{seed};
    BroadPhase2D broadPhase;
    std::vector<int32_t> ids(kProxies);
    std::vector<Bounds2D> boxes(kProxies);
    for (int i = 0; i < kProxies; ++i) {
      const float x = random.Uniform(0, 200), y = random.Uniform(0, 200);
      const float w = random.Uniform(0.2f, 3), h = random.Uniform(0.2f, 3);
      boxes[i] = {{x, y}, {x + w, y + h}};
      ids[i] = broadPhase.CreateProxy(boxes[i], &ids[i]);
    }
    std::vector<int32_t> moved(ids);  // every proxy is new in the first update
    for (int update = 0; update < kUpdates; ++update) {
      if (update > 0) {
        moved.clear();
        for (int i = 0; i < kProxies; ++i) {
          if (random.Next() % 10 != 0) continue;
          const Float2 d = {random.Uniform(-0.6f, 0.6f), random.Uniform(-0.6f, 0.6f)};
          boxes[i] = {boxes[i].lower + d, boxes[i].upper + d};
          // Buffered exactly when the new box leaves the fat box.
          if (!broadPhase.GetFatBox(ids[i]).Contains(boxes[i])) moved.push_back(ids[i]);
          broadPhase.MoveProxy(ids[i], boxes[i], d);
        }
      }
      ASSERT_EQ(broadPhase.MoveCount(), static_cast<int32_t>(moved.size()));
      std::vector<ProxyPair> expected;
      for (int32_t a : moved) {
        for (int32_t b : ids) {
          if (a != b && BoundsOverlap2D(broadPhase.GetFatBox(a), broadPhase.GetFatBox(b))) {
            expected.push_back({std::min(a, b), std::max(a, b)});
          }
        }
      }
      std::sort(expected.begin(), expected.end());
      expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

      PairRecorder recorder;
      broadPhase.UpdatePairs(&recorder);
      // Ascending and unique, as handed over; equal to the brute-force set.
      ASSERT_EQ(recorder.pairs, expected) << "update " << update;
      EXPECT_EQ(broadPhase.MoveCount(), 0);
      EXPECT_LT(broadPhase.Tree().Height(), 3.0 * std::log2(static_cast<double>(kProxies)));
    }
  }
}

TEST(BroadPhase2DTest, BufferRulesForCreationMovesTouchesAndDestruction) {
  BroadPhase2D broadPhase;
  int32_t ids[3];
  ids[0] = broadPhase.CreateProxy({{0, 0}, {1, 1}}, &ids[0]);
  ids[1] = broadPhase.CreateProxy({{0.5f, 0.5f}, {1.5f, 1.5f}}, &ids[1]);
  // Created and destroyed before the update: its entry is a hole that is skipped.
  ids[2] = broadPhase.CreateProxy({{0, 0}, {1, 1}}, &ids[2]);
  broadPhase.DestroyProxy(ids[2]);
  EXPECT_EQ(broadPhase.ProxyCount(), 2);
  PairRecorder recorder;
  broadPhase.UpdatePairs(&recorder);
  // Both new proxies found the pair; it is reported once.
  ASSERT_EQ(recorder.pairs, std::vector<ProxyPair>({{ids[0], ids[1]}}));

  // A move within the fat box buffers nothing and reports nothing.
  broadPhase.MoveProxy(ids[0], {{0.02f, 0}, {1.02f, 1}}, {0.02f, 0});
  EXPECT_EQ(broadPhase.MoveCount(), 0);
  recorder.pairs.clear();
  broadPhase.UpdatePairs(&recorder);
  EXPECT_TRUE(recorder.pairs.empty());

  // A touch asks for the pairs again.
  broadPhase.TouchProxy(ids[1]);
  broadPhase.UpdatePairs(&recorder);
  EXPECT_EQ(recorder.pairs, std::vector<ProxyPair>({{ids[0], ids[1]}}));
  EXPECT_TRUE(broadPhase.TestOverlap(ids[0], ids[1]));
}

TEST(BroadPhase2DTest, AProxyIsBufferedOnceAndItsDestructionFreesItsEntryForTheIdsNextOwner) {
  BroadPhase2D broadPhase;
  int32_t ids[3];
  ids[0] = broadPhase.CreateProxy({{0, 0}, {1, 1}}, &ids[0]);
  ids[1] = broadPhase.CreateProxy({{5, 0}, {6, 1}}, &ids[1]);
  PairRecorder recorder;
  broadPhase.UpdatePairs(&recorder);
  EXPECT_TRUE(recorder.pairs.empty());
  // Two moves out of the fat box between updates: one entry.
  broadPhase.MoveProxy(ids[0], {{2, 0}, {3, 1}}, {2, 0});
  broadPhase.MoveProxy(ids[0], {{4.5f, 0}, {5.5f, 1}}, {2.5f, 0});
  EXPECT_EQ(broadPhase.MoveCount(), 1);
  // Destroyed and its id handed to a new proxy over the other one: only the new proxy's pair.
  broadPhase.DestroyProxy(ids[0]);
  ids[2] = broadPhase.CreateProxy({{5.5f, 0}, {6.5f, 1}}, &ids[2]);
  broadPhase.UpdatePairs(&recorder);
  ASSERT_EQ(recorder.pairs, std::vector<ProxyPair>({{std::min(ids[1], ids[2]), std::max(ids[1], ids[2])}}));
  EXPECT_EQ(broadPhase.MoveCount(), 0);
  // After the update the proxy can be buffered again.
  broadPhase.TouchProxy(ids[2]);
  EXPECT_EQ(broadPhase.MoveCount(), 1);
}

TEST(BroadPhase2DTest, BuffersGrowPastSixteenWithoutLosingEntries) {
  // 40 boxes stacked on one spot: 40 moves and 40 * 39 collected pairs, 780 distinct.
  BroadPhase2D broadPhase;
  std::vector<int32_t> ids(40);
  for (int32_t& id : ids) id = broadPhase.CreateProxy({{0, 0}, {1, 1}}, &id);
  EXPECT_EQ(broadPhase.MoveCount(), 40);
  PairRecorder recorder;
  broadPhase.UpdatePairs(&recorder);
  ASSERT_EQ(recorder.pairs.size(), 780u);
  EXPECT_TRUE(std::is_sorted(recorder.pairs.begin(), recorder.pairs.end()));
  EXPECT_EQ(std::adjacent_find(recorder.pairs.begin(), recorder.pairs.end()), recorder.pairs.end());
}

}  // namespace
