#include "particles/core/particle_effect_manager.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include "app/frame_clock.h"
#include "foundation/jobs/job_scheduling.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_effect_component.h"
#include "particles/particle_constants.h"

namespace {

ParticleEffectManager* gManager = nullptr;

uint32_t WallClockSeed() { return static_cast<uint32_t>(time(nullptr)); }
ParticleSeedSource gSeedSource = &WallClockSeed;

void NoResourceRelease(void*) {}
ParticleResourceRelease gResourceRelease = &NoResourceRelease;
ParticleJobObserver gJobObserver = nullptr;

// Job arrays below this size live on the stack.
constexpr size_t kJobArrayStackBytes = 2000;
constexpr int32_t kJobArrayStackItems = static_cast<int32_t>(kJobArrayStackBytes / sizeof(JobBatchItem)) - 1;
constexpr int32_t kSortedBatchLimit = 64;

void ReleasePendingResource(ParticleEffectManager& manager) {
  if (manager.pendingDeviceResource == nullptr) return;
  gResourceRelease(manager.pendingDeviceResource);
  manager.pendingDeviceResource = nullptr;
}

bool IsListedSystemLive(ParticleEffectComponent* system) {
  Entity* owner = system->GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive();
}

// A job array on the stack or, when larger, in temporary memory.
struct ParticleJobArray {
  JobBatchItem stackItems[kJobArrayStackItems / 2];
  JobBatchItem* items = stackItems;
  int32_t count = 0;

  bool Prepare(int32_t capacity) {
    if (capacity <= static_cast<int32_t>(sizeof(stackItems) / sizeof(stackItems[0]))) return true;
    void* memory = AllocateTagged(sizeof(JobBatchItem) * static_cast<size_t>(capacity), alignof(JobBatchItem),
                                  kMemoryTagParticleTemporary, 0, __FILE__, __LINE__);
    if (memory == nullptr) return false;
    items = static_cast<JobBatchItem*>(memory);
    return true;
  }
  ~ParticleJobArray() {
    if (items != stackItems) FreeTagged(items, kMemoryTagParticleTemporary);
  }
  // Largest particle count first, for arrays small enough to sort.
  void SortBySize() {
    if (count > kSortedBatchLimit) return;
    std::sort(items, items + count, [](const JobBatchItem& a, const JobBatchItem& b) {
      return static_cast<ParticleEffectComponent*>(a.userData)->GetBuffer()->Count() >
             static_cast<ParticleEffectComponent*>(b.userData)->GetBuffer()->Count();
    });
  }
};

}  // namespace

ParticleEffectManager::ParticleEffectManager() {
  liveSystems.tag = kMemoryTagParticleStream;
  liveSystems.ReserveElements(32);
  SeedParticleRandom(random, gSeedSource());
}

ParticleEffectManager::~ParticleEffectManager() {
  WaitForJob(&waitedBatch);
  WaitForJob(&backgroundBatch);
  liveSystems.FreeStorage();
}

uint32_t ParticleEffectManager::DrawSeed() { return NextParticleRandom(random); }

ParticleEffectManager* GetParticleEffectManager() { return gManager; }

void CreateParticleEffectManager() {
  if (gManager != nullptr) return;
  void* memory = AllocateAligned(sizeof(ParticleEffectManager), kMemoryTagParticles, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("particles: the particle manager could not be allocated");
    return;
  }
  gManager = new (memory) ParticleEffectManager();
}

void DestroyParticleEffectManager() {
  if (gManager == nullptr) return;
  for (ParticleEffectComponent* system : gManager->liveSystems) system->liveIndex = -1;
  gManager->~ParticleEffectManager();
  FreeTagged(gManager, kMemoryTagParticles);
  gManager = nullptr;
}

void SetParticleSeedSource(ParticleSeedSource source) { gSeedSource = source != nullptr ? source : &WallClockSeed; }
void SetParticleResourceRelease(ParticleResourceRelease release) {
  gResourceRelease = release != nullptr ? release : &NoResourceRelease;
}
void SetPendingDeviceResource(void* resource) {
  if (gManager != nullptr) gManager->pendingDeviceResource = resource;
}

double ParticleClockTime() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->current.time : 0.0;
}

float ParticleClockDelta() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->current.delta : kBaselineFloat;
}

void WaitForParticleUpdate(bool releaseDeviceResource) {
  ParticleEffectManager* manager = gManager;
  if (manager == nullptr) return;
  if (manager->updateInFlight) {
    WaitForJob(&manager->backgroundBatch);
    manager->updateInFlight = false;
    // Even in a frame without time advance the jobs that ran are finished here: skipping them would
    // leave their per-update lists and module snapshots behind for good.
    for (size_t i = 0; i < manager->liveSystems.size; ++i) {
      ParticleEffectComponent* system = manager->liveSystems[i];
      FinishSystemUpdate(*system, *system->GetCoreSettings(), *system->GetState(), 0);
    }
  }
  if (releaseDeviceResource) ReleasePendingResource(*manager);
}

void UpdateParticleEffects() {
  ParticleEffectManager* manager = gManager;
  if (manager == nullptr) return;
  const float dt = ParticleClockDelta();
  if (!GetGlobalModeFlag() || dt == kBaselineFloat) return;
  // A background batch still running from before is finished first: its systems are prepared again.
  WaitForParticleUpdate(false);
  ReleasePendingResource(*manager);
  DynamicArray<ParticleEffectComponent*>& list = manager->liveSystems;
  for (size_t i = 0; i < list.size;) {
    ParticleEffectComponent* system = list[i];
    if (!IsListedSystemLive(system)) {
      system->RemoveFromLiveList();
      continue;
    }
    PrepareSystemUpdate(*system, *system->GetCoreSettings(), *system->GetState(), dt, 0);
    ++i;
  }
  if (list.size == 0) return;
  manager->updateInFlight = true;
  // The collision budget is distributed here once the collision module lands.
  const int32_t count = static_cast<int32_t>(list.size);
  ParticleJobArray waited, background;
  if (!waited.Prepare(count) || !background.Prepare(count)) {
    ENGINE_ERROR("particles: no memory for the update jobs of %d systems", count);
    manager->updateInFlight = false;
    return;
  }
  for (ParticleEffectComponent* system : list) {
    system->frameDelta = dt;
    const bool waits = system->IsModuleEnabled(kParticleSlotCollision) || system->IsModuleEnabled(kParticleSlotTrigger);
    ParticleJobArray& target = waits ? waited : background;
    target.items[target.count++] = JobBatchItem{&UpdateSystemJob, system};
  }
  waited.SortBySize();
  background.SortBySize();
  ScheduleJobBatchNoDependency(&manager->waitedBatch, waited.items, waited.count, 1);
  ScheduleJobBatchNoDependency(&manager->backgroundBatch, background.items, background.count, 0);
  WaitForJob(&manager->waitedBatch);
}

void RetireFinishedSystems() {
  ParticleEffectManager* manager = gManager;
  if (manager == nullptr) return;
  WaitForParticleUpdate(true);
  DynamicArray<ParticleEffectComponent*>& list = manager->liveSystems;
  for (size_t i = 0; i < list.size;) {
    ParticleEffectComponent* system = list[i];
    ParticleEffectState* state = system->GetState();
    if (system->GetBuffer()->Count() == 0 && state->stopping) {
      state->playState = kParticleStopped;
      system->RemoveFromLiveList();
      continue;
    }
    ++i;
  }
}

void UpdateAndRetireParticles() {
  UpdateParticleEffects();
  RetireFinishedSystems();
}

void PrepareSystemUpdate(ParticleEffectComponent& component, CoreSettingsModule&, ParticleEffectState& state, float,
                         uint32_t) {
  TransformComponent* transform = GetTransformOfEntity(component.GetOwner());
  state.previousPosition = state.localToWorld.GetTranslation();
  if (transform != nullptr) {
    Matrix44 localToWorld;
    component.ComputeEmitterMatrices(transform, localToWorld, state.emitterRotation, state.emitterScaleForShape,
                                     state.emitterScale);
    // Most emitters stand still: an unchanged matrix keeps the inverse it already has.
    if (std::memcmp(localToWorld.m, state.localToWorld.m, sizeof(localToWorld.m)) != 0) {
      state.localToWorld = localToWorld;
      if (!InvertAffineMatrix(state.localToWorld, state.worldToLocal)) state.worldToLocal.SetIdentity();
    }
  }
  UpdateEmitterVelocitySource(component);
  // The sub-emitter, wind, collision, mesh and light preparations join with their modules; until then
  // no spawn event array is made.
  state.updateLists.spawnEventCount = 0;
  state.updateLists.spawnEventCapacity = 0;
}

void FinishSystemUpdate(ParticleEffectComponent& component, CoreSettingsModule&, ParticleEffectState& state,
                        uint32_t) {
  RunPostStepCallbacks(component);
  ResetSystemUpdateLists(state);
  if (state.scaleSourceChanged) {
    state.scaleSourceChanged = false;
    if (TransformComponent* transform = GetTransformOfEntity(component.GetOwner())) {
      transform->NotifyChanged(kTransformChangedScale);
    }
  }
  if (gManager != nullptr) ++gManager->finishedUpdates;
}

void SetParticleJobObserver(ParticleJobObserver observer) { gJobObserver = observer; }

void UpdateSystemJob(void* component) {
  auto* system = static_cast<ParticleEffectComponent*>(component);
  if (ParticleJobObserver observer = gJobObserver) observer(system);
  UpdateSystem(*system, *system->GetBuffer(), system->frameDelta, 0, system->collisionBudget);
}

void UpdateSystem(ParticleEffectComponent&, ParticleBuffer&, float, uint32_t, int32_t) {}
void UpdateEmitterVelocitySource(ParticleEffectComponent&) {}
void ReseedModuleRandoms(ParticleEffectComponent&) {}
void RunPostStepCallbacks(ParticleEffectComponent&) {}
