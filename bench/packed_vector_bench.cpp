// Packing and unpacking 10^6 values of 8, 16 and 24 bits against memcpy of the same packed bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "render/geometry/meshes/compression/packed_vectors.h"

namespace {

// Each benchmark builds reproducible pseudo-random values that fit the requested bit width and
// packs them once to learn the packed size. It then times the packed vector's work and a memcpy of
// the packed bytes one after the other in each iteration. Both times collect in a PairedTimes,
// which reports them at the end.
constexpr uint32_t kValueCount = 1000000;

std::vector<uint32_t> Values(uint32_t bits) {
  std::vector<uint32_t> values(kValueCount);
  uint32_t state = 12345;
  // Shifting a 32-bit value by 32 is undefined, so the full width gets its mask separately. For 8
  // bits the mask is 256 - 1 = 255.
  const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  for (uint32_t& value : values) {
    // The unsigned arithmetic wraps modulo 2^32, and the fixed start value gives the same sequence
    // on every run.
    state = state * 1664525u + 1013904223u;
    value = state & mask;
  }
  values[0] = mask;  // the width is the one asked for
  return values;
}

void BM_PackAgainstMemcpy(benchmark::State& state) {
  const uint32_t bits = static_cast<uint32_t>(state.range(0));
  const std::vector<uint32_t> values = Values(bits);
  PackedIntVector packed;
  packed.data.tag = kMemoryTagDefault;
  // This first pack is untimed. It checks the chosen width and fixes the byte count that the copy
  // buffer takes on the next line.
  if (!packed.PackU32(values.data(), kValueCount) || packed.bitSize != bits) state.SkipWithError("packing failed");
  std::vector<uint8_t> copy(packed.data.size);
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { packed.PackU32(values.data(), kValueCount); });
    // Copies what the pack just wrote, so both sides handle the same number of packed bytes.
    times.peer += TimeNanoseconds([&] { std::memcpy(copy.data(), packed.data.data, copy.size()); });
    benchmark::DoNotOptimize(packed.data.data);
    benchmark::DoNotOptimize(copy.data());
  }
  times.Report(state, "memcpy", kValueCount);
}
BENCHMARK(BM_PackAgainstMemcpy)->Arg(8)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);

void BM_UnpackAgainstMemcpy(benchmark::State& state) {
  const uint32_t bits = static_cast<uint32_t>(state.range(0));
  const std::vector<uint32_t> values = Values(bits);
  PackedIntVector packed;
  packed.data.tag = kMemoryTagDefault;
  if (!packed.PackU32(values.data(), kValueCount)) state.SkipWithError("packing failed");
  std::vector<uint32_t> out(kValueCount);
  std::vector<uint8_t> copy(packed.data.size);
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { packed.UnpackU32(out.data(), kValueCount); });
    times.peer += TimeNanoseconds([&] { std::memcpy(copy.data(), packed.data.data, copy.size()); });
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(copy.data());
  }
  // The round trip is compared once, outside the timed parts, so checking adds nothing to the
  // measurement.
  if (out != values) state.SkipWithError("unpacked values differ");
  times.Report(state, "memcpy", kValueCount);
}
BENCHMARK(BM_UnpackAgainstMemcpy)->Arg(8)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
