// The sound resource cache: every engine sound the integration opens lives in an entry of it. The
// cache shares an opened file range between assets, advances asynchronous opens once per frame,
// starts the voices asked for while a sound was loading, and destroys entries nobody refers to. It
// also reads and writes an entry's samples as floats. Main thread only.
#pragma once

#include <cstdint>

#include "audio/system/audio_api.h"
#include "audio/system/audio_pointer_list.h"
#include "audio/system/sound_handle.h"
#include "files/streams/streamed_data_location.h"
#include "foundation/text/core_string.h"

class SoundAsset;
class VoiceProxy;

// Load states of an entry.
constexpr int32_t kEntryOpeningAsync = 1;
constexpr int32_t kEntryOpeningSync = 2;
constexpr int32_t kEntryReady = 3;
constexpr int32_t kEntryFailed = 4;

// Share flags: bit 0 the entry may be shared, bit 1 every further voice needs its own instance.
constexpr uint32_t kSoundShareable = 1;
constexpr uint32_t kSoundInstancePerVoice = 2;

constexpr uint32_t kSoundModeStream = 0x80;
constexpr uint32_t kSoundModeAsync = 0x10000;

struct SoundEntryUserDataTag {
  uint32_t typeHash = 0;
  class SoundResourceEntry* owner = nullptr;
  const char* typeName = nullptr;
};

class SoundResourceEntry {
 public:
  // Opens nameOrData with the engine (retried once without the suggested type on 25). A failure is
  // reported and null returned; *result holds the engine's answer.
  static SoundResourceEntry* Create(AudioEngine* engine, const char* name, uint32_t mode, SoundAsset* owner,
                                    uint64_t length, uint64_t offset, SoundCreateInfo* createInfo, int32_t* result);
  void Destroy();
  void UnloadNow();
  void PollOpenState();
  void OnReferenceDropped();

  int32_t GetLoadState() const { return loadState; }
  uint32_t GetLengthFrames() const;
  float GetLengthMilliseconds() const;
  int32_t GetChannelCount() const;
  int32_t GetDefaultFrequency() const;
  bool WriteSamples(const float* samples, uint32_t frameCount, int32_t offsetFrames);
  bool ReadSamples(float* samples, uint32_t frameCount, int32_t offsetFrames);

  SoundEntryUserDataTag userDataTag;
  int32_t subSoundIndex = -1;
  AudioPointerList<VoiceProxy> voices;
  SoundResource* sound = nullptr;
  SoundResource* playable = nullptr;
  int32_t loadState = 0;
  uint32_t mode = 0;
  SoundAsset* ownerAsset = nullptr;
  uint32_t shareFlags = 0;
  StreamedDataLocation64 range;
  AudioPointerList<VoiceProxy> waitingVoices;
  AudioPointerList<SoundResourceEntry> instanceRing;
  int32_t pollCount = 0;
  bool queuedForRelease = false;
  SoundEntryHolder* holder = nullptr;

 private:
  friend class SoundResourceCache;
  SoundResourceEntry() = default;
  ~SoundResourceEntry() = default;
  // The format, channels and sample size of a sample transfer from offsetFrames: false (reported)
  // for a negative offset or a format whose samples cannot be transferred.
  bool SampleFormat(const char* operation, int32_t offsetFrames, int32_t* format, int32_t* channels,
                    int32_t* bytesPerSample);
  // Silences the voices, lets go of the holder and leaves the instance ring: what unloading and
  // destruction share before the sound itself goes.
  void DetachFromUsers();
  void DropVoices();
};

// The entry an engine sound's user data names: null for missing user data or a tag of another type.
SoundResourceEntry* SoundEntryFromUserData(void* userData);

class SoundResourceCache {
 public:
  explicit SoundResourceCache(AudioEngine* engine);
  ~SoundResourceCache();
  SoundResourceCache(const SoundResourceCache&) = delete;
  SoundResourceCache& operator=(const SoundResourceCache&) = delete;

  SoundHandle OpenFile(const StreamedDataLocation64& range, int32_t subSoundIndex, uint32_t mode, uint32_t shareFlags,
                       SoundAsset* owner, bool forceNew);
  SoundHandle RegisterEntry(SoundResourceEntry* entry, const StreamedDataLocation64& range, uint32_t shareFlags,
                            int32_t subSoundIndex, int32_t loadState);
  // A handle on an engine sound made elsewhere (a stream, a movie feed, a recording): shared by nobody.
  SoundHandle RegisterExistingSound(SoundResourceEntry* entry) {
    return RegisterEntry(entry, StreamedDataLocation64{}, 0, 0, kEntryOpeningAsync);
  }
  VoiceProxy* CreateVoice(SoundResourceEntry* entry, SoundHandle& handle, uint32_t delayHigh, uint32_t delayLow);
  void QueueRelease(SoundResourceEntry* entry);
  void UnloadFileRange(SoundAsset* asset);
  void TrackOverriddenAsset(SoundAsset* asset) { overriddenAssets.Add(asset); }
  void ForgetOverriddenAsset(SoundAsset* asset) { overriddenAssets.Remove(asset); }
  void RestoreOverriddenAssets();
  void Update();
  void FlushReleases();
  void Teardown();
  void AddPendingPositionVoice(VoiceProxy* proxy) { pendingPositionVoices.Add(proxy); }
  void ForgetVoice(VoiceProxy* proxy);

  AudioEngine* engine;
  AudioPointerList<VoiceProxy> pendingPositionVoices;
  AudioPointerList<SoundResourceEntry> loadingEntries;
  AudioPointerList<SoundResourceEntry> readyEntries;
  AudioPointerList<SoundResourceEntry> releaseEntries;
  int32_t loadingCount = 0;
  int32_t readyCount = 0;
  int32_t releaseCount = 0;
  int32_t releaseStillLoadingCount = 0;
  AudioPointerList<SoundAsset> overriddenAssets;

 private:
  // Plays proxy on the ready entry: 0, or the engine's refusal (10 and 54 keep it waiting).
  int32_t PlayOnEntry(SoundResourceEntry* entry, VoiceProxy* proxy);
  void PlayWaitingVoices(SoundResourceEntry* entry);
};

// The manager's cache; null while audio does not run.
SoundResourceCache* GetSoundResourceCache();
// True when the handle's entry streams and its range has a size.
bool IsStreamedFileRange(const SoundHandle& handle);
