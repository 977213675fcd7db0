// The sound asset's run-time feeds: its feed state, the buffer a movie pushes PCM into, and the
// engine sounds of downloads, movies and managed callbacks.
#include <cstring>
#include <new>

#include "animation/module/audio_script_class_cache.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_asset.h"
#include "audio/system/sound_feed.h"
#include "audio/system/sound_feed_state.h"
#include "audio/system/sound_resource_cache.h"
#include "audio/system/voice_proxy.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/download_sources.h"
#include "scripting/script_runtime_api.h"

namespace {

constexpr size_t kUrlExtensionCapacity = 16;
// Script-created sounds: user data in 32-bit floats, kept as a stream or decoded.
constexpr uint32_t kUserSoundModeBase = 0x452;
constexpr int32_t kVideoFedTypeHint = 16;
constexpr int32_t kUserSoundBits = 32;
constexpr int32_t kVideoFedBits = 16;

// One lock shared by the buffers of all assets. It guards the buffer, not the feed pointer, which
// the methods read before locking; the feed must therefore not be freed while another thread is
// inside them.
Mutex gFeedLock;

int32_t ContextOf(const Object* object) { return static_cast<int32_t>(GetGlobalObjectIdOf(object)); }

}  // namespace

Mutex& GetFeedLock() { return gFeedLock; }

// Creates the feed on first use. From then on a non-null feed sends RecreateResource,
// IsReadyToPlay and ResolveResource down the fed path, even before a source is set. The block is
// built in place, so FreeFeedState must run the destructor and free it under the same tag.
SoundFeedState* SoundAsset::EnsureFeedState() {
  if (feed != nullptr) return feed;
  void* memory = ENGINE_ALLOCATE(sizeof(SoundFeedState), kMemoryTagAudioObjects);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the feed of the sound %s", GetName());
    return nullptr;
  }
  feed = new (memory) SoundFeedState();
  return feed;
}

// The feed owns its provider, which must have been allocated under kMemoryTagAudioObjects to match
// the free below. The pointer is cleared first, so nothing reached from the destructor finds a
// dying provider in the feed.
void SoundAsset::DestroyProvider() {
  if (feed == nullptr || feed->provider == nullptr) return;
  DownloadStreamProvider* provider = feed->provider;
  feed->provider = nullptr;
  provider->~DownloadStreamProvider();
  FreeTagged(provider, kMemoryTagAudioObjects);
}

// Undoes EnsureFeedState and whatever was attached since. The movie is not owned: it is told to
// forget the asset, whereas the provider is destroyed.
void SoundAsset::FreeFeedState() {
  if (feed == nullptr) return;
  if (VideoAudioSource* video = feed->video) {
    // Cleared before the call, so if the player calls back into the asset it finds no movie.
    feed->video = nullptr;
    video->ForgetAudioAsset(this);
  }
  DestroyProvider();
  {
    MutexLock hold(gFeedLock);
    feed->buffer.FreeStorage();
  }
  feed->~SoundFeedState();
  FreeTagged(feed, kMemoryTagAudioObjects);
  feed = nullptr;
}

// Appends all the bytes or none. The total must stay below the limit, so a push that would land
// exactly on it is refused. A null pointer is accepted only with a count of 0.
bool SoundAsset::PushFeedBytes(const void* bytes, size_t count) {
  if (feed == nullptr || (bytes == nullptr && count != 0)) return false;
  MutexLock hold(gFeedLock);
  DynamicArray<uint8_t>& buffer = feed->buffer;
  if (buffer.size + count >= kFeedBufferLimit) return false;
  if (!buffer.ReserveElements(buffer.size + count)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the fed bytes of the sound %s", GetName());
    return false;
  }
  if (count > 0) std::memcpy(buffer.data + buffer.size, bytes, count);
  buffer.size += count;
  return true;
}

// Takes from the front and moves the rest down: with 10 bytes waiting and 4 taken, bytes 4 to 9
// move to 0 to 5 and the size becomes 6. A short buffer is left untouched, so the caller can ask
// again later.
bool SoundAsset::TakeFeedBytes(void* destination, size_t count) {
  if (feed == nullptr) return false;
  MutexLock hold(gFeedLock);
  DynamicArray<uint8_t>& buffer = feed->buffer;
  if (buffer.size < count) return false;
  if (count > 0) {
    std::memcpy(destination, buffer.data, count);
    // Source and destination may overlap, which memmove allows and memcpy does not.
    std::memmove(buffer.data, buffer.data + count, buffer.size - count);
  }
  buffer.size -= count;
  return true;
}

void SoundAsset::ClearFeedBuffer() {
  if (feed == nullptr) return;
  MutexLock hold(gFeedLock);
  feed->buffer.Clear();
}

// entry point for tests' checks: the bytes a sound feed holds; game has no reader.
size_t SoundAsset::GetFeedBufferedBytes() {
  if (feed == nullptr) return 0;
  MutexLock hold(gFeedLock);
  return feed->buffer.size;
}

// entry point for tests' checks: the video player a sound plays from; game has no reader.
VideoAudioSource* SoundAsset::GetVideoSource() {
  if (GetAudioSystemManager() == nullptr) return nullptr;
  if (feed == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, ContextOf(this), "The sound %s is not fed by a movie",
                    GetName());
    return nullptr;
  }
  return feed->video;
}

// Same answer as GetVideoSource, but an asset without a feed gives null without an error report.
VideoAudioSource* SoundAsset::GetVideoSourceQuiet() {
  if (GetAudioSystemManager() == nullptr || feed == nullptr) return nullptr;
  return feed->video;
}

// Stores in the feed what the PCM callbacks need. The domain is taken in any case; the two methods
// are set only when the asset has a script wrapper and the class cache exists, and otherwise keep
// their earlier values.
void SoundAsset::CaptureScriptCallbacks() {
  if (feed == nullptr) return;
  feed->domain = gScriptRuntimeApi.RuntimeDomainGetCurrent != nullptr ? gScriptRuntimeApi.RuntimeDomainGetCurrent()
                                                                      : nullptr;
  if (GetScriptWrapper() == nullptr) return;
  if (AudioScriptClassCache* classes = GetAudioScriptClassCache()) {
    feed->readMethod = classes->firstMethod;
    feed->positionMethod = classes->secondMethod;
  }
}

bool SoundAsset::CreateUserSound(const char* name, int32_t lengthFrames, int32_t channelCount, int32_t soundFrequency,
                                 bool stream) {
  AudioSystemManager* manager = GetAudioSystemManager();
  if (manager == nullptr || manager->GetEngine() == nullptr) return false;
  if (EnsureFeedState() == nullptr) return false;
  // The reset comes before the new settings are written, so it cannot wipe them. The feed was
  // secured earlier, so running out of memory returns with the asset's settings and sound
  // untouched.
  ResetToDefaults();
  ReleaseAudioData();
  channels = static_cast<int16_t>(channelCount);
  frequency = soundFrequency;
  bitsPerSample = kUserSoundBits;
  feed->userCallbacks = true;
  feed->lengthFrames = lengthFrames;
  feed->stream = stream;
  feed->pcmFormat = kFeedPcmFloat;
  SetName(name != nullptr ? name : "");
  // Done before the sound is made, so the methods are in the feed by the time the engine holds
  // callbacks into this asset.
  CaptureScriptCallbacks();
  handle = ResolveFeedResource();
  return true;
}

bool SoundAsset::AttachStream(DownloadStreamProvider* provider, const char* url, VideoAudioSource* video, bool stream,
                              uint8_t secondFlag, int32_t typeOverride) {
  if (EnsureFeedState() == nullptr) {
    if (provider != nullptr) {
      provider->~DownloadStreamProvider();
      FreeTagged(provider, kMemoryTagAudioObjects);
    }
    return false;
  }
  if (provider != nullptr) {
    char extension[kUrlExtensionCapacity];
    ExtractUrlExtension(url, extension, sizeof extension);
    // An override of 0 means none was given; the type then comes from the extension in the
    // address.
    const int32_t type = typeOverride != 0 ? typeOverride : DetectSoundTypeFromExtension(extension);
    const char* refusal = nullptr;
    if (type == kSoundTypeUnknown) {
      refusal = "its type cannot be told from the address";
    } else if (stream && IsTrackerSoundType(type)) {
      refusal = "tracker modules cannot be streamed";
    } else if (type == kSoundTypeRefused) {
      refusal = "sounds of this extension cannot be read from a download";
    }
    if (refusal != nullptr) {
      ReportFormatted(kReportError, __FILE__, __LINE__, ContextOf(this), "The download %s (.%s) is refused: %s",
                      url != nullptr ? url : "", extension, refusal);
      // The caller destroys the provider with the asset.
      return false;
    }
    // The earlier provider is dropped only once the new type is accepted, so a refusal leaves the
    // current source in place.
    DestroyProvider();
    feed->typeHint = type;
    feed->provider = provider;
    feed->external = true;
    feed->providerStream = stream;
    feed->providerFlag = secondFlag;
    {
      MutexLock hold(GetFeedLock());
      // Reserves the full limit up front, so that later pushes, which must stay below it, fit
      // without growing the buffer. A failure is only reported, since PushFeedBytes reserves for
      // itself.
      if (!feed->buffer.ReserveElements(kFeedBufferLimit)) {
        ENGINE_REPORT(kReportMemoryError, "No memory for the fed bytes of the sound %s", GetName());
      }
    }
    // A download that is not streamed gives an empty handle until it is complete; IsReadyToPlay
    // repeats this step until a sound exists.
    RecreateResource();
  }
  // Called for a null movie too, which clears the one attached before.
  AttachVideo(video);
  if (video != nullptr) {
    feed->external = true;
    RecreateResource();
  }
  return true;
}

// Takes channels and rate from the player and fixes the samples at 16-bit PCM. It makes no sound
// itself: the caller recreates the resource, or the state set at the end lets IsReadyToPlay do it.
void SoundAsset::AttachVideo(VideoAudioSource* video) {
  if (EnsureFeedState() == nullptr) return;
  feed->video = video;
  if (video == nullptr) return;
  feed->external = true;
  // ResolveFeedResource looks at the provider before the movie, so one left behind would be played
  // instead.
  DestroyProvider();
  channels = video->GetAudioChannels();
  frequency = video->GetAudioRate();
  bitsPerSample = kVideoFedBits;
  feed->pcmFormat = kFeedPcm16;
  feed->typeHint = kVideoFedTypeHint;
  feed->state = kFeedNeedsResource;
}

// Adopts an engine sound that already exists. The old data is released before the handle is
// replaced, and the state is marked as made because there is nothing left to build.
bool SoundAsset::AttachEngineEntry(SoundResourceEntry* entry) {
  SoundResourceCache* cache = GetSoundResourceCache();
  if (cache == nullptr || entry == nullptr) return false;
  if (EnsureFeedState() == nullptr) return false;
  ReleaseAudioData();
  CaptureScriptCallbacks();
  handle = cache->RegisterExistingSound(entry);
  feed->state = kFeedResourceMade;
  return true;
}

// For a fed asset the new handle is only returned, not stored in the asset; for a file it is
// stored as well.
SoundHandle SoundAsset::ResolveResource() {
  if (feed != nullptr) return ResolveFeedResource();
  OpenFileResource();
  return handle;
}

// Needs a feed, which the callers make sure of. The first source that applies wins: provider,
// movie, script callbacks, then the file. An empty handle means no sound could be made now.
SoundHandle SoundAsset::ResolveFeedResource() {
  AudioSystemManager* manager = GetAudioSystemManager();
  SoundResourceCache* cache = GetSoundResourceCache();
  if (manager == nullptr || cache == nullptr) return SoundHandle();
  if (feed->external && feed->provider != nullptr) {
    if (!feed->providerStream && !feed->provider->IsComplete()) return SoundHandle();
    // The engine is given the provider as the name its file callbacks open.
    SoundResourceEntry* entry = manager->CreateStreamedSound(reinterpret_cast<const char*>(feed->provider),
                                                             feed->typeHint, feed->pcmFormat, frequency, channels,
                                                             feed->providerStream, feed->providerFlag != 0, this);
    return entry != nullptr ? cache->RegisterExistingSound(entry) : SoundHandle();
  }
  if (feed->external && feed->video != nullptr) {
    SoundResourceEntry* entry = manager->CreateVideoFedSound(this);
    return entry != nullptr ? cache->RegisterExistingSound(entry) : SoundHandle();
  }
  if (feed->userCallbacks) {
    // Negative counts become 0 before the cast, which would otherwise turn them into huge values.
    // 44100 frames of 2 channels give 44100 * 2 * 4 = 352800 bytes.
    const uint64_t bytes = static_cast<uint64_t>(feed->lengthFrames > 0 ? feed->lengthFrames : 0) *
                           static_cast<uint64_t>(channels > 0 ? channels : 0) * sizeof(float);
    // The length field takes 32 bits. 536870912 frames of 2 channels need 4294967296 bytes, one
    // more than fits, and are refused rather than cut to 0.
    if (bytes > 0xFFFFFFFFull) {
      ReportFormatted(kReportError, __FILE__, __LINE__, ContextOf(this),
                      "The script sound %s is too long (%d frames of %d channels)", GetName(), feed->lengthFrames,
                      channels);
      return SoundHandle();
    }
    SoundCreateInfo info;
    info.length = static_cast<uint32_t>(bytes);
    info.channels = channels;
    info.rate = frequency;
    info.format = feed->pcmFormat;
    info.readCallback = &ScriptPcmReadCallback;
    // The callbacks receive the bare asset pointer, so the asset must outlive the engine sound.
    info.readCallbackData = this;
    info.setPositionCallback = &ScriptPcmSetPositionCallback;
    info.suggestedSoundType = static_cast<uint32_t>(feed->typeHint);
    const uint32_t mode = kUserSoundModeBase | (feed->stream ? kSoundStreamMode : kSoundDecodeFull);
    int32_t result = 0;
    SoundResourceEntry* entry =
        SoundResourceEntry::Create(manager->GetEngine(), GetName(), mode, this, 0, 0, &info, &result);
    // Checks the engine's result but does not leave; the null test below turns a missing entry
    // into an empty handle.
    CheckAudioCall(result, __FILE__, __LINE__, "SoundResourceCache::CreateUserSound");
    return entry != nullptr ? cache->RegisterExistingSound(entry) : SoundHandle();
  }
  // Reached when a feed exists but no source is set in it; the asset then plays its file like an
  // unfed one.
  OpenFileResource();
  return handle;
}
