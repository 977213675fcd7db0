// The 2D engine's broad phase and block pool against their peers in the same program.
//
// Broad phase: 10,000 boxes on random walks; per step the engine moves every proxy and updates its
// pairs, the peer (Chipmunk 7's bounding-box tree, used through its public API) reindexes and
// queries once. Both are fed the same boxes and moves, and both are checked against a brute-force
// pair search on the first steps: every pair of overlapping boxes around a moved box must be
// reported (each side fattens its boxes its own way, so each may report more).
//
// Block pool: 100,000 records of mixed world-record sizes allocated and freed in shuffled order,
// against malloc and free (the peer library has no public pool).
#include <benchmark/benchmark.h>
#include <chipmunk/chipmunk.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "physics2d/engine/block_pool.h"
#include "physics2d/engine/broad_phase.h"

namespace {

constexpr int kProxies = 10000;
constexpr float kWorldSize = 400.0f;
constexpr float kStepLength = 0.08f;

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}
float Unit(uint32_t x) { return static_cast<float>(Hash(x) >> 8) / 16777216.0f; }

// The walkers: box i's size and its position at every step, the same for both sides.
struct Walk {
  std::vector<Float2> position;
  std::vector<Float2> halfSize;
  uint32_t step = 0;

  Walk() : position(kProxies), halfSize(kProxies) {
    for (uint32_t i = 0; i < kProxies; ++i) {
      position[i] = {kWorldSize * Unit(4 * i), kWorldSize * Unit(4 * i + 1)};
      halfSize[i] = {0.25f + 0.75f * Unit(4 * i + 2), 0.25f + 0.75f * Unit(4 * i + 3)};
    }
  }
  Bounds2D Box(int i) const { return {position[i] - halfSize[i], position[i] + halfSize[i]}; }
  Float2 Displacement(int i) const {
    const uint32_t key = (step * kProxies + static_cast<uint32_t>(i)) * 2 + 0x9e3779b9u;
    return {kStepLength * (2.0f * Unit(key) - 1.0f), kStepLength * (2.0f * Unit(key + 1) - 1.0f)};
  }
  void Advance() {
    for (int i = 0; i < kProxies; ++i) position[i] += Displacement(i);
    ++step;
  }
};

using Pair = std::pair<int32_t, int32_t>;

struct EngineSide {
  Walk walk;
  BroadPhase2D broadPhase;
  std::vector<int32_t> ids;
  std::vector<int32_t> owners;  // user data: the walker index
  std::vector<Pair>* record = nullptr;
  int64_t pairs = 0;

  EngineSide() : ids(kProxies), owners(kProxies) {
    for (int i = 0; i < kProxies; ++i) {
      owners[i] = i;
      ids[i] = broadPhase.CreateProxy(walk.Box(i), &owners[i]);
    }
  }
  void AddPair(void* a, void* b) {
    ++pairs;
    if (record) record->push_back({*static_cast<int32_t*>(a), *static_cast<int32_t*>(b)});
  }
  // The first update reports the pairs of the creation.
  void Step(bool move) {
    if (move) {
      for (int i = 0; i < kProxies; ++i) {
        const Float2 d = walk.Displacement(i);
        walk.position[i] += d;
        broadPhase.MoveProxy(ids[i], walk.Box(i), d);
      }
      ++walk.step;
    }
    broadPhase.UpdatePairs(this);
  }
};

struct PeerSide {
  Walk walk;
  cpSpatialIndex* index;
  std::vector<int32_t> owners;
  std::vector<Pair>* record = nullptr;
  int64_t pairs = 0;

  static cpBB BoxOf(void* object);
  static PeerSide* current;

  PeerSide() : owners(kProxies) {
    current = this;
    index = cpBBTreeNew(&PeerSide::BoxOf, nullptr);
    for (int i = 0; i < kProxies; ++i) {
      owners[i] = i;
      cpSpatialIndexInsert(index, &owners[i], static_cast<cpHashValue>(i));
    }
  }
  ~PeerSide() { cpSpatialIndexFree(index); }
  static cpCollisionID Collect(void* a, void* b, cpCollisionID id, void* data) {
    PeerSide* side = static_cast<PeerSide*>(data);
    ++side->pairs;
    if (side->record) side->record->push_back({*static_cast<int32_t*>(a), *static_cast<int32_t*>(b)});
    return id;
  }
  void Step(bool move) {
    current = this;
    if (move) walk.Advance();
    cpSpatialIndexReindexQuery(index, &PeerSide::Collect, this);
  }
};
PeerSide* PeerSide::current = nullptr;
cpBB PeerSide::BoxOf(void* object) {
  const Bounds2D box = current->walk.Box(*static_cast<int32_t*>(object));
  return cpBBNew(box.lower.x, box.lower.y, box.upper.x, box.upper.y);
}

// Pairs of overlapping boxes; the walk moves every box each step, so all of them are around a moved one.
std::vector<Pair> BruteForcePairs(const Walk& walk) {
  std::vector<int> order(kProxies);
  for (int i = 0; i < kProxies; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return walk.Box(a).lower.x < walk.Box(b).lower.x; });
  std::vector<Pair> pairs;
  for (size_t i = 0; i < order.size(); ++i) {
    const Bounds2D a = walk.Box(order[i]);
    for (size_t j = i + 1; j < order.size(); ++j) {
      const Bounds2D b = walk.Box(order[j]);
      if (b.lower.x > a.upper.x) break;
      if (BoundsOverlap2D(a, b)) pairs.push_back({std::min(order[i], order[j]), std::max(order[i], order[j])});
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

bool Covers(std::vector<Pair> reported, const std::vector<Pair>& needed) {
  for (Pair& pair : reported) pair = {std::min(pair.first, pair.second), std::max(pair.first, pair.second)};
  std::sort(reported.begin(), reported.end());
  reported.erase(std::unique(reported.begin(), reported.end()), reported.end());
  return std::includes(reported.begin(), reported.end(), needed.begin(), needed.end());
}

void BM_BroadPhaseRandomWalk(benchmark::State& state) {
  EngineSide engine;
  PeerSide peer;
  // The first steps, checked: the creation's pairs, then moves. On the engine side a box that stays
  // inside its fat box keeps the pairs it had, so the check runs over the pairs reported so far.
  std::vector<Pair> engineSeen, peerStep;
  for (int step = 0; step < 4; ++step) {
    engine.record = &engineSeen;
    peer.record = &peerStep;
    peerStep.clear();
    engine.Step(step > 0);
    peer.Step(step > 0);
    const std::vector<Pair> needed = BruteForcePairs(engine.walk);
    if (!Covers(engineSeen, needed)) {
      state.SkipWithError("the engine's broad phase missed an overlapping pair");
      return;
    }
    if (!Covers(peerStep, needed)) {
      state.SkipWithError("the peer missed an overlapping pair");
      return;
    }
    if (step == 0) state.counters["overlaps"] = static_cast<double>(needed.size());
  }
  engine.record = nullptr;
  peer.record = nullptr;
  engine.pairs = peer.pairs = 0;

  constexpr int kStepsPerIteration = 10;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (int i = 0; i < kStepsPerIteration; ++i) engine.Step(true);
    });
    times.peer += TimeNanoseconds([&] {
      for (int i = 0; i < kStepsPerIteration; ++i) peer.Step(true);
    });
  }
  times.Report(state, "chipmunk", kStepsPerIteration);
  const double steps = static_cast<double>(state.iterations()) * kStepsPerIteration;
  state.counters["engine_pairs_per_step"] = static_cast<double>(engine.pairs) / steps;
  state.counters["chipmunk_pairs_per_step"] = static_cast<double>(peer.pairs) / steps;
  state.counters["tree_height"] = engine.broadPhase.Tree().Height();
}
BENCHMARK(BM_BroadPhaseRandomWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kRecords = 100000;

void BM_BlockPoolMixedRecords(benchmark::State& state) {
  // World-record sizes on a 64-bit build: shapes, bodies, contacts, constraints.
  const int32_t sizes[] = {24, 48, 56, 160, 192, 240, 288, 320, 96, 120};
  std::vector<int32_t> recordSize(kRecords);
  std::vector<int> freeOrder(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    recordSize[i] = sizes[Hash(static_cast<uint32_t>(i)) % (sizeof sizes / sizeof sizes[0])];
    freeOrder[i] = i;
  }
  for (int i = kRecords - 1; i > 0; --i) std::swap(freeOrder[i], freeOrder[Hash(static_cast<uint32_t>(i) + 77u) % (i + 1)]);
  std::vector<void*> blocks(kRecords);
  BlockPool2D pool;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (int i = 0; i < kRecords; ++i) blocks[i] = pool.Allocate(recordSize[i]);
      benchmark::DoNotOptimize(blocks.data());
      for (int i : freeOrder) pool.Free(blocks[i], recordSize[i]);
    });
    times.peer += TimeNanoseconds([&] {
      for (int i = 0; i < kRecords; ++i) blocks[i] = std::malloc(static_cast<size_t>(recordSize[i]));
      benchmark::DoNotOptimize(blocks.data());
      for (int i : freeOrder) std::free(blocks[i]);
    });
  }
  times.Report(state, "malloc", 2.0 * kRecords);
}
BENCHMARK(BM_BlockPoolMixedRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
