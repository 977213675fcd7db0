/*
 * Keeps the settings of a sound source, passes changes on to its sounding voices and reads stored
 * data of several versions into one form. A setter typically stores its field and then walks the
 * voices, updates their 3D state or routes their groups again. The main voice and the list of
 * one-shot voices are held through counted references, whose target is tested for null before use.
 * Distance curves run over normalised distance, 0 to 1 at maxDistance, and CheckConsistency gives
 * every empty curve a default. It therefore has to follow whatever empties curves, as it does in
 * Reset and after a failed read.
 */
#include "audio/components/sound_emitter.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "audio/components/audio_filters.h"
#include "audio/system/audio_main_thread.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_asset.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/entities/component_messages.h"
#include "objects/interfaces/global_slots.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "serialization/archives/archives.h"

TypeInfo SoundEmitter::typeInfo;

namespace {

// Null until SetVideoSourceQuery is called; SetPitch then treats no sound as a video source.
VideoSourceQuery gVideoSource = nullptr;

// NaN fails both comparisons and comes back unchanged.
float Clamp(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

// True for infinities and NaN, the values whose exponent bits are all set. 1.0f is 0x3F800000 and
// does not match; infinity is 0x7F800000 and does.
bool NonFinite(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x7F800000u) == 0x7F800000u;
}

// An exact comparison, without tolerance. A curve holding NaN differs even from itself, so it is
// never skipped as unchanged.
bool SameCurve(const AnimationCurve& a, const AnimationCurve& b) {
  if (a.keys.size != b.keys.size || a.preWrapMode != b.preWrapMode || a.postWrapMode != b.postWrapMode ||
      a.auxMode != b.auxMode) {
    return false;
  }
  for (size_t i = 0; i < a.keys.size; ++i) {
    const CurveKey& x = a.keys.data[i];
    const CurveKey& y = b.keys.data[i];
    if (x.time != y.time || x.value != y.value || x.inSlope != y.inSlope || x.outSlope != y.outSlope) return false;
  }
  return true;
}

// Multiplies the key times by 1 / divisor; nothing for an empty curve or a divisor that is not a
// positive finite number (a one-key curve ends at 0, an unclamped distance may be 0).
void ScaleCurveTimes(AnimationCurve& curve, double divisor) {
  // The negated comparison also catches a NaN divisor. With a divisor of 20 the factor is 0.05,
  // and a key at 5 moves to 0.25.
  if (curve.keys.size == 0 || !(divisor > 0.0) || !std::isfinite(divisor)) return;
  curve.ScaleTime(static_cast<float>(1.0 / divisor));
}

// Only a constant, one-key curve is clamped; the values of a curve with more keys are left as they
// were made.
void ClampSingleKey(AnimationCurve& curve, float high) {
  if (curve.keys.size == 1) curve.keys.data[0].value = Clamp(curve.keys.data[0].value, 0.0f, high);
}

bool KeyIsFinite(const CurveKey& k) {
  return std::isfinite(k.time) && std::isfinite(k.value) && std::isfinite(k.inSlope) && std::isfinite(k.outSlope);
}

// Drops every key with a number that is not finite (slopes too: scaling stored times can overflow
// them); true when one was dropped.
bool DropNonFiniteKeys(AnimationCurve& curve) {
  size_t kept = 0;
  for (size_t i = 0; i < curve.keys.size; ++i) {
    // Compacts in place: kept never passes i, so no unread key is overwritten and the order of the
    // keys stays.
    if (KeyIsFinite(curve.keys.data[i])) curve.keys.data[kept++] = curve.keys.data[i];
  }
  const bool dropped = kept != curve.keys.size;
  curve.keys.size = kept;
  if (dropped) curve.InvalidateCache();
  return dropped;
}

}  // namespace

void SetVideoSourceQuery(VideoSourceQuery query) { gVideoSource = query; }

// ---- Voice references -------------------------------------------------------------------------------

VoiceProxyReference::VoiceProxyReference(VoiceProxy* proxy) {
  // The reference counts the proxy's weak record and not the proxy, so holding it does not keep
  // the voice alive.
  if (proxy != nullptr && proxy->GetWeakSelf() != nullptr) {
    ref_ = proxy->GetWeakSelf();
    ref_->AddReference();
  }
}

VoiceProxyReference::VoiceProxyReference(const VoiceProxyReference& other) : ref_(other.ref_) {
  if (ref_ != nullptr) ref_->AddReference();
}

VoiceProxyReference& VoiceProxyReference::operator=(const VoiceProxyReference& other) {
  if (other.ref_ != nullptr) other.ref_->AddReference();
  Release();
  ref_ = other.ref_;
  return *this;
}

void VoiceProxyReference::Release() {
  // The member is cleared before the count is given up, so a second Release does nothing.
  VoiceProxyRef* ref = ref_;
  ref_ = nullptr;
  if (ref != nullptr) ref->ReleaseOwn();
}

// ---- Construction and lifecycle ---------------------------------------------------------------------

void SoundEmitter::InitCurve(AnimationCurve& curve) {
  curve.keys.tag = kEmitterCurveKeyTag;
  curve.SetPreWrapMode(2);
  curve.SetPostWrapMode(2);
  curve.auxMode = 4;
}

SoundEmitter::SoundEmitter(MemoryTag memoryTag, int32_t creationMode) : AudioComponentBase(memoryTag, creationMode) {
  // The list is a ring with this node as its head: a head that points at itself is an empty list,
  // and unlinking a node needs no null tests.
  oneShotVoices.previous = oneShotVoices.next = &oneShotVoices;
  InitCurve(spatialBlendCurve);
  InitCurve(reverbZoneMixCurve);
  InitCurve(spreadCurve);
  InitCurve(customRolloffCurve);
  // A new emitter starts with a blend of 1, while CheckConsistency fills an emptied blend curve
  // with 0, so a fresh emitter and a reset one differ. The custom rolloff gets its keys from
  // CheckConsistency.
  SetCurveToConstant(spatialBlendCurve, 1.0f);
  SetCurveToConstant(spreadCurve, 0.0f);
  SetCurveToConstant(reverbZoneMixCurve, 1.0f);
}

SoundEmitter::~SoundEmitter() {
  // No word of the manager here: a destroyed emitter's destructor runs on the deletion thread while
  // the main thread changes the manager's lists; CleanupBeforeDestroy took it out of them already.
  if (VoiceProxy* proxy = mainVoice.Get()) proxy->emitter = nullptr;
  mainVoice.Release();
  // A voice can outlive its emitter, so its back pointer is cleared first. Unlinking the node
  // moves FirstOneShot on, which ends the loop. The node is destroyed by hand because its memory
  // goes back under its tag and not through delete.
  while (OneShotVoiceNode* node = FirstOneShot()) {
    if (VoiceProxy* proxy = node->voice.Get()) proxy->emitter = nullptr;
    node->previous->next = node->next;
    node->next->previous = node->previous;
    node->~OneShotVoiceNode();
    FreeTagged(node, kOneShotNodeTag);
  }
}

void SoundEmitter::CleanupBeforeDestroy() {
  ReleaseAudioResources();
  // A stop that could not let go of every one-shot leaves the emitter listed.
  if (AudioSystemManager* manager = GetAudioSystemManager()) manager->RemoveEmitter(this);
  AudioComponentBase::CleanupBeforeDestroy();
}

// The curves are only emptied here; CheckConsistency refills them with blend 0, spread 0, reverb
// mix 1 and a falling rolloff. The sound and the mix group are kept, and nothing is passed on to
// sounding voices.
void SoundEmitter::Reset() {
  dopplerLevel = minDistance = pitch = volume = 1.0f;
  maxDistance = kDefaultMaxDistance;
  pan = 0.0f;
  rolloffMode = kRolloffLogarithmic;
  loop = mute = spatialize = spatializeAfterEffects = false;
  bypassEffects = skipListenerEffects = skipReverbAreas = listenerPauseExempt = false;
  priority = 128;
  playOnEnable = true;
  for (AnimationCurve* curve : {&spatialBlendCurve, &reverbZoneMixCurve, &spreadCurve, &customRolloffCurve}) {
    curve->EraseKeys(0, static_cast<int32_t>(curve->keys.size));
  }
  CheckConsistency();
}

void SoundEmitter::CheckConsistency() {
  // Stored values that are not numbers take their defaults first: no clamp brings NaN into range.
  for (auto [field, fallback] : {std::pair{&volume, 1.0f}, std::pair{&pitch, 1.0f}, std::pair{&dopplerLevel, 1.0f},
                                 std::pair{&minDistance, 1.0f}, std::pair{&maxDistance, kDefaultMaxDistance},
                                 std::pair{&pan, 0.0f}}) {
    if (!std::isfinite(*field)) *field = fallback;
  }
  volume = Clamp(volume, 0.0f, 1.0f);
  priority = priority < 0 ? 0 : (priority > 256 ? 256 : priority);
  pitch = Clamp(pitch, kMinPitch, kMaxPitch);
  dopplerLevel = Clamp(dopplerLevel, 0.0f, kMaxDopplerLevel);
  minDistance = minDistance > 0.0f ? minDistance : 0.0f;
  // The maximum is only ever raised: with a minimum of 20 and a maximum of 10 it becomes 20 plus
  // the gap, while a maximum of 500 stays.
  const double floor = static_cast<double>(minDistance) + kMinDistanceGap;
  if (floor > static_cast<double>(maxDistance)) maxDistance = static_cast<float>(floor);
  if (customRolloffCurve.keys.size == 0) {
    // Full gain at distance 0 and silence at maxDistance, with flat slopes at both keys.
    const CurveKey keys[2] = {{0.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};
    customRolloffCurve.AssignKeys(keys, keys + 2);
    customRolloffCurve.InvalidateCache();
  }
  ClampSingleKey(customRolloffCurve, 1.0f);
  if (spatialBlendCurve.keys.size == 0) SetCurveToConstant(spatialBlendCurve, 0.0f);
  ClampSingleKey(spatialBlendCurve, 1.0f);
  if (spreadCurve.keys.size == 0) SetCurveToConstant(spreadCurve, 0.0f);
  ClampSingleKey(spreadCurve, 1.0f);
  if (reverbZoneMixCurve.keys.size == 0) SetCurveToConstant(reverbZoneMixCurve, 1.0f);
  ClampSingleKey(reverbZoneMixCurve, kMaxReverbZoneMix);
  // Old emitters took 2D or 3D from the sound asset.
  if (upgradedFromOldData && spatialBlendCurve.keys.size == 1) {
    if (SoundAsset* asset = ResolveSound(); asset != nullptr && !asset->spatial) {
      spatialBlendCurve.keys.data[0].value = 0.0f;
      if (reverbZoneMixCurve.keys.size > 0) reverbZoneMixCurve.keys.data[0].value = 0.0f;
      spatialBlendCurve.InvalidateCache();
      reverbZoneMixCurve.InvalidateCache();
    }
  }
}

void SoundEmitter::Activate(int32_t flags) {
  if (IsActiveAndEnabled()) {
    ApplyAllProperties();
    if ((flags & (0x1 | 0x4 | 0x8)) != 0) {
      if (const TransformComponent* transform = GetTransformOfEntity(GetOwner())) {
        lastPosition = transform->GetWorldPosition();
      }
    }
  }
  UpdateActiveState(flags);
}

void SoundEmitter::BecameActive() {
  if (playOnEnable && GetGlobalModeFlag()) Play(0.0);
}

void SoundEmitter::BecameInactive() {
  // The voices are stopped before the audio resources are released.
  Stop(true);
  ReleaseAudioResources();
}

void SoundEmitter::ReportWarning(const char* text) const {
  // An emitter without an entity is reported with an empty name, as GetName is called only when
  // there is an owner.
  ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(), "%s (sound emitter on \"%s\")", text,
                  GetOwner() != nullptr ? GetName() : "");
}

// Looked up again on each call and not cached, so callers must expect null even when an id is set.
SoundAsset* SoundEmitter::ResolveSound() const {
  if (sound == 0) return nullptr;
  return AsSoundAsset(ResolveObjectReference(&sound));
}

size_t SoundEmitter::OneShotCount() const {
  size_t count = 0;
  for (OneShotVoiceNode* node = FirstOneShot(); node != nullptr; node = NextOneShot(node)) ++count;
  return count;
}

// ---- Setters ----------------------------------------------------------------------------------------

void SoundEmitter::SetPitch(float value) {
  // A refused value leaves both the field and the voices as they were. An accepted one is not held
  // to kMinPitch and kMaxPitch here; CheckConsistency does that. For a video source -1 becomes 0,
  // unless the compression test has already refused it.
  if (NonFinite(value)) {
    ReportWarning("A pitch that is not a finite number is ignored");
    return;
  }
  if (SoundAsset* asset = ResolveSound()) {
    if (value < 0.0f && asset->compressionFormat != 0 && asset->loadType != kDecompressOnLoad) {
      ReportWarning("A negative pitch needs a sound decompressed on load; the pitch is kept");
      return;
    }
    if (gVideoSource != nullptr && gVideoSource(asset)) value = Clamp(value, 0.0f, kMaxPitch);
  }
  pitch = value;
  ForEachVoice([&](VoiceProxy& proxy, bool) {
    AssertAudioMainThread("SoundEmitter::SetPitch");
    proxy.pitch = value;
    proxy.ApplyPitch();
  });
}

void SoundEmitter::SetLoop(bool value) {
  loop = value;
  // One-shot voices are always told not to loop, since a looping one would never end by itself.
  ForEachVoice([&](VoiceProxy& proxy, bool main) { proxy.SetLoop(main ? value : false); });
}

void SoundEmitter::SetMute(bool value) {
  mute = value;
  ForEachVoice([&](VoiceProxy& proxy, bool) { proxy.SetMute(value); });
}

void SoundEmitter::SetPriority(int32_t value) {
  priority = value < 0 ? 0 : (value > 256 ? 256 : value);
  // The voices get the clamped field and not the argument: 300 reaches them as 256.
  ForEachVoice([&](VoiceProxy& proxy, bool) { proxy.SetPriority(priority); });
}

void SoundEmitter::SetDopplerLevel(float value) {
  dopplerLevel = Clamp(value, 0.0f, kMaxDopplerLevel);
  ForEachVoice([&](VoiceProxy& proxy, bool) { proxy.Set3DDopplerLevel(dopplerLevel); });
}

void SoundEmitter::SetMinDistance(float value) {
  // Written as value > 0 so that NaN becomes 0, as negative distances do.
  minDistance = value > 0.0f ? value : 0.0f;
  ForEachVoice([&](VoiceProxy& proxy, bool) { proxy.Set3DMinMaxDistance(minDistance, maxDistance); });
}

void SoundEmitter::SetMaxDistance(float value) {
  // With a minimum of 5, a value of 3 gives 5; NaN fails the comparison and gives the minimum too.
  // The gap that CheckConsistency demands is not added here.
  maxDistance = value > minDistance ? value : minDistance;
  ForEachVoice([&](VoiceProxy& proxy, bool) { proxy.Set3DMinMaxDistance(minDistance, maxDistance); });
}

void SoundEmitter::SetPan(float value) {
  pan = Clamp(value, -1.0f, 1.0f);
  UpdateVoices3D();
}

void SoundEmitter::SetListenerPauseExempt(bool value) {
  // An unchanged value returns early and leaves the voices alone.
  if (listenerPauseExempt == value) return;
  listenerPauseExempt = value;
  UpdatePauseState();
}

void SoundEmitter::SetBypassEffects(bool value) {
  // RouteGroups takes no argument, so the new flag has to be stored before the call. The same
  // holds for the setters below.
  bypassEffects = value;
  RouteGroups();
}

void SoundEmitter::SetSkipListenerEffects(bool value) {
  skipListenerEffects = value;
  RouteGroups();
}

void SoundEmitter::SetSkipReverbAreas(bool value) {
  skipReverbAreas = value;
  RouteGroups();
}

void SoundEmitter::SetListenerVolumeExempt(bool value) {
  if (listenerVolumeExempt == value) return;
  listenerVolumeExempt = value;
  RouteGroups();
}

void SoundEmitter::SetOutputMixGroup(GlobalObjectId group) {
  if (outputMixGroup == group) return;
  outputMixGroup = group;
  RouteGroups();
}

void SoundEmitter::SetSound(SoundAsset* asset) {
  const GlobalObjectId id = asset != nullptr ? asset->GetObjectId() : 0;
  // Setting the sound it already has does not interrupt playback. A null asset counts as id 0.
  if (id == sound) return;
  // Stopped while the field still names the old sound, so no voice plays on under the new id.
  Stop(true);
  sound = id;
}

void SoundEmitter::SetSpatialize(bool value) {
  const bool changed = spatialize != value;
  spatialize = value;
  // The wish is compared with the unit that really exists and not with the old flag. If the unit
  // could not be made earlier, setting true again retries; if one is left over, setting false
  // again goes through EnsureAudioResources too.
  if (value != (spatializerUnit != nullptr)) {
    EnsureAudioResources();
    Refresh3DSettings();
  } else if (changed) {
    Refresh3DSettings();
  }
}

void SoundEmitter::SetSpatializeAfterEffects(bool value) {
  const bool changed = spatializeAfterEffects != value;
  spatializeAfterEffects = value;
  // Connected again even for an unchanged value, as long as there is a spatializer unit to place
  // in the chain.
  if (spatializerUnit != nullptr) ConnectEffects();
  if (spatializerUnit != nullptr || changed) Refresh3DSettings();
}

// ---- Curves -----------------------------------------------------------------------------------------

AnimationCurve& SoundEmitter::CurveOf(EmitterCurve which) {
  switch (which) {
    case EmitterCurve::kSpatialBlend: return spatialBlendCurve;
    case EmitterCurve::kReverbZoneMix: return reverbZoneMixCurve;
    case EmitterCurve::kSpread: return spreadCurve;
    // Any value outside the three named cases selects the custom rolloff as well.
    default: return customRolloffCurve;
  }
}

const AnimationCurve& SoundEmitter::CurveOf(EmitterCurve which) const {
  // The cast is sound because the other overload only picks a member and changes nothing.
  return const_cast<SoundEmitter*>(this)->CurveOf(which);
}

void SoundEmitter::SetSpatialBlend(float value) { SetCurveToConstant(spatialBlendCurve, Clamp(value, 0.0f, 1.0f)); }

void SoundEmitter::SetReverbZoneMix(float value) {
  SetCurveToConstant(reverbZoneMixCurve, Clamp(value, 0.0f, kMaxReverbZoneMix));
}

void SoundEmitter::SetSpread(float degrees) {
  // The curve stores a fraction of kSpreadRange and not degrees; GetSpread multiplies by the same
  // constant to get the degrees back.
  SetCurveToConstant(spreadCurve, Clamp(degrees, 0.0f, kMaxSpreadDegrees) / kSpreadRange);
}

// Reads the first key only: for a curve with several keys this is the value at its start, not at
// the listener's distance. The two getters below do the same.
float SoundEmitter::GetSpatialBlend() const { return spatialBlendCurve.keys.size > 0 ? spatialBlendCurve.keys.data[0].value : 0.0f; }

float SoundEmitter::GetReverbZoneMix() const {
  return reverbZoneMixCurve.keys.size > 0 ? reverbZoneMixCurve.keys.data[0].value : 0.0f;
}

float SoundEmitter::GetSpread() const {
  const float fraction = spreadCurve.keys.size > 0 ? spreadCurve.keys.data[0].value : 0.0f;
  return static_cast<float>(static_cast<double>(fraction) * kSpreadRange);
}

AnimationCurve* SoundEmitter::GetCustomCurve(EmitterCurve which) const {
  // The caller owns the copy and must delete it. Keys that are not finite are removed from the
  // copy only; the stored curve is not touched.
  auto* copy = new (std::nothrow) AnimationCurve(CurveOf(which));
  if (copy == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a copy of an emitter curve");
    return nullptr;
  }
  copy->RemoveNonFiniteKeys();
  copy->InvalidateCache();
  return copy;
}

void SoundEmitter::SetCustomCurve(EmitterCurve which, const AnimationCurve& curve) {
  AnimationCurve& stored = CurveOf(which);
  if (SameCurve(stored, curve)) return;
  // The assignment may bring the tag of the source's keys along, so the emitter's own tag is put
  // back.
  const MemoryTag tag = stored.keys.tag;
  stored = curve;
  stored.keys.tag = tag;
  // Normalises by the last key, which must therefore have the largest time: keys at 0, 5 and 20
  // move to 0, 0.25 and 1. A single key at 0 is left alone.
  if (stored.keys.size > 0) ScaleCurveTimes(stored, stored.keys.data[stored.keys.size - 1].time);
  stored.InvalidateCache();
  // Of the four curves only the custom rolloff is applied at once.
  if (which == EmitterCurve::kCustomRolloff) Refresh3DSettings();
}

void SoundEmitter::BuildLegacyRolloffCurve(float r, float lo, float hi) {
  customRolloffCurve.EraseKeys(0, static_cast<int32_t>(customRolloffCurve.keys.size));
  // Gain is volume / (1 + r * (x - 1)), held between lo and hi. With volume 1 and r 0.5, distance
  // 3 gives 1 / 2 = 0.5. Close to the source the divisor can reach 0 or less, as with r 1 at
  // distance 0; the plain volume is used then.
  auto g = [&](float x) {
    const double d = (static_cast<double>(x) - 1.0) * r + 1.0;
    float gain = d > 0.0 ? static_cast<float>(static_cast<double>(volume) * (1.0 / d)) : volume;
    if (gain > hi) gain = hi;
    if (gain < lo) gain = lo;
    return gain;
  };
  customRolloffCurve.AddKey({0.0f, g(0.0f), 0.0f, 0.0f});
  if (maxDistance > kLegacyCurveStartThreshold) {
    // Each distance is twice the last, so keys lie densest near the source, where the gain changes
    // fastest. The slopes are measured a tenth of the distance to each side, 0.4 for a key at 4,
    // so a key where clamping sets in gets different slopes left and right.
    for (float x = kLegacyCurveFirstDistance; x < maxDistance; x = 2.0f * x) {
      const float h = x / 10.0f;
      customRolloffCurve.AddKey({x, g(x), (g(x) - g(x - h)) / h, (g(x + h) - g(x)) / h});
    }
  }
  // The last key sits exactly at maxDistance, so scaling puts it at 1. Scaling comes last because
  // the gain is worked out from real distances.
  customRolloffCurve.AddKey({maxDistance, g(maxDistance), 0.0f, 0.0f});
  ScaleCurveTimes(customRolloffCurve, maxDistance);
  customRolloffCurve.InvalidateCache();
}

// ---- Stored form ------------------------------------------------------------------------------------

template <class Archive>
void SoundEmitter::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  constexpr bool kBinaryRead = kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader;
  // Taken before the base class reads over it, so that a failed binary read can put it back.
  const bool keptEnabled = GetEnabled();
  EnableableComponent::Transfer(archive);
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    // Any stored version but 4 counts as old; CheckConsistency uses the flag to take 2D or 3D from
    // the sound.
    upgradedFromOldData = !archive.IsStoredVersion(4);
    // Version 1 has its own short field list and returns early. Settings it does not store keep
    // their present values, among them maxDistance, which the rolloff curve is built over.
    if (archive.IsStoredVersion(1)) {
      float minVolume = kLegacyDefaultMinVolume;
      float maxVolume = kLegacyDefaultMaxVolume;
      float rolloffFactor = kLegacyDefaultRolloffFactor;
      archive.TransferReference(sound, "sound", 0, "Ref<SoundAsset>");
      archive.Transfer(playOnEnable, "playOnEnable", kFieldBool);
      archive.Transfer(volume, "volume");
      archive.Transfer(pitch, "pitch");
      archive.Transfer(minVolume, "minVolume");
      archive.Transfer(maxVolume, "maxVolume");
      archive.Transfer(rolloffFactor, "rolloffFactor");
      archive.Transfer(loop, "loop", kFieldBool);
      // The curve is built from the volume: it is brought into range first (consistency would clamp
      // it afterwards, but the curve's keys would stay built from the stored value).
      volume = std::isfinite(volume) ? Clamp(volume, 0.0f, 1.0f) : 1.0f;
      // One bad number replaces all three, since the curve depends on them together.
      if (!std::isfinite(minVolume) || !std::isfinite(maxVolume) || !std::isfinite(rolloffFactor)) {
        ENGINE_REPORT(kReportDataError, "A stored sound emitter has a rolloff that is not a number; the defaults are used");
        minVolume = kLegacyDefaultMinVolume, maxVolume = kLegacyDefaultMaxVolume, rolloffFactor = kLegacyDefaultRolloffFactor;
      }
      BuildLegacyRolloffCurve(rolloffFactor, minVolume, maxVolume);
      rolloffMode = kRolloffCustom;
      return;
    }
  }
  // The order of these calls and the places of Align are the binary layout: moving, adding or
  // dropping one would misread data already stored.
  archive.TransferReference(outputMixGroup, "outputMixGroup", 0, "Ref<MixGroupAsset>");
  archive.TransferReference(sound, "sound", 0, "Ref<SoundAsset>");
  archive.Transfer(playOnEnable, "playOnEnable", kFieldBool);
  archive.Align();
  archive.Transfer(volume, "volume");
  archive.Transfer(pitch, "pitch");
  archive.Transfer(loop, "loop", kFieldBool);
  archive.Transfer(mute, "mute", kFieldBool);
  archive.Transfer(spatialize, "spatialize", kFieldBool);
  archive.Transfer(spatializeAfterEffects, "spatializeAfterEffects", kFieldBool);
  archive.Align();
  archive.Transfer(priority, "priority");
  archive.Transfer(dopplerLevel, "dopplerLevel");
  archive.Transfer(minDistance, "minDistance");
  archive.Transfer(maxDistance, "maxDistance");
  archive.Transfer(pan, "pan");
  archive.Transfer(rolloffMode, "rolloffMode");
  archive.Transfer(bypassEffects, "bypassEffects", kFieldBool);
  archive.Transfer(skipListenerEffects, "skipListenerEffects", kFieldBool);
  archive.Transfer(skipReverbAreas, "skipReverbAreas", kFieldBool);
  archive.Align();
  archive.Transfer(customRolloffCurve, "customRolloffCurve");
  archive.Transfer(spatialBlendCurve, "spatialBlendCurve");
  archive.Transfer(spreadCurve, "spreadCurve");
  archive.Transfer(reverbZoneMixCurve, "reverbZoneMixCurve");
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    // Version 2 stored its curves over distance; later versions over normalised distance.
    if (archive.IsStoredVersion(2)) {
      // Needs maxDistance, so it must come after the field is read: with a maximum of 200 a key at
      // 50 moves to 0.25.
      ScaleCurveTimes(customRolloffCurve, maxDistance);
      ScaleCurveTimes(spatialBlendCurve, maxDistance);
      ScaleCurveTimes(spreadCurve, maxDistance);
    }
  }
  if constexpr (kBinaryRead) {
    if (archive.reader.HasFailed()) {
      // After a failed read the enabled state returns to its value from before. The curves are
      // emptied and get their defaults from CheckConsistency, which also brings the numbers read
      // so far into range.
      StoreEnabledByte(keptEnabled ? 1 : 0);
      ENGINE_REPORT(kReportDataError, "A stored sound emitter was cut short or damaged; its curves are reset");
      for (AnimationCurve* curve : {&spatialBlendCurve, &reverbZoneMixCurve, &spreadCurve, &customRolloffCurve}) {
        curve->EraseKeys(0, static_cast<int32_t>(curve->keys.size));
      }
      CheckConsistency();
    }
  }
  if constexpr (kBinaryRead || kKind == ArchiveKind::kNamedFieldReader) {
    bool finite = true;
    for (AnimationCurve* curve : {&spatialBlendCurve, &reverbZoneMixCurve, &spreadCurve, &customRolloffCurve}) {
      // Every curve is cleaned, but one report covers them all. A curve that loses all its keys
      // gets a default at the next CheckConsistency.
      if (DropNonFiniteKeys(*curve)) finite = false;
    }
    if (!finite) ENGINE_REPORT(kReportDataError, "A stored sound emitter curve has keys that are not numbers; they are dropped");
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(SoundEmitter, "SoundEmitter")
ENGINE_INSTANTIATE_TRANSFERS(SoundEmitter);

// ---- Registration -----------------------------------------------------------------------------------

namespace {

float EmitterMaxDistanceOf(const Entity* entity) {
  auto* emitter = static_cast<SoundEmitter*>(FindComponentOfType(entity, &SoundEmitter::typeInfo));
  // -1 stands for "no emitter on this entity"; a checked maximum distance is above 0, so the two
  // cannot be confused.
  return emitter != nullptr ? emitter->maxDistance : -1.0f;
}

void InitializeEmitterClass() {
  GetMessageRegistry().RegisterHandler(&SoundEmitter::typeInfo, ComponentAddedMessage, &SoundEmitter::OnComponentAdded,
                                       nullptr);
  SetEmitterMaxDistanceQuery(&EmitterMaxDistanceOf);
  SetEmitterAttenuationCallback(&SoundEmitterRolloffCallback);
}

}  // namespace

void RegisterSoundEmitterClass() {
  // The base class is registered first, because the registration below names its type info as the
  // parent.
  RegisterAudioComponentBaseClass();
  TypeRegistry* registry = GetTypeRegistry();
  // A second call finds the class id and does nothing, and no type is added once the registry is
  // finalized.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdSoundEmitter) != nullptr) return;
  TypeRegistration registration = MakeTypeRegistration<SoundEmitter>(kClassIdSoundEmitter, "SoundEmitter",
                                                                     &AudioComponentBase::typeInfo, &SoundEmitter::typeInfo);
  // The message handler and the two emitter hooks are installed by this function and not by the
  // registration call itself.
  registration.initializeClass = &InitializeEmitterClass;
  RegisterType(registration);
}
