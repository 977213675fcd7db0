// GI keys: one key extension (SpookyHash V2, 128 bits) over the message sizes the derivations use,
// against xxHash's XXH3 128-bit form with a seed; and the runtime's stepping lower bound over a sorted
// key array against std::lower_bound with the same order.
#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/hashes/spooky_hash.h"
#include "gi/integration/gi_keys.h"
#include "gi/runtime/manager/guid_object_table.h"

namespace {

constexpr int kCallsPerRun = 1000;

// Each call is seeded by the previous result, so the calls cannot overlap or be folded away.
void KeyExtension(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> message(size);
  for (size_t i = 0; i < size; ++i) message[i] = static_cast<uint8_t>(i * 37 + 11);
  uint64_t first = 1, second = 2;
  uint64_t seed = 1;
  RunPaired(
      state, "xxh3_128", kCallsPerRun,
      [&] {
        for (int i = 0; i < kCallsPerRun; ++i) SpookyHash128(message.data(), size, &first, &second);
        benchmark::DoNotOptimize(first);
      },
      [&] {
        for (int i = 0; i < kCallsPerRun; ++i) {
          const XXH128_hash_t hash = XXH3_128bits_withSeed(message.data(), size, seed);
          seed = hash.low64 ^ hash.high64;
        }
        benchmark::DoNotOptimize(seed);
      });
}
BENCHMARK(KeyExtension)->Arg(4)->Arg(16)->Arg(64);

void KeyLookup(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  std::mt19937_64 random(17);
  std::vector<GiHashKey> keys(count);
  for (GiHashKey& key : keys) key = MakeGiHashKey(random(), random());
  std::sort(keys.begin(), keys.end(), GiHashKeyLess);
  std::vector<GiHashKey> probes(kCallsPerRun);
  for (size_t i = 0; i < probes.size(); ++i) {
    probes[i] = (i & 1) != 0 ? keys[random() % count] : MakeGiHashKey(random(), random());
  }
  int64_t sink = 0;
  RunPaired(
      state, "std_lower_bound", kCallsPerRun,
      [&] {
        for (const GiHashKey& probe : probes) sink += FindGuidRecord(keys.data(), static_cast<uint32_t>(count), probe);
      },
      [&] {
        for (const GiHashKey& probe : probes) {
          sink += std::lower_bound(keys.begin(), keys.end(), probe, GiHashKeyLess) - keys.begin();
        }
      });
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(KeyLookup)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
