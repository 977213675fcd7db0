/*
 * Holds the settings of six kinds of audio filter and drives one engine effect unit per filter.
 * Transfer loads or stores the fields, ClampFields brings them into range and ApplyParameters
 * sends them through SetParameter, which does nothing while there is no unit. The common base
 * creates the unit on demand, bypasses it while the filter is inactive and releases it before
 * destruction. The low-pass kind keeps its cutoff as a curve over distance, so its frequency is
 * sent separately by ApplyCutoff. The reverb kind refills most of its fields from a preset's row
 * whenever it applies them.
 */
#include "audio/components/audio_filters.h"

#include <cmath>

#include "audio/components/reverb_properties.h"
#include "audio/system/audio_system_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/type_registry.h"
#include "serialization/archives/archives.h"

TypeInfo AudioFilterBase::typeInfo;
TypeInfo LowPassFilter::typeInfo;
TypeInfo HighPassFilter::typeInfo;
TypeInfo EchoFilter::typeInfo;
TypeInfo DistortionFilter::typeInfo;
TypeInfo ChorusFilter::typeInfo;
TypeInfo ReverbFilter::typeInfo;

namespace {

// Null until SetEmitterMaxDistanceQuery is called. A low-pass filter whose setup completes before
// that leaves an old curve over world distance unscaled.
EmitterMaxDistanceQuery gEmitterMaxDistance = nullptr;

// Clamps into [low, high]; a value that is not a number takes low.
float ClampField(float value, float low, float high) {
  // Written as a negated comparison on purpose: each comparison with NaN is false, so NaN ends
  // here, whereas a plain "value < low" would let it through.
  if (!(value >= low)) return low;
  return value > high ? high : value;
}

// The low-pass curve's value (0 to 1) as a cutoff frequency.
float CutoffOfCurveValue(float value) { return kLowPassCutoffBase + ClampField(value, 0.0f, 1.0f) * kLowPassCutoffSpan; }

// True only when there is a manager, its audio is not disabled and its engine exists. The manager
// is handed out even when the answer is false and may then be null, so use it only after true.
bool AudioRuns(AudioSystemManager** out) {
  AudioSystemManager* manager = GetAudioSystemManager();
  *out = manager;
  return manager != nullptr && !manager->disableAudio && manager->GetEngine() != nullptr;
}

// A binary read that ran out of data keeps nothing of what it read.
template <class Archive, class Fields>
void KeepOnCutShort(Archive& archive, Fields& fields, const Fields& kept, const char* what) {
  // Decided at compile time, so archives of other kinds need no reader member. Callers snapshot
  // their fields, read them in place, snapshot them again and write the second snapshot back. This
  // function swaps that snapshot for the first one if the data ran out, so a filter does not end
  // up with a mix of old and new values.
  if constexpr (Archive::kKind == ArchiveKind::kBinaryReader || Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
    if (archive.reader.HasFailed()) {
      fields = kept;
      ENGINE_REPORT(kReportError, "A stored %s was cut short; it keeps its settings", what);
    }
  }
}

}  // namespace

void SetEmitterMaxDistanceQuery(EmitterMaxDistanceQuery query) { gEmitterMaxDistance = query; }

// ---- The common base ------------------------------------------------------------------------------

AudioFilterBase::~AudioFilterBase() = default;

void AudioFilterBase::CreateEffectUnit() {
  AudioSystemManager* manager = nullptr;
  // Makes repeated calls harmless: an existing unit is kept, and a kind marked kNoOwnEffectUnit
  // does not get one here.
  if (!AudioRuns(&manager) || effectUnit != nullptr || effectKind == kNoOwnEffectUnit) return;
  const int32_t result = AudioApi::EngineCreateEffectUnitByType(manager->GetEngine(), effectKind, &effectUnit);
  if (result != kAudioOk) {
    // Null after a failure, so that the null tests elsewhere hold and the next request tries
    // again.
    effectUnit = nullptr;
    manager->CheckResult(result, "EngineCreateEffectUnitByType");
    return;
  }
  // GetEffectUnit can create the unit of a disabled filter, which must not be heard, so the unit
  // starts bypassed unless the filter is active.
  AudioApi::EffectUnitSetBypass(effectUnit, !IsActiveAndEnabled());
}

// May still return null, when audio does not run or the engine refuses the unit. Creation sends no
// settings, so a unit first made here needs an ApplyParameters call to carry the filter's fields.
EffectUnit* AudioFilterBase::GetEffectUnit() {
  if (effectUnit == nullptr) CreateEffectUnit();
  return effectUnit;
}

void AudioFilterBase::ReleaseEffectUnit() {
  if (effectUnit == nullptr) return;
  AudioApi::EffectUnitRelease(effectUnit);
  // Cleared so that a second release does nothing and a later CreateEffectUnit can make a new
  // unit.
  effectUnit = nullptr;
}

void AudioFilterBase::BecameActive() {
  AudioSystemManager* manager = nullptr;
  if (!AudioRuns(&manager)) return;
  CreateEffectUnit();
  ApplyParameters();
  // A unit kept from an earlier activation is still bypassed by BecameInactive. The parameters go
  // out first, so that it is heard with the current settings.
  if (effectUnit != nullptr) AudioApi::EffectUnitSetBypass(effectUnit, false);
}

// The unit is only bypassed, not released, so enabling the filter again need not rebuild it.
void AudioFilterBase::BecameInactive() {
  if (effectUnit != nullptr) AudioApi::EffectUnitSetBypass(effectUnit, true);
}

void AudioFilterBase::CompleteSetup(int32_t mode) {
  EnableableComponent::CompleteSetup(mode);
  // Without a unit nothing is sent, but the call still matters for a reverb filter, which takes
  // its preset's values into its fields here.
  ApplyParameters();
}

void AudioFilterBase::CleanupBeforeDestroy() {
  // The unit goes first, while the component is still whole; the base class's cleanup follows.
  ReleaseEffectUnit();
  EnableableComponent::CleanupBeforeDestroy();
}

void AudioFilterBase::CheckConsistency() {
  EnableableComponent::CheckConsistency();
  // Runs the clamping of the filter's own kind, so values that were loaded or edited out of range
  // are corrected here.
  ClampFields();
}

void AudioFilterBase::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  SetDefaults();
}

// Callers need not test for a unit. Without one the value is not lost: it stays in the filter's
// field and goes out with the next ApplyParameters after a unit exists. The index is the effect's
// own parameter number, not the slot number the script bindings use.
void AudioFilterBase::SetParameter(int32_t index, float value) {
  if (effectUnit != nullptr) AudioApi::EffectUnitSetParameter(effectUnit, index, value);
}

// ---- Low-pass ---------------------------------------------------------------------------------------

void SetCurveToConstant(KeyframeCurve<float>& curve, float value) {
  // One key at time 0 with flat slopes, so the curve has the same value at every distance. The
  // keys it held before are replaced.
  const CurveKey key{0.0f, value, 0.0f, 0.0f};
  curve.AssignKeys(&key, &key + 1);
  curve.RemoveNonFiniteKeys();
  curve.InvalidateCache();
}

LowPassFilter::LowPassFilter(MemoryTag memoryTag, int32_t creationMode) : AudioFilterBase(memoryTag, creationMode, 3) {
  cutoffCurve.SetPreWrapMode(2);
  cutoffCurve.SetPostWrapMode(2);
  cutoffCurve.auxMode = 4;
  SetCurveToConstant(cutoffCurve, kLowPassDefaultCurveValue);
}

void LowPassFilter::SetDefaults() {
  lowpassResonance = 1.0f;
  curveNeedsRescale = false;
  // Only empties the curve. The ClampFields call below is what puts the default key in, so the two
  // belong together.
  cutoffCurve.EraseKeys(0, static_cast<int32_t>(cutoffCurve.keys.size));
  ClampFields();
}

// Also the place where an empty curve is refilled. The default value 0.2269 means 10 + 0.2269 *
// 21990, about 4999.5 Hz.
void LowPassFilter::ClampFields() {
  lowpassResonance = ClampField(lowpassResonance, 1.0f, kFilterResonanceMax);
  if (cutoffCurve.keys.size == 0) SetCurveToConstant(cutoffCurve, kLowPassDefaultCurveValue);
}

// Sends parameter 1 only. Parameter 0, the cutoff, depends on distance and is left to ApplyCutoff.
void LowPassFilter::ApplyParameters() { SetParameter(1, lowpassResonance); }

// Data of stored version 2 or lower holds the curve over world distance, and Transfer flags it
// when reading named fields. The owner's maximum distance is needed to convert it, so that waits
// until setup. A negative distance leaves the curve alone.
void LowPassFilter::CompleteSetup(int32_t mode) {
  AudioFilterBase::CompleteSetup(mode);
  if (!curveNeedsRescale || gEmitterMaxDistance == nullptr) return;
  const float maxDistance = gEmitterMaxDistance(GetOwner());
  if (maxDistance >= 0.0f) RescaleCurve(maxDistance);
}

void LowPassFilter::RescaleCurve(float maxDistance) {
  // A maximum distance not yet clamped can be 0: no scaling then, and none of an empty curve.
  if (!(maxDistance > 0.0f) || !std::isfinite(maxDistance) || cutoffCurve.keys.size == 0) return;
  // Brings world distances to a scale where 1 is the maximum distance: with a maximum of 500, a
  // key at 250 moves to 0.5.
  cutoffCurve.ScaleTime(1.0f / maxDistance);
}

// Looks at the first key only, so for a curve with several keys this is the cutoff at its start.
// An empty curve counts as value 0, which is 10 Hz.
float LowPassFilter::GetCutoffFrequency() const {
  return CutoffOfCurveValue(cutoffCurve.keys.size > 0 ? cutoffCurve.keys.data[0].value : 0.0f);
}

// The inverse of CutoffOfCurveValue: 11005 Hz gives (11005 - 10) / 21990 = 0.5. Frequencies out of
// range take the nearer end, and NaN becomes value 0, which is 10 Hz.
void LowPassFilter::SetCutoffFrequency(float hertz) {
  SetCurveToConstant(cutoffCurve, ClampField((hertz - kLowPassCutoffBase) / kLowPassCutoffSpan, 0.0f, 1.0f));
}

void LowPassFilter::ApplyCutoff(float hertz) { SetParameter(0, hertz); }

// The distance is on the curve's own time scale, where SetCutoffCurve and RescaleCurve make 1 the
// far end; it is not in world units. An evaluated value outside 0 to 1 is clamped, so the result
// stays within 10 to 22000 Hz.
float LowPassFilter::CutoffAtDistance(float distance) {
  return CutoffOfCurveValue(cutoffCurve.keys.size > 0 ? cutoffCurve.Evaluate(distance) : 0.0f);
}

void LowPassFilter::SetCutoffCurve(const KeyframeCurve<float>& curve) {
  // An equal curve must leave early, because the scaling below would otherwise change it. If the
  // stored curve ends at 0.5, reading it and writing it back keeps that end, while a curve that
  // differs is stretched to end at 1. The wrap modes and auxMode count too, so a change in those
  // alone is not ignored.
  bool same = curve.keys.size == cutoffCurve.keys.size && curve.preWrapMode == cutoffCurve.preWrapMode &&
              curve.postWrapMode == cutoffCurve.postWrapMode && curve.auxMode == cutoffCurve.auxMode;
  for (size_t i = 0; same && i < curve.keys.size; ++i) {
    const CurveKey& a = curve.keys.data[i];
    const CurveKey& b = cutoffCurve.keys.data[i];
    same = a.time == b.time && a.value == b.value && a.inSlope == b.inSlope && a.outSlope == b.outSlope;
  }
  if (same) return;
  cutoffCurve = curve;
  if (cutoffCurve.keys.size == 0) return;
  // The last key's time stands for the curve's length, which relies on the keys being in time
  // order. Keys at 0, 10 and 20 end up at 0, 0.5 and 1.
  const float last = cutoffCurve.keys.data[cutoffCurve.keys.size - 1].time;
  // A one-key curve ends at time 0: nothing to normalise.
  if (last > 0.0f && std::isfinite(last)) cutoffCurve.ScaleTime(1.0f / last);
}

template <class Archive>
void LowPassFilter::Transfer(Archive& archive) {
  // Goes straight to EnableableComponent, as the other kinds do: the common filter base has only
  // its effect unit and kind, and neither is stored.
  EnableableComponent::Transfer(archive);
  const float keptResonance = lowpassResonance;
  archive.Transfer(cutoffCurve, "cutoffCurve");
  archive.Transfer(lowpassResonance, "lowpassResonance");
  if constexpr (Archive::kKind == ArchiveKind::kBinaryReader || Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
    if (archive.reader.HasFailed()) {
      lowpassResonance = keptResonance;
      // A curve cut short may hold only part of its keys, so it gets the single default key, while
      // the resonance returns to its earlier value.
      SetCurveToConstant(cutoffCurve, kLowPassDefaultCurveValue);
      ENGINE_REPORT(kReportError, "A stored low-pass filter was cut short; it keeps its settings");
    }
  }
  // Older data holds its curve over world distance.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) curveNeedsRescale = archive.IsStoredVersionAtMost(2);
}

// ---- The other members ------------------------------------------------------------------------------

void HighPassFilter::ClampFields() {
  highpassCutoff = ClampField(highpassCutoff, kHighPassCutoffMin, kHighPassCutoffMax);
  highpassResonance = ClampField(highpassResonance, 1.0f, kFilterResonanceMax);
}
void HighPassFilter::ApplyParameters() {
  SetParameter(0, highpassCutoff);
  SetParameter(1, highpassResonance);
}
template <class Archive>
void HighPassFilter::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  // Taken before the reads below overwrite the fields. KeepOnCutShort needs this copy to undo a
  // read that ran out of data; with any other archive, or a complete read, the fields are written
  // back just as they were read.
  struct Fields { float cutoff, resonance; } kept{highpassCutoff, highpassResonance};
  archive.Transfer(highpassCutoff, "highpassCutoff");
  archive.Transfer(highpassResonance, "highpassResonance");
  Fields now{highpassCutoff, highpassResonance};
  KeepOnCutShort(archive, now, kept, "high-pass filter");
  highpassCutoff = now.cutoff;
  highpassResonance = now.resonance;
}

void EchoFilter::ClampFields() {
  // Compared as signed: an all-bits-set delay counts as -1 and becomes the minimum.
  const int32_t signedDelay = static_cast<int32_t>(delay);
  // A delay of 7 becomes 10 and one of 6000 becomes 5000.
  delay = signedDelay < static_cast<int32_t>(kEchoDelayMin)   ? kEchoDelayMin
          : signedDelay > static_cast<int32_t>(kEchoDelayMax) ? kEchoDelayMax
                                                              : delay;
  decayRatio = ClampField(decayRatio, 0.0f, 1.0f);
  wetMix = ClampField(wetMix, 0.0f, 1.0f);
  dryMix = ClampField(dryMix, 0.0f, 1.0f);
}
void EchoFilter::ApplyParameters() {
  // As unsigned: a value with the top bit set adds 2^32.
  SetParameter(0, static_cast<float>(static_cast<double>(delay)));
  SetParameter(1, decayRatio);
  // The effect's numbering skips 2, which is left at the unit's own value, and puts the dry mix
  // before the wet mix, the reverse of the field order.
  SetParameter(3, dryMix);
  SetParameter(4, wetMix);
}
template <class Archive>
void EchoFilter::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  // The members are filled by position, here and in the second snapshot below, so their order must
  // match both lists.
  struct Fields { uint32_t delay; float decay, wet, dry; } kept{delay, decayRatio, wetMix, dryMix};
  archive.Transfer(delay, "delay");
  archive.Transfer(decayRatio, "decayRatio");
  archive.Transfer(wetMix, "wetMix");
  archive.Transfer(dryMix, "dryMix");
  Fields now{delay, decayRatio, wetMix, dryMix};
  KeepOnCutShort(archive, now, kept, "echo filter");
  delay = now.delay, decayRatio = now.decay, wetMix = now.wet, dryMix = now.dry;
}

void DistortionFilter::ClampFields() { distortionLevel = ClampField(distortionLevel, 0.0f, 1.0f); }
void DistortionFilter::ApplyParameters() { SetParameter(0, distortionLevel); }
template <class Archive>
void DistortionFilter::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  // With a single field, a plain float serves as the snapshot.
  float kept = distortionLevel;
  archive.Transfer(distortionLevel, "distortionLevel");
  float now = distortionLevel;
  KeepOnCutShort(archive, now, kept, "distortion filter");
  distortionLevel = now;
}

void ChorusFilter::SetDefaults() {
  dryMix = wetMix1 = wetMix2 = wetMix3 = 0.5f;
  delay = kChorusDelayDefault;
  rate = kChorusRateDefault;
  depth = kChorusDepthDefault;
}
void ChorusFilter::ClampFields() {
  dryMix = ClampField(dryMix, 0.0f, 1.0f);
  wetMix1 = ClampField(wetMix1, 0.0f, 1.0f);
  wetMix2 = ClampField(wetMix2, 0.0f, 1.0f);
  wetMix3 = ClampField(wetMix3, 0.0f, 1.0f);
  delay = ClampField(delay, kChorusDelayMin, kChorusDelayMax);
  rate = ClampField(rate, 0.0f, kChorusRateMax);
  depth = ClampField(depth, 0.0f, 1.0f);
}
void ChorusFilter::ApplyParameters() {
  // The position in this array is the effect's parameter number, from 0 for dryMix to 6 for depth.
  // A new or moved entry would send values to the wrong parameters.
  const float values[7] = {dryMix, wetMix1, wetMix2, wetMix3, delay, rate, depth};
  for (int32_t i = 0; i < 7; ++i) SetParameter(i, values[i]);
}
template <class Archive>
void ChorusFilter::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  // Fields and names are paired by position, so both lists must change together. Their order is
  // also the order in which the values are read and written, so moving an entry changes the layout
  // of data stored without names.
  float* fields[7] = {&dryMix, &wetMix1, &wetMix2, &wetMix3, &delay, &rate, &depth};
  static const char* const kNames[7] = {"dryMix", "wetMix1", "wetMix2", "wetMix3", "delay", "rate", "depth"};
  struct Fields { float values[7]; } kept{}, now{};
  for (int i = 0; i < 7; ++i) kept.values[i] = *fields[i];
  for (int i = 0; i < 7; ++i) archive.Transfer(*fields[i], kNames[i]);
  for (int i = 0; i < 7; ++i) now.values[i] = *fields[i];
  KeepOnCutShort(archive, now, kept, "chorus filter");
  for (int i = 0; i < 7; ++i) *fields[i] = now.values[i];
}

// ---- Reverb -----------------------------------------------------------------------------------------

void ReverbFilter::SetDefaults() {
  reverbParam0 = roomLevel = roomHighFrequencyLevel = 0.0f;
  reverbUnused3 = kReverbUnused3Default;
  decayTime = 1.0f;
  decayHighFrequencyRatio = 0.5f;
  reflectionsLevel = kReverbReflectionsDefault;
  reverbParam6 = reverbLevel = 0.0f;
  reverbDelay = kReverbDelayDefault;
  diffusion = density = kReverbDiffusionDefault;
  highFrequencyReference = kReverbHighReferenceDefault;
  roomLowFrequencyLevel = 0.0f;
  lowFrequencyReference = kReverbLowReferenceDefault;
  // Reset along with the values: an index left over from an earlier preset would copy that
  // preset's row over these defaults at the next ApplyParameters.
  reverbPreset = kUserReverbPresetIndex;
}

void ReverbFilter::ClampFields() {
  reverbParam0 = ClampField(reverbParam0, kReverbLevelFloor, 0.0f);
  roomLevel = ClampField(roomLevel, kReverbLevelFloor, 0.0f);
  roomHighFrequencyLevel = ClampField(roomHighFrequencyLevel, kReverbLevelFloor, 0.0f);
  reverbUnused3 = ClampField(reverbUnused3, kReverbLevelFloor, 0.0f);
  decayTime = ClampField(decayTime, kReverbDecayTimeMin, kReverbDecayTimeMax);
  decayHighFrequencyRatio = ClampField(decayHighFrequencyRatio, kReverbDecayRatioMin, kReverbDecayRatioMax);
  reflectionsLevel = ClampField(reflectionsLevel, kReverbLevelFloor, kReverbReflectionsLevelMax);
  reverbLevel = ClampField(reverbLevel, kReverbLevelFloor, kReverbReverbLevelMax);
  reverbDelay = ClampField(reverbDelay, 0.0f, kReverbReverbDelayMax);
  // Diffusion and density are both percentages and share the one upper bound of 100.
  diffusion = ClampField(diffusion, 0.0f, kReverbDiffusionMax);
  density = ClampField(density, 0.0f, kReverbDiffusionMax);
  highFrequencyReference = ClampField(highFrequencyReference, kReverbHighReferenceMin, kReverbHighReferenceMax);
  roomLowFrequencyLevel = ClampField(roomLowFrequencyLevel, kReverbLevelFloor, 0.0f);
  lowFrequencyReference = ClampField(lowFrequencyReference, kReverbLowReferenceMin, kReverbLowReferenceMax);
}

// Keeps whatever index it is given. One outside the table copies nothing, so the fields stay as
// the previous preset left them and can serve as a starting point for own settings.
void ReverbFilter::SetPreset(int32_t preset) {
  reverbPreset = preset;
  ApplyParameters();
}

void ReverbFilter::ApplyParameters() {
  // Done before the unit is looked at, so the fields show the preset's values even while no effect
  // runs. It also means that a field set by hand is overwritten at each apply as long as the index
  // names a preset.
  if (reverbPreset >= 0 && reverbPreset < kReverbPresetCount) {
    const ReverbProperties& row = GetReverbPreset(reverbPreset);
    // The row covers twelve fields. reverbParam0, reverbUnused3 and reverbParam6 keep what they
    // had.
    roomLevel = static_cast<float>(row.roomLevel);
    roomHighFrequencyLevel = static_cast<float>(row.roomHighFrequencyLevel);
    decayTime = row.decayTime;
    decayHighFrequencyRatio = row.decayHighFrequencyRatio;
    reflectionsLevel = static_cast<float>(row.reflectionsLevel);
    reverbLevel = static_cast<float>(row.reverbLevel);
    reverbDelay = row.reverbDelay;
    diffusion = row.diffusion;
    density = row.density;
    highFrequencyReference = row.highFrequencyReference;
    roomLowFrequencyLevel = static_cast<float>(row.roomLowFrequencyLevel);
    lowFrequencyReference = row.lowFrequencyReference;
  }
  if (effectUnit == nullptr) return;
  // The position is the effect's parameter number. reverbUnused3 is left out, so decayTime, the
  // fifth field, goes out as parameter 3, and lowFrequencyReference ends the list as 13.
  const float values[14] = {reverbParam0,     roomLevel,         roomHighFrequencyLevel, decayTime,
                            decayHighFrequencyRatio, reflectionsLevel, reverbParam6,      reverbLevel,
                            reverbDelay,      diffusion,         density,                highFrequencyReference,
                            roomLowFrequencyLevel, lowFrequencyReference};
  for (int32_t i = 0; i < 14; ++i) SetParameter(i, values[i]);
}

template <class Archive>
void ReverbFilter::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  // Stored order differs from memory order: reverbParam6 comes last of the floats.
  float* fields[15] = {&reverbParam0, &roomLevel, &roomHighFrequencyLevel, &reverbUnused3, &decayTime,
                       &decayHighFrequencyRatio, &reflectionsLevel, &reverbLevel, &reverbDelay, &diffusion,
                       &density, &highFrequencyReference, &roomLowFrequencyLevel, &lowFrequencyReference,
                       &reverbParam6};
  // Must stay in step with the list of fields above, entry by entry.
  static const char* const kNames[15] = {"reverbParam0", "roomLevel", "roomHighFrequencyLevel", "reverbUnused3",
                                         "decayTime", "decayHighFrequencyRatio", "reflectionsLevel", "reverbLevel",
                                         "reverbDelay", "diffusion", "density", "highFrequencyReference",
                                         "roomLowFrequencyLevel", "lowFrequencyReference", "reverbParam6"};
  // The preset index is an integer and so sits beside the array. It is restored together with the
  // values, since a new index over old values would replace them at the next apply.
  struct Fields { float values[15]; int32_t preset; } kept{}, now{};
  for (int i = 0; i < 15; ++i) kept.values[i] = *fields[i];
  kept.preset = reverbPreset;
  for (int i = 0; i < 15; ++i) archive.Transfer(*fields[i], kNames[i]);
  archive.Transfer(reverbPreset, "reverbPreset");
  for (int i = 0; i < 15; ++i) now.values[i] = *fields[i];
  now.preset = reverbPreset;
  KeepOnCutShort(archive, now, kept, "reverb filter");
  for (int i = 0; i < 15; ++i) *fields[i] = now.values[i];
  reverbPreset = now.preset;
}

// Transfer is a template whose body exists only in this source file, so each kind's versions for
// the archives have to be instantiated here.
ENGINE_DEFINE_TRANSFER_OPERATIONS(LowPassFilter, "LowPassFilter")
ENGINE_INSTANTIATE_TRANSFERS(LowPassFilter);
ENGINE_DEFINE_TRANSFER_OPERATIONS(HighPassFilter, "HighPassFilter")
ENGINE_INSTANTIATE_TRANSFERS(HighPassFilter);
ENGINE_DEFINE_TRANSFER_OPERATIONS(EchoFilter, "EchoFilter")
ENGINE_INSTANTIATE_TRANSFERS(EchoFilter);
ENGINE_DEFINE_TRANSFER_OPERATIONS(DistortionFilter, "DistortionFilter")
ENGINE_INSTANTIATE_TRANSFERS(DistortionFilter);
ENGINE_DEFINE_TRANSFER_OPERATIONS(ChorusFilter, "ChorusFilter")
ENGINE_INSTANTIATE_TRANSFERS(ChorusFilter);
ENGINE_DEFINE_TRANSFER_OPERATIONS(ReverbFilter, "ReverbFilter")
ENGINE_INSTANTIATE_TRANSFERS(ReverbFilter);

void RegisterAudioFilterClasses() {
  TypeRegistry* registry = GetTypeRegistry();
  // The base stands for the whole group: once it is found, the six kinds were registered with it,
  // and a second call does nothing.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdAudioFilterBase) != nullptr) {
    return;
  }
  // Comes first because the six kinds below name its type record as their parent.
  RegisterType(MakeTypeRegistration<AudioFilterBase>(kClassIdAudioFilterBase, "AudioFilterBase",
                                                     &EnableableComponent::typeInfo, &AudioFilterBase::typeInfo));
  RegisterType(MakeTypeRegistration<LowPassFilter>(kClassIdLowPassFilter, "LowPassFilter", &AudioFilterBase::typeInfo,
                                                   &LowPassFilter::typeInfo));
  RegisterType(MakeTypeRegistration<HighPassFilter>(kClassIdHighPassFilter, "HighPassFilter",
                                                    &AudioFilterBase::typeInfo, &HighPassFilter::typeInfo));
  RegisterType(MakeTypeRegistration<EchoFilter>(kClassIdEchoFilter, "EchoFilter", &AudioFilterBase::typeInfo,
                                                &EchoFilter::typeInfo));
  RegisterType(MakeTypeRegistration<DistortionFilter>(kClassIdDistortionFilter, "DistortionFilter",
                                                      &AudioFilterBase::typeInfo, &DistortionFilter::typeInfo));
  RegisterType(MakeTypeRegistration<ChorusFilter>(kClassIdChorusFilter, "ChorusFilter", &AudioFilterBase::typeInfo,
                                                  &ChorusFilter::typeInfo));
  RegisterType(MakeTypeRegistration<ReverbFilter>(kClassIdReverbFilter, "ReverbFilter", &AudioFilterBase::typeInfo,
                                                  &ReverbFilter::typeInfo));
}
