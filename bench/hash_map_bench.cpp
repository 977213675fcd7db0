// The surface-to-target map with real 16-byte-aligned surface records as keys: the mean number of
// buckets a look-up visits with the folded pointer hash against the plain 32-bit multiplicative hash
// of the low address bits (the ratio printed), and the time of a look-up against std::unordered_map.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/surface_target_map.h"

namespace {

constexpr size_t kSurfaceCount = 4096;

// The hash before folding: the product of the low 32 address bits.
struct UnfoldedHash {
  uint32_t operator()(uintptr_t key) const { return static_cast<uint32_t>(key) * kSurfaceKeyMultiplier; }
};

struct Surfaces {
  std::vector<RenderSurface*> records;
  Surfaces() {
    records.reserve(kSurfaceCount);
    for (size_t i = 0; i < kSurfaceCount; ++i) {
      records.push_back(
          static_cast<RenderSurface*>(ENGINE_ALLOCATE_ALIGNED(sizeof(RenderSurface), 16, kMemoryTagDefault)));
    }
  }
};
const Surfaces& GetSurfaces() {
  static const Surfaces surfaces;
  return surfaces;
}
RenderTarget* TargetOf(size_t i) { return reinterpret_cast<RenderTarget*>((i + 1) * 16); }

// Buckets visited per present key, for a map of the given hash.
template <typename Hash>
double AverageVisits(const IntHashMap<uintptr_t, RenderTarget*, Hash>& map) {
  const uint32_t mask = map.GetBucketCount() - 1;
  uint64_t visits = 0;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const uint32_t found = map.GetBucketIndex(it);
    uint32_t index = Hash{}(it->key) & mask;
    ++visits;
    for (uint32_t probes = 1; index != found; ++probes, ++visits) index = (index + probes) & mask;
  }
  return static_cast<double>(visits) / static_cast<double>(map.GetSize());
}

void BM_SurfaceTargetMapProbeLength(benchmark::State& state) {
  const std::vector<RenderSurface*>& surfaces = GetSurfaces().records;
  SurfaceTargetMap::Create();
  for (size_t i = 0; i < surfaces.size(); ++i) RegisterSurfaceTarget(surfaces[i], TargetOf(i));
  IntHashMap<uintptr_t, RenderTarget*, UnfoldedHash> unfolded;
  unfolded.SetEmptyKey({static_cast<uintptr_t>(-1), nullptr});
  unfolded.SetDeletedKey({static_cast<uintptr_t>(-2), nullptr});
  for (size_t i = 0; i < surfaces.size(); ++i) unfolded.Insert(reinterpret_cast<uintptr_t>(surfaces[i]), TargetOf(i));
  std::unordered_map<const RenderSurface*, RenderTarget*, std::hash<const RenderSurface*>,
                     std::equal_to<const RenderSurface*>,
                     PeerAllocator<std::pair<const RenderSurface* const, RenderTarget*>>>
      peer;
  for (size_t i = 0; i < surfaces.size(); ++i) peer.emplace(surfaces[i], TargetOf(i));
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (const RenderSurface* surface : surfaces) benchmark::DoNotOptimize(FindSurfaceTarget(surface));
    });
    times.peer += TimeNanoseconds([&] {
      for (const RenderSurface* surface : surfaces) benchmark::DoNotOptimize(peer.find(surface)->second);
    });
  }
  times.Report(state, "std", static_cast<double>(surfaces.size()));
  const double folded = GetSurfaceTargetMapAverageProbeLength();
  const double plain = AverageVisits(unfolded);
  state.counters["probe_folded"] = folded;
  state.counters["probe_unfolded"] = plain;
  state.counters["x_unfolded"] = plain > 0 ? folded / plain : 0;
  if (folded >= 2.0) state.SkipWithError("the mean probe length reaches 2");
  SurfaceTargetMap::Destroy();
}
BENCHMARK(BM_SurfaceTargetMapProbeLength)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv, [] { GetSurfaces(); }); }
