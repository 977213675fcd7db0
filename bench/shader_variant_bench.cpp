// Variant selection hits: ShaderProgram::FindVariant for 256 keyword sets it has answered before (one
// XXH32 of the 32-byte set and one probe of the remembered table, which a hit reads without writing
// anything shared), on 1 to 8 threads, against bare XXH32 of the same 32 bytes, the floor of a hit.
// Goal: at most 3x the bare hash on every thread count.
#include <xxhash.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/pipeline/shaders/shader_program.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_system.h"

namespace {

constexpr int kSets = 256;

struct Fixture {
  NullRenderDevice device;
  std::vector<ShaderKeywordSet> sets;
  ShaderProgram* program = nullptr;

  Fixture() {
    std::mt19937 random(7);
    while (sets.size() < kSets) {
      ShaderKeywordSet set;
      for (uint32_t& word : set.words) word = random() & random() & random();
      bool known = false;
      for (const ShaderKeywordSet& other : sets) known = known || other == set;
      if (!known) sets.push_back(set);
    }
    SetCurrentRenderDevice(&device);
    program = new ShaderProgram(kSets, kShaderStageVertex);
    for (const ShaderKeywordSet& set : sets) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(set.words);
      program->AddVariant(new ShaderVariant("bench", 2, bytes, sizeof set.words, nullptr, set));
    }
    // Every set answered once: what follows are hits.
    for (const ShaderKeywordSet& set : sets) {
      int32_t status;
      program->FindVariant(nullptr, nullptr, set, 2, nullptr, &status);
    }
  }
};

Fixture& GetFixture() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

// The variant hits and bare XXH32 of the same sets in turn in every iteration, on each thread.
void BM_FindVariantHits(benchmark::State& state) {
  Fixture& fixture = GetFixture();
  SetCurrentRenderDevice(&fixture.device);
  size_t i = static_cast<size_t>(state.thread_index()) * 37;
  size_t j = i;
  RunPaired(
      state, "xxh32_bare", kSets,
      [&] {
        for (int k = 0; k < kSets; ++k) {
          int32_t status;
          benchmark::DoNotOptimize(
              fixture.program->FindVariant(nullptr, nullptr, fixture.sets[i++ & (kSets - 1)], 2, nullptr, &status));
        }
      },
      [&] {
        for (int k = 0; k < kSets; ++k) {
          benchmark::DoNotOptimize(XXH32(fixture.sets[j++ & (kSets - 1)].words, 32, kKeywordSetHashSeed));
        }
      });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSets);
}
BENCHMARK(BM_FindVariantHits)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The game's heaps first: the set-up below already runs engine code.
  SetUpGameHeaps();
  ShaderPropertyName::InitializeRegistry();
  if (!InitializeShaderSystem()) return 1;
  GetFixture();
  return RunWithRatios(argc, argv);
}
