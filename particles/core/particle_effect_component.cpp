/*
 * Runs the life of one particle effect: it allocates the settings, modules and particle buffer,
 * moves the effect between playing, paused, stopped and culled, and gives scripts access to the
 * settings. Play puts the component on the manager's live list, while Pause, Cull and Deactivate
 * take it off; liveIndex records its place there. A culled effect is not stepped, so its age is
 * worked out from the clock and caught up when it becomes visible. The buffer is reference counted
 * and shared with render snapshots, and the last holder frees it with the modules that rendering
 * reads.
 */
#include "particles/core/particle_effect_component.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <new>

#include "foundation/math/quaternion.h"
#include "foundation/math/unit_float.h"
#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_change_tracking.h"
#include "app/frame/frame_hooks.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_collision_events.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_update.h"
#include "particles/modules/collision_response_module.h"
#include "particles/modules/age_tint_module.h"
#include "particles/modules/age_velocity_module.h"
#include "particles/modules/size_scaling_modules.h"
#include "particles/modules/animated_property_table.h"
#include "particles/modules/axis_curve_force_module.h"
#include "particles/modules/speed_limit_module.h"
#include "particles/modules/spin_modules.h"
#include "particles/modules/speed_tint_module.h"
#include "particles/modules/attached_light_module.h"
#include "particles/modules/turbulence_module.h"
#include "particles/modules/wind_response_module.h"
#include "particles/rendering/particle_effect_renderer.h"
#include "particles/values/simd_random.h"
#include "particles/modules/sprite_sheet_module.h"
#include "particles/modules/trail_history_module.h"
#include "particles/modules/trigger_volume_module.h"
#include "particles/modules/sub_emitter_module.h"
#include "render/geometry/bounds/bounds_math.h"

TypeInfo ParticleEffectComponent::typeInfo;

namespace {

template <class T>
T* NewParticleRecord() {
  // Raw memory plus placement new, so a record must be released through DeleteParticleRecord and
  // not with delete. A failed allocation gives null and runs no constructor.
  void* memory = AllocateParticleMemory(sizeof(T), kMemoryTagParticles, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) T() : nullptr;
}

template <class T>
void DeleteParticleRecord(T*& record) {
  if (record == nullptr) return;
  record->~T();
  FreeParticleMemory(record, kMemoryTagParticles);
  // The caller's pointer is taken by reference and cleared, so a second call on the same variable
  // does nothing.
  record = nullptr;
}

// The allocation order of the pointer slots.
constexpr int32_t kPointerSlotAllocationOrder[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
// Freed by the component alone, in this order.
constexpr int32_t kComponentOwnedSlots[] = {9, 10, 11, 12, 13, 18, 14, 19, 20, 21};
// Read by the render snapshot; freed by the last holder of the buffer, in this order.
constexpr int32_t kSnapshotSlots[] = {7, 17, 2, 6, 16, 5, 15, 8, 22};

// Every accessor passes the barrier; a debug build checks nothing is left in flight.
void PassBarrier(bool releaseDeviceResource) {
  // Settings and buffer are shared with the particle update, so an accessor that skipped this wait
  // could read or change them in the middle of a step.
  WaitForParticleUpdate(releaseDeviceResource);
#ifndef NDEBUG
  const ParticleEffectManager* manager = GetParticleEffectManager();
  assert(manager == nullptr || !manager->updateInFlight);
#endif
}

// Accepts a null entity, so callers can pass the owner of a transform without checking it.
ParticleEffectComponent* ParticleSystemOf(const Entity* entity) {
  return entity != nullptr
             ? static_cast<ParticleEffectComponent*>(FindComponentOfType(entity, &ParticleEffectComponent::typeInfo))
             : nullptr;
}

void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  // The payload value carries the change flags as an integer; it is not a pointer here.
  static_cast<ParticleEffectComponent*>(receiver)->OnTransformChanged(static_cast<uint32_t>(payload.value));
}
// The shape module drops or rebuilds what it derived from a mesh.
void HandleMeshReleased(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<ParticleEffectComponent*>(receiver)->shape.ForgetMesh();
}
void HandleMeshChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<ParticleEffectComponent*>(receiver)->shape.BuildTriangleTable();
}

int32_t RunUpdateAndRetire() {
  UpdateAndRetireParticles();
  return 0;
}

// The animation module starts after the classes initialise: the table is made once the runtime
// starts when the class found no interface.
int32_t MakeAnimatedPropertiesAtRuntimeStart() {
  CreateAnimatedParticleProperties();
  return 0;
}

}  // namespace

ParticleEffectComponent::ParticleEffectComponent(MemoryTag memoryTag, int32_t creationMode)
    : Component(memoryTag, creationMode) {
  // These three records are made outside the loop because they have members of their own; the loop
  // fills the module slots 5 to 22.
  state = NewParticleRecord<ParticleEffectState>();
  coreSettings = NewParticleRecord<CoreSettingsModule>();
  startValues = NewParticleRecord<StartValuesModule>();
  for (int32_t slot : kPointerSlotAllocationOrder) {
    // Slot numbers are not array positions: PointerSlotIndex converts one to the other, here and
    // in ReleaseModules.
    ParticleModule*& module = modules[PointerSlotIndex(slot)];
    if (slot == kParticleSlotSpriteSheet) {
      module = NewParticleRecord<SpriteSheetModule>();
    } else if (slot == kParticleSlotEmitterVelocity) {
      module = NewParticleRecord<EmitterVelocityModule>();
    } else if (slot == kParticleSlotAgeTint) {
      module = NewParticleRecord<AgeTintModule>();
    } else if (slot == kParticleSlotSpeedTint) {
      module = NewParticleRecord<SpeedTintModule>();
    } else if (slot == kParticleSlotAxisCurveForce) {
      module = NewParticleRecord<AxisCurveForceModule>();
    } else if (slot == kParticleSlotSpeedLimit) {
      module = NewParticleRecord<SpeedLimitModule>();
    } else if (slot == kParticleSlotTurbulence) {
      module = NewParticleRecord<TurbulenceModule>();
    } else if (slot == kParticleSlotWind) {
      module = NewParticleRecord<WindResponseModule>();
    } else if (slot == kParticleSlotLight) {
      module = NewParticleRecord<AttachedLightModule>();
    } else if (slot == kParticleSlotAgeSpin) {
      module = NewParticleRecord<AgeSpinModule>();
    } else if (slot == kParticleSlotSpeedSpin) {
      module = NewParticleRecord<SpeedSpinModule>();
    } else if (slot == kParticleSlotCollision) {
      module = NewParticleRecord<CollisionResponseModule>();
    } else if (slot == kParticleSlotSizeByAge) {
      module = NewParticleRecord<SizeByAgeModule>();
    } else if (slot == kParticleSlotSpeedSize) {
      module = NewParticleRecord<SpeedSizeModule>();
    } else if (slot == kParticleSlotAgeVelocity) {
      module = NewParticleRecord<AgeVelocityModule>();
    } else if (slot == kParticleSlotSubEmitter) {
      module = NewParticleRecord<SubEmitterModule>();
    } else if (slot == kParticleSlotTrail) {
      module = NewParticleRecord<TrailHistoryModule>();
    } else if (slot == kParticleSlotTrigger) {
      module = NewParticleRecord<TriggerVolumeModule>();
    } else {
      // This type takes the slot number in its constructor, which NewParticleRecord cannot pass
      // on, so the same allocation and null check are written out here.
      void* memory = AllocateParticleMemory(sizeof(PendingParticleModule), kMemoryTagParticles, 16, __FILE__, __LINE__);
      module = memory != nullptr ? new (memory) PendingParticleModule(slot) : nullptr;
    }
  }
  buffer = NewParticleRecord<ParticleBuffer>();
}

ParticleEffectComponent::~ParticleEffectComponent() {
  // The manager's list holds a plain pointer to this component, so it has to go before the memory
  // does.
  if (liveIndex >= 0) RemoveFromLiveList();
  ReleaseModules();
}

void ParticleEffectComponent::ReleaseModules() {
  // The lists that hang off the state are released while the state still exists;
  // DeleteParticleRecord below then frees the state itself. A second call of ReleaseModules finds
  // null pointers and does nothing.
  if (state != nullptr) state->pendingSpawns.FreeStorage();
  if (state != nullptr) {
    ResetSystemUpdateLists(*state);
    WindResponseModule::ReleaseWindSnapshot(*state);
    CollisionResponseModule::ReleasePlaneList(*state);
    AttachedLightModule::ReleaseTemplate(*state);
  }
  DeleteParticleRecord(state);
  DeleteParticleRecord(coreSettings);
  // Rendering does not read these slots, so they can be freed at once even while a snapshot is
  // still held. Together with kSnapshotSlots they cover each slot from 5 to 22 exactly once; a
  // slot added to neither list would leak, and one in both would be freed twice.
  for (int32_t slot : kComponentOwnedSlots) {
    ParticleModule*& module = modules[PointerSlotIndex(slot)];
    DeleteParticleRecord(module);
  }
  if (buffer != nullptr) {
    // The component gives up its own reference in the form of a snapshot, so one routine frees
    // buffer and modules for both kinds of holder. If a render snapshot is still out, nothing is
    // freed here and that holder frees them later.
    ParticleRenderSnapshot own = TakeParticleSnapshot(*this);
    buffer->ReleaseReference();  // the one TakeParticleSnapshot added
    ReleaseParticleSnapshot(own);
  }
  // From here the records belong to whoever holds the last reference, so the component only
  // forgets its pointers and must not delete them.
  buffer = nullptr;
  startValues = nullptr;
  for (ParticleModule*& module : modules) module = nullptr;
}

void ParticleEffectComponent::RegisterClass() {
  // The module registers its classes at once and again whenever the object model registers them.
  if (FindTypeById(kClassIdParticleEffectComponent) != nullptr) return;
  TypeRegistration registration = MakeTypeRegistration<ParticleEffectComponent>(
      kClassIdParticleEffectComponent, "ParticleEffectComponent", &Component::typeInfo, &typeInfo);
  registration.initializeClass = &StaticInitialize;
  registration.cleanupClass = &StaticCleanup;
  RegisterType(registration);
  // The two particle messages are entered together with the class, and the early return above
  // keeps that from happening twice.
  RegisterParticleEventMessages();
}

void ParticleEffectComponent::StaticInitialize() {
  // The manager comes first, since the frame hooks installed below work on the effects it lists.
  CreateParticleEffectManager();
  MessageRegistry& messages = GetMessageRegistry();
  messages.RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
  messages.RegisterHandler(&typeInfo, MeshUnloadingMessage, &HandleMeshReleased, nullptr);
  messages.RegisterHandler(&typeInfo, MeshDataChangedMessage, &HandleMeshChanged, nullptr);
  SetFrameHook(kParticleUpdateFrameHookSlot, &UpdateParticleEffects);
  SetFrameHook(kParticleRetireFrameHookSlot, &RetireFinishedSystems);
  GetEngineEventList(kEventListSceneLoaded).Add(&RunUpdateAndRetire);
  GetEngineEventList(kEventListRuntimeStarted).Add(&MakeAnimatedPropertiesAtRuntimeStart);
  CreateAnimatedParticleProperties();
}

void ParticleEffectComponent::StaticCleanup() {
  GetEngineEventList(kEventListSceneLoaded).Remove(&RunUpdateAndRetire);
  // A hook is cleared only while it still points to this class's function; one that has been
  // replaced in the meantime stays in place.
  if (GetFrameHook(kParticleUpdateFrameHookSlot) == &UpdateParticleEffects) {
    SetFrameHook(kParticleUpdateFrameHookSlot, nullptr);
  }
  if (GetFrameHook(kParticleRetireFrameHookSlot) == &RetireFinishedSystems) {
    SetFrameHook(kParticleRetireFrameHookSlot, nullptr);
  }
  GetEngineEventList(kEventListRuntimeStarted).Remove(&MakeAnimatedPropertiesAtRuntimeStart);
  DestroyAnimatedParticleProperties();
  DestroyParticleEffectManager();
}

void ParticleEffectComponent::StartNewCycle() {
  ParticleEffectManager* manager = GetParticleEffectManager();
  // The seed must be settled before SeedParticleRandom and ReseedModuleRandoms below, which start
  // the random streams from the settings. With reseedOnPlay off the stored seed is used again, so
  // each cycle starts from the same random state.
  if (coreSettings->reseedOnPlay && manager != nullptr) coreSettings->randomSeed = manager->DrawSeed();
  state->playState = kParticlePlaying;
  // An effect with warm start draws no new delay.
  if (!coreSettings->warmStart) state->delayRemaining = SampleInitialDelay(*coreSettings);
  state->systemTime = 0.0f;
  state->cycleCount = 0;
  state->restartWord = 0;
  state->rescanBounds = false;
  state->keep3DRotation = false;
  state->keep3DSize = false;
  // Decided once per cycle. Cull decisions rely on it: only an effect whose bounds can be computed
  // without looking at the particles may go unsimulated.
  state->proceduralBounds = CanUseProceduralBounds(*this);
  state->pendingTime = 0.0f;
  // Time and emission carried over from the previous cycle would otherwise release particles early
  // in the new one.
  state->emission.interval = 0.0f;
  state->emission.carry = 0.0f;
  SeedParticleRandom(state->emission.random, coreSettings->randomSeed);
  ReseedModuleRandoms(*this);
  // Last: the warm start runs from the fresh cycle and its result stays.
  if (allowWarmStartNow_) WarmStart();
}

void ParticleEffectComponent::Play(bool allowWarmStart) {
  Entity* owner = GetOwner();
  if (owner == nullptr || !owner->IsEffectivelyActive()) return;
  // A sub-emitter skips the cycle setup, the warm start and the culling below: it is only marked
  // as playing and listed. Playing it again while it plays changes nothing.
  if (state->isSubEmitter) {
    if (state->playState == kParticlePlaying) return;
    state->playState = kParticlePlaying;
    state->needsRestart = true;
    JoinLiveList();
    return;
  }
  if (state->needsRestart) {
    // Handed over through a member because StartNewCycle takes no argument; it reads the flag as
    // its last step.
    allowWarmStartNow_ = allowWarmStart;
    StartNewCycle();
  }
  state->playState = kParticlePlaying;
  state->stopping = false;
  state->firstUpdatePending = true;
  // All three conditions are needed: the effect was unseen, its bounds can be computed, and no
  // script change has made them unreliable.
  if (state->culled && state->proceduralBounds && !state->rescanBounds) {
    // The renderer still learns where the unseen system is; the system stays out of the list.
    Entity* owner = GetOwner();
    ParticleEffectRenderer* renderer = FindParticleRenderer(owner);
    TransformComponent* transform = owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
    if (renderer != nullptr && transform != nullptr) {
      ComputeEmitterMatrices(transform, state->localToWorld, state->emitterRotation, state->emitterScaleForShape,
                             state->emitterScale);
      // A matrix with a zero scale on one axis has no inverse. Identity keeps later products
      // finite.
      if (!InvertAffineMatrix(state->localToWorld, state->worldToLocal)) state->worldToLocal.SetIdentity();
      renderer->SetWorldBounds(GetWorldBounds(*this));
    }
    // Culling again stamps a new cullTime, so the time to catch up on is counted from this call
    // and not from the moment the effect was first hidden.
    Cull();
    return;
  }
  JoinLiveList();
}

void ParticleEffectComponent::JoinLiveList() {
  ParticleEffectManager* manager = GetParticleEffectManager();
  // A liveIndex other than -1 means the component is already listed, so repeated calls cannot
  // enter it twice.
  if (manager == nullptr || liveIndex != -1) return;
  DynamicArray<ParticleEffectComponent*>& list = manager->liveSystems;
  // Capacity grows 0, 1, 2, 4 and so on; the std::max is what gets it away from 0. If growing
  // fails, liveIndex stays -1 and the effect counts as not listed.
  if (list.size == list.Capacity() && !list.ReserveElements(std::max<size_t>(1, list.Capacity() * 2))) {
    ENGINE_ERROR("particles: the live list cannot grow past %zu systems", list.size);
    return;
  }
  // The index is taken before PushBack, while the size still equals the position the new entry
  // will get.
  liveIndex = static_cast<int32_t>(list.size);
  list.PushBack(this);
  // Reserves room for the expected particles in advance. The estimate is capped, held to the
  // particle limit, kept from going negative and rounded up to a multiple of 32: an estimate of
  // 100 with a limit of 50 becomes 50 and reserves 64. The limit itself is applied when spawning,
  // not here.
  int32_t expected = EstimateInitialCapacity(*this);
  if (expected > kReserveEstimateThreshold) expected = kReserveEstimateCap;
  expected = std::min(expected, startValues->particleLimit);
  expected = (std::max(expected, 0) + 31) & ~31;
  buffer->Reserve(expected);
}

void ParticleEffectComponent::RemoveFromLiveList() {
  ParticleEffectManager* manager = GetParticleEffectManager();
  if (liveIndex < 0 || manager == nullptr) {
    liveIndex = -1;
    return;
  }
  DynamicArray<ParticleEffectComponent*>& list = manager->liveSystems;
  // Removal in constant time: the last entry moves into the gap. Taking A out of A, B, C leaves C,
  // B, and C gets index 0. The list order therefore changes, and a loop that removes entries while
  // walking forward has to visit the same index again.
  ParticleEffectComponent* last = list[list.size - 1];
  list[static_cast<size_t>(liveIndex)] = last;
  last->liveIndex = liveIndex;
  list.size -= 1;
  // Set last, because when this component is itself the last entry, the assignment to
  // last->liveIndex above has just written the old index back.
  liveIndex = -1;
}

void ParticleEffectComponent::Stop(bool keepParticles) {
  // The next Play begins a new cycle instead of continuing this one.
  state->needsRestart = true;
  state->stopping = true;
  state->stopTime = ParticleClockTime();
  // With particles left, the play state stays as it is and only the stopping flag ends emission,
  // so the remaining particles can live out their time. Calling this with keepParticles on an
  // empty buffer stops the effect at once.
  if (keepParticles && buffer->Count() > 0) return;
  // This also sets stopTime back to 0, so the time recorded above survives only on the path that
  // keeps particles.
  ClearParticles();
  state->playState = kParticleStopped;
}

void ParticleEffectComponent::Clear() {
  ClearParticles();
  // An effect that was stopping only waited for its last particles; once they are gone it is
  // stopped. One that is still emitting keeps its play state.
  if (state->stopping) state->playState = kParticleStopped;
}

void ParticleEffectComponent::Pause() {
  state->playState = kParticlePaused;
  // Cleared so that the next Play resumes the cycle where it stood. The particles stay in the
  // buffer, and leaving the live list is what freezes them.
  state->needsRestart = false;
  RemoveFromLiveList();
}

void ParticleEffectComponent::ClearParticles() {
  buffer->ClearAll();
  state->pendingSpawns.Clear();
  state->cullTime = 0.0;
  state->stopTime = 0.0;
}

bool ParticleEffectComponent::Cull() {
  // With the flag off nothing changes, and the caller learns from the result that the effect is
  // still listed.
  if (!GetGlobalModeFlag()) return false;
  state->culled = true;
  // The starting point for the catch-up: IsAliveAtTime and OnBecameVisible measure the unseen time
  // from here. The particles are kept.
  state->cullTime = ParticleClockTime();
  RemoveFromLiveList();
  return true;
}

bool ParticleEffectComponent::CullIfInvisible() {
  ParticleEffectRenderer* renderer = FindParticleRenderer(GetOwner());
  if (renderer == nullptr || renderer->GetSceneIndex() == -1) return false;
  // Once culled, the particles stand still, so bounds taken from them would go stale and the
  // renderer could miss the effect coming back into view. Only bounds that do not depend on the
  // particles allow culling.
  if (state->culled || !state->proceduralBounds || state->rescanBounds) return false;
  return Cull();
}

float ParticleEffectComponent::WrapTime(float t) const {
  // For a looping effect whole cycles are dropped: with a duration of 5 s, 12.5 s becomes 2.5 s,
  // which limits how much has to be simulated. Without looping the time passes through unchanged.
  return coreSettings->looping ? std::fmod(t, coreSettings->duration) : t;
}

bool ParticleEffectComponent::IsAliveAtTime(double t) const {
  const double lifetime = startValues->lifetimeAtSpawn.scalar;
  // The time since culling is added to the effect's own time. With a duration of 5, a lifetime of
  // 2, and culling at clock 10 with systemTime 3, the effect is over once the clock passes 14,
  // because 14 - 10 + 3 reaches 7.
  if (!coreSettings->looping && t - state->cullTime + state->systemTime > lifetime + coreSettings->duration) {
    return false;
  }
  if (!state->stopping) return true;
  // After a stop nothing new is emitted, so the youngest particle is gone one lifetime later,
  // looping or not.
  return t - state->stopTime <= lifetime;
}

bool ParticleEffectComponent::IsCulledAndExpired() const {
  // The play state of a culled effect does not advance by itself, so the queries below ask the
  // clock as well. Without this, a finished one-shot effect that nobody sees would report that it
  // is playing until it came into view.
  return state->culled && !IsAliveAtTime(ParticleClockTime());
}

bool ParticleEffectComponent::IsPaused() const { return state->playState == kParticlePaused; }
bool ParticleEffectComponent::IsPlaying() const {
  return !IsCulledAndExpired() && state->playState == kParticlePlaying;
}
// After Stop(true) an effect can still be playing without emitting.
bool ParticleEffectComponent::IsEmitting() const { return !state->stopping && IsPlaying(); }
bool ParticleEffectComponent::IsStopped() const {
  return IsCulledAndExpired() || state->playState == kParticleStopped;
}
bool ParticleEffectComponent::IsAlive() const {
  // A stopped effect still counts as alive while its buffer holds particles.
  return !IsCulledAndExpired() && (state->playState != kParticleStopped || buffer->Count() > 0);
}

void ParticleEffectComponent::OnBecameVisible() {
  if (!state->culled) return;
  // Cleared before IsPlaying is asked. Otherwise an expired effect would already count as not
  // playing and return below without being stopped, and Play further down would cull it again.
  state->culled = false;
  if (!IsPlaying() || !GetGlobalModeFlag()) return;
  const double t = ParticleClockTime();
  if (!IsAliveAtTime(t)) {
    Stop(false);
    return;
  }
  const double elapsed = t - state->cullTime;
  // Both are saved because the catch-up changes them: Play clears the stopping flag. They are
  // written back at the end, so an effect that was fading out goes on fading.
  const bool stopping = state->stopping;
  const double stopTime = state->stopTime;
  // The effect was stopped while unseen, so the gap has an emitting part and a fading part. Culled
  // at 10, stopped at 12 and seen again at 13, it is simulated for 2 s with emission and then for
  // 1 s without.
  if (stopTime > state->cullTime) {
    state->stopping = false;
    const float first = WrapTime(static_cast<float>(stopTime - state->cullTime));
    Simulate(first, 1);
    state->stopping = true;
    // In a looping effect first has already lost its whole cycles, and this second wrap takes them
    // out here too: with a duration of 5, culled at 10, stopped at 17 and seen at 18, the parts
    // are 2 and 1.
    Simulate(WrapTime(static_cast<float>(elapsed - first)), 1);
  } else {
    Simulate(WrapTime(static_cast<float>(elapsed)), 1);
  }
  Play(true);
  state->stopping = stopping;
  state->stopTime = stopTime;
}

void ParticleEffectComponent::CompleteSetup(int32_t mode) {
  Component::CompleteSetup(mode);
  if (mode == 16) return;
  shape.BindAfterLoad(this, *coreSettings);
  if (auto* turbulence = static_cast<TurbulenceModule*>(ModuleAt(kParticleSlotTurbulence))) turbulence->ResetDrift();
  // Done before Play, so that a warm start finds the buffer streams which the enabled modules use.
  UpdateStreamRequirements();
  Entity* owner = GetOwner();
  if (owner == nullptr || !owner->IsEffectivelyActive() || mode == 0) return;
  if (TransformComponent* transform = GetTransformOfEntity(owner)) {
    ComputeEmitterMatrices(transform, state->localToWorld, state->emitterRotation, state->emitterScaleForShape,
                           state->emitterScale);
    if (!InvertAffineMatrix(state->localToWorld, state->worldToLocal)) state->worldToLocal.SetIdentity();
  }
  state->largestScriptSize = 0.0f;
  state->rescanBounds = false;
  state->keep3DRotation = false;
  state->keep3DSize = false;
  if (GetGlobalModeFlag() && coreSettings->autoPlay) Play(true);
  // Particles can be left in an effect that is not playing; it still has to be listed for them to
  // be updated. JoinLiveList ignores an effect that is already in.
  if (buffer->Count() > 0 || IsPlaying()) JoinLiveList();
  if (mode == kSetupLoadedFromFile) LogLoadedSystem();
}

void ParticleEffectComponent::UpdateStreamRequirements() {
  // Streams are switched on as soon as one module needs them, but switched off only at the end,
  // when it is known that no module asked for them.
  bool wants3DRotation = false, wants3DSize = false;
  const ParticleEffectRenderer* renderer = FindParticleRenderer(GetOwner());
  if (renderer != nullptr && renderer->settings.renderMode == kParticleMeshParticles) {
    buffer->EnableDefaultVectorGroup();
  }
  if (startValues->enabled && startValues->rotationPerAxis) buffer->Enable3DRotation(), wants3DRotation = true;
  if (startValues->enabled && startValues->sizePerAxis) buffer->Enable3DSize(), wants3DSize = true;
  if (shape.enabled && shape.orientAlongDirection) buffer->Enable3DRotation(), wants3DRotation = true;
  bool spin = false;
  for (int32_t slot : {kParticleSlotAgeSpin, kParticleSlotSpeedSpin}) {
    // Both slots are read through SpinRateModule, so whatever is put there has to derive from it.
    // The same holds for SizeScaleModule in the size loop below.
    const auto* module = static_cast<const SpinRateModule*>(ModuleAt(slot));
    if (module == nullptr || !module->enabled) continue;
    spin = true;
    if (module->perAxisCurves) buffer->Enable3DRotation(), wants3DRotation = true;
  }
  if (spin) buffer->EnableAngularVelocity();
  for (int32_t slot : {kParticleSlotSizeByAge, kParticleSlotSpeedSize}) {
    const auto* module = static_cast<const SizeScaleModule*>(ModuleAt(slot));
    if (module != nullptr && module->enabled && module->perAxis) buffer->Enable3DSize(), wants3DSize = true;
  }
  const auto* inherit = static_cast<const EmitterVelocityModule*>(ModuleAt(kParticleSlotEmitterVelocity));
  // The mode is read before the null check below, so a missing module stands in as a constant
  // scale, which needs no extra stream.
  const int32_t scaleMode = inherit != nullptr ? inherit->velocityScale.mode : int32_t{kRangeCurveConstant};
  if (inherit != nullptr && inherit->enabled && inherit->followMode == kEmitterVelocityAtBirth &&
      (scaleMode == kRangeCurveCurve || scaleMode == kRangeCurveRandomBetweenCurves)) {
    buffer->EnableZeroVectorGroup();
  }
  if (IsModuleEnabled(kParticleSlotTrail)) {
    buffer->EnableHistoryRings();
  } else {
    buffer->hasHistoryRings = false;
  }
  if (IsModuleEnabled(kParticleSlotLight)) buffer->EnableModuleBitArray();
  // The keep flags protect a stream from being dropped although no module asks for it;
  // StartNewCycle clears them.
  if (!wants3DSize && !state->keep3DSize) buffer->has3DSize = false;
  if (!wants3DRotation && !state->keep3DRotation) buffer->has3DRotation = false;
}

void ParticleEffectComponent::LogLoadedSystem() {
  Entity* owner = GetOwner();
  const char* name = owner != nullptr && owner->GetName() != nullptr ? owner->GetName() : "";
  // The modules that shape a particle's life, in slot order, each named when it is on.
  struct NamedSlot {
    int32_t slot;
    const char* name;
  };
  static constexpr NamedSlot kNamedSlots[] = {
      {kParticleSlotSizeByAge, "size by age"},     {kParticleSlotAgeTint, "age tint"},
      {kParticleSlotSpriteSheet, "sprite sheet"},  {kParticleSlotAgeVelocity, "velocity by age"},
      {kParticleSlotWind, "wind"},                 {kParticleSlotSpeedSize, "size by speed"},
      {kParticleSlotSpeedTint, "speed tint"},
      {kParticleSlotCollision, "collision"},       {kParticleSlotTrigger, "trigger"},
      {kParticleSlotSubEmitter, "sub-emitters"},   {kParticleSlotTrail, "trail"},
  };
  char modules[256] = "";
  size_t used = 0;
  for (const NamedSlot& named : kNamedSlots) {
    // snprintf returns the length the whole text would have had, so after a cut used can pass the
    // end of the array. This test stops there, before sizeof modules - used could wrap to a huge
    // size.
    if (!IsModuleEnabled(named.slot) || used >= sizeof modules) continue;
    // Each name brings its own leading comma, so the list follows the limit directly in the log
    // line: "limit 100, wind, trail". With no module on, nothing is added.
    const int written = std::snprintf(modules + used, sizeof modules - used, ", %s", named.name);
    if (written > 0) used += static_cast<size_t>(written);
  }
  LogFormatted("particles: '%s' loaded: duration %g s, %s, %g/s, lifetime %g s, limit %d%s, %s\n", name,
               static_cast<double>(coreSettings->duration), coreSettings->looping ? "looping" : "not looping",
               static_cast<double>(emission.ratePerSecond.scalar),
               static_cast<double>(startValues->lifetimeAtSpawn.scalar), startValues->particleLimit, modules,
               IsPlaying() ? "playing" : "stopped");
}

void ParticleEffectComponent::Deactivate(int32_t mode) {
  // An update in flight may still be working on the particles that Stop clears, so the wait has to
  // come first.
  WaitForParticleUpdate(true);
  Stop(false);
  // Stop alone leaves the component on the live list.
  RemoveFromLiveList();
  Component::Deactivate(mode);
}

void ParticleEffectComponent::OnTransformChanged(uint32_t flags) {
  WaitForParticleUpdate(false);
  // Flags 0x40 get through, 0x50 do not. The root's own setting is then written to its whole tree,
  // so that an effect and its parents agree on it.
  if ((flags & 0x40u) != 0 && (flags & 0x10u) == 0) {
    ParticleEffectComponent* root = FindRootParticleEffect();
    root->SetAutoPlayRecursive(root->coreSettings->autoPlay);
  }
  // The renderer's bounds follow the emitter at once; the simulation picks the move up at its next
  // update.
  Entity* owner = GetOwner();
  if (owner == nullptr || !owner->IsEffectivelyActive()) return;
  ParticleEffectRenderer* renderer = FindParticleRenderer(owner);
  TransformComponent* transform = GetTransformOfEntity(owner);
  if (renderer == nullptr || transform == nullptr) return;
  Matrix44 localToWorld;
  Matrix33 rotation;
  Float3 shapeScale, scale;
  // ComputeEmitterMatrices writes this one matrix straight into the state, while its other results
  // go to the locals above. It is saved here and put back after the call.
  const Matrix44 emitterToSimulation = state->emitterToSimulation;  // the state stays as it is
  ComputeEmitterMatrices(transform, localToWorld, rotation, shapeScale, scale);
  state->emitterToSimulation = emitterToSimulation;
  // The stored bounds belong to the pose of the last update. The old inverse takes them back to
  // local space and the new matrix out again: an emitter last updated at x = 2 and now at x = 5
  // shifts its bounds by 3.
  Matrix44 move;
  MultiplyMatrices44(localToWorld, state->worldToLocal, move);
  renderer->SetWorldBounds(TransformAABB(GetWorldBounds(*this), move));
}

void ParticleEffectComponent::ComputeEmitterMatrices(TransformComponent* transform, Matrix44& localToWorld,
                                                     Matrix33& emitterRotation, Float3& emitterScaleForShape,
                                                     Float3& emitterScale) {
  const Float3 unit{kUnitFloat, kUnitFloat, kUnitFloat};
  // The scale source decides where scale goes. With a parent scaled by 2 and a local scale of 3,
  // kInheritScale puts 6 into the matrix, kOwnScale puts 3, and the default leaves the matrix
  // unscaled and gives the 6 to the shape alone.
  ScaleSource scaleSource = coreSettings->scaleSource;
  // A shape on another renderer's mesh emits from that renderer's transform, with its whole scale.
  if (shape.enabled && (shape.shapeType == kShapeMeshComponent || shape.shapeType == kShapeSkinnedComponent)) {
    scaleSource = kInheritScale;
    if (TransformComponent* rendererTransform = shape.ResolveRendererTransform()) transform = rendererTransform;
  }
  // Tested after the shape may have swapped the transform, so it is the renderer's parent that
  // counts in that case.
  const bool root = transform->GetParent() == nullptr;
  if (root) {
    // Most emitters are roots: their world pose is their local pose, and one rotation matrix gives
    // the emitter matrix and the emitter rotation (the same values the world queries give).
    const Float3 position = transform->GetLocalPosition();
    const Quat rotation = transform->GetLocalRotation();
    const Float3 scale = transform->GetLocalScale();
    Matrix44 rotationAndPosition;
    rotationAndPosition.SetTR(position, rotation);
    emitterRotation.FromMatrix4x4(rotationAndPosition);
    switch (scaleSource) {
      case kInheritScale:
        emitterScaleForShape = unit;
        localToWorld.SetTRS(position, rotation, scale);
        emitterScale = scale;
        break;
      case kOwnScale:
        emitterScale = scale;
        emitterScaleForShape = unit;
        localToWorld = rotationAndPosition;
        localToWorld.Scale(emitterScale);
        break;
      default:
        emitterScale = unit;
        localToWorld = rotationAndPosition;
        emitterScaleForShape = scale;
        break;
    }
  } else {
    switch (scaleSource) {
      case kInheritScale:
        emitterScaleForShape = unit;
        localToWorld = transform->GetLocalToWorldMatrix();
        emitterScale = transform->GetApproximateWorldScale();
        break;
      case kOwnScale:
        emitterScale = transform->GetLocalScale();
        emitterScaleForShape = unit;
        localToWorld = transform->GetLocalToWorldMatrixNoScale();
        localToWorld.Scale(emitterScale);
        break;
      default:
        emitterScale = unit;
        localToWorld = transform->GetLocalToWorldMatrixNoScale();
        emitterScaleForShape = transform->GetApproximateWorldScale();
        break;
    }
  }
  // Without a separate space the emitter matrix serves as both results. It also stays that way
  // when the reference below finds no object, finds something other than a transform, or finds a
  // matrix that cannot be inverted.
  state->emitterToSimulation = localToWorld;
  if (coreSettings->particleSpace == kTransformSpace) {
    Object* object = ResolveObjectReference(&coreSettings->spaceTransform);
    if (object != nullptr && object->GetTypeInfo() == &TransformComponent::typeInfo) {
      const Matrix44 space = static_cast<TransformComponent*>(object)->GetLocalToWorldMatrix();
      Matrix44 inverse;
      if (InvertAffineMatrix(space, inverse)) {
        // Splits the emitter matrix in two: localToWorld becomes the space's own matrix and
        // emitterToSimulation the emitter's pose inside it. An emitter at x = 7 in a space at x =
        // 5 is placed at 2. The product has to be formed before localToWorld is overwritten.
        MultiplyMatrices44(inverse, localToWorld, state->emitterToSimulation);
        localToWorld = space;
      }
    }
  }
  if (!root) QuaternionToMatrix3x3(transform->GetLocalRotation(), emitterRotation);
}

ParticleEffectComponent* ParticleEffectComponent::FindRootParticleEffect() {
  ParticleEffectComponent* root = this;
  TransformComponent* transform = GetTransformOfEntity(GetOwner());
  while (transform != nullptr && transform->GetParent() != nullptr) {
    transform = transform->GetParent();
    ParticleEffectComponent* system = ParticleSystemOf(transform->GetOwner());
    // The climb ends at the first parent without an effect, so an effect above such a gap is not
    // part of this tree.
    if (system == nullptr) break;
    root = system;
  }
  return root;
}

void ParticleEffectComponent::SetAutoPlayRecursive(bool value) {
  coreSettings->autoPlay = value;
  TransformComponent* transform = GetTransformOfEntity(GetOwner());
  if (transform == nullptr) return;
  for (size_t i = 0; i < transform->GetChildCount(); ++i) {
    // A child without an effect ends its branch, which matches the gap rule in
    // FindRootParticleEffect.
    if (ParticleEffectComponent* child = ParticleSystemOf(transform->GetChild(i)->GetOwner())) {
      child->SetAutoPlayRecursive(value);
    }
  }
}

void ParticleEffectComponent::Reset() {
  EnsureRenderer();
  coreSettings->Reset();
  // Drawn after the reset, so the reset cannot overwrite it. Without a manager the seed is
  // whatever the reset left.
  if (ParticleEffectManager* manager = GetParticleEffectManager()) coreSettings->randomSeed = manager->DrawSeed();
  startValues->Reset();
  // The modules of slots 3 to 22 reset with their own types.
}

void ParticleEffectComponent::EnsureRenderer() {
  Entity* owner = GetOwner();
  if (owner == nullptr) return;
  TypeInfo* rendererType = FindTypeById(kClassIdParticleEffectRenderer);
  // If the renderer class is not registered, nothing can be looked up; the attempt to add it goes
  // ahead and its error text is logged.
  if (rendererType != nullptr && FindComponentOfType(owner, rendererType) != nullptr) return;
  CoreString error;
  AddComponentWithRequirements(owner, kClassIdParticleEffectRenderer, nullptr, &error);
  // The object model's text goes in as an argument, never as the format.
  if (!error.Empty()) ReportFormatted(kReportLog, __FILE__, __LINE__, 0, "particles: %s", error.CStr());
}

// Script accessors.
float ParticleEffectComponent::GetInitialDelay() {
  PassBarrier(true);
  return coreSettings->initialDelay.scalar;
}
void ParticleEffectComponent::SetInitialDelay(float value) {
  PassBarrier(true);
  // SetScalar and the scalar field are how scripts see a curve: as a single number, whatever shape
  // the curve has.
  coreSettings->initialDelay.SetScalar(value);
}
float ParticleEffectComponent::GetDuration() {
  PassBarrier(true);
  return coreSettings->duration;
}
void ParticleEffectComponent::SetDuration(float value) {
  PassBarrier(true);
  coreSettings->duration = value;
}
float ParticleEffectComponent::GetTimeScale() {
  PassBarrier(true);
  return coreSettings->timeScale;
}
void ParticleEffectComponent::SetTimeScale(float value) {
  PassBarrier(true);
  coreSettings->timeScale = value;
}
bool ParticleEffectComponent::GetLooping() {
  PassBarrier(true);
  return coreSettings->looping;
}
void ParticleEffectComponent::SetLooping(bool value) {
  PassBarrier(true);
  coreSettings->looping = value;
}
bool ParticleEffectComponent::GetWarmStart() {
  PassBarrier(true);
  return coreSettings->warmStart;
}
void ParticleEffectComponent::SetWarmStart(bool value) {
  PassBarrier(true);
  coreSettings->warmStart = value;
}
bool ParticleEffectComponent::GetAutoPlay() {
  PassBarrier(true);
  return coreSettings->autoPlay;
}
void ParticleEffectComponent::SetAutoPlay(bool value) {
  PassBarrier(true);
  // The setting is shared by a whole tree of effects, so it is written from the root down, even
  // when a script sets it on a child.
  FindRootParticleEffect()->SetAutoPlayRecursive(value);
}
int32_t ParticleEffectComponent::GetParticleSpace() {
  PassBarrier(true);
  return coreSettings->particleSpace;
}
void ParticleEffectComponent::SetParticleSpace(int32_t value) {
  PassBarrier(true);
  coreSettings->particleSpace = static_cast<ParticleSpace>(value);
}
int32_t ParticleEffectComponent::GetScaleSource() {
  PassBarrier(true);
  return coreSettings->scaleSource;
}
void ParticleEffectComponent::SetScaleSource(int32_t value) {
  PassBarrier(true);
  coreSettings->scaleSource = static_cast<ScaleSource>(value);
}
GlobalObjectId ParticleEffectComponent::GetSpaceTransform() {
  PassBarrier(true);
  return coreSettings->spaceTransform;
}
void ParticleEffectComponent::SetSpaceTransform(GlobalObjectId value) {
  PassBarrier(true);
  coreSettings->spaceTransform = value;
}
bool ParticleEffectComponent::GetAutoRandomSeed() {
  PassBarrier(true);
  return coreSettings->reseedOnPlay;
}
void ParticleEffectComponent::SetAutoRandomSeed(bool value) {
  PassBarrier(true);
  coreSettings->reseedOnPlay = value;
}
uint32_t ParticleEffectComponent::GetRandomSeed() {
  PassBarrier(true);
  return coreSettings->randomSeed;
}
void ParticleEffectComponent::SetRandomSeed(uint32_t value) {
  PassBarrier(true);
  coreSettings->randomSeed = value;
  // Otherwise the next StartNewCycle would replace the chosen seed with a drawn one.
  coreSettings->reseedOnPlay = false;
}
void ParticleEffectComponent::SetTime(float value) {
  PassBarrier(true);
  // Moves only the effect's clock; the particles are not simulated to the new time.
  state->systemTime = value;
}
void ParticleEffectComponent::SetStartScalar(RangeCurve& curve, float value, bool movesBounds) {
  PassBarrier(true);
  curve.SetScalar(value);
  // The procedural bounds no longer hold: the next bounds come from the particles.
  if (movesBounds) state->rescanBounds = true;
}
void ParticleEffectComponent::SetStartLifetime(float value) {
  SetStartScalar(startValues->lifetimeAtSpawn, value, true);
}
void ParticleEffectComponent::SetStartSpeed(float value) { SetStartScalar(startValues->speedAtSpawn, value, true); }
void ParticleEffectComponent::SetGravityScale(float value) { SetStartScalar(startValues->gravityScale, value, true); }
void ParticleEffectComponent::SetStartSize(float value) { SetStartScalar(startValues->sizeAtSpawnX, value, false); }
void ParticleEffectComponent::SetStartRotation(float value) {
  SetStartScalar(startValues->rotationAtSpawnZ, value, false);
}
Float3 ParticleEffectComponent::GetStartRotation3D() {
  PassBarrier(true);
  return Float3{startValues->rotationAtSpawnX.scalar, startValues->rotationAtSpawnY.scalar,
                startValues->rotationAtSpawnZ.scalar};
}
void ParticleEffectComponent::SetStartRotation3D(const Float3& value) {
  PassBarrier(true);
  startValues->rotationAtSpawnX.SetScalar(value.x);
  startValues->rotationAtSpawnY.SetScalar(value.y);
  startValues->rotationAtSpawnZ.SetScalar(value.z);
}
FloatColor ParticleEffectComponent::GetStartColor() {
  PassBarrier(true);
  // Colors are stored as four 8-bit channels, so a value read back can differ slightly from the
  // one that was set.
  const Rgba8Color c = startValues->colorAtSpawn.maxColor;
  return FloatColor{c.r / kColorChannelScale, c.g / kColorChannelScale, c.b / kColorChannelScale,
                    c.a / kColorChannelScale};
}
void ParticleEffectComponent::SetStartColor(const FloatColor& value) {
  PassBarrier(true);
  startValues->colorAtSpawn.maxColor =
      Rgba8Color{QuantizeUnitFloat(value.r), QuantizeUnitFloat(value.g), QuantizeUnitFloat(value.b),
                 QuantizeUnitFloat(value.a)};
}
int32_t ParticleEffectComponent::GetMaxParticles() {
  PassBarrier(true);
  return startValues->particleLimit;
}
void ParticleEffectComponent::SetMaxParticles(int32_t value) {
  PassBarrier(true);
  // A negative limit becomes 0, which lets no particle spawn.
  startValues->particleLimit = std::max(value, 0);
}
void ParticleEffectComponent::GetSheetTiles(int32_t& x, int32_t& y) {
  PassBarrier(true);
  const auto* sheet = static_cast<const SpriteSheetModule*>(ModuleAt(kParticleSlotSpriteSheet));
  // A missing or disabled sheet reads as one tile by one, so callers can divide by the result
  // without a special case.
  const bool enabled = sheet != nullptr && sheet->enabled;
  x = enabled ? sheet->tilesX : 1;
  y = enabled ? sheet->tilesY : 1;
}
int32_t ParticleEffectComponent::GetCollisionRecordCount() {
  PassBarrier(true);
  return static_cast<int32_t>(buffer->moduleRecords.size);
}
int32_t ParticleEffectComponent::GetParticleCount() {
  PassBarrier(true);
  return buffer->Count();
}

ParticleRenderSnapshot TakeParticleSnapshot(ParticleEffectComponent& component) {
  ParticleRenderSnapshot snapshot{};
  snapshot.buffer = component.GetBuffer();
  // Only pointers are copied: the snapshot shares the modules with the component, and the
  // reference taken below is what keeps them alive after the component is gone.
  for (int i = 0; i < 9; ++i) snapshot.modules[i] = component.ModuleAt(kSnapshotSlots[i]);
  snapshot.buffer->AddReference();
  return snapshot;
}

void ReleaseParticleSnapshot(ParticleRenderSnapshot& snapshot) {
  if (snapshot.buffer == nullptr) return;
  // True for the last holder only. The modules have no count of their own and live exactly as long
  // as the buffer, so they are freed along with it.
  if (snapshot.buffer->ReleaseReference()) {
    for (ParticleModule*& module : snapshot.modules) DeleteParticleRecord(module);
    DeleteParticleRecord(snapshot.buffer);
  }
  // Emptied even when others still hold the buffer, so releasing the same snapshot twice cannot
  // drop two references.
  snapshot = ParticleRenderSnapshot{};
}

int32_t BeginSpawn(ParticleEffectComponent& component, int32_t& request, int32_t& startIndex) {
  return BeginParticleSpawn(*component.GetBuffer(), component.GetStartValues()->particleLimit, request, startIndex);
}

void EndSpawn(ParticleEffectComponent& component, int32_t alignedFirst, int32_t oldCount, int32_t spawned) {
  EndParticleSpawn(*component.GetBuffer(), alignedFirst, oldCount, spawned);
  // The light module picks among the new particles, so it runs after EndParticleSpawn has finished
  // them.
  if (component.IsModuleEnabled(kParticleSlotLight)) {
    static_cast<AttachedLightModule*>(component.ModuleAt(kParticleSlotLight))
        ->MarkNewParticles(*component.GetBuffer(), oldCount, spawned);
  }
}

void SwapColorBytes(uint32_t* colors, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = colors[i];
    // Exchanges the lowest and the third byte and keeps the other two: 0x11223344 becomes
    // 0x11443322. Running it twice restores the input.
    colors[i] = (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
  }
}

void PrepareRenderAttributes(const ParticleEffectComponent& component, ParticleRenderAttributes& out) {
  const ParticleAttributeModules modules{component.ModuleAt(kParticleSlotAgeTint),
                                         component.ModuleAt(kParticleSlotSpeedTint),
                                         component.ModuleAt(kParticleSlotSizeByAge),
                                         component.ModuleAt(kParticleSlotSpeedSize),
                                         component.ModuleAt(kParticleSlotSpriteSheet)};
  PrepareBufferRenderAttributes(*component.GetBuffer(), modules, out);
}

void PrepareBufferRenderAttributes(const ParticleBuffer& buffer, const ParticleAttributeModules& modules,
                                   ParticleRenderAttributes& out) {
  const ParticleModule* ageTint = modules.ageTint;
  const ParticleModule* speedTint = modules.speedTint;
  const int32_t count = buffer.Count();
  // The output arrays must have room for the count rounded up to a multiple of four: 5 particles
  // fill 8 entries.
  const int32_t padded = (count + 3) & ~3;
  for (int32_t i = 0; i < padded; ++i) {
    // The padding repeats the last particle, so with 5 particles entries 5 to 7 copy number 4. An
    // empty buffer gives no passes at all, and count - 1 is never used as an index.
    const int32_t source = i < count ? i : count - 1;
    out.colors[i] = buffer.color.data[source];
    out.sizeX[i] = buffer.sizeX.data[source];
    // Without separate axes sizeY and sizeZ are left unwritten, and only sizeX is valid.
    if (buffer.has3DSize) {
      out.sizeY[i] = buffer.sizeY.data[source];
      out.sizeZ[i] = buffer.sizeZ.data[source];
    }
  }
  // The age tint first, then the speed tint; then the size by age and the size by speed, and the
  // sheet positions.
  if (count > 0 && ageTint != nullptr && ageTint->enabled) {
    static_cast<const AgeTintModule*>(ageTint)->Apply(buffer, out.colors);
  }
  if (count > 0 && speedTint != nullptr && speedTint->enabled) {
    static_cast<const SpeedTintModule*>(speedTint)->Apply(buffer, out.colors);
  }
  if (count > 0 && modules.sizeByAge != nullptr && modules.sizeByAge->enabled) {
    static_cast<const SizeByAgeModule*>(modules.sizeByAge)->ScaleSizes(buffer, out.sizeX, out.sizeY, out.sizeZ);
  }
  if (count > 0 && modules.speedSize != nullptr && modules.speedSize->enabled) {
    static_cast<const SpeedSizeModule*>(modules.speedSize)->ScaleSizes(buffer, out.sizeX, out.sizeY, out.sizeZ);
  }
  // A null pointer means that the caller wants no sheet positions. Otherwise the array is filled
  // either way, with zeros when no sheet is active, so it holds no stale values.
  if (out.sheetFrames != nullptr) {
    if (count > 0 && modules.spriteSheet != nullptr && modules.spriteSheet->enabled) {
      static_cast<const SpriteSheetModule*>(modules.spriteSheet)->ComputeSheetPositions(buffer, out.sheetFrames);
    } else {
      std::fill(out.sheetFrames, out.sheetFrames + padded, 0.0f);
    }
  }
  const GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
  // Comes last because the tint modules work on the buffer's own byte order. The padding is
  // swapped too, so that it stays equal to the last particle.
  if (capabilities != nullptr && capabilities->swapsColorBytes != 0) SwapColorBytes(out.colors, padded);
}
