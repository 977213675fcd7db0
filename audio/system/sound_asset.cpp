/*
 * Turns an asset's stored settings into engine mode flags and keeps its handle on the sound the
 * resource cache opens. A read asset may get a preload entry queued by QueuePreload, which
 * Activate later registers; otherwise the sound is opened on activation, by LoadAudioData or by
 * the first voice. An asset with a feed makes its sound from the feed instead of the file, and
 * RecreateResource picks between the two. The cache also tracks assets whose data state was
 * changed at run time, so teardown and reload take the asset off that list.
 */
#include "audio/system/sound_asset.h"

#include "audio/system/audio_main_thread.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_feed.h"
#include "audio/system/sound_feed_state.h"
#include "audio/system/sound_resource_cache.h"
#include "audio/system/voice_proxy.h"
#include "files/objectfiles/object_file_registry.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "serialization/archives/archives.h"

TypeInfo SoundAssetBase::typeInfo;
TypeInfo SoundAsset::typeInfo;

namespace {

constexpr char kBaseTypeName[] = "SoundAssetBase";
constexpr char kTypeName[] = "SoundAsset";
// ComputeEngineMode starts from kModeBase, adds exactly one of the two open bits, and then the
// tracker, async and load-type bits that apply.
constexpr uint32_t kModeBase = 0x12;
constexpr uint32_t kModeOpenCompressedFormat = 0x20;
constexpr uint32_t kModeOpenOther = 0x40;
constexpr uint32_t kModeTracker = 0x4000;
constexpr uint32_t kModeDecompress = 0x100;
constexpr uint32_t kModeCompressed = 0x200;

// The stored fields after the name, read into a copy so that a damaged record changes nothing.
struct StoredSound {
  // The field order must match the initializer list in SoundAsset::Transfer, which fills this
  // struct by position.
  int32_t loadType;
  int32_t channels;
  int32_t frequency;
  int32_t bitsPerSample;
  float length;
  bool isTrackerModule;
  int32_t subsoundIndex;
  bool preloadData;
  bool loadInBackground;
  bool spatial;
  StreamedDataLocation64 resource;
  int32_t compressionFormat;

  // The call order is the stored order. An Align follows each run of bools, so moving a field or
  // dropping an Align shifts what is read for the fields after it.
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(loadType, "loadType");
    archive.Transfer(channels, "channels");
    archive.Transfer(frequency, "frequency");
    archive.Transfer(bitsPerSample, "bitsPerSample");
    archive.Transfer(length, "length");
    archive.Transfer(isTrackerModule, "isTrackerModule", kFieldBool);
    archive.Align();
    archive.Transfer(subsoundIndex, "subsoundIndex");
    archive.Transfer(preloadData, "preloadData", kFieldBool);
    archive.Transfer(loadInBackground, "loadInBackground", kFieldBool);
    archive.Transfer(spatial, "spatial", kFieldBool);
    archive.Align();
    archive.Transfer(resource, "resource");
    archive.Transfer(compressionFormat, "compressionFormat");
    archive.Align();
  }
};

// True only for an object with a nonzero id that the registry finds in a file. fileIndex starts at
// -1, so a lookup that leaves it unset counts as no file.
bool BelongsToObjectFile(const Object& object) {
  ObjectFileRegistry* registry = GetObjectFileRegistry();
  int32_t fileIndex = -1;
  int64_t localId = 0;
  return registry != nullptr && object.GetObjectId() != 0 &&
         registry->LookupObjectId(object.GetObjectId(), &fileIndex, &localId) && fileIndex >= 0;
}

int32_t ContextOf(const Object* object) { return static_cast<int32_t>(GetGlobalObjectIdOf(object)); }

}  // namespace

// Stores only the AssetObject part. The sound fields go through SoundAsset::Transfer, which calls
// AssetObject::Transfer directly.
template <class Archive>
void SoundAssetBase::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(SoundAssetBase, kBaseTypeName)
ENGINE_INSTANTIATE_TRANSFERS(SoundAssetBase);

// Both calls also run in Teardown. Repeating them here covers an asset destroyed without it, and
// FreeFeedState returns at once when the feed is already gone.
SoundAsset::~SoundAsset() {
  FreeFeedState();
  if (SoundResourceCache* cache = GetSoundResourceCache()) cache->ForgetOverriddenAsset(this);
}

template <class Archive>
void SoundAsset::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  // The copy starts with the current values, so one path serves both directions: a writing archive
  // stores them, a reading one overwrites them.
  StoredSound s{loadType,      channels,    frequency,        bitsPerSample, length,   isTrackerModule,
                subsoundIndex, preloadData, loadInBackground, spatial,       resource, compressionFormat};
  s.Transfer(archive);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    // Tested after the whole record has been transferred and before the first member is assigned,
    // so the settings change together or not at all.
    if (archive.reader.HasFailed()) {
      ENGINE_REPORT(kReportError, "The stored sound %s is cut short or damaged; its settings stay as they were",
                    GetName());
      return;
    }
    loadType = s.loadType;
    channels = s.channels;
    frequency = s.frequency;
    bitsPerSample = s.bitsPerSample;
    length = s.length;
    isTrackerModule = s.isTrackerModule;
    subsoundIndex = s.subsoundIndex;
    preloadData = s.preloadData;
    loadInBackground = s.loadInBackground;
    spatial = s.spatial;
    resource.path = s.resource.path;
    resource.offset = s.resource.offset;
    resource.size = s.resource.size;
    compressionFormat = s.compressionFormat;
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(SoundAsset, kTypeName)
ENGINE_INSTANTIATE_TRANSFERS(SoundAsset);

// Builds the mode from compression format, tracker flag, background flag and load type. For
// example, format 4 with load type 0 and neither flag gives 0x12 | 0x20 | 0x100 = 0x132; stereo
// format 0 with load type 1 gives 0x12 | 0x40 | 0x200 = 0x252.
uint32_t SoundAsset::ComputeEngineMode() const {
  uint32_t mode = kModeBase;
  mode |= compressionFormat == 4 || compressionFormat == 5 || compressionFormat == 8 ? kModeOpenCompressedFormat
                                                                                     : kModeOpenOther;
  if (isTrackerModule) {
    mode |= kModeTracker;
    if (loadInBackground) {
      ReportFormatted(kReportError, __FILE__, __LINE__, ContextOf(this),
                      "The tracker module %s always loads in the foreground", GetName());
    }
  } else if (loadInBackground) {
    mode |= kSoundModeAsync;
  }
  int32_t effective = loadType;
  // The stored load type is only a wish. Six channels in format 1 with load type 1 are streamed,
  // while a stereo clip of 0.3 seconds set to stream is held compressed in memory. The channel
  // tests exclude each other, so at most one of the two adjustments applies.
  if (channels > 2 && compressionFormat != 0 && loadType == kCompressedInMemory) effective = kStreaming;
  if (channels <= 2 && length < 0.5f && loadType == kStreaming) effective = kCompressedInMemory;
  if (effective == kDecompressOnLoad) mode |= kModeDecompress;
  if (effective == kCompressedInMemory) mode |= kModeCompressed;
  if (effective == kStreaming) mode |= kSoundModeStream;
  return mode;
}

// The cache may share the entry between assets; tracker modules kept compressed and streams get an
// instance per voice.
uint32_t SoundAsset::ExtraShareFlags(uint32_t mode) const {
  // The stream test reads the computed mode, not loadType, because ComputeEngineMode may have
  // turned streaming on or off against the setting.
  const bool ownInstances = (isTrackerModule && loadType == kCompressedInMemory) || (mode & kSoundModeStream) != 0;
  return kSoundShareable | (ownInstances ? kSoundInstancePerVoice : 0);
}

// Leaves the handle as it was when there is no cache or no path, so callers that need a fresh
// result reset it first, as RecreateResource does.
void SoundAsset::OpenFileResource() {
  SoundResourceCache* cache = GetSoundResourceCache();
  if (cache == nullptr || resource.path.Empty()) return;
  const uint32_t mode = ComputeEngineMode();
  handle = cache->OpenFile(resource, subsoundIndex, mode, ExtraShareFlags(mode), this, false);
}

// First half of the preload: creates the entry but leaves the handle alone until Activate
// registers it. An entry already waiting is kept, so a second read before activation does not
// replace it. The streaming test uses the stored load type, not the adjusted one.
void SoundAsset::QueuePreload() {
  SoundResourceCache* cache = GetSoundResourceCache();
  if (cache == nullptr || !preloadData || loadType == kStreaming || resource.path.Empty() || pendingEntry != nullptr) {
    return;
  }
  int32_t result = 0;
  // The whole 64-bit range: the entry's key and the opened data stay the asset's.
  pendingEntry = SoundResourceEntry::Create(cache->engine, resource.path.CStr(), ComputeEngineMode(), this,
                                            resource.size, resource.offset, nullptr, &result);
}

// Bit 2 of mode says that a queued entry may be waiting; it is registered and becomes the handle.
// With the bit clear, a preloading asset that is not set to stream is opened here. With the bit
// set and nothing queued, nothing happens and the sound waits for its first use.
void SoundAsset::Activate(int32_t mode) {
  SoundResourceCache* cache = GetSoundResourceCache();
  if (cache == nullptr) return;
  if ((mode & 2) != 0 && pendingEntry != nullptr) {
    SoundResourceEntry* entry = pendingEntry;
    // Cleared before the entry is handed to the cache, so it is registered once and QueuePreload
    // can queue another.
    pendingEntry = nullptr;
    const uint32_t engineMode = ComputeEngineMode();
    handle = cache->RegisterEntry(entry, resource, ExtraShareFlags(engineMode), subsoundIndex, kEntryOpeningAsync);
  } else if ((mode & 2) == 0 && preloadData && loadType != kStreaming) {
    RecreateResource();
  }
}

// Drops the old sound first, so a failed attempt leaves an empty handle and the result tells
// whether there is an entry now, not whether it has finished loading.
bool SoundAsset::RecreateResource() {
  ReleaseAudioData();
  if (feed != nullptr) {
    handle = ResolveFeedResource();
  } else {
    OpenFileResource();
  }
  return handle.GetEntry() != nullptr;
}

// The handle goes before the feed, because a fed sound was made from the provider that
// FreeFeedState destroys.
void SoundAsset::Teardown() {
  ReleaseAudioData();
  FreeFeedState();
  if (SoundResourceCache* cache = GetSoundResourceCache()) cache->ForgetOverriddenAsset(this);
}

int32_t SoundAsset::GetLoadState() const {
  const SoundResourceEntry* entry = handle.GetEntry();
  return GetAudioSystemManager() != nullptr && entry != nullptr ? entry->GetLoadState() : 0;
}

// True does not mean the data is ready; GetLoadState tells that. The asset is tracked only when
// its setting says not to preload, as its loaded state then departs from the setting.
// UnloadAudioData mirrors this for assets that do preload.
bool SoundAsset::LoadAudioData() {
  SoundResourceCache* cache = GetSoundResourceCache();
  if (cache == nullptr) return true;
  AssertAudioMainThread("SoundAsset::LoadAudioData");
  OpenFileResource();
  if (!preloadData) cache->TrackOverriddenAsset(this);
  return true;
}

bool SoundAsset::UnloadAudioData() {
  SoundResourceCache* cache = GetSoundResourceCache();
  if (cache == nullptr) return true;
  AssertAudioMainThread("SoundAsset::UnloadAudioData");
  const int32_t state = GetLoadState();
  // Only warns; the unload below goes ahead in any state.
  if (state != kEntryReady && state != kEntryFailed) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, ContextOf(this), "%s is still loading its data", GetName());
  }
  handle.Reset();
  cache->UnloadFileRange(this);
  if (preloadData) cache->TrackOverriddenAsset(this);
  return true;
}

// The quiet form of UnloadAudioData: no thread check, warning or tracking. Without a path there is
// no file range to unload, so only the handle is reset.
void SoundAsset::ReleaseAudioData() {
  handle.Reset();
  SoundResourceCache* cache = GetSoundResourceCache();
  if (cache != nullptr && !resource.path.Empty()) cache->UnloadFileRange(this);
}

// Asking can do work: for a download or movie whose sound is not made yet, each call tries to
// create it. Other fed assets count as ready at once, while a file sound must have an entry in the
// ready state.
bool SoundAsset::IsReadyToPlay() {
  if (GetAudioSystemManager() == nullptr) return false;
  if (feed != nullptr) {
    // A download or movie feed is retried until the engine can open what has arrived.
    if ((feed->provider != nullptr || feed->video != nullptr) && !feed->userCallbacks &&
        feed->state != kFeedResourceMade) {
      RecreateResource();
      feed->state = handle.GetEntry() == nullptr ? kFeedNeedsResource : kFeedResourceMade;
      return feed->state == kFeedResourceMade;
    }
    return true;
  }
  const SoundResourceEntry* entry = handle.GetEntry();
  return entry != nullptr && entry->GetLoadState() == kEntryReady;
}

bool SoundAsset::GetData(float* samples, uint32_t frames, int32_t frameOffset) {
  SoundResourceEntry* entry = handle.GetEntry();
  if (GetSoundResourceCache() == nullptr || entry == nullptr) return false;
  return entry->ReadSamples(samples, frames, frameOffset);
}

// The asset is tracked only after a successful write, since its samples then differ from the
// file's.
bool SoundAsset::SetData(const float* samples, uint32_t frames, int32_t frameOffset) {
  SoundResourceEntry* entry = handle.GetEntry();
  SoundResourceCache* cache = GetSoundResourceCache();
  if (cache == nullptr || entry == nullptr) return false;
  if (!entry->WriteSamples(samples, frames, frameOffset)) return false;
  cache->TrackOverriddenAsset(this);
  return true;
}

VoiceProxy* SoundAsset::CreateVoice(bool startPaused, uint32_t delayHigh, uint32_t delayLow) {
  if (GetSoundResourceCache() == nullptr) return nullptr;
  AssertAudioMainThread("SoundAsset::CreateVoice");
  // Covers assets that were not preloaded or were unloaded. If opening fails, the handle stays
  // empty.
  if (handle.GetEntry() == nullptr) OpenFileResource();
  VoiceProxy* proxy = handle.CreateVoice(0, 0);
  if (proxy == nullptr) return nullptr;
  // The clock position is split into two 32-bit halves, so either one counts: high 1 with low 0 is
  // position 4294967296. The delay is set before SetPaused can let the voice run.
  if (delayHigh != 0 || delayLow != 0) CHECK_AUDIO_CALL(proxy->SetDelay(1, delayHigh, delayLow));
  proxy->SetPaused(startPaused);
  return proxy;
}

// The asset leaves the tracked list first, as reading it again restores the stored state. One that
// belongs to no object file has nothing to read and is only forgotten.
void SoundAsset::ReloadFromFile() {
  if (SoundResourceCache* cache = GetSoundResourceCache()) cache->ForgetOverriddenAsset(this);
  if (BelongsToObjectFile(*this)) GetObjectFileRegistry()->ReloadObject(this);
}

void SoundAsset::ReloadAfterRestart() {
  if (BelongsToObjectFile(*this)) {
    GetObjectFileRegistry()->ReloadObject(this);
  } else {
    // Mode 0 has bit 2 clear, so Activate takes the RecreateResource path, which also rebuilds a
    // fed sound if the asset preloads and is not set to stream.
    Activate(0);
  }
}

void SoundAsset::OnHandleReleased(const SoundHandle& released) {
  // The asset may have taken another sound since; comparing holders keeps that newer handle.
  if (released.GetHolder() == handle.GetHolder()) handle.Reset();
}

SoundAsset* AsSoundAsset(Object* object) {
  return object != nullptr && IsA(object, &SoundAsset::typeInfo) ? static_cast<SoundAsset*>(object) : nullptr;
}

// Visits a list collected beforehand, so visit must not destroy an asset that is still to come.
// The storage is freed by hand at the end.
void ForEachSoundAssetPointer(void (*visit)(SoundAsset&, void*), void* data) {
  DynamicArray<Object*> objects{nullptr, 26, 0, 0};
  CollectObjectsOfClass(&SoundAsset::typeInfo, objects, 0);
  for (Object* object : objects) {
    if (SoundAsset* asset = AsSoundAsset(object)) visit(*asset, data);
  }
  objects.FreeStorage();
}

// The feed callbacks are installed on every call, but the types only once and only before the
// registry is finalized. The base goes first because the SoundAsset registration names it as
// parent.
void RegisterSoundAssetClasses() {
  InstallSoundFeedCallbacks();
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdSoundAsset) != nullptr) return;
  RegisterType(MakeTypeRegistration<SoundAssetBase>(kClassIdSoundAssetBase, kBaseTypeName, &AssetObject::typeInfo,
                                                    &SoundAssetBase::typeInfo));
  RegisterType(MakeTypeRegistration<SoundAsset>(kClassIdSoundAsset, kTypeName, &SoundAssetBase::typeInfo,
                                                &SoundAsset::typeInfo));
}
