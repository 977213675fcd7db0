// The main-thread cost of the particle frame hooks (update at slot 61, retirement at slot 71) with
// the real job system, against its floor: the same number of empty jobs scheduled as one batch and
// waited for, timed in turn in the same iterations. Many small systems (preparation dominates) and a
// few large ones.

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

// Each iteration runs the two hooks and then the peer, so that both see the same machine load: the
// same number of empty jobs scheduled as one batch with ScheduleJobBatchNoDependency and waited for.
void BM_ParticleHooks(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  World().Populate(count, static_cast<int>(state.range(1)));
  std::vector<JobBatchItem> items(static_cast<size_t>(count), JobBatchItem{&EmptyJob, nullptr});
  JobHandle handle;
  RunPaired(
      state, "EmptyJobBatch", count,
      [] {
        UpdateParticleEffects();
        RetireFinishedSystems();
      },
      [&] {
        ScheduleJobBatchNoDependency(&handle, items.data(), count, 0);
        WaitForJob(&handle);
      });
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
