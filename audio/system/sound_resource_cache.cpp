/*
 * Opens engine sounds, shares them between assets, starts voices on them and destroys them. A new
 * entry enters the loading or the ready list, and a finished or unwanted one moves to the release
 * list, where Update destroys it once its open has ended. Assets and voices reach an entry through
 * SoundHandle, whose holder is emptied when the entry is detached, so remaining handles read as
 * empty. Voices asked of an entry that is still opening wait on it and are started by Update. The
 * list-changing entry points assert the audio main thread, and Update has to be called regularly
 * for loads, waiting voices and releases to move on.
 */
#include "audio/system/sound_resource_cache.h"

#include <cstring>
#include <new>

#include "audio/engine/core/codec_instance.h"
#include "audio/system/audio_main_thread.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/pcm_conversion.h"
#include "audio/system/sound_asset.h"
#include "audio/system/voice_proxy.h"
#include "foundation/hashes/crc32.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/thread.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

constexpr char kEntryTypeName[] = "SoundResourceEntry";
// A hint used for synchronous opens without a caller's record; Create retries with 0 if the engine
// answers "unsupported".
constexpr uint32_t kSuggestedTypeDefault = 8;
constexpr double kFlushSleepSeconds = 0.001;
// Added before the loop end of an encoder-delayed sound is truncated.
constexpr double kRoundingOffset = 0.5;
constexpr int32_t kEncoderDelayFormat = 7;
constexpr uint32_t kEncoderDelayFrames = 2112;

// Computed once over the 18 characters of the name, without the terminator. Create stamps it into
// each tag and SoundEntryFromUserData compares it.
uint32_t EntryTypeHash() {
  static const uint32_t hash = Crc32(kEntryTypeName, sizeof kEntryTypeName - 1);
  return hash;
}

// A plain function, since the event list takes no object. It looks the cache up at call time and
// does nothing when there is none.
int32_t RestoreOverriddenSounds() {
  if (SoundResourceCache* cache = GetSoundResourceCache()) cache->RestoreOverriddenAssets();
  return 0;
}

int32_t ContextOf(const SoundAsset* asset) { return static_cast<int32_t>(GetGlobalObjectIdOf(asset)); }

// A lock can come back in two pieces, each with its own length in bytes. Both pointers and lengths
// must be handed unchanged to SoundUnlock.
struct LockedSamples {
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstLength = 0;
  uint32_t secondLength = 0;
  uint64_t total = 0;
};

// Locks a span of whole frames; false where the span passes the engine's 32-bit byte range or the lock fails.
bool LockFrames(SoundResource* playable, uint32_t frameCount, int32_t offsetFrames, int32_t channels, int32_t bytes,
                LockedSamples* span) {
  // Worked out in 64 bits so that the range check sees the true value. 1000 frames of 16-bit
  // stereo from frame 100 give 4 bytes per frame, an offset of 400 and a total of 4000.
  const uint64_t frameBytes = static_cast<uint64_t>(channels) * static_cast<uint64_t>(bytes);
  const uint64_t offset = static_cast<uint64_t>(offsetFrames) * frameBytes;
  span->total = static_cast<uint64_t>(frameCount) * frameBytes;
  if (offset > 0xFFFFFFFFull || span->total > 0xFFFFFFFFull) return false;
  return AudioApi::SoundLock(playable, static_cast<uint32_t>(offset), static_cast<uint32_t>(span->total), &span->first,
                             &span->second, &span->firstLength, &span->secondLength) == kAudioOk;
}

// A macro, so that __FILE__ and __LINE__ name the place that reports.
#define AUDIO_REPORT_FOR(flags, context, ...) ReportFormatted((flags), __FILE__, __LINE__, (context), __VA_ARGS__)

}  // namespace

SoundHandle::SoundHandle(SoundEntryHolder* holder) : holder_(holder) {
  if (holder_ != nullptr) holder_->AddReference();
}

SoundHandle::SoundHandle(const SoundHandle& other) : holder_(other.holder_) {
  if (holder_ != nullptr) holder_->AddReference();
}

SoundHandle& SoundHandle::operator=(const SoundHandle& other) {
  if (other.holder_ != nullptr) other.holder_->AddReference();
  // Letting go of the old holder can queue its entry for release, if this was the last handle on
  // it.
  ReleaseReference();
  holder_ = other.holder_;
  return *this;
}

// The entry pointer is read before the reference is given up, because the holder may be gone
// afterwards. The entry is told last, so the count it examines no longer includes this handle. A
// detached holder has no entry to tell.
void SoundHandle::ReleaseReference() {
  SoundEntryHolder* holder = holder_;
  if (holder == nullptr) return;
  holder_ = nullptr;
  SoundResourceEntry* entry = holder->entry;
  holder->ReleaseOwn();
  if (entry != nullptr) entry->OnReferenceDropped();
}

// The handle itself is passed by reference: for a sound with one instance per voice, the cache may
// point it at a newly opened entry.
VoiceProxy* SoundHandle::CreateVoice(uint32_t delayHigh, uint32_t delayLow) {
  SoundResourceEntry* entry = GetEntry();
  SoundResourceCache* cache = GetSoundResourceCache();
  if (entry == nullptr || entry->loadState == kEntryFailed || cache == nullptr) return nullptr;
  return cache->CreateVoice(entry, *this, delayHigh, delayLow);
}

bool IsStreamedFileRange(const SoundHandle& handle) {
  const SoundResourceEntry* entry = handle.GetEntry();
  return entry != nullptr && (entry->mode & kSoundModeStream) != 0 && entry->range.size != 0;
}

SoundResourceCache* GetSoundResourceCache() {
  AudioSystemManager* manager = GetAudioSystemManager();
  return manager != nullptr ? manager->GetResourceCache() : nullptr;
}

// User data is an untyped pointer, so the hash is compared before the owner is believed. The tag
// lives inside its entry and is valid for as long as the entry is.
SoundResourceEntry* SoundEntryFromUserData(void* userData) {
  const auto* tag = static_cast<const SoundEntryUserDataTag*>(userData);
  if (tag == nullptr || tag->typeHash != EntryTypeHash()) return nullptr;
  return tag->owner;
}

// Makes an entry and starts its engine sound but puts it in no list; RegisterEntry does that. On
// failure it returns null with the reason in result and nothing left allocated. A caller's
// createInfo may be changed, as the retry clears its suggested type.
SoundResourceEntry* SoundResourceEntry::Create(AudioEngine* engine, const char* name, uint32_t mode, SoundAsset* owner,
                                               uint64_t length, uint64_t offset, SoundCreateInfo* createInfo,
                                               int32_t* result) {
  *result = kAudioOk;
  SoundCreateInfo defaults;
  if (createInfo == nullptr) {
    // The engine's record holds 32-bit ranges: a range past 4 GiB is refused rather than read from
    // the wrong place.
    if (length > 0xFFFFFFFFull || offset > 0xFFFFFFFFull) {
      AUDIO_REPORT_FOR(kReportError, ContextOf(owner),
                           "The sound data of %s lies past 4 GiB in its file (offset %llu, size %llu); it cannot be "
                           "opened",
                           name != nullptr ? name : "", static_cast<unsigned long long>(offset),
                           static_cast<unsigned long long>(length));
      *result = kAudioInvalidArgument;
      return nullptr;
    }
    defaults.length = static_cast<uint32_t>(length);
    defaults.fileOffset = static_cast<uint32_t>(offset);
    if ((mode & kSoundModeAsync) == 0) defaults.suggestedSoundType = kSuggestedTypeDefault;
    createInfo = &defaults;
  }
  void* memory = AllocateAligned(sizeof(SoundResourceEntry), kMemoryTagAudioObjects, 16, __FILE__, __LINE__);
  // Both blocks are obtained before anything is constructed, so running out of memory needs no
  // more than freeing the first one.
  void* holderMemory =
      memory != nullptr ? AllocateAligned(sizeof(SoundEntryHolder), kMemoryTagAudioObjects, 16, __FILE__, __LINE__)
                        : nullptr;
  if (holderMemory == nullptr) {
    if (memory != nullptr) FreeTagged(memory, kMemoryTagAudioObjects);
    ENGINE_REPORT(kReportMemoryError, "No memory for a sound resource entry");
    *result = kAudioOutOfMemory;
    return nullptr;
  }
  auto* entry = new (memory) SoundResourceEntry();
  entry->holder = new (holderMemory) SoundEntryHolder(entry);
  entry->userDataTag = {EntryTypeHash(), entry, kEntryTypeName};
  entry->loadState = (mode & kSoundModeAsync) != 0 ? kEntryOpeningAsync : kEntryOpeningSync;
  entry->mode = mode;
  entry->ownerAsset = owner;
  int32_t answer = AudioApi::EngineCreateSoundResource(engine, name, mode, createInfo, &entry->sound);
  // The suggested type may not fit the data, so one more attempt is made without a suggestion.
  // Other errors are not retried.
  if (answer == kAudioUnsupported) {
    createInfo->suggestedSoundType = 0;
    answer = AudioApi::EngineCreateSoundResource(engine, name, mode, createInfo, &entry->sound);
  }
  if (answer != kAudioOk) {
    AUDIO_REPORT_FOR(kReportError, ContextOf(owner), "The sound %s could not be opened: %s",
                         name != nullptr ? name : "", GetAudioResultText(answer));
    entry->sound = nullptr;
    // The holder is emptied before the entry's reference to it goes, the same order as in
    // DetachFromUsers. The entry is in no list yet, so it is destroyed on the spot rather than
    // queued.
    entry->holder->entry = nullptr;
    entry->holder->ReleaseOwn();
    entry->~SoundResourceEntry();
    FreeTagged(memory, kMemoryTagAudioObjects);
    *result = answer;
    return nullptr;
  }
  return entry;
}

// Takes the first voice until none is left. Each proxy leaves every list before it is deleted or
// stopped, so no list keeps a pointer to a proxy that is gone.
void SoundResourceEntry::DropVoices() {
  while (!voices.Empty()) {
    VoiceProxy* proxy = voices[0];
    voices.Remove(proxy);
    // Set when CreateVoice adds the proxy to voices, and cleared here together with its removal.
    proxy->inSoundVoices = false;
    waitingVoices.Remove(proxy);
    if (SoundResourceCache* cache = GetSoundResourceCache()) cache->ForgetVoice(proxy);
    // A proxy that never reached the engine has no voice whose end would delete it.
    if (proxy->GetVoice() == 0) {
      delete proxy;
    } else {
      proxy->Stop();
    }
  }
  waitingVoices.Clear();
}

// Cuts the links from voices, handles and sibling instances, but leaves the engine sound alone. A
// second call finds the holder null and the lists empty, which is what happens when Destroy
// follows UnloadNow.
void SoundResourceEntry::DetachFromUsers() {
  DropVoices();
  if (holder != nullptr) {
    holder->entry = nullptr;
    holder->ReleaseOwn();
    holder = nullptr;
  }
  // The ring links run both ways, so each sibling must forget this entry before its memory is
  // freed.
  for (size_t i = 0; i < instanceRing.Size(); ++i) instanceRing[i]->instanceRing.Remove(this);
  instanceRing.Clear();
}

void SoundResourceEntry::Destroy() {
  DetachFromUsers();
  // While sound is set, playable is a part obtained from it, so the parent alone is released. For
  // a sound without parts, the pointer was moved to playable and sound is null.
  if (sound != nullptr) {
    AudioApi::SoundRelease(sound);
  } else if (playable != nullptr) {
    AudioApi::SoundRelease(playable);
  }
  sound = playable = nullptr;
  range.path.Reset();
}

// Users lose the entry at once, while the engine sound lives on until Update has seen its open end
// and destroys it.
void SoundResourceEntry::UnloadNow() {
  DetachFromUsers();
  if (SoundResourceCache* cache = GetSoundResourceCache()) cache->QueueRelease(this);
}

void SoundResourceEntry::OnReferenceDropped() {
  // A count of one is the entry's own reference, meaning that no handle is left. With two handles,
  // dropping the first leaves a count of two and nothing happens.
  if (holder == nullptr || holder->GetReferenceCount() != 1) return;
  // An entry still opening is not queued from here; Update deals with it when its load ends.
  if (loadState != kEntryReady && loadState != kEntryFailed) return;
  if (SoundResourceCache* cache = GetSoundResourceCache()) cache->QueueRelease(this);
}

// Advances an open by at most one step per call. An asynchronous sound with parts first picks its
// part and moves to kEntryOpeningSync, and a later call waits for that part, so it needs at least
// two polls. A sound without parts is ready in one. A load state of 2 marks the entry failed.
void SoundResourceEntry::PollOpenState() {
  int32_t state = 0;
  if (loadState == kEntryOpeningAsync) {
    AudioApi::SoundGetLoadState(sound, &state, nullptr, nullptr, nullptr);
    if (state == 0) {
      SoundResource* part = nullptr;
      int32_t parts = 0;
      // A negative index means that no part was chosen and selects part 0.
      if (AudioApi::SoundGetPartCount(sound, &parts) == kAudioOk && parts > 0 &&
          AudioApi::SoundGetPart(sound, subSoundIndex < 0 ? 0 : subSoundIndex, &part) == kAudioOk && part != nullptr) {
        playable = part;
        loadState = kEntryOpeningSync;
      } else {
        playable = sound;
        // Ownership moves to playable; leaving both set would make Destroy treat playable as a
        // part of sound.
        sound = nullptr;
        AudioApi::SoundSetUserData(playable, &userDataTag);
        loadState = kEntryReady;
      }
    } else if (state == 2) {
      loadState = kEntryFailed;
    }
  } else if (loadState == kEntryOpeningSync && playable != nullptr) {
    AudioApi::SoundGetLoadState(playable, &state, nullptr, nullptr, nullptr);
    if (state == 0) {
      // Set on the part rather than the parent, as playable is the sound voices play and the one
      // read callbacks look up.
      AudioApi::SoundSetUserData(playable, &userDataTag);
      loadState = kEntryReady;
    } else if (state == 2) {
      loadState = kEntryFailed;
    }
  }
}

// Zero until the entry is ready, so a zero length can also mean "still loading" or "failed". The
// other getters below follow the same rule.
uint32_t SoundResourceEntry::GetLengthFrames() const {
  uint32_t length = 0;
  if (loadState == kEntryReady && playable != nullptr) AudioApi::SoundGetLength(playable, &length, kAudioUnitSamples);
  return length;
}

float SoundResourceEntry::GetLengthMilliseconds() const {
  uint32_t length = 0;
  if (loadState == kEntryReady && playable != nullptr)
    AudioApi::SoundGetLength(playable, &length, kAudioUnitMilliseconds);
  return static_cast<float>(length);
}

int32_t SoundResourceEntry::GetChannelCount() const {
  int32_t channels = 0;
  if (loadState == kEntryReady && playable != nullptr) {
    AudioApi::SoundGetFormat(playable, nullptr, nullptr, &channels, nullptr);
  }
  return channels;
}

int32_t SoundResourceEntry::GetDefaultFrequency() const {
  float frequency = 0.0f;
  if (loadState == kEntryReady && playable != nullptr) {
    AudioApi::SoundGetDefaults(playable, &frequency, nullptr, nullptr, nullptr);
  }
  return static_cast<int32_t>(frequency);
}

// Checks shared by reading and writing. The outputs may be used only after true, which guarantees
// a channel count and a sample size above zero, so the divisions by the sample size in the callers
// cannot divide by zero.
bool SoundResourceEntry::SampleFormat(const char* operation, int32_t offsetFrames, int32_t* format, int32_t* channels,
                                      int32_t* bytesPerSample) {
  // LockFrames widens the offset to unsigned 64 bits, where -1 would become an enormous value.
  if (offsetFrames < 0) {
    AUDIO_REPORT_FOR(kReportError, ContextOf(ownerAsset), "A sample offset of %d is refused",
                         static_cast<int>(offsetFrames));
    return false;
  }
  int32_t bits = 0;
  if (AudioApi::SoundGetFormat(playable, nullptr, format, channels, &bits) != kAudioOk) return false;
  *bytesPerSample = PcmBytesPerSample(*format);
  if (*bytesPerSample == 0 || *channels <= 0) {
    AUDIO_REPORT_FOR(kReportError, ContextOf(ownerAsset), "%s: samples of format %d cannot be transferred",
                         operation, static_cast<int>(*format));
    return false;
  }
  return true;
}

bool SoundResourceEntry::WriteSamples(const float* samples, uint32_t frameCount, int32_t offsetFrames) {
  if (playable == nullptr) return false;
  if ((mode & kSoundModeStream) != 0) {
    AUDIO_REPORT_FOR(kReportError, ContextOf(ownerAsset), "The samples of a streamed sound cannot be written");
    return false;
  }
  // A shareable entry may be handed to several assets by OpenFile, so a write through one would be
  // heard in the others.
  if ((shareFlags & kSoundShareable) != 0) {
    AUDIO_REPORT_FOR(kReportError, ContextOf(ownerAsset),
                         "The samples of a shared sound cannot be written; load it on its own first");
    return false;
  }
  int32_t format = 0, channels = 0, bytes = 0;
  if (!SampleFormat("Writing samples", offsetFrames, &format, &channels, &bytes)) return false;
  if (format != kPcmFormat8 && format != kPcmFormat16 && format != kPcmFormatFloat) {
    // 24-bit (and 32-bit) sounds have no float-to-sample conversion: refused, never a silent success.
    AUDIO_REPORT_FOR(kReportError, ContextOf(ownerAsset), "Samples of format %d cannot be written",
                         static_cast<int>(format));
    return false;
  }
  const uint32_t length = GetLengthFrames();
  // With a length of 1000 frames and 1200 given, 200 are reported and the count becomes 1000. The
  // frame count is cut before the lock, so the locked span and the sample total agree.
  if (frameCount > length) {
    AUDIO_REPORT_FOR(kReportWarning, ContextOf(ownerAsset),
                         "The sound holds %u frames; the %u frames past its end are not written", length,
                         frameCount - length);
    frameCount = length;
  }
  LockedSamples span;
  if (!LockFrames(playable, frameCount, offsetFrames, channels, bytes, &span)) return false;
  void* first = span.first;
  void* second = span.second;
  const uint32_t firstLength = span.firstLength, secondLength = span.secondLength;
  const size_t samplesTotal = static_cast<size_t>(frameCount) * static_cast<size_t>(channels);
  // Lengths are bytes, the converter counts samples: 4000 bytes of 16-bit data are 2000 samples,
  // or 1000 stereo frames. The cap keeps the conversion from reading past the caller's samples if
  // the engine locks more than was asked.
  size_t firstSamples = first != nullptr ? firstLength / static_cast<uint32_t>(bytes) : 0;
  if (firstSamples > samplesTotal) firstSamples = samplesTotal;
  bool converted = ConvertFloatToPcm(format, samples, firstSamples, first);
  if (converted && second != nullptr && samplesTotal > firstSamples) {
    size_t secondSamples = secondLength / static_cast<uint32_t>(bytes);
    // The second piece continues where the first ended and gets at most what is left of the
    // caller's samples.
    if (secondSamples > samplesTotal - firstSamples) secondSamples = samplesTotal - firstSamples;
    converted = ConvertFloatToPcm(format, samples + firstSamples, secondSamples, second);
  }
  // Done after a failed conversion too, with the pointers and lengths as the lock gave them,
  // because a locked sound must be unlocked.
  AudioApi::SoundUnlock(playable, first, second, firstLength, secondLength);
  return converted;
}

// Shareable sounds are allowed here, unlike in WriteSamples, since reading does not change them.
// The caller's buffer must hold frameCount times the channel count in floats.
bool SoundResourceEntry::ReadSamples(float* samples, uint32_t frameCount, int32_t offsetFrames) {
  if (playable == nullptr) return false;
  if ((mode & kSoundModeStream) != 0) {
    AUDIO_REPORT_FOR(kReportError, ContextOf(ownerAsset), "The samples of a streamed sound cannot be read");
    return false;
  }
  int32_t format = 0, channels = 0, bytes = 0;
  if (!SampleFormat("Reading samples", offsetFrames, &format, &channels, &bytes)) return false;
  LockedSamples span;
  if (!LockFrames(playable, frameCount, offsetFrames, channels, bytes, &span)) return false;
  void* first = span.first;
  void* second = span.second;
  const uint32_t firstLength = span.firstLength, secondLength = span.secondLength;
  const uint64_t total = span.total;
  bool read = true;
  // The caller's buffer was sized for the requested span, so a larger answer would be written past
  // its end. The sum is taken in 64 bits so that it cannot wrap.
  if (static_cast<uint64_t>(firstLength) + (second != nullptr ? secondLength : 0) > total) {
    AUDIO_REPORT_FOR(kReportWarning, ContextOf(ownerAsset),
                         "The sound gave more sample data than was asked for; nothing is read");
    read = false;
  } else {
    const size_t firstSamples = firstLength / static_cast<uint32_t>(bytes);
    read = ConvertPcmToFloat(format, first, firstSamples, samples);
    if (read && second != nullptr) {
      read = ConvertPcmToFloat(format, second, secondLength / static_cast<uint32_t>(bytes), samples + firstSamples);
    }
  }
  AudioApi::SoundUnlock(playable, first, second, firstLength, secondLength);
  return read;
}

SoundResourceCache::SoundResourceCache(AudioEngine* owner) : engine(owner) {
  GetEngineEventList(kEventListSubscriptionOnlyB).Add(&RestoreOverriddenSounds);
}

SoundResourceCache::~SoundResourceCache() {
  GetEngineEventList(kEventListSubscriptionOnlyB).Remove(&RestoreOverriddenSounds);
}

// Returns an existing entry if it is shareable and agrees in range, part and mode; otherwise opens
// a new one. The search covers ready entries alone, so two requests made while the first still
// loads give two entries. forceNew skips the search for callers that need their own instance. An
// empty handle means that the open failed.
SoundHandle SoundResourceCache::OpenFile(const StreamedDataLocation64& range, int32_t subSoundIndex, uint32_t mode,
                                         uint32_t shareFlags, SoundAsset* owner, bool forceNew) {
  AssertAudioMainThread("SoundResourceCache::OpenFile");
  if (!forceNew) {
    for (size_t i = 0; i < readyEntries.Size(); ++i) {
      SoundResourceEntry* entry = readyEntries[i];
      if ((entry->shareFlags & kSoundShareable) != 0 && entry->range.Equals(range) &&
          entry->subSoundIndex == subSoundIndex && entry->mode == mode && entry->holder != nullptr) {
        return SoundHandle(entry->holder);
      }
    }
  }
  int32_t result = kAudioOk;
  SoundResourceEntry* entry =
      SoundResourceEntry::Create(engine, range.path.CStr(), mode, owner, range.size, range.offset, nullptr, &result);
  if (entry == nullptr) return SoundHandle();
  return RegisterEntry(entry, range, shareFlags, subSoundIndex, kEntryOpeningAsync);
}

// Takes over an entry from Create, settles its state and files it in the matching list. With a
// synchronous mode, kEntryOpeningAsync is turned into ready here, as the engine call has already
// finished the open. The returned handle adds a reference to the entry's own.
SoundHandle SoundResourceCache::RegisterEntry(SoundResourceEntry* entry, const StreamedDataLocation64& range,
                                              uint32_t shareFlags, int32_t subSoundIndex, int32_t loadState) {
  AssertAudioMainThread("SoundResourceCache::RegisterEntry");
  entry->subSoundIndex = subSoundIndex;
  if ((entry->mode & kSoundModeAsync) == 0 && loadState == kEntryOpeningAsync) {
    SoundResource* part = nullptr;
    int32_t parts = 0;
    if (AudioApi::SoundGetPartCount(entry->sound, &parts) == kAudioOk && parts > 0 &&
        AudioApi::SoundGetPart(entry->sound, subSoundIndex < 0 ? 0 : subSoundIndex, &part) == kAudioOk) {
      entry->playable = part;
    } else {
      entry->playable = entry->sound;
      entry->sound = nullptr;
    }
    loadState = kEntryReady;
  }
  entry->range.path = range.path;
  entry->range.offset = range.offset;
  entry->range.size = range.size;
  entry->shareFlags = shareFlags;
  entry->loadState = loadState;
  // An asynchronous entry has no playable sound yet; PollOpenState sets the tag when it gets one.
  if (entry->playable != nullptr) AudioApi::SoundSetUserData(entry->playable, &entry->userDataTag);
  (loadState == kEntryReady ? readyEntries : loadingEntries).Add(entry);
  SoundAsset* owner = entry->ownerAsset;
  // Until an asynchronous open ends, the sound itself is the only thing the loop range can be set
  // on.
  SoundResource* target = entry->sound != nullptr ? entry->sound : entry->playable;
  if (owner != nullptr && owner->compressionFormat == kEncoderDelayFormat && target != nullptr) {
    // The added half turns truncation into rounding: 44100 times 2.0 seconds gives 88200.5 and so
    // frame 88200, while a product of 88199.9999 also ends at 88200 instead of 88199. The loop
    // starts at frame 2112.
    const double end = static_cast<double>(owner->frequency) * static_cast<double>(owner->length) + kRoundingOffset;
    CHECK_AUDIO_CALL(AudioApi::SoundSetLoopRange(target, kEncoderDelayFrames, kAudioUnitSamples,
                                                 static_cast<uint32_t>(end), kAudioUnitSamples));
  }
  return SoundHandle(entry->holder);
}

// Plays the entry and attaches the voice to the proxy only on success; otherwise the proxy is
// untouched and the caller decides. Callers treat "not ready" as a reason to keep the proxy
// waiting.
int32_t SoundResourceCache::PlayOnEntry(SoundResourceEntry* entry, VoiceProxy* proxy) {
  VoiceHandle voice = 0;
  const int32_t result = AudioApi::EnginePlaySoundResource(engine, -1, entry->playable, true, &voice);
  const int32_t context = ContextOf(entry->ownerAsset);
  if (result == kAudioNoFreeSlot) {
    AUDIO_REPORT_FOR(kReportWarning, context, "A voice of %s was refused by the audio engine",
                         entry->ownerAsset != nullptr ? entry->ownerAsset->GetName() : entry->range.path.CStr());
    return result;
  }
  if (result == kAudioNotReady) {
    AUDIO_REPORT_FOR(kReportWarning, context, "A voice could not start yet: %s", GetAudioResultText(result));
    return result;
  }
  // Success with a zero voice is turned into an invalid-handle error, so a caller that sees
  // kAudioOk can count on an attached voice.
  if (result != kAudioOk || voice == 0) {
    AUDIO_REPORT_FOR(kReportError, context, "A voice could not start: %s",
                         GetAudioResultText(result != kAudioOk ? result : kAudioInvalidHandle));
    return result != kAudioOk ? result : kAudioInvalidHandle;
  }
  proxy->AttachVoice(voice);
  return kAudioOk;
}

// Called when a loading entry becomes ready. If voices waited and all were stopped meanwhile,
// nobody wants the sound and it is queued for release; in the other cases it joins the ready list.
// With two stopped voices and a third that cannot start yet, the third stays waiting and the entry
// becomes ready, so Update tries it again.
void SoundResourceCache::PlayWaitingVoices(SoundResourceEntry* entry) {
  bool anyLive = false;
  const bool hadWaiting = !entry->waitingVoices.Empty();
  for (size_t i = 0; i < entry->waitingVoices.Size();) {
    VoiceProxy* proxy = entry->waitingVoices[i];
    if (proxy->stopped) {
      entry->waitingVoices.Remove(proxy);
      continue;
    }
    anyLive = true;
    if (PlayOnEntry(entry, proxy) == kAudioOk) {
      entry->waitingVoices.Remove(proxy);
      continue;
    }
    // Advanced only past a voice that stays, since a removal brings another one to the same index.
    ++i;
  }
  loadingEntries.Remove(entry);
  if (!hadWaiting || anyLive) {
    readyEntries.Add(entry);
  } else {
    QueueRelease(entry);
  }
}

// Returns a proxy that plays or waits, or null. The caller's handle can change: when each voice
// needs its own instance and the entry already has one, a second entry is opened for the same
// range and the handle is pointed at it.
VoiceProxy* SoundResourceCache::CreateVoice(SoundResourceEntry* entry, SoundHandle& handle, uint32_t delayHigh,
                                            uint32_t delayLow) {
  AssertAudioMainThread("SoundResourceCache::CreateVoice");
  if (entry->loadState == kEntryFailed) return nullptr;
  if (entry->queuedForRelease) {
    AUDIO_REPORT_FOR(kReportError, ContextOf(entry->ownerAsset), "A voice was asked of a sound being released");
    return nullptr;
  }
  if ((entry->shareFlags & kSoundInstancePerVoice) != 0 && !entry->voices.Empty()) {
    SoundHandle instance = OpenFile(entry->range, entry->subSoundIndex, entry->mode, entry->shareFlags,
                                    entry->ownerAsset, true);
    SoundResourceEntry* made = instance.GetEntry();
    if (made == nullptr) return nullptr;
    // The link is made in both directions, which DetachFromUsers relies on to undo it from either
    // side.
    made->instanceRing.Add(entry);
    entry->instanceRing.Add(made);
    handle = instance;
    if (made->loadState == kEntryFailed) {
      QueueRelease(made);
      return nullptr;
    }
    // From here on the new instance is the one that plays and lists the voice.
    entry = made;
  }
  auto* proxy = new (std::nothrow) VoiceProxy(handle, true);
  if (proxy == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a voice");
    return nullptr;
  }
  // Set before the play attempt, so the delay is already on the proxy when a voice is attached,
  // now or after waiting.
  if (delayHigh != 0 || delayLow != 0) proxy->SetDelay(1, delayHigh, delayLow);
  if (entry->loadState == kEntryReady) {
    const int32_t result = PlayOnEntry(entry, proxy);
    // "Not ready" is temporary and keeps the proxy; other errors delete it before it enters any
    // list.
    if (result == kAudioNotReady) {
      entry->waitingVoices.Add(proxy);
    } else if (result != kAudioOk) {
      delete proxy;
      return nullptr;
    }
  } else {
    entry->waitingVoices.Add(proxy);
  }
  entry->voices.Add(proxy);
  proxy->inSoundVoices = true;
  return proxy;
}

// Searches the entries of all three lists, because an entry may have moved between them since the
// voice was made. The pending-position list is covered too, as Update uses its pointers without
// checking them.
void SoundResourceCache::ForgetVoice(VoiceProxy* proxy) {
  pendingPositionVoices.Remove(proxy);
  for (AudioPointerList<SoundResourceEntry>* list : {&loadingEntries, &readyEntries, &releaseEntries}) {
    for (size_t i = 0; i < list->Size(); ++i) {
      (*list)[i]->voices.Remove(proxy);
      (*list)[i]->waitingVoices.Remove(proxy);
    }
  }
}

// Moves an entry to the release list once; the flag makes repeated requests harmless. The entry
// leaves its current list, so a loop over that list must not advance its index after the call.
// Memory is freed later, in Update.
void SoundResourceCache::QueueRelease(SoundResourceEntry* entry) {
  if (entry->queuedForRelease) return;
  loadingEntries.Remove(entry);
  readyEntries.Remove(entry);
  releaseEntries.Add(entry);
  entry->queuedForRelease = true;
}

// Closes every loading or ready entry on the asset's file range, whichever asset opened it, and
// blocks until they are destroyed. Handles other assets hold to these entries become empty.
void SoundResourceCache::UnloadFileRange(SoundAsset* asset) {
  AssertAudioMainThread("SoundResourceCache::UnloadFileRange");
  for (AudioPointerList<SoundResourceEntry>* list : {&loadingEntries, &readyEntries}) {
    for (size_t i = 0; i < list->Size();) {
      SoundResourceEntry* entry = (*list)[i];
      if (entry->range.Equals(asset->resource)) {
        QueueRelease(entry);
      } else {
        ++i;
      }
    }
  }
  FlushReleases();
  overriddenAssets.Remove(asset);
}

void SoundResourceCache::RestoreOverriddenAssets() {
  while (!overriddenAssets.Empty()) {
    SoundAsset* asset = overriddenAssets[0];
    // Removed before the asset acts, so the loop makes progress even if the reload leaves the list
    // alone.
    overriddenAssets.Remove(asset);
    if (asset->preloadData) {
      asset->ReloadFromFile();
    } else {
      asset->UnloadAudioData();
    }
  }
}

// One tick of the cache: pending positions, loads, voices waiting on ready sounds, then releases.
// Releases come last, so an entry that fails to load in this tick is also destroyed in it.
void SoundResourceCache::Update() {
  AssertAudioMainThread("SoundResourceCache::Update");
  for (size_t i = 0; i < pendingPositionVoices.Size();) {
    VoiceProxy* proxy = pendingPositionVoices[i];
    proxy->ApplyPendingPosition();
    // A position that could not be applied keeps its dirty bit and is tried again in the next
    // tick.
    if ((proxy->GetProperties().dirty & kDirtySamplePosition) == 0) {
      pendingPositionVoices.Remove(proxy);
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i < loadingEntries.Size();) {
    SoundResourceEntry* entry = loadingEntries[i];
    ++entry->pollCount;
    entry->PollOpenState();
    // Both outcomes take the entry out of loadingEntries, so the index stays put for the one that
    // moves into its place.
    if (entry->loadState == kEntryReady) {
      PlayWaitingVoices(entry);
    } else if (entry->loadState == kEntryFailed) {
      QueueRelease(entry);
    } else {
      ++i;
    }
  }
  // A voice the engine answered "not ready" for on a ready sound waits too; it is tried again here,
  // or it would never start.
  for (size_t i = 0; i < readyEntries.Size(); ++i) {
    SoundResourceEntry* entry = readyEntries[i];
    for (size_t j = 0; j < entry->waitingVoices.Size();) {
      VoiceProxy* proxy = entry->waitingVoices[j];
      if (proxy->stopped || PlayOnEntry(entry, proxy) == kAudioOk) {
        entry->waitingVoices.Remove(proxy);
      } else {
        ++j;
      }
    }
  }
  int32_t stillLoading = 0;
  for (size_t i = 0; i < releaseEntries.Size();) {
    SoundResourceEntry* entry = releaseEntries[i];
    // A sound is not released while its open is still running. It is polled here instead, since it
    // has left loadingEntries, and goes in a later tick once it is ready or failed.
    if (entry->loadState != kEntryReady && entry->loadState != kEntryFailed) {
      ++stillLoading;
      entry->PollOpenState();
      ++i;
      continue;
    }
    // Off the list before its memory is freed, because ForgetVoice walks the entries of this list.
    releaseEntries.Remove(entry);
    entry->Destroy();
    // Create built the entry by placement in tagged memory, so the destructor and the free are
    // separate steps.
    entry->~SoundResourceEntry();
    FreeTagged(entry, kMemoryTagAudioObjects);
  }
  loadingCount = static_cast<int32_t>(loadingEntries.Size());
  readyCount = static_cast<int32_t>(readyEntries.Size());
  releaseCount = static_cast<int32_t>(releaseEntries.Size());
  releaseStillLoadingCount = stillLoading;
}

// Blocks until the release list is empty. The first pass does not sleep, so entries whose open has
// ended go without delay; for the rest it waits a millisecond per pass and updates the engine so
// that their opens can finish.
void SoundResourceCache::FlushReleases() {
  bool first = true;
  while (!releaseEntries.Empty()) {
    if (!first) SleepSeconds(kFlushSleepSeconds);
    first = false;
    Update();
    AudioApi::EngineUpdate(engine);
  }
}

// Loads are finished first, since an opening sound cannot be destroyed, then everything ready is
// queued and flushed. The event is unsubscribed at the start, so no restore can reopen sounds
// while the lists drain.
void SoundResourceCache::Teardown() {
  GetEngineEventList(kEventListSubscriptionOnlyB).Remove(&RestoreOverriddenSounds);
  while (!loadingEntries.Empty()) {
    Update();
    if (loadingEntries.Empty()) break;
    AudioApi::EngineUpdate(engine);
    SleepSeconds(kFlushSleepSeconds);
  }
  while (!readyEntries.Empty()) {
    AssertAudioMainThread("SoundResourceCache::Teardown");
    // QueueRelease takes the entry out of readyEntries, so index 0 names a new one each time and
    // the loop ends.
    QueueRelease(readyEntries[0]);
  }
  FlushReleases();
  // Cleared last, as the updates above still work through pending positions.
  pendingPositionVoices.Clear();
  overriddenAssets.Clear();
}
