// Script particle writing and reading: ParticleEffectComponent::SetParticles of 100,000 records,
// then the buffer's GetParticles of all of them, against a plain loop that copies each record's 30
// words into 30 arrays and back (the goal: within 1.5x). Prints the engine-to-peer time ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/frame_clock.h"
#include "bench/bench_support.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_module_registration.h"

namespace {

// Round-trips script particles through a real particle component and compares that with a plain
// transposition between records and separate word arrays. NewSystem builds the component, Records
// makes the input, and each engine run writes the whole set with SetParticles before GetParticles
// reads it back from the component's buffer. Both sides read the same records and write to the
// same output vector.
constexpr int32_t kCount = 100000;
constexpr int kWords = 30;

ParticleEffectComponent* NewSystem() {
  // The classes are registered and the clock is in its slot before the entity asks for its
  // components by name.
  StartObjectSystem(&RegisterParticleClasses);
  auto* clock = new FrameClock(kMemoryTagDefault, 0);
  SetGlobalSlot(kSlotFrameClock, clock);
  SetGlobalModeFlag(false);
  Entity* entity =
      CreateEntityWithComponents(CoreString("p"), "TransformComponent", "ParticleEffectComponent", nullptr);
  SetGlobalModeFlag(true);
  auto* system =
      static_cast<ParticleEffectComponent*>(FindComponentOfType(entity, &ParticleEffectComponent::typeInfo));
  system->GetStartValues()->particleLimit = kCount;
  return system;
}

// Records that use every group: 3D rotation and size, spin, both vectors, two custom words.
std::vector<ScriptParticle, PeerAllocator<ScriptParticle>> Records() {
  std::vector<ScriptParticle, PeerAllocator<ScriptParticle>> records(kCount);
  for (int32_t i = 0; i < kCount; ++i) {
    ScriptParticle& p = records[i];
    float* words = reinterpret_cast<float*>(&p);
    // Gives each word a value from 0.5 to 4.5 first; the lines below then replace the words that
    // need integers or matching lifetimes.
    for (int k = 0; k < kWords; ++k) words[k] = static_cast<float>((i + k) % 17) * 0.25f + 0.5f;
    p.color = 0xFF00FF00u ^ static_cast<uint32_t>(i);
    p.randomSeed = static_cast<uint32_t>(i) * 2654435761u;
    p.startLifetime = 4.0f;
    // Remaining lifetimes of 1, 2 or 3 stay within the start lifetime of 4, so each record
    // describes a live particle.
    p.remainingLifetime = 1.0f + static_cast<float>(i % 3);
    p.custom[0] = static_cast<uint32_t>(i);
    p.custom[1] = static_cast<uint32_t>(i) * 3u;
  }
  return records;
}

void BM_SetAndGetParticlesAgainstPlainLoop(benchmark::State& state) {
  // The library can call this function several times while it settles on an iteration count, so
  // the static keeps the object system from being started again.
  static ParticleEffectComponent* system = NewSystem();
  const auto records = Records();
  std::vector<ScriptParticle, PeerAllocator<ScriptParticle>> out(kCount);
  std::vector<std::vector<uint32_t, PeerAllocator<uint32_t>>> arrays(kWords);
  for (auto& array : arrays) array.resize(kCount);
  RunPaired(
      state, "plain_loop", 2.0 * kCount,
      [&] {
        system->SetParticles(records.data(), kCount);
        system->GetBuffer()->GetParticles(out.data(), kCount, 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      },
      [&] {
        for (int32_t i = 0; i < kCount; ++i) {
          uint32_t words[kWords];
          std::memcpy(words, &records[i], sizeof(words));
          for (int k = 0; k < kWords; ++k) arrays[k][i] = words[k];
        }
        // Makes the arrays count as observed here, so the compiler cannot merge the two loops and
        // skip the memory between them.
        benchmark::ClobberMemory();
        for (int32_t i = 0; i < kCount; ++i) {
          uint32_t words[kWords];
          for (int k = 0; k < kWords; ++k) words[k] = arrays[k][i];
          std::memcpy(&out[i], words, sizeof(words));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_SetAndGetParticlesAgainstPlainLoop);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
