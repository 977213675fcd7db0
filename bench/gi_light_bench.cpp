// The direct-light kernels: 4096 samples lit by 16 lights of one kind, per-sample and averaging,
// against a plain scalar loop of the same formulas (one sample and one light at a time, sqrt and
// division, the same tables). Counters: samples x lights per second, and x_scalar = engine / scalar.
// The rectangle kernel's atan2 cost is printed against the point kernel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "gi/runtime/kernels/direct_light_kernels.h"
#include "gi/runtime/lights/gi_light_records.h"

namespace {

constexpr int kSamples = 4096;
constexpr int kLights = 16;

// Gives the vectors below 16-byte aligned storage. Sizes are divided by 16 and one chunk is added
// for the remainder, so 40 bytes take 3 chunks.
struct alignas(16) Chunk {
  uint8_t bytes[16];
};

// A repeatable random scene with lights of a single kind. Its parts are linked by pointers into
// its own vectors, so it must be neither copied nor grown once built. The sample arrays take 96
// KiB inside the object itself.
struct Scene {
  explicit Scene(int kind) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < kSamples; ++i) {
      x[i] = 4 * unit(random);
      y[i] = 0.2f * unit(random);
      z[i] = 4 * unit(random);
      const float n[3] = {0.3f * unit(random), 1.0f, 0.3f * unit(random)};
      const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      nx[i] = n[0] / length;
      ny[i] = n[1] / length;
      nz[i] = n[2] / length;
    }
    sources.resize(kLights);
    for (GiLightSource& s : sources) {
      s.kind = static_cast<uint32_t>(kind);
      s.position[0] = 3 * unit(random);
      // Lights hang between y = 1 and y = 3 while the samples stay within 0.2 of zero, so the
      // distance ScalarLight divides by does not drop below about 0.8.
      s.position[1] = 2.0f + unit(random);
      s.position[2] = 3 * unit(random);
      s.direction[0] = 0.2f * unit(random);
      s.direction[1] = -1.0f;
      s.direction[2] = 0.2f * unit(random);
      s.colour[0] = s.colour[1] = s.colour[2] = 1.0f;
      s.range = 8.0f;
      s.outerAngle = 0.8f;
      s.innerAngle = 0.4f;
      s.width = kind == kGiLightFrustum ? 0.7f : 1.5f;
      s.height = kind == kGiLightFrustum ? 0.5f : 1.0f;
      s.lateralAngles[0] = 0.7f;
      s.lateralAngles[1] = 0.4f;
      for (int i = 0; i < 16; ++i) s.falloff[i] = static_cast<float>(i) / 15.0f;
      pointers.push_back(&s);
    }
    listMemory.resize(GiLightListBytes(kLights) / 16 + 1);
    BuildLightLists(listMemory.data(), pointers.data(), kLights, nullptr);
    records.resize(kLights * sizeof(GiTwoAxisSpotLightRecord) / 16 + 1);
    // Needs the list built just above: it takes that list as its argument, and RunScalar later
    // finds the records through it.
    BuildLightRecords(*List(), records[0].bytes, nullptr);
  }
  GiLightList* List() { return reinterpret_cast<GiLightList*>(listMemory.data()); }
  const void* Record(int i) { return List()->kinds[sources[0].kind].records[i]; }

  // The alignment carries over to each block of four: RunEngine passes pointers four floats apart,
  // which is 16 bytes.
  alignas(16) float x[kSamples], y[kSamples], z[kSamples], nx[kSamples], ny[kSamples], nz[kSamples];
  std::vector<GiLightSource> sources;
  std::vector<const GiLightSource*> pointers;
  std::vector<Chunk> listMemory, records;
  float sink = 0.0f;
};

using PerSampleKernel = void (*)(const GiLightList&, GiSampleBlock4&);
using AveragingKernel = void (*)(const GiLightList&, GiSampleGroup4&);
// Indexed by light kind, like kAveraging. Kind 2, directional, has no per-sample kernel in this
// table, so RunEngine must not be called with it unless averaging is on; the registered arguments
// leave that pair out.
constexpr PerSampleKernel kPerSample[6] = {AccumulateSpotLights4, AccumulatePointLights4, nullptr,
                                           AccumulateRectangleLights4, AccumulateFrustumLights4,
                                           AccumulateTwoAxisSpotLights4};
constexpr AveragingKernel kAveraging[6] = {AverageSpotLights, AveragePointLights, AverageDirectionalLights,
                                           AverageRectangleLights, AverageFrustumLights, AverageTwoAxisSpotLights};

// Feeds the samples to one kernel in blocks of four, 1024 calls a run, so kSamples has to stay a
// multiple of 4. Each block starts from zeroed accumulators, and part of the result goes into
// scene.sink to keep the work alive.
void RunEngine(Scene& scene, int kind, bool averaging) {
  const GiLightList& list = *scene.List();
  float total = 0.0f;
  for (int first = 0; first < kSamples; first += 4) {
    const uint32_t index = static_cast<uint32_t>(first);
    auto bind = [&](auto& b) {
      b.x = scene.x + first;
      b.y = scene.y + first;
      b.z = scene.z + first;
      b.nx = scene.nx + first;
      b.ny = scene.ny + first;
      b.nz = scene.nz + first;
    };
    if (averaging) {
      GiSampleGroup4 group = {};
      bind(group);
      group.elementIndex = &index;
      group.groupIndex = &index;
      kAveraging[kind](list, group);
      total += group.accumulator[0];
    } else {
      GiSampleBlock4 block = {};
      bind(block);
      block.sampleIndex = &index;
      kPerSample[kind](list, block);
      total += block.accumulators[0][0] + block.accumulators[3][0];
    }
  }
  scene.sink += total;
}

// --- the scalar loop: one sample and one light at a time ------------------------------------------

[[gnu::always_inline]] inline float ScalarFalloff(const GiFalloffTable& table, float from, float to) {
  // Samples nearer than the range start are treated as kGiFalloffEpsilon away. Entry 17 supplies
  // the distance scale, not a falloff value.
  const float x = std::max(kGiFalloffEpsilon, to - from) * table.entries[17][0];
  const float t = std::clamp(kGiFalloffK2 / (x * x + kGiFalloffK1), 0.0f, kGiFalloffK3);
  // The fraction blends the two columns of one entry: t = 3.25 takes entry 3 and goes a quarter of
  // the way from column 0 to column 1.
  const int i = static_cast<int>(t);
  return table.entries[i][0] + (table.entries[i][1] - table.entries[i][0]) * (t - static_cast<float>(i));
}

[[gnu::always_inline]] inline float ScalarTable(const float (&table)[kGiAngularEntries][4], float index) {
  // Takes the entry below without blending, so an index of 2.9 reads entry 2. The clamp comes
  // before the conversion so that a negative or too large index stays inside the table.
  return table[static_cast<int>(std::clamp(index, 0.0f, kGiAngularTableMax))][0];
}

float ScalarLight(const void* record, int kind, float px, float py, float pz, float nx, float ny, float nz) {
  auto geometry = [&](const float (&position)[4], float& dx, float& dy, float& dz, float& distance, float& cosine) {
    dx = px - position[0];
    dy = py - position[1];
    dz = pz - position[2];
    distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The vector runs from light to sample, hence the minus sign: a light 2 above an upward-facing
    // sample gives d = (0, -2, 0), a dot product of -2 and a cosine of 1. Surfaces facing away get
    // 0.
    cosine = std::max(0.0f, -(nx * dx + ny * dy + nz * dz) / distance);
  };
  float dx, dy, dz, distance, cosine;
  switch (kind) {
    case kGiLightSpot: {
      const auto& r = *static_cast<const GiSpotLightRecord*>(record);
      geometry(r.position, dx, dy, dz, distance, cosine);
      const float along = (r.direction[0] * dx + r.direction[1] * dy + r.direction[2] * dz) / distance;
      const float cone = ScalarTable(r.angular, along * r.coneReciprocal[0] + r.bias[0]);
      return cone * ScalarFalloff(r.falloff, r.rangeStart[0], distance) * cosine;
    }
    case kGiLightPoint: {
      const auto& r = *static_cast<const GiPointLightRecord*>(record);
      geometry(r.position, dx, dy, dz, distance, cosine);
      return ScalarFalloff(r.falloff, r.rangeStart[0], distance) * cosine;
    }
    case kGiLightDirectional: {
      const auto& r = *static_cast<const GiDirectionalLightRecord*>(record);
      // There is no position, hence no falloff. The dot product keeps its sign, unlike the cosine
      // in geometry, so the record's direction has to point towards the light.
      return std::max(0.0f, nx * r.direction[0] + ny * r.direction[1] + nz * r.direction[2]);
    }
    case kGiLightRectangle: {
      const float p[3] = {px, py, pz}, n[3] = {nx, ny, nz};
      return GiRectangleFormFactor(*static_cast<const GiRectangleLightRecord*>(record), p, n);
    }
    case kGiLightFrustum: {
      const auto& r = *static_cast<const GiFrustumLightRecord*>(record);
      geometry(r.position, dx, dy, dz, distance, cosine);
      const float* m = r.matrix;
      float clip[4];
      for (int i = 0; i < 4; ++i) clip[i] = m[i] * px + m[4 + i] * py + m[8 + i] * pz + m[12 + i];
      // A point behind the apex fails as well, since an absolute value is never below a zero or
      // negative clip[3].
      const bool inside = std::fabs(clip[0]) < clip[3] && std::fabs(clip[1]) < clip[3] && std::fabs(clip[2]) < clip[3];
      // Falloff follows the depth along the axis, not the straight distance from geometry, which
      // serves only the cosine.
      const float axial = std::fabs(r.axis[0] * dx + r.axis[1] * dy + r.axis[2] * dz);
      return inside ? ScalarFalloff(r.falloff, r.rangeStart[0], axial) * cosine : 0.0f;
    }
    default: {
      const auto& r = *static_cast<const GiTwoAxisSpotLightRecord*>(record);
      geometry(r.position, dx, dy, dz, distance, cosine);
      const float forward = r.forward[0] * dx + r.forward[1] * dy + r.forward[2] * dz;
      // Must come before the divisions by forward: a point level with the light would divide by
      // zero, and one behind it would give negative ratios that the clamp in ScalarTable turns
      // into valid indices.
      if (forward <= 0.0f) return 0.0f;
      // The ratios are tangents, so the vector's length cancels out: 1 to the side at 2 forward
      // gives 0.5.
      const float a1 = std::fabs(r.axis1[0] * dx + r.axis1[1] * dy + r.axis1[2] * dz) / forward;
      const float a2 = std::fabs(r.axis2[0] * dx + r.axis2[1] * dy + r.axis2[2] * dz) / forward;
      const float angular = ScalarTable(r.angular, a1 * r.angleScale[0] + r.angleScale[2]) *
                            ScalarTable(r.angular, a2 * r.angleScale[1] + r.angleScale[3]);
      return angular * ScalarFalloff(r.falloff, r.rangeStart[0], distance) * cosine;
    }
  }
}

// The kind must choose the cast because each record is a type of its own; the default has to stay
// the same type as in ScalarLight.
const float* ColourOf(const void* record, int kind) {
  switch (kind) {
    case kGiLightSpot: return static_cast<const GiSpotLightRecord*>(record)->colour;
    case kGiLightPoint: return static_cast<const GiPointLightRecord*>(record)->colour;
    case kGiLightDirectional: return static_cast<const GiDirectionalLightRecord*>(record)->colour;
    case kGiLightRectangle: return static_cast<const GiRectangleLightRecord*>(record)->colour;
    case kGiLightFrustum: return static_cast<const GiFrustumLightRecord*>(record)->colour;
    default: return static_cast<const GiTwoAxisSpotLightRecord*>(record)->colour;
  }
}

// Averaging only scales each value by kGiAverageWeight here; samples are still handled singly,
// each with a fresh accumulator.
void RunScalar(Scene& scene, int kind, bool averaging) {
  float total = 0.0f;
  const GiLightList& list = *scene.List();
  for (int s = 0; s < kSamples; ++s) {
    float accumulator[4] = {};
    for (int l = 0; l < list.kinds[kind].count; ++l) {
      const void* record = list.kinds[kind].records[l];
      const float value = ScalarLight(record, kind, scene.x[s], scene.y[s], scene.z[s], scene.nx[s], scene.ny[s],
                                      scene.nz[s]) *
                          (averaging ? kGiAverageWeight : 1.0f);
      const float* colour = ColourOf(record, kind);
      for (int c = 0; c < 4; ++c) accumulator[c] += value * colour[c];
    }
    total += accumulator[0];
  }
  scene.sink += total;
}

void BM_Lights(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool averaging = state.range(1) != 0;
  Scene scene(kind);
  RunPaired(
      state, "scalar", double(kSamples) * kLights, [&] { RunEngine(scene, kind, averaging); },
      [&] { RunScalar(scene, kind, averaging); });
  // The engine's own rate: one over its time per sample and light.
  const double engineNs = state.counters["engine_ns"];
  // Reads a counter that RunPaired leaves behind, so it must follow that call. At 0.5 ns per
  // sample and light the rate is 2e9; a time of zero reports 0.
  state.counters["engine_sample_lights_per_s"] = engineNs > 0 ? 1.0e9 / engineNs : 0.0;
  benchmark::DoNotOptimize(scene.sink);
}
BENCHMARK(BM_Lights)
    ->Args({0, 0})->Args({1, 0})->Args({3, 0})->Args({4, 0})->Args({5, 0})
    ->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({3, 1})->Args({4, 1})->Args({5, 1})
    ->ArgNames({"kind", "averaging"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // These strings have to match the names formed from ArgNames and Args above, so renaming an
  // argument means changing them too.
  return RunWithRatios(argc, argv,
                       {{"BM_Lights/kind:3/averaging:0", "BM_Lights/kind:1/averaging:0"},
                        {"BM_Lights/kind:3/averaging:1", "BM_Lights/kind:1/averaging:1"}});
}
