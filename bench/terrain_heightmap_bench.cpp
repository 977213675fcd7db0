// The heightmap's patch data against a plain reference written here: two loops over the samples
// of each patch for its geometric error (the bilinear surface of its coarse cells evaluated sample
// by sample) and for its finest-level bounds, the coarser bounds folded from the four children.
// A 33 x 33 brush write with its patch-data update on a 1025 x 1025 map, and the full update of that
// map; each checks once that both give the same errors and bounds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "terrain/data/heightmap.h"

namespace {

// Sixteen cells to a finest patch and doubling per level: 16 * 2^6 + 1 = 1025, so the single patch
// at level 6 spans the whole map. Change this and kLevels together.
constexpr int32_t kResolution = 1025;
constexpr int32_t kLevels = 6;
constexpr int32_t kBrush = 33;

// The reference's own copy of the grid and patch arrays.
struct ReferenceMap {
  // Sample (x, z) sits at x * kResolution + z, so z runs fastest, the opposite of the row order of
  // the float inputs.
  std::vector<int16_t> heights = std::vector<int16_t>(static_cast<size_t>(kResolution) * kResolution);
  std::vector<float> errors;
  // Two floats per patch, low then high, at twice the patch's index in errors.
  std::vector<float> bounds;

  ReferenceMap() {
    size_t count = 0;
    // 4^6 + 4^5 + ... + 1 = 5461 patches over the seven levels.
    for (int32_t l = 0; l <= kLevels; ++l) count += static_cast<size_t>(1) << (2 * (kLevels - l));
    errors.resize(count);
    bounds.resize(2 * count);
  }
  int16_t At(int32_t x, int32_t z) const { return heights[static_cast<size_t>(x) * kResolution + z]; }
  // Levels lie one after another, finest first, each in rows of pz. Patch (3, 2) of level 1 is
  // 4096 + 2 * 32 + 3 = 4163.
  static int32_t Index(int32_t px, int32_t pz, int32_t level) {
    int32_t base = 0;
    for (int32_t l = 0; l < level; ++l) base += 1 << (2 * (kLevels - l));
    return base + pz * (1 << (kLevels - level)) + px;
  }
  float Error(int32_t px, int32_t pz, int32_t level) const {
    // A finest patch uses every sample, so its surface cannot deviate from the map.
    if (level == 0) return 0.0f;
    const int32_t d = 1 << level;
    const int32_t x0 = px * 16 * d;
    const int32_t z0 = pz * 16 * d;
    const float inverse = 1.0f / static_cast<float>(d);
    float largest = 0.0f;
    for (int32_t x = x0; x <= x0 + 16 * d; ++x) {
      // The far edge belongs to the last coarse cell. At level 1 the offset 32 gives 32 >> 1 = 16,
      // held to 15, so ax is x0 + 30 and w is 2, the cell's full width. Without the limit, ax + d
      // would leave the patch, and at the map's border the grid.
      const int32_t ax = x0 + std::min((x - x0) >> level, 15) * d;
      const float w = static_cast<float>(x - ax);
      for (int32_t z = z0; z <= z0 + 16 * d; ++z) {
        const int32_t az = z0 + std::min((z - z0) >> level, 15) * d;
        const float v = static_cast<float>(z - az);
        const float c = At(ax, az);
        const float b = At(ax + d, az);
        const float a = At(ax, az + d);
        const float e = At(ax + d, az + d);
        const float surface =
            c + (b - c) * inverse * w + (a - c) * inverse * v + (e - a - (b - c)) * inverse * inverse * w * v;
        largest = std::max(largest, std::fabs(surface - static_cast<float>(At(x, z))));
      }
    }
    // Back from sample units to the scale of the heights passed to Write.
    return largest / kHeightSampleScale;
  }
  void Bounds(int32_t px, int32_t pz, int32_t level) {
    const int32_t index = Index(px, pz, level);
    float low = kPatchErrorNotComputed;
    float high = -kPatchErrorNotComputed;
    if (level == 0) {
      for (int32_t x = px * 16; x <= px * 16 + 16; ++x) {
        for (int32_t z = pz * 16; z <= pz * 16 + 16; ++z) {
          low = std::min(low, static_cast<float>(At(x, z)) / kHeightSampleScale);
          high = std::max(high, static_cast<float>(At(x, z)) / kHeightSampleScale);
        }
      }
    } else {
      // Reads the children's stored bounds, so they must already be current. Neighbouring patches
      // share their edge samples, so the four children cover the parent completely.
      for (int32_t k = 0; k < 4; ++k) {
        const int32_t child = Index(2 * px + (k & 1), 2 * pz + (k >> 1), level - 1);
        low = std::min(low, bounds[2 * child]);
        high = std::max(high, bounds[2 * child + 1]);
      }
    }
    bounds[2 * index] = low;
    bounds[2 * index + 1] = high;
  }
  // The patches the rectangle touches (inclusive extent 17s), every level, finest first.
  void Update(int32_t x, int32_t z, int32_t width, int32_t height) {
    // Bounds at each level fold the level below, so this order cannot be reversed. Children
    // outside the rectangle keep earlier values, which is why a full update must come before any
    // partial one.
    for (int32_t level = 0; level <= kLevels; ++level) {
      const int32_t s = 1 << level;
      const int32_t side = 1 << (kLevels - level);
      for (int32_t pz = 0; pz < side; ++pz) {
        for (int32_t px = 0; px < side; ++px) {
          // For x = 40 and width 33 at level 0, px 1 is skipped since 16 + 17 < 40, px 2 to 4 are
          // redone, and px 5 is skipped since 80 > 73.
          if (px * 16 * s + 17 * s < x || px * 16 * s > x + width || pz * 16 * s + 17 * s < z ||
              pz * 16 * s > z + height) {
            continue;
          }
          errors[Index(px, pz, level)] = Error(px, pz, level);
          Bounds(px, pz, level);
        }
      }
    }
  }
  void Write(int32_t x, int32_t z, const float* in) {
    for (int32_t j = 0; j < kBrush; ++j) {
      for (int32_t i = 0; i < kBrush; ++i) {
        // Adding one half before the cast rounds to nearest; the clamp comes first, so the cast
        // stays within int16_t.
        const float v = std::clamp(in[j * kBrush + i] * kHeightSampleScale + 0.5f, 0.0f, 32766.0f);
        // The brush is stored in rows of z, the grid in columns of x, hence the swapped roles of i
        // and j. The caller keeps the square inside the map, as nothing here clips it.
        heights[static_cast<size_t>(x + i) * kResolution + (z + j)] = static_cast<int16_t>(v);
      }
    }
    Update(x, z, kBrush, kBrush);
  }
};

// A rolling landscape both start from.
float Landscape(int32_t x, int32_t z) {
  return 0.5f + 0.2f * std::sin(static_cast<float>(x) * 0.013f) * std::cos(static_cast<float>(z) * 0.021f) +
         0.05f * std::sin(static_cast<float>(x * z) * 0.0007f);
}

// The engine's map and the reference, kept in step: each write to one must be matched in the other
// before Check is called.
struct Maps {
  Heightmap engine{nullptr};
  ReferenceMap reference;
  std::vector<float> brush = std::vector<float>(kBrush * kBrush);

  Maps() {
    engine.SetResolution(kResolution);
    std::vector<float> all(static_cast<size_t>(kResolution) * kResolution);
    for (int32_t z = 0; z < kResolution; ++z) {
      for (int32_t x = 0; x < kResolution; ++x) all[static_cast<size_t>(z) * kResolution + x] = Landscape(x, z);
    }
    if (!engine.WriteHeightRect(0, 0, kResolution, kResolution, all.data(), false)) std::abort();
    // Copying the engine's stored samples, rather than converting the landscape again, makes both
    // start from identical integers. It relies on both using the same sample order.
    std::copy(engine.GetHeights().begin(), engine.GetHeights().end(), reference.heights.begin());
    reference.Update(0, 0, kResolution, kResolution);
    for (int32_t j = 0; j < kBrush; ++j) {
      for (int32_t i = 0; i < kBrush; ++i) {
        // A cone: 0.9 at the centre, 0.75 at half the radius (r = 0.5), and 0.6 from the rim
        // outwards.
        const float r = std::hypot(static_cast<float>(i - 16), static_cast<float>(j - 16)) / 16.0f;
        brush[j * kBrush + i] = r < 1.0f ? 0.9f - 0.3f * r : 0.6f;
      }
    }
  }
  // Compares by position, so both must number patches alike. Errors may differ by 1e-6 because the
  // arithmetic may be ordered differently; bounds are picked from samples and must match exactly.
  void Check() const {
    for (size_t i = 0; i < reference.errors.size(); ++i) {
      if (std::fabs(engine.GetPatchErrors().data[i] - reference.errors[i]) > 1e-6f ||
          engine.GetPatchHeightBounds().data[2 * i] != reference.bounds[2 * i] ||
          engine.GetPatchHeightBounds().data[2 * i + 1] != reference.bounds[2 * i + 1]) {
        std::fprintf(stderr, "patch %zu: the engine and the reference disagree\n", i);
        std::abort();
      }
    }
  }
};

// Built on first use and never freed. Both benchmarks share it, so brush writes made by one remain
// in the heights the other sees.
Maps& SharedMaps() {
  static Maps* maps = new Maps();
  return *maps;
}

void BM_BrushWriteAgainstTwoLoopReference(benchmark::State& state) {
  Maps& maps = SharedMaps();
  int32_t step = 0;
  // The remainder is below 1025 - 33 - 80 = 912, so corners run from 40 to 951 and the brush ends
  // at 983 at most. Step 0 writes at (40, 429), step 10 at (98, 487).
  auto spot = [&step](int32_t k) { return 40 + ((step * 97 + k * 389) % (kResolution - kBrush - 80)); };
  RunPaired(
      state, "two_loop", 1.0,
      [&] {
        if (!maps.engine.WriteHeightRect(spot(0), spot(1), kBrush, kBrush, maps.brush.data(), false)) std::abort();
      },
      [&] {
        maps.reference.Write(spot(0), spot(1), maps.brush.data());
        // Only the reference side advances the step, so an engine write and the reference write
        // after it hit the same spot.
        ++step;
      });
  maps.Check();
}
BENCHMARK(BM_BrushWriteAgainstTwoLoopReference)->Unit(benchmark::kMicrosecond);

// The samples do not change here, so repeating either side any number of times leaves the same
// patch data for Check.
void BM_FullPatchUpdateAgainstTwoLoopReference(benchmark::State& state) {
  Maps& maps = SharedMaps();
  RunPaired(
      state, "two_loop", 1.0, [&] { maps.engine.UpdatePatchData(0, 0, kResolution, kResolution, false); },
      [&] { maps.reference.Update(0, 0, kResolution, kResolution); });
  maps.Check();
}
BENCHMARK(BM_FullPatchUpdateAgainstTwoLoopReference)->Unit(benchmark::kMillisecond);

}  // namespace

// No benchmark pairs are listed, since each benchmark here runs both sides itself through
// RunPaired.
int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
