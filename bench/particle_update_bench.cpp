// One particle system's update step over 100,000 particles with no optional module (start values
// gravity, integration, removal of the dead), in one program:
// - UpdateSystem against a scalar loop over an array of particle records of the same 30 words that
//   applies the same formulas (gravity into the velocity, the module velocity cleared, ageing,
//   moving, swap removal of the dead); the goal: at least 3x;
// - the memory-traffic bound beside it: 30 four-byte streams read and written per particle, at the
//   rate a measured memcpy of the same bytes reaches.
// Prints the engine-to-peer time ratio; the counters give ns per particle and step.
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
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_module_registration.h"
#include "particles/core/particle_update.h"

namespace {

constexpr int32_t kParticles = 100000;
constexpr float kStep = 0.02f;
constexpr int kStreams = 30;

// The peer's particle: the script record, the same 30 words as the engine's streams, one record per
// particle; its two lifetime words hold the normalised age and the inverse lifetime.
using AosParticle = ScriptParticle;
static_assert(sizeof(AosParticle) == kStreams * 4);

struct UpdateWorld {
  FrameClock* clock = nullptr;
  ParticleEffectComponent* system = nullptr;
  std::vector<AosParticle, PeerAllocator<AosParticle>> peer;
  float gravity[3] = {0.0f, 0.0f, 0.0f};

  UpdateWorld() {
    StartObjectSystem(&RegisterParticleClasses);
    clock = new FrameClock(kMemoryTagDefault, 0);
    clock->current.delta = kStep;
    clock->maximumParticleDelta = 0.03f;
    SetGlobalSlot(kSlotFrameClock, clock);
    SetGlobalModeFlag(false);
    Entity* entity =
        CreateEntityWithComponents(CoreString("p"), "TransformComponent", "ParticleEffectComponent", nullptr);
    SetGlobalModeFlag(true);
    system = static_cast<ParticleEffectComponent*>(FindComponentOfType(entity, &ParticleEffectComponent::typeInfo));
    system->emission.enabled = false;
    system->coreSettings->looping = true;
    system->startValues->gravityScale.SetScalar(1.0f);
    system->Play(false);
    ParticleBuffer& buffer = *system->GetBuffer();
    buffer.Reserve((kParticles + 31) & ~31);
    buffer.Resize(kParticles);
    const Float3 g = system->startValues->QueryGravity();
    gravity[0] = g.x;
    gravity[1] = g.y;
    gravity[2] = g.z;
    peer.resize(kParticles);
    for (int32_t i = 0; i < kParticles; ++i) {
      const float v = static_cast<float>(i % 97) * 0.01f;
      buffer.velocityX.data[i] = v;
      buffer.velocityY.data[i] = 1.0f;
      buffer.velocityZ.data[i] = -v;
      // Lifetimes long enough that no particle dies while the benchmark runs.
      buffer.inverseLifetime.data[i] = 1e-6f;
      AosParticle& p = peer[static_cast<size_t>(i)];
      std::memset(&p, 0, sizeof(p));
      p.velocity[0] = v;
      p.velocity[1] = 1.0f;
      p.velocity[2] = -v;
      p.startLifetime = 1e-6f;
    }
  }
};

UpdateWorld& World() {
  static UpdateWorld* world = new UpdateWorld();
  return *world;
}

// The same formulas, one particle at a time.
void ScalarUpdate(std::vector<AosParticle, PeerAllocator<AosParticle>>& particles, const float g[3], float dt) {
  size_t count = particles.size();
  for (size_t i = 0; i < count;) {
    AosParticle& p = particles[i];
    for (int a = 0; a < 3; ++a) {
      p.velocity[a] += g[a] * dt;
      p.moduleVelocity[a] = 0.0f;
    }
    p.remainingLifetime += p.startLifetime * dt;
    for (int a = 0; a < 3; ++a) p.position[a] += (p.velocity[a] + p.moduleVelocity[a]) * dt;
    if (p.remainingLifetime > 1.0f) {
      p = particles[--count];
      continue;
    }
    ++i;
  }
  particles.resize(count);
}

void BM_UpdateAgainstScalarRecords(benchmark::State& state) {
  UpdateWorld& world = World();
  ParticleEffectComponent& system = *world.system;
  RunPaired(
      state, "scalar_records", kParticles,
      [&] {
        UpdateSystem(system, *system.GetBuffer(), kStep, 0, 0);
        benchmark::ClobberMemory();
      },
      [&] {
        ScalarUpdate(world.peer, world.gravity, kStep);
        benchmark::ClobberMemory();
      });
  if (system.GetBuffer()->Count() != kParticles || world.peer.size() != static_cast<size_t>(kParticles)) {
    state.SkipWithError("particles died during the benchmark");
  }
  // The traffic bound: every stream read and written once, at memcpy's rate over the same bytes.
  const size_t bytes = static_cast<size_t>(kParticles) * kStreams * 4;
  std::vector<uint8_t, PeerAllocator<uint8_t>> from(bytes, 1), to(bytes, 0);
  double copy = 1e300;
  for (int k = 0; k < 5; ++k) {
    copy = std::min(copy, TimeNanoseconds([&] {
                      std::memcpy(to.data(), from.data(), bytes);
                      benchmark::ClobberMemory();
                    }));
  }
  state.counters["traffic_bound_ns"] = copy / kParticles;
}
BENCHMARK(BM_UpdateAgainstScalarRecords)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
