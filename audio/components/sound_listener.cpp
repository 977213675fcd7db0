/*
 * Turns the entity's transform into the pose that the audio manager passes on, from either the
 * frame or the fixed step, as ComputeEmitterUpdateMode picks; emitters use the same function for
 * their own updates. Activation stores the starting position, registers with the manager, attaches
 * the entity's filters and sends a first pose, in that order. The position and world-to-local
 * matrix kept by each update are what emitters read for their distance and spatializer matrices. A
 * component added later runs the filter attachment again through a message handler.
 */
#include "audio/components/sound_listener.h"

#include <cmath>

#include "app/frame_clock.h"
#include "audio/components/audio_filters.h"
#include "audio/system/audio_system_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/type_registry.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "serialization/archives/archives.h"

TypeInfo SoundListener::typeInfo;

namespace {

const Float3 kDefaultForward{0.0f, 0.0f, 1.0f};
const Float3 kDefaultUp{0.0f, 1.0f, 0.0f};

Float3 NormalisedOrDefault(const Float3& v, const Float3& fallback) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Written as a negated comparison so that a NaN length also takes the fallback. Components so
  // large that their squares overflow give an infinite length and take it too. Otherwise (0, 0, 4)
  // is scaled by 0.25 to (0, 0, 1).
  if (!(length > kListenerAxisEpsilon) || !std::isfinite(length)) return fallback;
  return v * (1.0f / length);
}

bool HasComponentOfClass(const Entity* entity, const TypeInfo* type) {
  return entity != nullptr && type != nullptr && FindComponentOfType(entity, type) != nullptr;
}

// Runs for any added component, without looking at which: AttachEntityFilters goes through them
// all and picks out the filters itself.
void HandleComponentAdded(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<SoundListener*>(static_cast<Component*>(receiver))->AttachEntityFilters();
}

}  // namespace

int32_t ComputeEmitterUpdateMode(const Entity* entity) {
  // Looked up by class id: the simulation's classes sit above the audio integration.
  const TypeInfo* body = FindTypeById(kClassIdSimulatedBody);
  if (body == nullptr || entity == nullptr) return kVelocityFromFrame;
  // Asked before the walk so that an entity without a transform is still checked; the walk below
  // needs one to start from.
  if (HasComponentOfClass(entity, body)) return kVelocityFromFixedStep;
  for (const TransformComponent* transform = GetTransformOfEntity(entity); transform != nullptr;
       transform = transform->GetParent()) {
    if (HasComponentOfClass(transform->GetOwner(), body)) return kVelocityFromFixedStep;
  }
  return kVelocityFromFrame;
}

SoundListener::SoundListener(MemoryTag memoryTag, int32_t creationMode)
    : AudioComponentBase(memoryTag, creationMode) {
  // Stays the identity until an update finds a transform, so a reader gets a usable matrix before
  // then.
  worldToLocal.SetIdentity();
}

void SoundListener::BecameActive() {
  if (const TransformComponent* transform = GetTransformOfEntity(GetOwner())) {
    // Seeds the position before UpdateAttributes runs below; otherwise the first velocity would be
    // a jump from the origin, or from where the listener was last active.
    lastPosition = transform->GetWorldPosition();
  }
  if (AudioSystemManager* manager = GetAudioSystemManager()) {
    manager->AddListener(this);
    registered = true;
  }
  AttachEntityFilters();
  UpdateAttributes();
}

void SoundListener::BecameInactive() {
  if (AudioSystemManager* manager = GetAudioSystemManager()) manager->RemoveListener(this);
  registered = false;
}

void SoundListener::CleanupBeforeDestroy() {
  // Covers a listener destroyed while still registered, which would leave the manager holding a
  // dead pointer. After BecameInactive the flag is false and the removal is not repeated.
  if (registered) {
    if (AudioSystemManager* manager = GetAudioSystemManager()) manager->RemoveListener(this);
    registered = false;
  }
  AudioComponentBase::CleanupBeforeDestroy();
}

void SoundListener::DecideVelocitySource() {
  // Decided once and kept: moving the entity under a simulated body later has no effect until
  // SetVelocitySource(0) asks for a new decision.
  if (velocitySource == kVelocityUndecided) velocitySource = ComputeEmitterUpdateMode(GetOwner());
}

void SoundListener::FrameUpdate() {
  DecideVelocitySource();
  if (velocitySource == kVelocityFromFrame) UpdateAttributes();
}

void SoundListener::FixedStepUpdate() {
  DecideVelocitySource();
  if (velocitySource == kVelocityFromFixedStep) UpdateAttributes();
}

void SoundListener::UpdateAttributes() {
  const TransformComponent* transform = GetTransformOfEntity(GetOwner());
  if (transform == nullptr) return;
  const Float3 position = transform->GetWorldPosition();
  worldToLocal = transform->GetWorldToLocalMatrix();
  const FrameClock* clock = GetFrameClock();
  const double rate = clock != nullptr ? static_cast<double>(clock->current.rate) : 0.0;
  // Uses lastPosition from the previous update, so that field may only be overwritten further
  // down. A step of 0.5 at a rate of 60 gives 30; without a clock the velocity is zero.
  const Float3 velocity{static_cast<float>((static_cast<double>(position.x) - lastPosition.x) * rate),
                        static_cast<float>((static_cast<double>(position.y) - lastPosition.y) * rate),
                        static_cast<float>((static_cast<double>(position.z) - lastPosition.z) * rate)};
  // With the scale: an axis scaled to nothing has no direction and takes the default.
  const Float3 forward = NormalisedOrDefault(transform->TransformVectorToWorld(kDefaultForward), kDefaultForward);
  const Float3 up = NormalisedOrDefault(transform->TransformVectorToWorld(kDefaultUp), kDefaultUp);
  lastVelocity = velocity;
  lastForward = forward;
  lastUp = up;
  if (AudioSystemManager* manager = GetAudioSystemManager()) {
    const float p[3] = {position.x, position.y, position.z};
    const float v[3] = {velocity.x, velocity.y, velocity.z};
    const float f[3] = {forward.x, forward.y, forward.z};
    const float u[3] = {up.x, up.y, up.z};
    // Up is passed before forward. Both are plain float arrays, so the compiler would not notice a
    // swap.
    manager->SetListenerAttributes(p, v, u, f);
    // Once true it stays true, even if the engine is gone at a later update.
    poseGiven = poseGiven || manager->GetEngine() != nullptr;
  }
  lastPosition = position;
  // The listener hears its own low-pass filter as it sounds at distance 0.
  if (auto* lowPass = static_cast<LowPassFilter*>(FindComponentOfType(GetOwner(), &LowPassFilter::typeInfo))) {
    lowPass->ApplyCutoff(lowPass->CutoffAtDistance(0.0f));
  }
}

void SoundListener::AttachEntityFilters() {
  Entity* entity = GetOwner();
  AudioSystemManager* manager = GetAudioSystemManager();
  // Without a filtered group nothing is moved and the units stay where they are until a later
  // call.
  if (entity == nullptr || manager == nullptr || manager->GetFilteredGroup() == nullptr) return;
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    Component* component = entity->GetComponentAt(i);
    if (component == nullptr || !IsA(component, &AudioFilterBase::typeInfo)) continue;
    EffectUnit* unit = static_cast<AudioFilterBase*>(component)->GetEffectUnit();
    if (unit == nullptr) continue;
    // Each at the head: the chain ends in reverse component order.
    if (!manager->CheckResult(AudioApi::EffectUnitRemove(unit), "EffectUnitRemove")) continue;
    manager->CheckResult(AudioApi::MixGroupAddEffectUnit(manager->GetFilteredGroup(), unit, nullptr),
                         "MixGroupAddEffectUnit");
  }
}

void SoundListener::ReleaseEntityFilters(Entity* entity) {
  if (entity == nullptr) return;
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    Component* component = entity->GetComponentAt(i);
    if (component != nullptr && IsA(component, &AudioFilterBase::typeInfo)) {
      static_cast<AudioFilterBase*>(component)->ReleaseEffectUnit();
    }
  }
}

void SoundListener::ReleaseEngineObjects() { ReleaseEntityFilters(GetOwner()); }

template <class Archive>
void SoundListener::Transfer(Archive& archive) {
  // Remembered before the base class reads, since a read that runs out of data may already have
  // overwritten the flag. The listener adds no stored fields of its own; its pose is rebuilt by
  // the updates.
  const bool keptEnabled = GetEnabled();
  EnableableComponent::Transfer(archive);
  if constexpr (Archive::kKind == ArchiveKind::kBinaryReader || Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
    if (archive.reader.HasFailed()) {
      StoreEnabledByte(keptEnabled ? 1 : 0);
      ENGINE_REPORT(kReportError, "A stored sound listener was cut short; it keeps its settings");
    }
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(SoundListener, "SoundListener")
ENGINE_INSTANTIATE_TRANSFERS(SoundListener);

void SoundListener::RegisterMessageHandlers() {
  GetMessageRegistry().RegisterHandler(&typeInfo, ComponentAddedMessage, &HandleComponentAdded, nullptr);
}

void RegisterSoundListenerClasses() {
  RegisterAudioComponentBaseClass();
  TypeRegistry* registry = GetTypeRegistry();
  // A repeated call, or one after the registry is finalized, registers nothing. The base class is
  // registered ahead of this because the listener's registration names it as its parent.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdSoundListener) != nullptr) return;
  TypeRegistration registration = MakeTypeRegistration<SoundListener>(kClassIdSoundListener, "SoundListener",
                                                                      &AudioComponentBase::typeInfo, &SoundListener::typeInfo);
  registration.initializeClass = &SoundListener::RegisterMessageHandlers;
  RegisterType(registration);
}
