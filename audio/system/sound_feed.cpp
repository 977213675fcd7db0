/*
 * Lets the engine play sounds whose data arrives at run time: bytes of a download, a movie's audio
 * track, or samples made by a managed method. For a download, the engine opens the stream provider
 * as though it were a file; the position record made at open comes back as user data in each read
 * and seek and is freed at close. Movie reads find their asset through the sound's tag and take
 * bytes from its feed, while script reads get the asset directly and run the managed reader chunk
 * by chunk. The file and movie callbacks reach the engine through InstallSoundFeedCallbacks; the
 * two script callbacks are not installed there.
 */
#include "audio/system/sound_feed.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "audio/components/script_audio_filter.h"
#include "audio/engine/core/audio_result.h"
#include "audio/system/audio_api.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_asset.h"
#include "audio/system/sound_feed_state.h"
#include "audio/system/sound_resource_cache.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "objects/interfaces/download_sources.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_startup.h"

namespace {

// Three-character extensions (equal only with exactly these characters), then whole names.
struct ExtensionType {
  const char* extension;
  int32_t type;
};
// Each number is the engine codec type that opens the container: 20 RIFF WAVE, 14 Ogg Vorbis.
constexpr ExtensionType kShortExtensions[] = {{"wav", 20}, {"mp3", 13}, {"mp2", 13}, {"ogg", 14}};
// Compared as whole terminated strings, so the two-letter names match too. IsTrackerSoundType
// lists the same four numbers, so a tracker format added here has to be added there as well.
constexpr ExtensionType kLongExtensions[] = {{"it", 10}, {"xm", 21}, {"s3m", 17}, {"mod", 12}};

// Where a provider-read file is: the provider, how far it has been read and its full size.
struct FeedFilePosition {
  DownloadStreamProvider* provider;
  uint32_t position;
  // Taken once at open. A seek is checked against this and against the bytes received by then.
  uint32_t size;
};

// Ties the provider's lock to a scope, so the early returns of the callbacks release it too.
// Copying is deleted because a copy would unlock a second time.
class ProviderLock {
 public:
  explicit ProviderLock(DownloadStreamProvider* provider) : provider_(provider) { provider_->Lock(); }
  ~ProviderLock() { provider_->Unlock(); }
  ProviderLock(const ProviderLock&) = delete;
  ProviderLock& operator=(const ProviderLock&) = delete;

 private:
  DownloadStreamProvider* provider_;
};

// The outputs count only after true: a movie with a rate of 48000 and 0 channels has both values
// written and still gives false.
bool DescribeVideoAudio(SoundAsset* asset, int32_t* frequency, int32_t* channels) {
  VideoAudioSource* video = asset != nullptr ? asset->GetVideoSourceQuiet() : nullptr;
  if (video == nullptr) return false;
  *frequency = video->GetAudioRate();
  *channels = video->GetAudioChannels();
  return *frequency > 0 && *channels > 0;
}

struct ScriptChunkContext {
  SoundAsset* asset;
  ScriptSampleBuffers* buffers;
};

// One chunk through the managed reader: the shared array gets the chunk's length for the call and
// its capacity back before the lock is let go.
bool FillChunkFromScript(float* chunk, size_t floats, void* context) {
  auto* c = static_cast<ScriptChunkContext*>(context);
  SoundFeedState* feed = c->asset->feed;
  ManagedObject* wrapper = c->asset->GetScriptWrapper();
  if (feed == nullptr || wrapper == nullptr || feed->readMethod.IsEmpty()) return false;
  // One managed array serves every reader of these buffers, so the lock spans the length change,
  // the call and the copy out. Without it another reader could overwrite the samples before they
  // are copied.
  std::lock_guard<std::recursive_mutex> hold(c->buffers->readLock);
  if (c->buffers->readArray == nullptr || floats > c->buffers->readCapacity) return false;
  ManagedObject* array = c->buffers->GetReadArray(floats);
  ManagedMethodCall call;
  call.ConstructForObject(wrapper, feed->readMethod.method, feed->readMethod.IsInstance());
  call.AddManagedObject(array);
  ManagedObject* exception = nullptr;
  call.Invoke(&exception, 0);
  // A script exception is reported against the asset and the chunk counts as not filled, which
  // ServeFloatRequestInChunks turns into silence.
  if (exception != nullptr) {
    GetScriptRuntimeInterface().ReportScriptException(exception, static_cast<int32_t>(GetGlobalObjectIdOf(c->asset)));
  }
  const bool filled = exception == nullptr;
  if (filled) {
    std::memcpy(chunk, ManagedArrayElementAddress(array, 0, sizeof(float)), floats * sizeof(float));
  }
  // Reached after a failed call as well, so the next reader does not find the array still cut to
  // this chunk's length.
  c->buffers->RestoreReadArrayLength();
  return filled;
}

}  // namespace

bool IsTrackerSoundType(int32_t type) { return type == 10 || type == 12 || type == 17 || type == 21; }

int32_t DetectSoundTypeFromExtension(const char* extension) {
  if (extension == nullptr) return kSoundTypeUnknown;
  // Holds at most seven characters; the zero fill supplies the terminator that strcmp needs below.
  // Eight or more characters give unknown, since no table entry is that long.
  char lower[8] = {};
  const size_t length = std::strlen(extension);
  if (length >= sizeof lower) return kSoundTypeUnknown;
  for (size_t i = 0; i < length; ++i) {
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(extension[i])));
  }
  for (const ExtensionType& entry : kShortExtensions) {
    if (length == 3 && std::memcmp(lower, entry.extension, 3) == 0) return entry.type;
  }
  for (const ExtensionType& entry : kLongExtensions) {
    if (std::strcmp(lower, entry.extension) == 0) return entry.type;
  }
  return kSoundTypeUnknown;
}

bool IsStreamableAudioExtension(const char* extension) {
  const int32_t type = DetectSoundTypeFromExtension(extension);
  // "mp3" and "mp2" map to 13, which equals kSoundTypeRefused, so they are recognised but not
  // streamable.
  return type != kSoundTypeUnknown && type != kSoundTypeRefused;
}

// For "music/theme.OGG?v=2" the end is 15, the place of the '?'; the backward scan stops at 12,
// just after the dot, and the result is "ogg". For "host.com/file" the scan meets the slash first,
// so the dot in the host name is not taken for an extension.
void ExtractUrlExtension(const char* url, char* extension, size_t capacity) {
  if (capacity == 0) return;
  extension[0] = '\0';
  if (url == nullptr) return;
  size_t end = std::strcspn(url, "?#");
  size_t dot = end;
  while (dot > 0 && url[dot - 1] != '.' && url[dot - 1] != '/') --dot;
  if (dot == 0 || url[dot - 1] != '.') return;
  size_t length = std::min(end - dot, capacity - 1);
  for (size_t i = 0; i < length; ++i) {
    extension[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[dot + i])));
  }
  extension[length] = '\0';
}

// ---- File callbacks over a provider (engine threads) ------------------------------------------------

int32_t SoundFeedOpen(const void* name, bool, uint64_t* size, void** handle, void** userData) {
  // The engine passes the name through untouched, so it can carry the provider pointer.
  auto* provider = static_cast<DownloadStreamProvider*>(const_cast<void*>(name));
  if (provider == nullptr || size == nullptr || handle == nullptr || userData == nullptr) return kAudioInvalidArgument;
  ProviderLock hold(provider);
  // Until the first byte has arrived the open answers "not ready" and no position record is
  // allocated.
  if (provider->GetReceivedSize() == 0) return kAudioNotReady;
  void* memory = ENGINE_ALLOCATE(sizeof(FeedFilePosition), kMemoryTagAudioObjects);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to read a downloading sound");
    return kAudioOutOfMemory;
  }
  const uint32_t total = provider->GetTotalSize();
  *userData = new (memory) FeedFilePosition{provider, 0, total};
  *size = total;
  *handle = provider;
  return kAudioOk;
}

int32_t SoundFeedClose(void* handle, void* userData) {
  if (handle == nullptr) return kAudioInvalidArgument;
  // The record is plain data placed in tagged memory at open, so freeing it needs no destructor
  // call. The provider is not released here.
  if (userData != nullptr) FreeTagged(userData, kMemoryTagAudioObjects);
  return kAudioOk;
}

int32_t SoundFeedRead(void* handle, void* buffer, uint32_t size, uint32_t* read, void* userData) {
  if (handle == nullptr || userData == nullptr) return kAudioInvalidArgument;
  auto* file = static_cast<FeedFilePosition*>(userData);
  // The lock covers both the received count and the copy, so the two describe the same state of
  // the provider's data.
  ProviderLock hold(file->provider);
  const uint32_t received = file->provider->GetReceivedSize();
  if (read != nullptr) *read = 0;
  if (file->position > received) return kAudioNotReady;
  // With 5000 bytes received, the position at 4096 and 2048 asked for, 904 bytes are copied, the
  // position becomes 5000 and the answer is end of data.
  const uint32_t count = std::min(received - file->position, size);
  if (count > 0) std::memcpy(buffer, file->provider->GetData() + file->position, count);
  file->position += count;
  if (read != nullptr) *read = count;
  return count < size ? kAudioEndOfData : kAudioOk;
}

int32_t SoundFeedSeek(void* handle, uint32_t position, void* userData) {
  if (handle == nullptr || userData == nullptr) return kAudioInvalidArgument;
  auto* file = static_cast<FeedFilePosition*>(userData);
  ProviderLock hold(file->provider);
  // A seek to exactly the received count is accepted; a read from there gives no bytes until more
  // arrive. A refused seek leaves the position as it was.
  if (position > file->provider->GetReceivedSize() || position > file->size) return kAudioSeekOutOfRange;
  file->position = position;
  return kAudioOk;
}

// ---- Read callbacks of fed sounds (engine threads) ---------------------------------------------------

int32_t VideoAudioReadCallback(SoundResource* sound, void* data, uint32_t bytes, void*) {
  // The asset is found through the sound's own user data, the tag of the entry that wraps it; any
  // other user data (or none) is not a video-fed sound of ours and takes nothing.
  void* userData = nullptr;
  if (sound == nullptr || data == nullptr || AudioApi::SoundGetUserData(sound, &userData) != kAudioOk)
    return kAudioFileNotFound;
  const SoundResourceEntry* entry = SoundEntryFromUserData(userData);
  SoundAsset* asset = entry != nullptr ? entry->ownerAsset : nullptr;
  if (asset == nullptr) return kAudioFileNotFound;
  if (asset->feed == nullptr) {
    ENGINE_ERROR("A movie-fed sound has no feed to read from");
    return kAudioFileNotFound;
  }
  return asset->TakeFeedBytes(data, bytes) ? kAudioOk : kAudioNotReady;
}

// A request of 10003 bytes with maxFloats 1024 holds 2500 floats, filled as 1024, 1024 and 452,
// and the last 3 bytes are zeroed. A refused chunk is silenced on its own and the following chunks
// are still asked for.
void ServeFloatRequestInChunks(void* destination, uint32_t bytes, size_t maxFloats, FeedChunkFill fill,
                               void* context) {
  auto* out = static_cast<uint8_t*>(destination);
  const size_t floats = bytes / sizeof(float);
  for (size_t done = 0; done < floats && maxFloats > 0;) {
    const size_t chunk = std::min(maxFloats, floats - done);
    float* target = reinterpret_cast<float*>(out + done * sizeof(float));
    if (!fill(target, chunk, context)) std::memset(target, 0, chunk * sizeof(float));
    done += chunk;
  }
  // A partial float at the end of the request carries no sample.
  const size_t tail = bytes % sizeof(float);
  if (tail != 0) std::memset(out + floats * sizeof(float), 0, tail);
}

int32_t ScriptPcmReadCallback(SoundResource*, void* data, uint32_t bytes, void* userData) {
  auto* asset = static_cast<SoundAsset*>(userData);
  if (asset == nullptr || data == nullptr) return kAudioEndOfData;
  if (asset->feed == nullptr) {
    ENGINE_ERROR("A script-fed sound has no feed to read from");
    return kAudioEndOfData;
  }
  AudioSystemManager* manager = GetAudioSystemManager();
  auto* buffers = manager != nullptr ? static_cast<ScriptSampleBuffers*>(manager->GetScriptFilterBuffers()) : nullptr;
  // Without the shared buffers the request is answered with silence and success, so the sound runs
  // on instead of ending.
  if (buffers == nullptr) {
    std::memset(data, 0, bytes);
    return kAudioOk;
  }
  // Managed code may run only on a thread the script runtime knows, so an engine thread is
  // attached for the length of the request. The main thread is neither attached nor detached.
  const bool attach = !IsMainThread();
  if (attach && AttachForeignThread(static_cast<ManagedDomain*>(asset->feed->domain)) == 0) {
    std::memset(data, 0, bytes);
    return kAudioOk;
  }
  ScriptChunkContext context{asset, buffers};
  ServeFloatRequestInChunks(data, bytes, kScriptReadCapacity, &FillChunkFromScript, &context);
  if (attach) DetachForeignThread();
  return kAudioOk;
}

int32_t ScriptPcmSetPositionCallback(void* userData, int32_t, uint32_t position, uint32_t) {
  auto* asset = static_cast<SoundAsset*>(userData);
  if (asset == nullptr || asset->feed == nullptr) return kAudioSeekOutOfRange;
  ManagedObject* wrapper = asset->GetScriptWrapper();
  // The position method is optional: a script without one still gets a successful seek.
  if (wrapper == nullptr || asset->feed->positionMethod.IsEmpty()) return kAudioOk;
  const bool attach = !IsMainThread();
  // A failed attach drops the notification but does not fail the engine's seek.
  if (attach && AttachForeignThread(static_cast<ManagedDomain*>(asset->feed->domain)) == 0) return kAudioOk;
  ManagedMethodCall call;
  call.ConstructForObject(wrapper, asset->feed->positionMethod.method, asset->feed->positionMethod.IsInstance());
  call.AddInt(static_cast<int32_t>(position));
  ManagedObject* exception = nullptr;
  call.Invoke(&exception, 0);
  if (exception != nullptr) {
    GetScriptRuntimeInterface().ReportScriptException(exception, static_cast<int32_t>(GetGlobalObjectIdOf(asset)));
  }
  if (attach) DetachForeignThread();
  return kAudioOk;
}

// Both records are locals passed by address, filled completely before they are handed over.
void InstallSoundFeedCallbacks() {
  AudioFileCallbacks files;
  files.open = &SoundFeedOpen;
  files.close = &SoundFeedClose;
  files.read = &SoundFeedRead;
  files.seek = &SoundFeedSeek;
  SetStreamProviderFileCallbacks(&files);
  VideoFedSoundHooks hooks;
  hooks.describe = &DescribeVideoAudio;
  hooks.read = &VideoAudioReadCallback;
  SetVideoFedSoundHooks(&hooks);
}
