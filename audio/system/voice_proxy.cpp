/*
 * Wraps one engine voice for the rest of the audio code, and works before that voice exists.
 * Setters store their value in the cached properties and then either mark it dirty or forward it,
 * depending on whether a voice is attached; AttachVoice replays what is marked and then sends
 * volume, pitch and pause. The engine's callback gets from a voice back to its proxy through the
 * tag stored as user data, and deletes the proxy when the voice ends. Emitters hold a counted weak
 * reference, which the destructor clears, so they can outlive the proxy.
 */
#include "audio/system/voice_proxy.h"

#include <new>

#include "audio/engine/core/codec_instance.h"
#include "audio/system/audio_main_thread.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_resource_cache.h"
#include "foundation/hashes/crc32.h"
#include "foundation/reporting/report.h"

namespace {

constexpr char kProxyTypeName[] = "VoiceProxy";
constexpr uint32_t kModeLoopOff = 1;
constexpr uint32_t kModeLoopOn = 2;

// Computed on the first call and then reused. The minus one leaves out the terminating zero, so
// the hash covers the 10 characters of the name.
uint32_t ProxyTypeHash() {
  static const uint32_t hash = Crc32(kProxyTypeName, sizeof kProxyTypeName - 1);
  return hash;
}

float Clamp(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

// Both tables are indexed by kind - 1, because delay kinds run from 1 to 3.
constexpr uint32_t kDelayHighFlags[3] = {kDirtyDelayHigh1, kDirtyDelayHigh2, kDirtyDelayHigh3};
constexpr uint32_t kDelayLowFlags[3] = {kDirtyDelayLow1, kDirtyDelayLow2, kDirtyDelayLow3};

}  // namespace

// The hash is compared before the owner is read. Since it is the tag's first field, user data of
// another type must also start with a readable 32-bit value, as the sound entry tag does.
VoiceProxy* VoiceProxyOfUserData(void* data) {
  auto* tag = static_cast<VoiceUserDataTag*>(data);
  if (tag == nullptr || tag->typeHash != ProxyTypeHash()) return nullptr;
  return tag->owner;
}

// Every result other than kAudioOk is reported, including kAudioNotReady, so a caller that expects
// such an answer has to test for it before coming here. The result passes through unchanged, which
// lets setters return the wrapped call directly.
int32_t CheckAudioCall(int32_t result, const char* file, int32_t line, const char* call) {
  if (result != kAudioOk) {
    ReportFormatted(kReportError, file, line, 0, "%s failed: %s", call, GetAudioResultText(result));
  }
  return result;
}

// The list is allocated once and never deleted, so a proxy destroyed late in program exit can
// still remove itself from it.
AudioPointerList<VoiceProxy>& GetLiveVoiceProxies() {
  static AudioPointerList<VoiceProxy>* proxies = new AudioPointerList<VoiceProxy>();
  return *proxies;
}

// If the allocation fails, weakSelf stays null and the proxy still works, which is why later uses
// of weakSelf test it first.
VoiceProxy::VoiceProxy(const SoundHandle& soundHandle, bool startPaused) : paused(startPaused), sound(soundHandle) {
  userDataTag = {ProxyTypeHash(), this, kProxyTypeName};
  void* memory = AllocateAligned(sizeof(VoiceProxyRef), 26, 16, __FILE__, __LINE__);
  if (memory != nullptr) weakSelf = new (memory) VoiceProxyRef(this);
  GetLiveVoiceProxies().Add(this);
}

// The emitter is told first, while the weak reference still points at this proxy. The reference's
// pointer is cleared before the proxy's own count is released, because other holders may keep the
// reference alive and must then read null.
VoiceProxy::~VoiceProxy() {
  DetachFromEmitter();
  GetLiveVoiceProxies().Remove(this);
  if (SoundResourceCache* cache = GetSoundResourceCache()) cache->ForgetVoice(this);
  if (weakSelf != nullptr) {
    weakSelf->proxy = nullptr;
    weakSelf->ReleaseOwn();
    weakSelf = nullptr;
  }
}

// A handle of 0 only detaches: setters go back to caching. Otherwise the user data is set before
// the callback, so that a callback can find the proxy, and the base frequency is read before
// ApplyAll, because ApplyPitch multiplies it.
void VoiceProxy::AttachVoice(VoiceHandle handle) {
  AssertAudioMainThread("VoiceProxy::AttachVoice");
  voice = handle;
  if (handle == 0) return;
  CHECK_AUDIO_CALL(AudioApi::VoiceSetUserData(handle, &userDataTag));
  CHECK_AUDIO_CALL(AudioApi::VoiceSetCallback(handle, &VoiceProxy::OnVoiceCallback));
  CHECK_AUDIO_CALL(AudioApi::VoiceGetFrequency(handle, &baseFrequency));
  ApplyAll();
}

// Only kind 0 ends the proxy. The user data is cleared first so that a later callback for the same
// voice finds no proxy, and voice is zeroed so that nothing run by the destructor uses the ended
// handle. Proxies with a voice must therefore be allocated with new, and callers must not keep
// plain pointers across an engine call that may end the voice.
int32_t VoiceProxy::OnVoiceCallback(VoiceHandle handle, int32_t kind, int32_t, int32_t) {
  AssertAudioMainThread("VoiceProxy::OnVoiceCallback");
  void* data = nullptr;
  CHECK_AUDIO_CALL(AudioApi::VoiceGetUserData(handle, &data));
  VoiceProxy* proxy = VoiceProxyOfUserData(data);
  if (proxy == nullptr) return 0;
  if (kind == 0) {
    AudioApi::VoiceSetUserData(handle, nullptr);
    proxy->voice = 0;
    delete proxy;
  }
  return 0;
}

// A null argument leaves that stored vector as it was. Without a voice only the supplied vectors
// are marked: position alone gives flag 1, both give 1 | 2 = 3.
int32_t VoiceProxy::Set3DAttributes(const Float3* position, const Float3* velocity) {
  AssertAudioMainThread("VoiceProxy::Set3DAttributes");
  if (position != nullptr) properties.position = *position;
  if (velocity != nullptr) properties.velocity = *velocity;
  if (voice == 0) {
    MarkDirty((position != nullptr ? static_cast<uint32_t>(kDirtyPosition) : 0u) |
              (velocity != nullptr ? static_cast<uint32_t>(kDirtyVelocity) : 0u));
    return kAudioOk;
  }
  properties.dirty &= ~(kDirtyPosition | kDirtyVelocity);
  return CHECK_AUDIO_CALL(AudioApi::VoiceSet3DPosition(voice, position != nullptr ? &position->x : nullptr,
                                                       velocity != nullptr ? &velocity->x : nullptr));
}

// Null without a voice changes nothing; with a voice it is passed on to the engine while the
// stored direction stays.
int32_t VoiceProxy::Set3DConeOrientation(const Float3* direction) {
  AssertAudioMainThread("VoiceProxy::Set3DConeOrientation");
  if (voice == 0) {
    if (direction == nullptr) return kAudioOk;
    properties.coneOrientation = *direction;
    MarkDirty(kDirtyCone);
    return kAudioOk;
  }
  if (direction != nullptr) properties.coneOrientation = *direction;
  properties.dirty &= ~kDirtyCone;
  return CHECK_AUDIO_CALL(AudioApi::VoiceSet3DConeDirection(voice, direction != nullptr ? &direction->x : nullptr));
}

// The value is stored before CacheOrSend decides, as in the setters below, so GetProperties shows
// the latest request whether or not a voice is attached.
int32_t VoiceProxy::Set3DDopplerLevel(float level) {
  AssertAudioMainThread("VoiceProxy::Set3DDopplerLevel");
  properties.dopplerLevel = level;
  return CacheOrSend(kDirtyDoppler, [&] { return CHECK_AUDIO_CALL(AudioApi::VoiceSet3DDopplerScale(voice, level)); });
}

int32_t VoiceProxy::Set3DMinMaxDistance(float minimum, float maximum) {
  AssertAudioMainThread("VoiceProxy::Set3DMinMaxDistance");
  properties.minDistance = minimum;
  properties.maxDistance = maximum;
  return CacheOrSend(kDirtyMinDistance | kDirtyMaxDistance, [&] {
    // Keeps the range sent from here ordered: minimum 10 with maximum 4 goes out as 10 and 10, and
    // minimum 0.0000005 counts as 0.
    const float m = minimum > kMinimumDistanceFloor ? minimum : 0.0f;
    const float M = maximum > m ? maximum : m;
    return CHECK_AUDIO_CALL(AudioApi::VoiceSet3DDistanceRange(voice, m, M));
  });
}

int32_t VoiceProxy::Set3DLevel(float level) {
  AssertAudioMainThread("VoiceProxy::Set3DLevel");
  properties.level = level;
  return CacheOrSend(kDirtyLevel, [&] {
    return CHECK_AUDIO_CALL(AudioApi::VoiceSet3DBlend(voice, Clamp(level, 0.0f, 1.0f)));
  });
}

int32_t VoiceProxy::Set3DSpread(float spread) {
  AssertAudioMainThread("VoiceProxy::Set3DSpread");
  properties.spread = spread;
  return CacheOrSend(kDirtySpread, [&] {
    return CHECK_AUDIO_CALL(AudioApi::VoiceSet3DSpreadAngle(voice, Clamp(spread, 0.0f, kMaximumSpread)));
  });
}

// Only the pointer is kept, so a group set before a voice exists must still be alive when the
// voice is attached.
int32_t VoiceProxy::SetMixGroup(MixGroup* group) {
  AssertAudioMainThread("VoiceProxy::SetMixGroup");
  properties.group = group;
  return CacheOrSend(kDirtyGroup, [&] { return CHECK_AUDIO_CALL(AudioApi::VoiceSetMixGroup(voice, group)); });
}

// Kind 2, for example, fills index 1 and marks bits 11 and 12. A kind outside 1 to 3 is reported
// as an invalid argument and stores nothing.
int32_t VoiceProxy::SetDelay(int32_t kind, uint32_t high, uint32_t low) {
  AssertAudioMainThread("VoiceProxy::SetDelay");
  if (kind < 1 || kind > 3) return CHECK_AUDIO_CALL(kAudioInvalidArgument);
  properties.delayHigh[kind - 1] = high;
  properties.delayLow[kind - 1] = low;
  const uint32_t flags = kDelayHighFlags[kind - 1] | kDelayLowFlags[kind - 1];
  return CacheOrSend(flags, [&] { return CHECK_AUDIO_CALL(AudioApi::VoiceSetDelay(voice, kind, high, low)); });
}

int32_t VoiceProxy::SetMute(bool muted) {
  AssertAudioMainThread("VoiceProxy::SetMute");
  properties.muted = muted;
  return CacheOrSend(kDirtyMute, [&] { return CHECK_AUDIO_CALL(AudioApi::VoiceSetMute(voice, muted)); });
}

int32_t VoiceProxy::SetPan(float pan) {
  AssertAudioMainThread("VoiceProxy::SetPan");
  properties.pan = pan;
  return CacheOrSend(kDirtyPan, [&] { return CHECK_AUDIO_CALL(AudioApi::VoiceSetPan(voice, pan)); });
}

int32_t VoiceProxy::SetPriority(int32_t priority) {
  AssertAudioMainThread("VoiceProxy::SetPriority");
  properties.priority = priority;
  return CacheOrSend(kDirtyPriority, [&] { return CHECK_AUDIO_CALL(AudioApi::VoiceSetPriority(voice, priority)); });
}

// Null is never cached: without a voice it does nothing, and an earlier cached record stays due. A
// real record is copied, so the caller's need not live until a voice is attached.
int32_t VoiceProxy::SetReverbProperties(const VoiceReverbSend* record) {
  AssertAudioMainThread("VoiceProxy::SetReverbProperties");
  if (record == nullptr) return voice == 0 ? kAudioOk : CHECK_AUDIO_CALL(AudioApi::VoiceSetReverbSend(voice, nullptr));
  properties.reverb = *record;
  return CacheOrSend(kDirtyReverb, [&] { return CHECK_AUDIO_CALL(AudioApi::VoiceSetReverbSend(voice, record)); });
}

int32_t VoiceProxy::SetLoop(bool looping) {
  AssertAudioMainThread("VoiceProxy::SetLoop");
  properties.looping = looping;
  return CacheOrSend(kDirtyLoop, [&] {
    return CHECK_AUDIO_CALL(AudioApi::VoiceSetMode(voice, looping ? kModeLoopOn : kModeLoopOff));
  });
}

int32_t VoiceProxy::SetPositionSamples(int32_t position) {
  AssertAudioMainThread("VoiceProxy::SetPositionSamples");
  properties.samplePosition = position;
  if (voice == 0) {
    MarkDirty(kDirtySamplePosition);
    return kAudioOk;
  }
  properties.dirty &= ~kDirtySamplePosition;
  const int32_t result = AudioApi::VoiceSetPosition(voice, static_cast<uint32_t>(position), kAudioUnitSamples);
  // Tested before CHECK_AUDIO_CALL, which would report it. The dirty flag cleared above is set
  // again because ApplyPendingPosition acts only while it is set.
  if (result == kAudioNotReady) {
    // Kept for the cache to retry once the sound can seek; not an error.
    MarkDirty(kDirtySamplePosition);
    if (SoundResourceCache* cache = GetSoundResourceCache()) cache->AddPendingPositionVoice(this);
    return result;
  }
  return CHECK_AUDIO_CALL(result);
}

// The cached value is written first, so the caller gets an answer even without a voice; an
// attached voice is then asked for its own.
void VoiceProxy::Get3DConeOrientation(Float3* out) const {
  if (out == nullptr) return;
  *out = properties.coneOrientation;
  if (voice != 0) AudioApi::VoiceGet3DConeDirection(voice, &out->x);
}

void VoiceProxy::GetReverbProperties(VoiceReverbSend* out) const {
  if (out == nullptr) return;
  *out = properties.reverb;
  if (voice != 0) AudioApi::VoiceGetReverbSend(voice, out);
}

// Answers from the cache even when a voice is attached, which works because SetDelay stores the
// values before sending them. An unknown kind yields 0, and either output may be null.
void VoiceProxy::GetDelay(int32_t kind, uint32_t* high, uint32_t* low) const {
  const bool known = kind >= 1 && kind <= 3;
  if (high != nullptr) *high = known ? properties.delayHigh[kind - 1] : 0;
  if (low != nullptr) *low = known ? properties.delayLow[kind - 1] : 0;
}

void VoiceProxy::GetPositionSamples(uint32_t* out) const {
  if (out == nullptr) return;
  if (voice == 0) {
    *out = static_cast<uint32_t>(properties.samplePosition);
    return;
  }
  AudioApi::VoiceGetPosition(voice, out, kAudioUnitSamples);
}

// Without a voice the answer is 0, even if a sample position is cached, since no frequency is
// known yet to convert it.
void VoiceProxy::GetPositionMilliseconds(uint32_t* out) const {
  if (out == nullptr) return;
  *out = 0;
  if (voice != 0) AudioApi::VoiceGetPosition(voice, out, kAudioUnitMilliseconds);
}

void VoiceProxy::IsPlaying(bool* out) const {
  if (out == nullptr) return;
  *out = false;
  if (voice != 0) AudioApi::VoiceIsPlaying(voice, out);
}

// A proxy without a voice counts as virtual, just as IsPlaying counts it as not playing.
void VoiceProxy::IsVirtual(bool* out) const {
  if (out == nullptr) return;
  *out = true;
  if (voice != 0) AudioApi::VoiceIsVirtual(voice, out);
}

// The factors multiply: 0.5, 0.5 and 0.8 give 0.2, and an extra volume of 0.5 makes it 0.1 when
// enabled. Changing a factor field has no effect on the voice until this runs.
void VoiceProxy::ApplyVolume() {
  if (voice == 0) return;
  float value = static_cast<float>(static_cast<double>(volumeScaleA) * static_cast<double>(volumeScaleB) *
                                   static_cast<double>(emitterVolume));
  if (useExtraVolume) value = static_cast<float>(static_cast<double>(value) * static_cast<double>(extraVolume));
  CHECK_AUDIO_CALL(AudioApi::VoiceSetVolume(voice, value));
}

// Scales from the frequency read at attachment, not the current one, so repeated calls do not
// compound: 44100 at pitch 1.5 gives 66150 each time.
void VoiceProxy::ApplyPitch() {
  if (voice == 0) return;
  const float frequency = static_cast<float>(static_cast<double>(baseFrequency) * static_cast<double>(pitch));
  CHECK_AUDIO_CALL(AudioApi::VoiceSetFrequency(voice, frequency));
}

void VoiceProxy::ApplyPaused() {
  if (voice == 0) return;
  CHECK_AUDIO_CALL(AudioApi::VoiceSetPaused(voice, paused));
}

// Sends only what was marked, and clears each flag once its value is sent, whatever the engine
// answers. With pending false the whole pass is skipped, so MarkDirty has to set it along with the
// flags.
void VoiceProxy::ApplyCachedProperties(VoiceHandle handle) {
  if (!properties.pending) return;
  properties.pending = false;
  uint32_t& dirty = properties.dirty;
  if (dirty & kDirtyMute) {
    CHECK_AUDIO_CALL(AudioApi::VoiceSetMute(handle, properties.muted));
    dirty &= ~kDirtyMute;
  }
  if (dirty & kDirtyLoop) {
    AudioApi::VoiceSetMode(handle, properties.looping ? kModeLoopOn : kModeLoopOff);
    dirty &= ~kDirtyLoop;
  }
  if (dirty & kDirtySamplePosition) {
    CHECK_AUDIO_CALL(
        AudioApi::VoiceSetPosition(handle, static_cast<uint32_t>(properties.samplePosition), kAudioUnitSamples));
    dirty &= ~kDirtySamplePosition;
  }
  if (dirty & kDirtyGroup) {
    CHECK_AUDIO_CALL(AudioApi::VoiceSetMixGroup(handle, properties.group));
    dirty &= ~kDirtyGroup;
  }
  if (dirty & kDirtyPriority) {
    CHECK_AUDIO_CALL(AudioApi::VoiceSetPriority(handle, properties.priority));
    dirty &= ~kDirtyPriority;
  }
  if (dirty & kDirtyReverb) {
    CHECK_AUDIO_CALL(AudioApi::VoiceSetReverbSend(handle, &properties.reverb));
    dirty &= ~kDirtyReverb;
  }
  // Testing the high flag is enough, because SetDelay marks high and low together and the engine
  // takes both in one call.
  for (int32_t kind = 1; kind <= 3; ++kind) {
    if ((dirty & kDelayHighFlags[kind - 1]) == 0) continue;
    CHECK_AUDIO_CALL(AudioApi::VoiceSetDelay(handle, kind, properties.delayHigh[kind - 1], properties.delayLow[kind - 1]));
    dirty &= ~(kDelayHighFlags[kind - 1] | kDelayLowFlags[kind - 1]);
  }
  if (dirty & kDirtyPan) {
    CHECK_AUDIO_CALL(AudioApi::VoiceSetPan(handle, properties.pan));
    dirty &= ~kDirtyPan;
  }
  if (dirty & kDirtyPosition) {
    CHECK_AUDIO_CALL(AudioApi::VoiceSet3DPosition(handle, &properties.position.x, &properties.velocity.x));
    dirty &= ~(kDirtyPosition | kDirtyVelocity);
  }
  if (dirty & kDirtyCone) {
    CHECK_AUDIO_CALL(AudioApi::VoiceSet3DConeDirection(handle, &properties.coneOrientation.x));
    dirty &= ~kDirtyCone;
  }
  if (dirty & kDirtyDoppler) {
    CHECK_AUDIO_CALL(AudioApi::VoiceSet3DDopplerScale(handle, properties.dopplerLevel));
    dirty &= ~kDirtyDoppler;
  }
  // One flag stands for both distances, as Set3DMinMaxDistance marks them as a pair.
  if (dirty & kDirtyMinDistance) {
    CHECK_AUDIO_CALL(AudioApi::VoiceSet3DDistanceRange(handle, properties.minDistance, properties.maxDistance));
    dirty &= ~(kDirtyMinDistance | kDirtyMaxDistance);
  }
  if (dirty & kDirtyLevel) {
    CHECK_AUDIO_CALL(AudioApi::VoiceSet3DBlend(handle, properties.level));
    dirty &= ~kDirtyLevel;
  }
  if (dirty & kDirtySpread) {
    CHECK_AUDIO_CALL(AudioApi::VoiceSet3DSpreadAngle(handle, properties.spread));
    dirty &= ~kDirtySpread;
  }
}

// The pause state goes last, so a voice that is still paused is not let go before its position,
// volume and pitch are in place.
void VoiceProxy::ApplyAll() {
  if (voice == 0) return;
  ApplyCachedProperties(voice);
  ApplyVolume();
  ApplyPitch();
  ApplyPaused();
}

// Does nothing unless a seek is still owed. A failed attempt is not reported and keeps the flag,
// so a later call can try again.
void VoiceProxy::ApplyPendingPosition() {
  if (voice == 0 || (properties.dirty & kDirtySamplePosition) == 0) return;
  const uint32_t position = static_cast<uint32_t>(properties.samplePosition);
  if (AudioApi::VoiceSetPosition(voice, position, kAudioUnitSamples) == kAudioOk) {
    properties.dirty &= ~kDirtySamplePosition;
  }
}

// The stopped mark is set only while the proxy waits in an entry's voice list. No member may be
// touched after VoiceStop, since the callback may already have deleted this proxy.
void VoiceProxy::Stop() {
  AssertAudioMainThread("VoiceProxy::Stop");
  if (inSoundVoices) stopped = true;
  // The emitter lets go first: an engine may end the voice (and so this proxy) inside the stop.
  DetachFromEmitter();
  if (voice != 0) CHECK_AUDIO_CALL(AudioApi::VoiceStop(voice));
}

// The emitter is cleared before it is told, so a nested call from the owner, or the later one from
// the destructor after Stop, finds null and does not notify twice.
void VoiceProxy::DetachFromEmitter() {
  VoiceProxyOwner* owner = emitter;
  emitter = nullptr;
  if (owner != nullptr && weakSelf != nullptr) owner->DetachVoiceProxy(weakSelf);
}
