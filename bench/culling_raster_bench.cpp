// Moving coverage across a connection on rectangles of 4, 20 and 100 blocks: the kit's rasteriser
// (which picks its strategy by block count) against a plain loop that evaluates the four edge
// functions at every pixel centre of the same blocks, ANDs with the source and ORs into the target.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "culling/query/masks/connection_raster.h"
#include "culling/query/masks/coverage_mask.h"

namespace {

// Test data shared by the plain loop and the kit's rasteriser. Both masks are grown to 8 words by
// 16, which is 64 x 64 pixels because one word holds 8 x 4 pixels. The source must keep that full
// size, as PlainRasterize indexes it with a fixed row of 8 words.
struct Fixture {
  std::unique_ptr<CoverageMaskPool> pool = std::make_unique<CoverageMaskPool>();
  CoverageMask source{};
  CoverageMask target{};
  std::vector<ConnectionEdges> edges;

  Fixture() {
    pool->Reset();
    CoverageMask::Grow(pool.get(), &source, CoverageWordRect{0, 8, 0, 16}, false);
    CoverageMask::Grow(pool.get(), &target, CoverageWordRect{0, 8, 0, 16}, false);
    // Clears one bit in each byte, so 28 of 32 pixels remain in every word and the AND with the
    // source has an effect. For example, i = 3 gives 0xF7F7F7F7.
    for (int i = 0; i < kCoverageFullMaskWords; ++i) source.bits[i] = 0xFFFFFFFFu ^ (0x01010101u << (i % 8));
    // Squares turned by different angles around points of the screen: partly covering rectangles.
    for (int k = 0; k < 16; ++k) {
      const float angle = 0.37f * static_cast<float>(k), radius = 0.3f + 0.05f * static_cast<float>(k % 5);
      const float cx = -0.6f + 0.08f * static_cast<float>(k), cy = -0.5f + 0.06f * static_cast<float>(k);
      float corners[4][3];
      for (int i = 0; i < 4; ++i) {
        // Corners are a quarter turn apart, so consecutive ones are neighbours on the square and
        // each pair spans one edge.
        const float a = angle + 1.5707963f * static_cast<float>(i);
        corners[i][0] = cx + radius * std::cos(a);
        corners[i][1] = cy + radius * std::sin(a);
        corners[i][2] = 1.0f;
      }
      ConnectionEdges e;
      ConnectionEdgesFromClipCorners(corners, &e);
      edges.push_back(e);
    }
  }
};

// The plain loop: every pixel of every block, four edge functions each.
bool PlainRasterize(CoverageMask* target, const CoveragePixelRect& pixels, const ConnectionEdges& edges,
                    const CoverageMask& source) {
  float offsets[4];
  // Lowers each edge function by its largest change within half a pixel (1/64 in clip units). The
  // test at the centre then passes when any point of the pixel's square is on the inner side of
  // that edge.
  for (int e = 0; e < 4; ++e) offsets[e] = edges.c[e] - (0.5f / 32.0f) * (std::fabs(edges.a[e]) + std::fabs(edges.b[e]));
  uint32_t changed = 0;
  const int width = target->rect.x1 - target->rect.x0;
  for (int y = pixels.y0 / 4 * 4; y < (pixels.y1 + 3) / 4 * 4; ++y) {
    const float py = (static_cast<float>(y) + 0.5f) / 32.0f - 1.0f;
    for (int x = pixels.x0 / 4 * 4; x < (pixels.x1 + 3) / 4 * 4; ++x) {
      const float px = (static_cast<float>(x) + 0.5f) / 32.0f - 1.0f;
      bool inside = true;
      for (int e = 0; e < 4; ++e) inside &= edges.a[e] * px + edges.b[e] * py + offsets[e] <= 0.0f;
      if (!inside) continue;
      // A word stores two 4 x 4 blocks, the left one in the low 16 bits. Pixel (13, 10) gives 16 +
      // 2 * 4 + 1 = bit 25 of source word 2 * 8 + 1 = 17.
      const int bit = ((x & 7) < 4 ? 0 : 16) + (y & 3) * 4 + (x & 3);
      const uint32_t placed = source.bits[(y / 4) * 8 + x / 8] & (1u << bit);
      uint32_t& word = target->bits[(y / 4 - target->rect.y0) * width + x / 8 - target->rect.x0];
      // Must come before the OR, since it counts only pixels the target did not have yet.
      changed |= placed & ~word;
      word |= placed;
    }
  }
  return changed != 0;
}

void Raster(benchmark::State& state) {
  static Fixture fixture;
  const int blocksWide = static_cast<int>(state.range(0)), blocksHigh = static_cast<int>(state.range(1));
  const int blocks = blocksWide * blocksHigh;
  // Block-aligned, so rounding adds no pixels. It starts in the right half of a word (12 & 7 = 4),
  // and at 10 x 10 blocks it ends at (52, 48), inside the mask.
  const CoveragePixelRect rect{12, 8, 12 + 4 * blocksWide, 8 + 4 * blocksHigh};
  uint32_t sink = 0;
  RunPaired(state, "plain_loop", static_cast<double>(blocks) * static_cast<double>(fixture.edges.size()),
            [&] {
              for (const ConnectionEdges& e : fixture.edges) {
                // Both sides clear the target for each square; otherwise later squares would find
                // their pixels already set.
                std::memset(fixture.target.bits, 0, kCoverageFullMaskWords * 4);
                sink += RasterizeConnection(&fixture.target, rect, e, fixture.source) ? 1u : 0u;
              }
              benchmark::DoNotOptimize(fixture.target.bits[0]);
            },
            [&] {
              for (const ConnectionEdges& e : fixture.edges) {
                std::memset(fixture.target.bits, 0, kCoverageFullMaskWords * 4);
                sink += PlainRasterize(&fixture.target, rect, e, fixture.source) ? 1u : 0u;
              }
              benchmark::DoNotOptimize(fixture.target.bits[0]);
            },
            8);
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(Raster)->Args({2, 2})->Args({5, 4})->Args({10, 10});

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
