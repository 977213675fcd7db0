/*
 * Places an engine reverb area at its entity's world position and keeps the area's distances and
 * reverb settings in step with the component. The settings come from the shared preset table or,
 * when preset lies outside it, from the component's own fields; GetProperties makes that choice
 * and UpdateArea sends the result. Activation makes or reuses the area, while deactivation
 * switches it off but keeps it until CleanupBeforeDestroy. A null area means there is nothing to
 * send to, so the setters still work without one and the next successful activation sends the
 * current state.
 */
#include "audio/components/reverb_volume.h"

#include <cmath>

#include "audio/system/audio_system_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/type_registry.h"
#include "objects/transforms/transform.h"
#include "serialization/archives/archives.h"

TypeInfo ReverbVolume::typeInfo;

namespace {

// Compares with the double bounds, stores their float forms; a value that is not a number takes
// the lower bound.
float ClampStored(float value, double low, double high) {
  // The negated test is what catches a value that is not a number: every comparison with it is
  // false, so a plain value < low would let it through.
  if (!(static_cast<double>(value) >= low)) return static_cast<float>(low);
  if (static_cast<double>(value) > high) return static_cast<float>(high);
  return value;
}

int32_t ClampLevel(int32_t value, int32_t low, int32_t high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

ReverbVolume::ReverbVolume(MemoryTag memoryTag, int32_t creationMode) : EnableableComponent(memoryTag, creationMode) {
  CopyFromProperties(GetReverbPreset(1));
}

// Frees nothing itself: the area handle is given back in CleanupBeforeDestroy, which has to run
// first.
ReverbVolume::~ReverbVolume() = default;

void ReverbVolume::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  minDistance = kDefaultReverbMinDistance;
  maxDistance = kDefaultReverbMaxDistance;
  // Set together with the fields, because CompleteSetup and UpdateArea go by preset and would
  // otherwise bring back the old row. The area is not told here; new reverb settings reach it with
  // the next UpdateArea.
  preset = 1;
  CopyFromProperties(GetReverbPreset(1));
}

void ReverbVolume::CopyFromProperties(const ReverbProperties& properties) {
  roomLevel = properties.roomLevel;
  roomHighFrequencyLevel = properties.roomHighFrequencyLevel;
  roomLowFrequencyLevel = properties.roomLowFrequencyLevel;
  decayTime = properties.decayTime;
  decayHighFrequencyRatio = properties.decayHighFrequencyRatio;
  reflectionsLevel = properties.reflectionsLevel;
  reflectionsDelay = properties.reflectionsDelay;
  reverbLevel = properties.reverbLevel;
  reverbDelay = properties.reverbDelay;
  highFrequencyReference = properties.highFrequencyReference;
  lowFrequencyReference = properties.lowFrequencyReference;
  diffusion = properties.diffusion;
  density = properties.density;
  // Not taken from the record, so each copy zeroes it, even when a user preset copies the fields
  // onto themselves.
  roomRolloffFactor = 0.0f;
}

// The range test has to be here, since GetReverbPreset answers row 1 for an index outside the
// table. Indices 0 to 26 give a table row; 27 or -1 gives a record built from the fields. That
// record is filled by position, so its order must match the members of ReverbProperties.
ReverbProperties ReverbVolume::GetProperties(int32_t presetIndex) const {
  if (presetIndex >= 0 && presetIndex < kReverbPresetCount) return GetReverbPreset(presetIndex);
  return {0,
          -1,
          1.0f,
          roomLevel,
          roomHighFrequencyLevel,
          roomLowFrequencyLevel,
          decayTime,
          decayHighFrequencyRatio,
          1.0f,
          reflectionsLevel,
          reflectionsDelay,
          reverbLevel,
          reverbDelay,
          kReverbWord13,
          0.0f,
          highFrequencyReference,
          lowFrequencyReference,
          diffusion,
          density,
          kReverbPropertiesFlags};
}

void ReverbVolume::SetPreset(int32_t value) {
  // Choosing the current preset again does nothing, so fields edited since are not reset to the
  // table row.
  if (value == preset) return;
  preset = value;
  // A user preset copies the fields onto themselves: the previous preset's values stay.
  CopyFromProperties(GetProperties(preset));
  UpdateArea();
}

void ReverbVolume::SetMinDistance(float value) {
  minDistance = value;
  // Clamping comes before the send, so the area gets an ordered pair. With distances 10 and 15, a
  // new minimum of 20 also lifts the maximum to 20, and lowering the minimum later does not bring
  // 15 back.
  ClampProperties();
  UpdateArea();
}

void ReverbVolume::SetMaxDistance(float value) {
  maxDistance = value;
  ClampProperties();
  UpdateArea();
}

void ReverbVolume::ClampProperties() {
  // The minimum is settled first because the maximum is measured against it. A negative or
  // non-finite minimum becomes 0; a maximum that is non-finite or below the minimum becomes the
  // minimum.
  minDistance = std::isfinite(minDistance) && minDistance > 0.0f ? minDistance : 0.0f;
  maxDistance = std::isfinite(maxDistance) && maxDistance > minDistance ? maxDistance : minDistance;
  roomLevel = ClampLevel(roomLevel, -10000, 0);
  roomHighFrequencyLevel = ClampLevel(roomHighFrequencyLevel, -10000, 0);
  roomLowFrequencyLevel = ClampLevel(roomLowFrequencyLevel, -10000, 0);
  reflectionsLevel = ClampLevel(reflectionsLevel, -10000, 1000);
  reverbLevel = ClampLevel(reverbLevel, -10000, 2000);
  decayTime = ClampStored(decayTime, kMinTime, kMaxDecayTime);
  decayHighFrequencyRatio = ClampStored(decayHighFrequencyRatio, kMinTime, kMaxDecayRatio);
  reflectionsDelay = ClampStored(reflectionsDelay, 0.0, kMaxReflectionsDelay);
  // Some bound constants serve two fields: kMinTime is the ceiling here and the floor of both
  // decay fields, and kMaxDecayTime is also the floor of lowFrequencyReference. Changing one moves
  // both ranges.
  reverbDelay = ClampStored(reverbDelay, 0.0, kMinTime);
  highFrequencyReference = ClampStored(highFrequencyReference, kMinHighReference, kMaxHighReference);
  lowFrequencyReference = ClampStored(lowFrequencyReference, kMaxDecayTime, kMinHighReference);
  roomRolloffFactor = ClampStored(roomRolloffFactor, 0.0, kMaxFactor);
  diffusion = ClampStored(diffusion, 0.0, kMaxPercent);
  density = ClampStored(density, 0.0, kMaxPercent);
}

void ReverbVolume::CheckConsistency() {
  EnableableComponent::CheckConsistency();
  ClampProperties();
}

void ReverbVolume::CompleteSetup(int32_t mode) {
  EnableableComponent::CompleteSetup(mode);
  // For a table preset the row wins over stored fields: with preset 5, a stored decayTime of 3
  // becomes 0.5. A user preset keeps its stored values apart from the rolloff factor.
  CopyFromProperties(GetProperties(preset));
  UpdateArea();
}

void ReverbVolume::BecameActive() {
  ActivateArea();
  // Registration does not depend on the area: with audio disabled or a failed creation the volume
  // is still added, with area left null.
  if (AudioSystemManager* manager = GetAudioSystemManager()) {
    manager->AddReverbVolume(this);
    registered = true;
  }
}

void ReverbVolume::BecameInactive() {
  // The area is only switched off, so the next activation finds it and skips creation.
  if (area != nullptr) AudioApi::ReverbAreaSetActive(area, false);
  if (AudioSystemManager* manager = GetAudioSystemManager()) manager->RemoveReverbVolume(this);
  registered = false;
}

void ReverbVolume::CleanupBeforeDestroy() {
  ReleaseArea();
  // Covers destruction while still active; after BecameInactive the flag is already false and the
  // manager is not asked again.
  if (registered) {
    if (AudioSystemManager* manager = GetAudioSystemManager()) manager->RemoveReverbVolume(this);
    registered = false;
  }
  EnableableComponent::CleanupBeforeDestroy();
}

void ReverbVolume::ActivateArea() {
  AudioSystemManager* manager = GetAudioSystemManager();
  if (manager == nullptr || manager->disableAudio || manager->GetEngine() == nullptr) return;
  if (area == nullptr) {
    const int32_t result = AudioApi::EngineCreateReverbArea(manager->GetEngine(), &area);
    if (result != kAudioOk) {
      // The other methods take a non-null area as a usable handle, so a failed creation must leave
      // null. The next activation then tries again.
      area = nullptr;
      ENGINE_REPORT(kReportError, "A reverb volume's area could not be made: %s", GetAudioResultText(result));
      return;
    }
  }
  AudioApi::ReverbAreaSetActive(area, true);
  // The engine's reverb unit may have appeared with the first area.
  manager->ReattachEngineUnit();
  // Catches up on distance and preset changes made while there was no area, and must precede the
  // engine update below so that update sees them.
  UpdateArea();
  AudioApi::EngineUpdate(manager->GetEngine());
}

void ReverbVolume::ReleaseArea() {
  if (area == nullptr) return;
  AudioApi::ReverbAreaRelease(area);
  // Makes a second release harmless and turns UpdateArea and FrameUpdate into no-ops.
  area = nullptr;
}

namespace {
void WorldPosition(const Component& component, float out[3]) {
  // An entity without a transform places its area at the world origin.
  out[0] = out[1] = out[2] = 0.0f;
  if (const TransformComponent* transform = GetTransformOfEntity(component.GetOwner())) {
    const Float3 position = transform->GetWorldPosition();
    out[0] = position.x;
    out[1] = position.y;
    out[2] = position.z;
  }
}
}  // namespace

void ReverbVolume::UpdateArea() {
  if (area == nullptr) return;
  float position[3];
  WorldPosition(*this, position);
  AudioApi::ReverbAreaSet3DAttributes(area, position, minDistance, maxDistance);
  // Goes through the preset, not straight to the fields: under a table preset, edits to the fields
  // do not reach the area.
  const ReverbProperties properties = GetProperties(preset);
  AudioApi::ReverbAreaSetProperties(area, &properties);
}

// Lets the area follow a moving entity. Only position and distances are sent; the reverb settings
// wait for UpdateArea.
void ReverbVolume::FrameUpdate() {
  AudioSystemManager* manager = GetAudioSystemManager();
  if (area == nullptr || manager == nullptr || manager->disableAudio) return;
  float position[3];
  WorldPosition(*this, position);
  AudioApi::ReverbAreaSet3DAttributes(area, position, minDistance, maxDistance);
}

template <class Archive>
void ReverbVolume::Transfer(Archive& archive) {
  const ReverbVolume* self = this;
  // Snapshot taken before anything is read, for the restore below. It is filled by position, so
  // members and initialisers must stay in the same order. A new stored field needs an entry in the
  // struct, the initialiser, the transfers and the restore.
  struct Kept {
    float minDistance, maxDistance;
    int32_t preset, roomLevel, roomHighFrequencyLevel, roomLowFrequencyLevel;
    float decayTime, decayHighFrequencyRatio;
    int32_t reflectionsLevel;
    float reflectionsDelay;
    int32_t reverbLevel;
    float reverbDelay, highFrequencyReference, lowFrequencyReference, roomRolloffFactor, diffusion, density;
  } kept = {self->minDistance, self->maxDistance, self->preset, self->roomLevel, self->roomHighFrequencyLevel,
            self->roomLowFrequencyLevel, self->decayTime, self->decayHighFrequencyRatio, self->reflectionsLevel,
            self->reflectionsDelay, self->reverbLevel, self->reverbDelay, self->highFrequencyReference,
            self->lowFrequencyReference, self->roomRolloffFactor, self->diffusion, self->density};
  EnableableComponent::Transfer(archive);
  archive.Transfer(minDistance, "minDistance");
  archive.Transfer(maxDistance, "maxDistance");
  archive.Transfer(preset, "preset");
  archive.Transfer(roomLevel, "roomLevel");
  archive.Transfer(roomHighFrequencyLevel, "roomHighFrequencyLevel");
  archive.Transfer(decayTime, "decayTime");
  archive.Transfer(decayHighFrequencyRatio, "decayHighFrequencyRatio");
  archive.Transfer(reflectionsLevel, "reflectionsLevel");
  archive.Transfer(reflectionsDelay, "reflectionsDelay");
  archive.Transfer(reverbLevel, "reverbLevel");
  archive.Transfer(reverbDelay, "reverbDelay");
  archive.Transfer(highFrequencyReference, "highFrequencyReference");
  archive.Transfer(roomRolloffFactor, "roomRolloffFactor");
  archive.Transfer(diffusion, "diffusion");
  archive.Transfer(density, "density");
  // The transfer order is the layout of a binary archive, so the two low frequency fields must
  // stay last, apart from their high frequency partners.
  archive.Transfer(lowFrequencyReference, "lowFrequencyReference");
  archive.Transfer(roomLowFrequencyLevel, "roomLowFrequencyLevel");
  // Other archive kinds discard this branch at compile time and so need no reader member. Failure
  // is tested once, after the last field, when some fields may already hold new values.
  if constexpr (Archive::kKind == ArchiveKind::kBinaryReader || Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
    if (archive.reader.HasFailed()) {
      // Cut short: nothing of what was read is taken.
      minDistance = kept.minDistance;
      maxDistance = kept.maxDistance;
      preset = kept.preset;
      roomLevel = kept.roomLevel;
      roomHighFrequencyLevel = kept.roomHighFrequencyLevel;
      roomLowFrequencyLevel = kept.roomLowFrequencyLevel;
      decayTime = kept.decayTime;
      decayHighFrequencyRatio = kept.decayHighFrequencyRatio;
      reflectionsLevel = kept.reflectionsLevel;
      reflectionsDelay = kept.reflectionsDelay;
      reverbLevel = kept.reverbLevel;
      reverbDelay = kept.reverbDelay;
      highFrequencyReference = kept.highFrequencyReference;
      lowFrequencyReference = kept.lowFrequencyReference;
      roomRolloffFactor = kept.roomRolloffFactor;
      diffusion = kept.diffusion;
      density = kept.density;
      ENGINE_REPORT(kReportError, "A stored reverb volume was cut short; it keeps its settings");
    }
  }
}

// Transfer is a template defined in this source file, so its instantiations have to be made here,
// after its body.
ENGINE_DEFINE_TRANSFER_OPERATIONS(ReverbVolume, "ReverbVolume")
ENGINE_INSTANTIATE_TRANSFERS(ReverbVolume);

void ReverbVolume::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Makes a repeated call harmless: once the class id is found, nothing is registered again. A
  // missing or finalized registry is left alone too.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdReverbVolume) != nullptr) return;
  RegisterType(MakeTypeRegistration<ReverbVolume>(kClassIdReverbVolume, "ReverbVolume", &EnableableComponent::typeInfo,
                                                  &typeInfo));
}
