// Sound assets: SoundAssetBase (class 271) holds what an object file stores of a piece of audio;
// SoundAsset (class 83) is the class games use. An asset decodes nothing itself: it chooses the
// engine's mode flags from its settings and asks the sound resource cache to open, share, preload,
// unload or release the engine sound. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/system/sound_handle.h"
#include "files/streams/streamed_data_location.h"
#include "objects/core/asset_object.h"

class DownloadStreamProvider;
class SoundResourceEntry;
class VideoAudioSource;
class VoiceProxy;
struct SoundFeedState;

// The memory label of the audio layer's own blocks: cache entries, feeds and file handles.
constexpr MemoryTag kMemoryTagAudioObjects = 26;

constexpr ClassId kClassIdSoundAssetBase = 271;
constexpr ClassId kClassIdSoundAsset = 83;

// Load types.
constexpr int32_t kDecompressOnLoad = 0;
constexpr int32_t kCompressedInMemory = 1;
constexpr int32_t kStreaming = 2;

class SoundAssetBase : public AssetObject {
 public:
  SoundAssetBase(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {}
  ~SoundAssetBase() override = default;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  int32_t frequency = 0;
  int32_t channels = 0;
  int32_t bitsPerSample = 0;
  bool isTrackerModule = false;
  float length = 0.0f;
  int32_t loadType = kDecompressOnLoad;
  SoundHandle handle;
  int32_t subsoundIndex = 0;
  bool preloadData = true;
  bool loadInBackground = false;
  bool spatial = false;
  StreamedDataLocation64 resource;
  int32_t compressionFormat = 0;
};

class SoundAsset : public SoundAssetBase {
 public:
  SoundAsset(MemoryTag memoryTag, int32_t creationMode) : SoundAssetBase(memoryTag, creationMode) {}
  ~SoundAsset() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void AfterDataRead() override { QueuePreload(); }
  void CompleteSetup(int32_t mode) override { Activate(mode); }
  void CleanupBeforeDestroy() override { Teardown(); }

  uint32_t ComputeEngineMode() const;
  void OpenFileResource();
  void QueuePreload();
  void Activate(int32_t mode);
  bool RecreateResource();
  void Teardown();

  int32_t GetLoadState() const;
  bool LoadAudioData();
  bool UnloadAudioData();
  void ReleaseAudioData();
  bool IsReadyToPlay();
  int32_t GetChannelCount() const { return channels; }
  int32_t GetFrequency() const { return frequency; }
  int32_t GetSampleFrames() const { return static_cast<int32_t>(static_cast<float>(frequency) * length); }
  float GetLengthSeconds() const { return length; }
  bool GetData(float* samples, uint32_t frames, int32_t frameOffset);
  bool SetData(const float* samples, uint32_t frames, int32_t frameOffset);
  // A voice of the asset (paused when asked), its start delayed to the mixer clock position
  // high:low when that is not 0; null on failure.
  VoiceProxy* CreateVoice(bool startPaused, uint32_t delayHigh, uint32_t delayLow);
  void ReloadFromFile();
  void OnHandleReleased(const SoundHandle& released);
  // The manager's stop and restart.
  void ReleaseEngineData() { handle.Reset(); }
  void ReloadAfterRestart();

  // ---- Run-time feeds (sound_asset_feed.cpp) ----
  SoundFeedState* EnsureFeedState();
  // A sound the asset's managed PCM callbacks fill; false with audio disabled or when it cannot be
  // made.
  bool CreateUserSound(const char* name, int32_t lengthFrames, int32_t channelCount, int32_t soundFrequency,
                       bool stream);
  // Reads a download (ownership of provider passes, also on refusal); false when its type is refused.
  bool AttachStream(DownloadStreamProvider* provider, const char* url, VideoAudioSource* video, bool stream,
                    uint8_t secondFlag, int32_t typeOverride);
  void AttachVideo(VideoAudioSource* video);
  bool AttachEngineEntry(SoundResourceEntry* entry);
  // Refused whole (false) when the bytes waiting would reach kFeedBufferLimit.
  bool PushFeedBytes(const void* bytes, size_t count);
  // False when fewer than count bytes wait.
  bool TakeFeedBytes(void* destination, size_t count);
  void ClearFeedBuffer();
  size_t GetFeedBufferedBytes();
  VideoAudioSource* GetVideoSource();
  VideoAudioSource* GetVideoSourceQuiet();
  void CaptureScriptCallbacks();
  // A handle of the sound the asset's source gives now: a fed asset's engine sound made afresh (a
  // video's is read from the player), else the file resource.
  SoundHandle ResolveResource();

  SoundFeedState* feed = nullptr;
  SoundResourceEntry* pendingEntry = nullptr;
  // Voices emitters started from the asset (counted from any thread that plays it).
  std::atomic<int32_t> playCount{0};

 private:
  uint32_t ExtraShareFlags(uint32_t mode) const;
  SoundHandle ResolveFeedResource();
  void DestroyProvider();
  void FreeFeedState();
};

SoundAsset* AsSoundAsset(Object* object);
// Calls visit for every live sound asset.
template <class Visit>
void ForEachSoundAsset(Visit visit);
void ForEachSoundAssetPointer(void (*visit)(SoundAsset&, void*), void* data);
template <class Visit>
void ForEachSoundAsset(Visit visit) {
  ForEachSoundAssetPointer([](SoundAsset& asset, void* data) { (*static_cast<Visit*>(data))(asset); }, &visit);
}
void RegisterSoundAssetClasses();
