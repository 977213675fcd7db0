// A playing sound as the audio integration sees it: the engine voice it forwards its properties to,
// or, before that voice exists, the properties cached with dirty flags and applied in a fixed order
// once a voice is attached. The engine's voice callback finds the proxy again through a tagged
// user-data record and ends the proxy when its voice ends. Main thread only.
#pragma once

#include <cstdint>

#include "audio/system/audio_api.h"
#include "audio/system/audio_pointer_list.h"
#include "audio/system/sound_handle.h"
#include "foundation/math/vector_math.h"
#include "foundation/memory/labeled_ref_counted.h"

class VoiceProxy;
class VoiceProxyRef;

// Who plays a proxy (an emitter): told when the proxy stops or ends, so it lets go of its reference.
class VoiceProxyOwner {
 public:
  virtual void DetachVoiceProxy(VoiceProxyRef* reference) = 0;

 protected:
  ~VoiceProxyOwner() = default;
};

// The proxy's user-data record: the type name's CRC-32, the proxy, the name.
struct VoiceUserDataTag {
  uint32_t typeHash = 0;
  VoiceProxy* owner = nullptr;
  const char* typeName = nullptr;
};

// The proxy a voice's user data is the tag of; null for no user data or someone else's.
VoiceProxy* VoiceProxyOfUserData(void* data);

// The counted weak reference owners hold: its pointer is cleared when the proxy ends.
class VoiceProxyRef : public LabeledRefCounted {
 public:
  explicit VoiceProxyRef(VoiceProxy* proxy) : LabeledRefCounted(26), proxy(proxy) {}
  VoiceProxy* proxy;
};

// Dirty flags of the cached properties.
enum VoiceDirty : uint32_t {
  kDirtyPosition = 1u << 0,
  kDirtyVelocity = 1u << 1,
  kDirtyCone = 1u << 2,
  kDirtyDoppler = 1u << 3,
  kDirtyMinDistance = 1u << 4,
  kDirtyMaxDistance = 1u << 5,
  kDirtyLevel = 1u << 6,
  kDirtySpread = 1u << 7,
  kDirtyGroup = 1u << 8,
  kDirtyDelayHigh1 = 1u << 9,
  kDirtyDelayLow1 = 1u << 10,
  kDirtyDelayHigh2 = 1u << 11,
  kDirtyDelayLow2 = 1u << 12,
  kDirtyDelayHigh3 = 1u << 13,
  kDirtyDelayLow3 = 1u << 14,
  kDirtyPan = 1u << 15,
  kDirtySamplePosition = 1u << 16,
  kDirtyPriority = 1u << 17,
  kDirtyReverb = 1u << 18,
  kDirtyMute = 1u << 19,
  kDirtyLoop = 1u << 20,
};

struct CachedVoiceProperties {
  Float3 position{};
  Float3 velocity{};
  Float3 coneOrientation{};
  float dopplerLevel = 0.0f;
  float minDistance = 0.0f;
  float maxDistance = 0.0f;
  float level = 0.0f;
  float spread = 0.0f;
  MixGroup* group = nullptr;
  uint32_t delayHigh[3] = {};
  uint32_t delayLow[3] = {};
  float pan = 0.0f;
  int32_t samplePosition = 0;
  int32_t priority = 0;
  VoiceReverbSend reverb{};
  bool muted = false;
  bool looping = false;
  uint32_t dirty = 0;
  bool pending = false;
};

// The distance below which a minimum distance counts as 0, and the widest spread sent.
constexpr float kMinimumDistanceFloor = 1e-6f;
constexpr float kMaximumSpread = 360.0f;

class VoiceProxy {
 public:
  VoiceProxy(const SoundHandle& sound, bool startPaused);
  virtual ~VoiceProxy();
  VoiceProxy(const VoiceProxy&) = delete;
  VoiceProxy& operator=(const VoiceProxy&) = delete;

  void AttachVoice(VoiceHandle handle);
  static int32_t OnVoiceCallback(VoiceHandle handle, int32_t kind, int32_t first, int32_t second);

  int32_t Set3DAttributes(const Float3* position, const Float3* velocity);
  int32_t Set3DConeOrientation(const Float3* direction);
  int32_t Set3DDopplerLevel(float level);
  int32_t Set3DMinMaxDistance(float minimum, float maximum);
  int32_t Set3DLevel(float level);
  int32_t Set3DSpread(float spread);
  int32_t SetMixGroup(MixGroup* group);
  int32_t SetDelay(int32_t kind, uint32_t high, uint32_t low);
  int32_t SetMute(bool muted);
  int32_t SetPan(float pan);
  int32_t SetPriority(int32_t priority);
  int32_t SetReverbProperties(const VoiceReverbSend* record);
  int32_t SetLoop(bool looping);
  int32_t SetPositionSamples(int32_t position);

  void Get3DConeOrientation(Float3* out) const;
  void GetReverbProperties(VoiceReverbSend* out) const;
  void GetDelay(int32_t kind, uint32_t* high, uint32_t* low) const;
  void GetPositionSamples(uint32_t* out) const;
  void GetPositionMilliseconds(uint32_t* out) const;
  void IsPlaying(bool* out) const;
  void IsVirtual(bool* out) const;

  void ApplyVolume();
  void ApplyPitch();
  void ApplyPaused();
  void ApplyCachedProperties(VoiceHandle handle);
  void ApplyAll();
  void ApplyPendingPosition();
  void Stop();

  void SetPaused(bool value) {
    paused = value;
    ApplyPaused();
  }
  VoiceHandle GetVoice() const { return voice; }
  const SoundHandle& GetSound() const { return sound; }
  VoiceProxyRef* GetWeakSelf() const { return weakSelf; }
  // Tells the emitter (once) that the proxy no longer plays for it.
  void DetachFromEmitter();
  const CachedVoiceProperties& GetProperties() const { return properties; }

  float volumeScaleA = 1.0f;
  float volumeScaleB = 1.0f;
  float emitterVolume = 1.0f;
  float extraVolume = 1.0f;
  float pitch = 1.0f;
  float baseFrequency = 0.0f;
  bool paused = false;
  bool stopped = false;
  bool useExtraVolume = false;
  // The emitter that plays the proxy (told of its stop and end), or null.
  VoiceProxyOwner* emitter = nullptr;
  // Set by the cache while the proxy waits in an entry's voice list.
  bool inSoundVoices = false;

 private:
  void MarkDirty(uint32_t flags) {
    properties.dirty |= flags;
    properties.pending = true;
  }
  // Keeps the value for when a voice is attached, or sends it to the attached voice now.
  template <typename Send>
  int32_t CacheOrSend(uint32_t flags, Send send) {
    if (voice == 0) {
      MarkDirty(flags);
      return kAudioOk;
    }
    properties.dirty &= ~flags;
    return send();
  }

  CachedVoiceProperties properties;
  VoiceUserDataTag userDataTag;
  VoiceHandle voice = 0;
  SoundHandle sound;
  VoiceProxyRef* weakSelf = nullptr;
};

// Reports a failing engine result naming the call and the result's text; returns the result.
int32_t CheckAudioCall(int32_t result, const char* file, int32_t line, const char* call);
#define CHECK_AUDIO_CALL(call) CheckAudioCall((call), __FILE__, __LINE__, #call)

// The live proxies (the manager's list); a new proxy joins at the head.
AudioPointerList<VoiceProxy>& GetLiveVoiceProxies();
