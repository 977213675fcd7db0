// Trails: the strips of 1,000 particles with 8 points each (head and 7 stored points) against the
// line-strip builder drawing the same polylines one by one (goal: within 1.5x).
// Mesh emission: triangle placement of 100,000 samples on a 1,000-triangle table (sorted largest
// first, as the shape keeps it) against a scalar scan per sample (goal: at least 2x). Prints the
// engine-to-peer time ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/math/xorshift_random.h"
#include "particles/core/particle_buffer.h"
#include "particles/modules/mesh_emission_sampling.h"
#include "particles/modules/trail_history_module.h"
#include "particles/rendering/particle_trail_geometry.h"
#include "render/geometry/renderers/line_parameters.h"

namespace {

// Compares two particle kernels with simple peers on generated data. Triangle placement builds one
// area table, and both sides pick from it with copies of the same generator state. The trail
// benchmark stores each path twice, as a history ring for WriteParticleTrails and as a polyline
// for BuildStripGeometry, so both draw the same points. The output arrays are sized before timing
// starts.
constexpr int kTriangles = 1000;
// Must stay a multiple of four, because both loops step by four and hand out four result slots
// each time.
constexpr int kSamples = 100000;

void BM_TrianglePlacement(benchmark::State& state) {
  std::vector<EmissionTriangle> table(kTriangles);
  float total = 0.0f;
  for (int t = 0; t < kTriangles; ++t) {
    // Areas spread over two orders of magnitude, as a modelled mesh's are.
    table[t] = EmissionTriangle{{255, 255, 255, 255}, 0.01f + static_cast<float>((t * 7919) % 1000) * 0.001f,
                                0, 1, 2};
  }
  std::sort(table.begin(), table.end(), [](const EmissionTriangle& a, const EmissionTriangle& b) {
    return a.area > b.area;
  });
  // Summed in table order, as in the scan below, because float addition depends on the order and a
  // different one could leave the last running sum short of the total.
  for (const EmissionTriangle& t : table) total += t.area;
  std::vector<int32_t> picked(kSamples), peerPicked(kSamples);
  XorshiftRandom4 seeded;
  seeded.Seed(1u);
  SimdRandom random;
  // Takes over the seeded state byte for byte, which requires both generator types to have the
  // same layout.
  std::memcpy(&random, &seeded, sizeof random);
  SimdRandom peerRandom = random;
  RunPaired(
      state, "per_sample_scan", static_cast<double>(kSamples),
      [&] {
        for (int i = 0; i < kSamples; i += 4) PickTriangleByArea(table.data(), kTriangles, total, random, &picked[i]);
        benchmark::ClobberMemory();
      },
      [&] {
        for (int i = 0; i < kSamples; i += 4) {
          alignas(16) float u[4];
          _mm_store_ps(u, peerRandom.NextFloats());
          for (int lane = 0; lane < 4; ++lane) {
            // Turns a draw of 0.25 into 0.75 of the total area, about 382 of 509.5; the first
            // triangle whose running sum reaches it is chosen.
            const float target = (1.0f - u[lane]) * total;
            float sum = 0.0f;
            int32_t found = kTriangles - 1;
            for (int t = 0; t < kTriangles; ++t) {
              sum += table[t].area;
              if (target <= sum) {
                found = t;
                break;
              }
            }
            peerPicked[i + lane] = found;
          }
        }
        benchmark::ClobberMemory();
      });
  state.SetItemsProcessed(static_cast<int64_t>(kSamples) * state.iterations());
}
BENCHMARK(BM_TrianglePlacement)->Unit(benchmark::kMillisecond);

constexpr int kTrailParticles = 1000;
constexpr uint32_t kStoredPoints = 7;

void BM_TrailStrips(benchmark::State& state) {
  ParticleBuffer buffer;
  if (!buffer.Reserve(kTrailParticles + 4) || !buffer.Resize(kTrailParticles)) {
    state.SkipWithError("no particle buffer");
    return;
  }
  buffer.EnableHistoryRings();
  if (!buffer.ResizeHistoryRings(8)) {
    state.SkipWithError("no trail rings");
    return;
  }
  ParticleHistoryRing& rings = buffer.historyRings;
  std::vector<Float3> polylines(static_cast<size_t>(kTrailParticles) * (kStoredPoints + 1));
  for (int i = 0; i < kTrailParticles; ++i) {
    const float fi = static_cast<float>(i);
    buffer.positionX[i] = fi * 0.01f;
    buffer.positionY[i] = 0.0f;
    buffer.positionZ[i] = -10.0f;
    buffer.normalizedAge[i] = 0.5f;
    buffer.randomSeed[i] = static_cast<uint32_t>(i + 1);
    buffer.sizeX[i] = 1.0f;
    Float3* line = &polylines[static_cast<size_t>(i) * (kStoredPoints + 1)];
    line[0] = Float3{buffer.positionX[i], 0.0f, -10.0f};
    for (uint32_t k = 0; k < kStoredPoints; ++k) {
      // Oldest first in the ring, a gently bending path behind the particle.
      const float back = static_cast<float>(kStoredPoints - k);
      // The oldest point (k = 0, back = 7) lies 2.1 behind in x and 2.45 up, the newest (k = 6)
      // 0.3 behind and 0.05 up.
      const Float3 p{fi * 0.01f - 0.3f * back, 0.05f * back * back, -10.0f - 0.1f * back};
      rings.points[static_cast<size_t>(i) * rings.ringLength + k] = ParticleScriptVector{{p.x, p.y, p.z, 0.0f}};
      // Reverses the ring's order: the newest point goes to line[1], next to the particle's own
      // position, and the oldest to line[7].
      line[kStoredPoints - k] = p;
    }
    // The ring has not wrapped: seven points from slot 0, with the head on slot 6, the newest.
    rings.start[i] = 0;
    rings.count[i] = kStoredPoints;
    rings.head[i] = kStoredPoints - 1;
  }
  TrailHistoryModule module;
  module.enabled = true;
  ParticleTrailRenderState trail{};
  trail.buffer = &buffer;
  trail.modules[kRenderModuleTrail] = &module;
  trail.pointsToView.SetIdentity();
  trail.viewToWorld.SetIdentity();
  trail.localToWorld.SetIdentity();
  trail.systemScale = {1.0f, 1.0f, 1.0f};
  // Counted after the rings are filled, since the stored points decide the size. The peer's array
  // has this size too, and its cursor moves 18 vertices per particle.
  const uint32_t vertices = CountTrailVertices(buffer);
  std::vector<StripVertex> out(vertices), peerOut(vertices);
  LineParameters* parameters = LineParameters::Create(kMemoryTagDefault);
  Matrix44 identity;
  identity.SetIdentity();
  const int32_t n = static_cast<int32_t>(kStoredPoints + 1);
  RunPaired(
      state, "line_strip_builder", static_cast<double>(kTrailParticles),
      [&] {
        WriteParticleTrails(trail, out.data(), vertices);
        benchmark::ClobberMemory();
      },
      [&] {
        StripVertex* cursor = peerOut.data();
        for (int i = 0; i < kTrailParticles; ++i) {
          BuildStripGeometry(cursor, *parameters, identity, identity, &polylines[static_cast<size_t>(i) * n], n);
          cursor += 2 * (n + 1);  // the same room as the joined trail strip
        }
        benchmark::ClobberMemory();
      });
  parameters->Release();
  state.SetItemsProcessed(static_cast<int64_t>(kTrailParticles) * state.iterations());
}
BENCHMARK(BM_TrailStrips)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
