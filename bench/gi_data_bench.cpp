// The GI texel codecs: UnpackTexel of four halves against the processor's conversion (F16C) of the
// same halves, over a million texels, paired; and the time per texel of UnpackTexel and
// PackTexelValue for every format.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "gi/data/gi_texel_unpack.h"
#include "gi/data/gi_texel_value.h"
#include "gi/runtime/platform/gi_platform.h"

namespace {

// Measures how fast GI texels are unpacked to floats and packed from colours. One Texels instance,
// built on first use, supplies the inputs and a shared aligned output buffer to the three
// benchmarks. The paired one runs EngineHalves against HardwareHalves on the same halves, and the
// other two take the format as their argument and report time per texel.
constexpr int kTexels = 1000000;

struct Texels {
  std::vector<uint64_t> halves;  // format-0 texels of finite halves
  std::vector<GiTexelColor> colours;
  // Indexed directly by format number; entries 1 and 3 stay empty, so a benchmark argument must be
  // one of the formats packed in the constructor.
  std::vector<uint64_t> packed[7];
  std::vector<float, PeerAllocator<float>> out;
  Texels() : halves(kTexels), colours(kTexels), out(4 * size_t{kTexels} + 4) {
    // The xorshift state must start nonzero, since zero would only ever produce zero.
    uint32_t state = 12345;
    const auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return state;
    };
    for (int i = 0; i < kTexels; ++i) {
      uint64_t texel = 0;
      // The remainder lies in 0 to 0x7BFF, so the sign bit is clear and the exponent is never all
      // ones: no infinities or NaNs. Each lane fills its own 16 bits.
      for (int lane = 0; lane < 4; ++lane) texel |= uint64_t{next() % 0x7C00u} << (16 * lane);
      halves[i] = texel;
      // Keeps 24 random bits, which a float holds exactly, and divides by 2^24, giving values from
      // 0 up to but not including 1.
      const auto channel = [&next] { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); };
      colours[i] = {channel(), channel(), channel(), 1.0f};
    }
    for (uint32_t format : {0u, 2u, 4u, 5u, 6u}) {
      packed[format].resize(kTexels);
      for (int i = 0; i < kTexels; ++i) packed[format][i] = PackTexelValue(colours[i], format, 1);
    }
  }
  float* Output() {
    auto address = reinterpret_cast<uintptr_t>(out.data());
    // Rounds up to a 16-byte boundary, as _mm_store_ps requires: an address ending in 0x4 moves to
    // the next one ending in 0x0, skipping 12 bytes. The four spare floats in out cover the skip.
    return reinterpret_cast<float*>((address + 15) & ~uintptr_t{15});
  }
};

Texels& Data() {
  static Texels texels;
  return texels;
}

// The target attribute enables F16C for this function alone, so callers must check the processor
// first. Each load reads 8 bytes, one texel of four halves.
__attribute__((target("f16c"))) void HardwareHalves(const uint64_t* texels, float* out, int count) {
  for (int i = 0; i < count; ++i) {
    _mm_store_ps(out + 4 * i, _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + i))));
  }
}

void EngineHalves(const uint64_t* texels, float* out, int count) {
  for (int i = 0; i < count; ++i) UnpackTexel(0, 0, texels[i], out + 4 * i);
}

void BM_UnpackHalvesPaired(benchmark::State& state) {
  // Without this check, HardwareHalves would hit an illegal instruction on a processor lacking
  // F16C.
  if ((GiCpuFeatures() & kGiCpuF16c) == 0) {
    state.SkipWithError("no F16C on this processor");
    return;
  }
  Texels& t = Data();
  float* out = t.Output();
  RunPaired(
      state, "f16c", kTexels, [&] { EngineHalves(t.halves.data(), out, kTexels); },
      [&] { HardwareHalves(t.halves.data(), out, kTexels); });
  benchmark::DoNotOptimize(out[0]);
}
BENCHMARK(BM_UnpackHalvesPaired)->Unit(benchmark::kMillisecond);

void BM_UnpackTexel(benchmark::State& state) {
  Texels& t = Data();
  const auto format = static_cast<uint32_t>(state.range(0));
  const uint64_t* texels = t.packed[format].data();
  float* out = t.Output();
  for (auto _ : state) {
    for (int i = 0; i < kTexels; ++i) UnpackTexel(format, 1, texels[i], out + 4 * i);
    benchmark::ClobberMemory();
  }
  // The rate divides texels by time and the inversion turns it into time per texel: 5 ms per
  // iteration over 1,000,000 texels comes to 5 nanoseconds.
  state.counters["ns_per_texel"] =
      benchmark::Counter(static_cast<double>(kTexels) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UnpackTexel)->Arg(0)->Arg(2)->Arg(4)->Arg(5)->Arg(6)->ArgName("format")->Unit(benchmark::kMillisecond);

void BM_PackTexelValue(benchmark::State& state) {
  Texels& t = Data();
  const auto format = static_cast<uint32_t>(state.range(0));
  uint64_t* texels = t.packed[format].data();
  for (auto _ : state) {
    // Overwrites the shared packed texels using the same arguments as the constructor, so the
    // unpack benchmark's input does not depend on which runs first.
    for (int i = 0; i < kTexels; ++i) texels[i] = PackTexelValue(t.colours[i], format, 1);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_texel"] =
      benchmark::Counter(static_cast<double>(kTexels) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PackTexelValue)->Arg(0)->Arg(2)->Arg(4)->Arg(5)->Arg(6)->ArgName("format")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
