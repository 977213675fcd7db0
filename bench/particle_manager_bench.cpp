// The main-thread cost of the particle frame hooks (update at slot 61, retirement at slot 71) with
// the real job system, against two peers timed in turn in the same iterations: a plain loop over the
// same systems doing the same per-system work on the main thread (prepare, update, finish, the
// retirement test; no hooks, no jobs), and the floor of the job system: the same number of empty
// jobs scheduled as one batch and waited for. Many small systems (preparation dominates) and a few
// large ones.

#include <cstdio>
#include <vector>

#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_module_registration.h"

namespace {

struct ParticleWorld {
  FrameClock* clock = nullptr;
  std::vector<ParticleEffectComponent*> systems;

  ParticleWorld() {
    StartObjectSystem(&RegisterParticleClasses);
    clock = new FrameClock(kMemoryTagDefault, 0);
    clock->current.delta = 0.02f;
    SetGlobalSlot(kSlotFrameClock, clock);
  }
  // count systems of particles particles each, all playing; the rest stopped and unlisted.
  void Populate(int count, int particles) {
    SetGlobalModeFlag(false);
    while (static_cast<int>(systems.size()) < count) {
      Entity* entity =
          CreateEntityWithComponents(CoreString("p"), "TransformComponent", "ParticleEffectComponent", nullptr);
      systems.push_back(
          static_cast<ParticleEffectComponent*>(FindComponentOfType(entity, &ParticleEffectComponent::typeInfo)));
    }
    SetGlobalModeFlag(true);
    for (size_t i = 0; i < systems.size(); ++i) {
      systems[i]->Stop(false);
      if (static_cast<int>(i) >= count) continue;
      systems[i]->Play(true);
      systems[i]->GetBuffer()->Reserve((particles + 31) & ~31);
      systems[i]->GetBuffer()->Resize(particles);
    }
  }
};

ParticleWorld& World() {
  static ParticleWorld* world = new ParticleWorld();
  return *world;
}

void EmptyJob(void*) {}

// The per-system work of the hooks without them: every listed system prepared, updated and finished
// in turn on this thread, then the retirement's test of the hooks.
void PlainLoopUpdate(float dt) {
  const ParticleEffectManager* manager = GetParticleEffectManager();
  for (ParticleEffectComponent* system : manager->liveSystems) {
    PrepareSystemUpdate(*system, *system->GetCoreSettings(), *system->GetState(), dt, 0);
    UpdateSystem(*system, *system->GetBuffer(), dt, 0, system->collisionBudget);
    FinishSystemUpdate(*system, *system->GetCoreSettings(), *system->GetState(), 0);
  }
  int32_t retired = 0;
  for (ParticleEffectComponent* system : manager->liveSystems) {
    retired += system->GetBuffer()->Count() == 0 && system->GetState()->stopping ? 1 : 0;
  }
  benchmark::DoNotOptimize(retired);
}

// Each iteration runs the two hooks and then each peer, so that all see the same machine load.
void BM_ParticleHooks(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  World().Populate(count, static_cast<int>(state.range(1)));
  std::vector<JobBatchItem> items(static_cast<size_t>(count), JobBatchItem{&EmptyJob, nullptr});
  JobHandle handle;
  const float dt = ParticleClockDelta();
  PairedTimes plain, batch;
  for (auto _ : state) {
    const double hooks = TimeNanoseconds([] {
      UpdateParticleEffects();
      RetireFinishedSystems();
    });
    plain.engine += hooks;
    batch.engine += hooks;
    plain.peer += TimeNanoseconds([&] { PlainLoopUpdate(dt); });
    batch.peer += TimeNanoseconds([&] {
      ScheduleJobBatchNoDependency(&handle, items.data(), count, 0);
      WaitForJob(&handle);
    });
  }
  plain.Report(state, "PlainLoop", count);
  batch.Report(state, "EmptyJobBatch", count);
  // The particles a system holds at the end: the emission's steady state, not the fixture's count.
  double particles = 0;
  for (int i = 0; i < count; ++i) particles += World().systems[static_cast<size_t>(i)]->GetBuffer()->Count();
  state.counters["particles"] = particles / count;
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_ParticleHooks)->Args({2000, 20})->Args({20, 2000})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  if (!StartGlobalJobScheduler()) return 1;
  World();
  const int result = RunWithRatios(argc, argv);
  const ParticleEffectManager* manager = GetParticleEffectManager();
  std::printf("updates finished: %llu\n",
              static_cast<unsigned long long>(manager != nullptr ? manager->finishedUpdates : 0));
  DestroyGlobalJobScheduler();
  return result;
}
