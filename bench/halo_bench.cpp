// The halo fill over 10,000 halos (blocks of 64: near fade, colour conversion, look rotation and
// the 21-vertex strip of each) against a plain loop that copies a ready 21-vertex template per halo
// with memcpy; goal within 3x.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "render/lighting/flares/flare_constants.h"
#include "render/lighting/flares/halo_registry.h"

namespace {

constexpr int kHalos = 10000;

void BM_HaloFill(benchmark::State& state) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> spread(-20.0f, 20.0f);
  // Rounds up so that a partial block still gets a slot: with 64 halos a block, 10,000 halos need
  // 157 blocks, the last one holding 16.
  const int blockCount = (kHalos + kHalosPerBlock - 1) / kHalosPerBlock;
  std::vector<HaloJobBlock> blocks(static_cast<size_t>(blockCount));
  // Each part keeps raw pointers into the blocks and the vertices, so all three vectors get their
  // final size here and must not grow afterwards.
  std::vector<GeometryPart> parts(static_cast<size_t>(blockCount));
  std::vector<FlareVertex> vertices(static_cast<size_t>(kHalos) * kHaloStripVertices);
  for (int b = 0; b < blockCount; ++b) {
    HaloJobBlock& block = blocks[static_cast<size_t>(b)];
    block.count = std::min(kHalosPerBlock, kHalos - b * kHalosPerBlock);
    block.cameraPosition = {0, 0, -30};
    block.linearColor = 0;
    block.swapColor = 0;
    for (int h = 0; h < block.count; ++h) {
      // Depths are set by hand, independent of the random positions, so the share of fading halos
      // stays fixed.
      block.halos[h] = HaloRecord{{spread(random), spread(random), spread(random)}, 0xFF80C0FFu, 1.0f, h + 1, 1};
      // A quarter of them close enough to fade.
      block.depths[h] = h % 4 == 0 ? -1.5f : -25.0f;
    }
    // Each part starts a full block's worth of vertices after the previous one (64 * 21 = 1344),
    // so parts never overlap, and the short last block still ends exactly at the buffer's end.
    parts[static_cast<size_t>(b)] = GeometryPart{vertices.data() + static_cast<size_t>(b) * kHalosPerBlock * kHaloStripVertices,
                                                 nullptr, kHaloStripVertices * block.count, 0, kFlareVertexStride, &block};
  }
  FlareVertex strip[kHaloStripVertices];
  for (int v = 0; v < kHaloStripVertices; ++v) strip[v] = FlareVertex{1.0f * v, 2.0f, 3.0f, 0xFFFFFFFFu, 0.5f, 0.5f};
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      // The job function is called directly, one part after another, so no scheduling cost enters
      // the time.
      for (GeometryPart& part : parts) RenderHalosJob(&part);
      benchmark::DoNotOptimize(vertices.data());
    });
    times.peer += TimeNanoseconds([&] {
      // Writes the same destination buffer as the fill, so both sides touch the same memory.
      for (int h = 0; h < kHalos; ++h) std::memcpy(&vertices[static_cast<size_t>(h) * kHaloStripVertices], strip, sizeof strip);
      benchmark::DoNotOptimize(vertices.data());
    });
  }
  times.Report(state, "memcpy", kHalos);
  state.SetItemsProcessed(state.iterations() * kHalos);
}
BENCHMARK(BM_HaloFill)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
