/*
 * Keeps one global manager with the list of live particle systems and moves them through a frame.
 * UpdateParticleEffects prepares each listed system on the calling thread, splits the collision
 * budget and hands the simulation to two job batches: one it waits for, one that runs on after it
 * returns. WaitForParticleUpdate is the barrier that ends the second batch and finishes the
 * systems, delivering events and releasing what the preparation acquired. Preparation and
 * finishing therefore work as a pair around the jobs, and the flag updateInFlight records that a
 * finish is still owed. RetireFinishedSystems passes that barrier before it takes stopped, empty
 * systems off the list.
 */
#include "particles/core/particle_effect_manager.h"

#include "particles/rendering/particle_geometry_jobs.h"
#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include "app/frame_clock.h"
#include "foundation/jobs/job_scheduling.h"
#include "objects/core/object.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_collision_events.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/sub_emitters.h"
#include "particles/core/particle_update.h"
#include "particles/modules/collision_response_module.h"
#include "particles/modules/attached_light_module.h"
#include "particles/modules/axis_curve_force_module.h"
#include "particles/modules/turbulence_module.h"
#include "particles/modules/wind_response_module.h"
#include "particles/particle_constants.h"
#include "particles/rendering/particle_effect_renderer.h"
#include "particles/rendering/particle_geometry_jobs.h"
#include "render/lighting/settings/render_preset_table.h"

namespace {

// Null until CreateParticleEffectManager succeeds and again after DestroyParticleEffectManager, so
// the free functions that use it test it first.
ParticleEffectManager* gManager = nullptr;

// Whole seconds cut to 32 bits: two managers created within the same second start from the same
// seed.
uint32_t WallClockSeed() { return static_cast<uint32_t>(time(nullptr)); }
ParticleSeedSource gSeedSource = &WallClockSeed;

// Called through a pointer so that the release can be swapped; it is never null, because the
// setter turns null back into this default.
ParticleResourceRelease gResourceRelease = &ReleaseParticleGeometryResource;
ParticleJobObserver gJobObserver = nullptr;

// Job arrays below this size live on the stack.
constexpr size_t kJobArrayStackBytes = 2000;
// ParticleJobArray takes half of this number, so the two arrays UpdateParticleEffects holds at
// once stay below the limit together. With 16-byte items: 2000 / 16 - 1 = 124, hence 62 items in
// each array.
constexpr int32_t kJobArrayStackItems = static_cast<int32_t>(kJobArrayStackBytes / sizeof(JobBatchItem)) - 1;
// Inclusive: a batch of 64 is still sorted, one of 65 keeps the order of the live list.
constexpr int32_t kSortedBatchLimit = 64;
// Systems ahead of the one prepared whose records are fetched early.
constexpr size_t kPrefetchDistance = 4;
// Frames between the full collision passes of quality 2 (a pass on every fifth frame).
constexpr int32_t kCollisionReducedInterval = 4;

// Clears the pointer after the release, so calling it again for the same resource does nothing.
void ReleasePendingResource(ParticleEffectManager& manager) {
  if (manager.pendingDeviceResource == nullptr) return;
  gResourceRelease(manager.pendingDeviceResource);
  manager.pendingDeviceResource = nullptr;
}

// A system without an owner counts as not live, the same as one whose entity is inactive.
bool IsListedSystemLive(ParticleEffectComponent* system) {
  Entity* owner = system->GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive();
}

// A job array on the stack or, when larger, in temporary memory.
struct ParticleJobArray {
  JobBatchItem stackItems[kJobArrayStackItems / 2];
  JobBatchItem* items = stackItems;
  int32_t count = 0;

  // Must run before the first item is stored, as the caller appends without a bounds check. The
  // capacity is the most items the array could receive; on false the array still points at its
  // stack part, which is too small for that number.
  bool Prepare(int32_t capacity) {
    if (capacity <= static_cast<int32_t>(sizeof(stackItems) / sizeof(stackItems[0]))) return true;
    void* memory = AllocateParticleMemory(sizeof(JobBatchItem) * static_cast<size_t>(capacity),
                                          kMemoryTagParticleTemporary, alignof(JobBatchItem), __FILE__, __LINE__);
    if (memory == nullptr) return false;
    items = static_cast<JobBatchItem*>(memory);
    return true;
  }
  // Only a block from Prepare is freed; comparing with stackItems tells the two cases apart.
  ~ParticleJobArray() {
    if (items != stackItems) FreeParticleMemory(items, kMemoryTagParticleTemporary);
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

// The frame's collision budget: the current quality preset's, 0 without a preset table.
int32_t FrameCollisionBudget() {
  const RenderPresetTable* table = GetRenderPresetTable();
  const RenderPreset* preset = table != nullptr ? table->GetCurrent() : nullptr;
  return preset != nullptr ? preset->particleBudget : 0;
}

// The systems that share the collision budget: on the stack below 2,000 bytes, else temporary memory
// from the first system that does not fit.
struct ParticleBudgetList {
  // With 8-byte pointers this is 1999 / 8 - 2 = 247 entries.
  static constexpr int32_t kStackEntries = static_cast<int32_t>((kJobArrayStackBytes - 1) / sizeof(void*)) - 2;
  ParticleEffectComponent* stackEntries[kStackEntries];
  ParticleEffectComponent** entries = stackEntries;
  int32_t count = 0;
  int32_t capacity;

  explicit ParticleBudgetList(int32_t systems) : capacity(systems) {}
  ~ParticleBudgetList() {
    if (entries != stackEntries) FreeParticleMemory(entries, kMemoryTagParticleTemporary);
  }
  // Moves to temporary memory once, at the first push beyond the stack part. The block is sized by
  // the constructor's count, so no more systems than that may be pushed. On failure the list stays
  // as it was, without the new system, and the entries already in it can still be shared.
  bool Push(ParticleEffectComponent* system) {
    if (count == kStackEntries && entries == stackEntries) {
      void* memory = AllocateParticleMemory(sizeof(void*) * static_cast<size_t>(capacity), kMemoryTagParticleTemporary,
                                            alignof(void*), __FILE__, __LINE__);
      if (memory == nullptr) {
        ENGINE_ERROR("particles: no memory to share the collision budget of %d systems", capacity);
        return false;
      }
      // The stack part is full at this point, so copying all of it copies exactly the entries in
      // use.
      std::memcpy(memory, stackEntries, sizeof(stackEntries));
      entries = static_cast<ParticleEffectComponent**>(memory);
    }
    entries[count++] = system;
    return true;
  }
};

// One system's part of the budget: a new quality restarts the countdown of its full passes, the
// allotment starts at 0 (a participant at full quality takes its whole count) and the countdown moves
// on. True when the system shares the frame's budget.
bool PrepareCollisionAllotment(ParticleEffectComponent& system) {
  const auto* collision = static_cast<const CollisionResponseModule*>(system.ModuleAt(kParticleSlotCollision));
  const int32_t quality = collision != nullptr ? collision->cacheQuality : 0;
  // Entering the reduced quality sets the countdown to 4. The next calls see 4, 3, 2 and 1 and are
  // skipped, the fifth sees 0 and takes part, and the countdown returns to 4.
  if (quality != system.collisionQualitySeen) {
    system.collisionInterval = quality == kCollisionQualityEveryFifthFrame ? kCollisionReducedInterval : 0;
    system.collisionCountdown = system.collisionInterval;
    system.collisionQualitySeen = quality;
  }
  system.collisionBudget = 0;
  const bool takesPart = collision != nullptr && collision->enabled && collision->collisionTarget == kCollisionModeBudgeted &&
                         system.collisionCountdown == 0 && IsListedSystemLive(&system);
  // Has to follow takesPart, which tests the countdown of the current frame; stepping first would
  // shift the full pass by one frame.
  system.collisionCountdown = system.collisionCountdown == 0 ? system.collisionInterval : system.collisionCountdown - 1;
  if (!takesPart) return false;
  // Quality 0 never draws on the shared budget: the system is allotted its whole particle count
  // and stays out of the list.
  if (quality >= 1) return true;
  system.collisionBudget = system.GetBuffer()->Count();
  return false;
}

// Two rounds over the sharing systems: an even share of the budget, then what is left in list order.
void ShareCollisionBudget(const ParticleBudgetList& shared) {
  // Also guards the division by the count below.
  if (shared.count == 0) return;
  int32_t budget = FrameCollisionBudget();
  const int32_t share = std::max(budget / shared.count, 0);
  for (int32_t i = 0; i < shared.count; ++i) {
    ParticleEffectComponent& system = *shared.entries[i];
    system.collisionBudget = std::min(system.GetBuffer()->Count(), share);
    // Clamped at 0, so a negative budget from the preset hands out nothing in either round.
    budget = std::max(budget - system.collisionBudget, 0);
  }
  for (int32_t i = 0; i < shared.count; ++i) {
    ParticleEffectComponent& system = *shared.entries[i];
    const int32_t more = std::min(system.GetBuffer()->Count() - system.collisionBudget, budget);
    system.collisionBudget += more;
    budget -= more;
  }
}

}  // namespace

// The seed source is called once, here, so a replacement only affects managers created after it
// was set. The tag is set before the reservation so that the first block is already allocated
// under it.
ParticleEffectManager::ParticleEffectManager() {
  liveSystems.tag = kMemoryTagParticleStream;
  liveSystems.ReserveElements(32);
  SeedParticleRandom(random, gSeedSource());
  InstallParticleRendererPreparation();
}

// Both batches are waited for before the list's storage goes.
ParticleEffectManager::~ParticleEffectManager() {
  RemoveParticleRendererPreparation();
  WaitForJob(&waitedBatch);
  WaitForJob(&backgroundBatch);
  liveSystems.FreeStorage();
}

// Advances the manager's one generator, so the seed a system gets depends on how many were drawn
// before it.
uint32_t ParticleEffectManager::DrawSeed() { return NextParticleRandom(random); }

ParticleEffectManager* GetParticleEffectManager() { return gManager; }

// A second call keeps the existing manager. If the allocation fails the manager stays null, and
// the frame functions then return without doing anything.
void CreateParticleEffectManager() {
  if (gManager != nullptr) return;
  void* memory = AllocateParticleMemory(sizeof(ParticleEffectManager), kMemoryTagParticles, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("particles: the particle manager could not be allocated");
    return;
  }
  gManager = new (memory) ParticleEffectManager();
}

void DestroyParticleEffectManager() {
  if (gManager == nullptr) return;
  // The systems outlive the list; resetting their index keeps them from pointing into it later.
  for (ParticleEffectComponent* system : gManager->liveSystems) system->liveIndex = -1;
  // Built with placement new, so the destructor is called by hand before the memory is given back.
  gManager->~ParticleEffectManager();
  FreeParticleMemory(gManager, kMemoryTagParticles);
  gManager = nullptr;
}

// Tests replace the seed here; `game` seeds from the wall clock.
void SetParticleSeedSource(ParticleSeedSource source) { gSeedSource = source != nullptr ? source : &WallClockSeed; }
void SetParticleResourceRelease(ParticleResourceRelease release) {
  gResourceRelease = release != nullptr ? release : &ReleaseParticleGeometryResource;
}
void SetPendingDeviceResource(void* resource) {
  if (gManager == nullptr) return;
  // A second camera pass may hand over another resource: the first is given back, not dropped.
  if (gManager->pendingDeviceResource != nullptr && gManager->pendingDeviceResource != resource) {
    ReleasePendingResource(*gManager);
  }
  gManager->pendingDeviceResource = resource;
}

double ParticleClockTime() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->current.time : 0.0;
}

// Without a clock the result is the very value UpdateParticleEffects tests for, so no update is
// started.
float ParticleClockDelta() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->current.delta : kBaselineFloat;
}

// Cheap when nothing is in flight. The waited batch needs no wait here, because
// UpdateParticleEffects does not return before it is done. A pending device resource is released
// on request even if no update was running.
void WaitForParticleUpdate(bool releaseDeviceResource) {
  ParticleEffectManager* manager = gManager;
  if (manager == nullptr) return;
  if (manager->updateInFlight) {
    WaitForJob(&manager->backgroundBatch);
    // Cleared before the loop below: finishing delivers messages to receivers, and a nested call
    // from one of them must not finish the whole list a second time.
    manager->updateInFlight = false;
    // Even in a frame without time advance the jobs that ran are finished here: skipping them would
    // leave their per-update lists and module snapshots behind for good.
    for (size_t i = 0; i < manager->liveSystems.size; ++i) {
      if (i + kPrefetchDistance < manager->liveSystems.size) {
        const ParticleEffectComponent* ahead = manager->liveSystems[i + kPrefetchDistance];
        __builtin_prefetch(ahead->GetState());
        __builtin_prefetch(&ahead->GetBuffer()->eventLists);
      }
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
  // Returns ahead of the barrier, so a background batch from an earlier frame stays in flight
  // until the next WaitForParticleUpdate.
  if (!GetGlobalModeFlag() || dt == kBaselineFloat) return;
  // A background batch still running from before is finished first: its systems are prepared again.
  WaitForParticleUpdate(false);
  ReleasePendingResource(*manager);
  DynamicArray<ParticleEffectComponent*>& list = manager->liveSystems;
  for (size_t i = 0; i < list.size;) {
    // Many small systems make this loop wait on memory: fetch the records of those ahead.
    if (i + kPrefetchDistance < list.size) {
      const ParticleEffectComponent* ahead = list[i + kPrefetchDistance];
      __builtin_prefetch(ahead->GetState());
      __builtin_prefetch(ahead->GetOwner());
    }
    ParticleEffectComponent* system = list[i];
    if (!IsListedSystemLive(system)) {
      system->RemoveFromLiveList();
      // The index stays where it is, since the entry that is now at this position has not been
      // looked at yet.
      continue;
    }
    PrepareSystemUpdate(*system, *system->GetCoreSettings(), *system->GetState(), dt, 0);
    ++i;
  }
  if (list.size == 0) return;
  // From here on the prepared systems are owed a finish, which the next barrier carries out.
  manager->updateInFlight = true;
  const int32_t count = static_cast<int32_t>(list.size);
  ParticleJobArray waited, background;
  // Each array is prepared for the full count, because all systems may fall into the same one.
  if (!waited.Prepare(count) || !background.Prepare(count)) {
    ENGINE_ERROR("particles: no memory for the update jobs of %d systems", count);
    manager->updateInFlight = false;
    return;
  }
  // The collision budget's pass over the list goes with the job arrays' pass: each system's part
  // reads and writes that system alone, and the sharing follows once every system is seen.
  ParticleBudgetList shared(count);
  bool sharing = true;
  for (ParticleEffectComponent* system : list) {
    // The order of the operands matters: the allotment is prepared for each system even after a
    // push has failed, so the countdowns keep moving, while only the pushing stops.
    if (PrepareCollisionAllotment(*system) && sharing) sharing = shared.Push(system);
    system->frameDelta = dt;
    // Systems with an enabled collision or trigger module are simulated by the time this function
    // returns; the others may still be running and must not be read before WaitForParticleUpdate.
    const bool waits = system->IsModuleEnabled(kParticleSlotCollision) || system->IsModuleEnabled(kParticleSlotTrigger);
    ParticleJobArray& target = waits ? waited : background;
    target.items[target.count++] = JobBatchItem{&UpdateSystemJob, system};
  }
  // UpdateSystemJob reads collisionBudget and frameDelta from the component, so both have to be
  // final before either batch is scheduled.
  ShareCollisionBudget(shared);
  waited.SortBySize();
  background.SortBySize();
  ScheduleJobBatchNoDependency(&manager->waitedBatch, waited.items, waited.count, 1);
  ScheduleJobBatchNoDependency(&manager->backgroundBatch, background.items, background.count, 0);
  WaitForJob(&manager->waitedBatch);
}

void RetireFinishedSystems() {
  ParticleEffectManager* manager = gManager;
  if (manager == nullptr) return;
  // The barrier comes first because running jobs change the particle counts tested below.
  WaitForParticleUpdate(true);
  DynamicArray<ParticleEffectComponent*>& list = manager->liveSystems;
  for (size_t i = 0; i < list.size;) {
    ParticleEffectComponent* system = list[i];
    ParticleEffectState* state = system->GetState();
    // An empty system that is not stopping stays listed, as it may emit again.
    if (system->GetBuffer()->Count() == 0 && state->stopping) {
      state->playState = kParticleStopped;
      system->RemoveFromLiveList();
      continue;
    }
    ++i;
  }
}

// No background batch is left running when this returns, since the retiring step passes the
// barrier.
void UpdateAndRetireParticles() {
  UpdateParticleEffects();
  RetireFinishedSystems();
}

// Runs before the system's job and gathers in state what the job will read. What it acquires is
// given back by FinishSystemUpdate, so a new acquisition here needs its release there. Of the
// flags only the fixed-step bit is read.
void PrepareSystemUpdate(ParticleEffectComponent& component, CoreSettingsModule&, ParticleEffectState& state, float dt,
                         uint32_t flags) {
  TransformComponent* transform = GetTransformOfEntity(component.GetOwner());
  // Taken before the matrix is overwritten, so that it holds the position of the previous update.
  state.previousPosition = state.localToWorld.GetTranslation();
  if (transform != nullptr) {
    Matrix44 localToWorld;
    component.ComputeEmitterMatrices(transform, localToWorld, state.emitterRotation, state.emitterScaleForShape,
                                     state.emitterScale);
    // Most emitters stand still: an unchanged matrix keeps the inverse it already has.
    if (std::memcmp(localToWorld.m, state.localToWorld.m, sizeof(localToWorld.m)) != 0) {
      state.localToWorld = localToWorld;
      // A matrix that cannot be inverted, such as one with a scale of 0, gets the identity as its
      // inverse instead of leftover values.
      if (!InvertAffineMatrix(state.localToWorld, state.worldToLocal)) state.worldToLocal.SetIdentity();
    }
  }
  UpdateEmitterVelocitySource(component);
  // Needs the inverse matrix refreshed above, so it may not move ahead of that step.
  if (component.shape.enabled) component.shape.AcquireMeshForEmission(state.worldToLocal);
  ParticleUpdateLists& lists = state.updateLists;
  // Frees a list left by a preparation that was not followed by a finish; overwriting the pointer
  // would leak it.
  if (lists.spawnEvents != nullptr) FreeParticleMemory(lists.spawnEvents, kMemoryTagParticleTemporary);
  lists.spawnEvents = nullptr;
  int32_t capacity = 0;
  if (component.IsModuleEnabled(kParticleSlotSubEmitter)) {
    const int32_t live = PrepareSubEmitters(component, state);
    // At most two custom streams are asked for: a birthCount of 5 still sets 2, and a birthCount
    // of 0 leaves the stream count alone.
    if (lists.birthCount != 0) component.GetBuffer()->SetCustomStreamCount(std::min(lists.birthCount, 2));
    if (live != 0) {
      capacity = EstimateUpdateCost(component, state, dt, (flags & kParticleUpdateFixedStep) != 0, live);
      if (capacity > 0) {
        lists.spawnEvents = static_cast<SubEmitterSpawnEvent*>(AllocateParticleMemory(
            sizeof(SubEmitterSpawnEvent) * static_cast<size_t>(capacity), kMemoryTagParticleTemporary, 4, __FILE__,
            __LINE__));
        if (lists.spawnEvents == nullptr) {
          ENGINE_ERROR("particles: no memory for %d sub-emitter spawn events", capacity);
          // Keeps capacity and pointer in step: without memory the capacity stored below is 0, and
          // the update goes on without room for spawn events.
          capacity = 0;
        }
      }
    }
  }
  lists.spawnEventCount = 0;
  // A negative estimate allocates nothing and is stored as 0.
  lists.spawnEventCapacity = std::max(capacity, 0);
  if (component.IsModuleEnabled(kParticleSlotWind)) WindResponseModule::PrepareWindSnapshot(state);
  if (component.IsModuleEnabled(kParticleSlotLight)) {
    static_cast<AttachedLightModule*>(component.ModuleAt(kParticleSlotLight))->ResolveTemplate(state);
  }
  if (component.IsModuleEnabled(kParticleSlotCollision)) {
    const auto* collision = static_cast<const CollisionResponseModule*>(component.ModuleAt(kParticleSlotCollision));
    // The plane list has to be built before the next call can convert it.
    collision->BuildPlaneList(state);
    collision->ConvertPlanesToSimulationSpace(*component.GetCoreSettings(), state);
  }
}

// Counterpart of PrepareSystemUpdate, run once the system's job is over. The events are delivered
// while the lists still hold them; only then are the lists reset and the snapshots released.
void FinishSystemUpdate(ParticleEffectComponent& component, CoreSettingsModule&, ParticleEffectState& state,
                        uint32_t) {
  RunPostStepCallbacks(component);
  if (state.updateLists.spawnEventCount > 0) DeliverSpawnEvents(component, state);
  ResetSystemUpdateLists(state);
  // These three releases do not ask whether their module is enabled: a receiver may have switched
  // it off since the preparation, and the snapshot would then stay behind.
  WindResponseModule::ReleaseWindSnapshot(state);
  AttachedLightModule::ReleaseTemplate(state);
  CollisionResponseModule::ReleasePlaneList(state);
  if (component.IsModuleEnabled(kParticleSlotSubEmitter)) {
    ParticleEffectComponent* children[kMaxResolvedSubEmitters];
    int32_t flags[kMaxResolvedSubEmitters];
    int32_t counts[kSubEmitterKindCount];
    const int32_t n = ResolveSubEmitterChildren(component, children, flags, counts);
    // The emission meshes of the sub-emitter children are released together with the parent's,
    // children with a disabled shape being passed over.
    for (int32_t i = 0; i < n; ++i) {
      if (children[i]->shape.enabled) children[i]->shape.ReleaseMeshAfterEmission();
    }
  }
  component.shape.ReleaseMeshAfterEmission();
  if (ParticleEffectRenderer* renderer = FindParticleRenderer(component.GetOwner())) {
    renderer->SetWorldBounds(GetWorldBounds(component));
  }
  if (state.scaleSourceChanged) {
    // Cleared before the notification, so that a handler which leads back here does not send it
    // again.
    state.scaleSourceChanged = false;
    if (TransformComponent* transform = GetTransformOfEntity(component.GetOwner())) {
      transform->NotifyChanged(kTransformChangedScale);
    }
  }
  // Counts finished systems, not frames: a frame with 10 systems adds 10.
  if (gManager != nullptr) ++gManager->finishedUpdates;
}

// Does for a given list what UpdateParticleEffects does within its own loop, so using both in one
// frame would move the countdowns twice.
void DistributeCollisionBudget(DynamicArray<ParticleEffectComponent*>& systems) {
  ParticleBudgetList shared(static_cast<int32_t>(systems.size));
  for (ParticleEffectComponent* system : systems) {
    if (PrepareCollisionAllotment(*system) && !shared.Push(system)) return;
  }
  ShareCollisionBudget(shared);
}

// Tests replace the job observer here; `game` installs none.
void SetParticleJobObserver(ParticleJobObserver observer) { gJobObserver = observer; }

void UpdateSystemJob(void* component) {
  auto* system = static_cast<ParticleEffectComponent*>(component);
  // The pointer is copied first, so the test and the call use the same observer. It is called from
  // within the job, possibly on several threads at once.
  if (ParticleJobObserver observer = gJobObserver) observer(system);
  UpdateSystem(*system, *system->GetBuffer(), system->frameDelta, 0, system->collisionBudget);
}

// The generators derive from the one stored seed, so setting the same seed again repeats the same
// sequences. Modules are reseeded whether enabled or not, which gives one switched on later a
// defined start.
void ReseedModuleRandoms(ParticleEffectComponent& component) {
  // The sub-emitter systems reseed here with their module.
  const uint32_t seed = component.GetCoreSettings()->randomSeed;
  component.GetStartValues()->SeedRandom(seed);
  component.shape.SeedRandom(*component.GetCoreSettings());
  if (auto* force = static_cast<AxisCurveForceModule*>(component.ModuleAt(kParticleSlotAxisCurveForce))) {
    force->SeedRandom(seed);
  }
  if (auto* turbulence = static_cast<TurbulenceModule*>(component.ModuleAt(kParticleSlotTurbulence))) {
    turbulence->ResetDrift();
  }
  if (auto* lights = static_cast<AttachedLightModule*>(component.ModuleAt(kParticleSlotLight))) lights->SeedRandom(seed);
  if (auto* collision = static_cast<CollisionResponseModule*>(component.ModuleAt(kParticleSlotCollision))) {
    collision->SeedRandom(seed);
  }
}

void RunPostStepCallbacks(ParticleEffectComponent& component) {
  // Receivers may not destroy entities while the events are delivered; a system whose collision and
  // trigger modules are off delivers nothing.
  if (component.IsModuleEnabled(kParticleSlotCollision) || component.IsModuleEnabled(kParticleSlotTrigger)) {
    // The former restriction is kept and put back after the delivery, so a restriction set by a
    // caller survives this call.
    const uint32_t restriction = SetObjectDestroyRestriction(kDestroyRestrictionEntities);
    ParticleBuffer& buffer = *component.GetBuffer();
    const auto* collision = static_cast<const CollisionResponseModule*>(component.ModuleAt(kParticleSlotCollision));
    if (collision != nullptr && collision->enabled && collision->recordCollisionEvents) {
      // Sorting comes first because the delivery works on the sorted events.
      SortCollisionEvents(buffer);
      DeliverCollisionMessages(buffer, component);
    }
    // Asked again after the collision messages: a receiver that has just switched the trigger
    // module off gets no trigger message in this step.
    if (component.IsModuleEnabled(kParticleSlotTrigger)) DeliverTriggerMessage(component, buffer);
    SetObjectDestroyRestriction(restriction);
  }
  // Cleared even when nothing was delivered, so events of this step cannot turn up in the next.
  for (DynamicArray<int32_t>& list : component.GetBuffer()->eventLists) list.Clear();
}
