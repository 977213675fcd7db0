/*
 * Supplies a playing voice with frames pulled from a codec. The effect callbacks lead to
 * ReadFrames, which first takes the seek and loop-count requests posted in the shared record, then
 * reads in runs until the block is full, a run ending at a loop end, an entry's end or the end of
 * the data. SeekCodec and SelectSentenceEntry move the reading position between runs. Create
 * leaves the codec and the sound null, so they have to be set before frames can be read.
 */
#include "audio/engine/core/sound_reader_unit.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/sample_sound.h"
#include "audio/engine/core/sound_resource.h"

namespace {

constexpr char kReaderUnitName[] = "compressed sample reader";
// Marks a read without a last frame; positions are compared as 64-bit frame numbers.
constexpr uint64_t kUnbounded = UINT64_MAX;
constexpr uint32_t kLoopBit = 0x2;
constexpr int32_t kReaderFormatMpeg = 11;

// Serves as both the release and the reset callback, so a reset that comes through the descriptor
// leaves the reader's position and any posted seek alone.
int32_t Nothing(EffectHandle) { return kAudioOk; }

int32_t CreateCallback(EffectHandle handle) {
  SoundReaderUnit* unit = static_cast<SoundReaderUnit*>(EffectUnit::FromHandle(handle));
  return unit != nullptr ? unit->Reset() : kAudioInvalidArgument;
}

// The reader's block is the codec's format, not floats: the callback's output is its byte buffer.
int32_t ReadCallback(EffectHandle handle, const float*, float* output, uint32_t frames, int32_t, int32_t) {
  SoundReaderUnit* unit = static_cast<SoundReaderUnit*>(EffectUnit::FromHandle(handle));
  return unit != nullptr ? unit->ReadFrames(output, frames) : kAudioInvalidArgument;
}

int32_t SetPositionCallback(EffectHandle handle, uint32_t frame) {
  SoundReaderUnit* unit = static_cast<SoundReaderUnit*>(EffectUnit::FromHandle(handle));
  return unit != nullptr ? unit->SetPosition(frame, false) : kAudioInvalidArgument;
}

EffectDescriptor MakeDescriptor() {
  EffectDescriptor descriptor;
  // Clearing the whole descriptor first leaves the callbacks that are not set below null.
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  std::memcpy(descriptor.name, kReaderUnitName, sizeof(kReaderUnitName));
  descriptor.version = kEffectPluginVersion;
  descriptor.create = CreateCallback;
  descriptor.release = Nothing;
  descriptor.reset = Nothing;
  descriptor.process = ReadCallback;
  descriptor.setPosition = SetPositionCallback;
  descriptor.effectType = kReaderUnitType;
  descriptor.instanceSize = sizeof(SoundReaderUnit);
  descriptor.unitKind = kUnitKindReader;
  return descriptor;
}

}  // namespace

// The release increment pairs with the acquire load in ReadFrames: whoever sees the new count also
// sees the frame. Two posts between two reads raise the counter by 2 but cause one seek, to the
// later frame.
void ReaderSharedRecord::PostSeek(uint32_t frame) {
  seekRequest.store(static_cast<int32_t>(frame), std::memory_order_relaxed);
  seekCounter.fetch_add(1, std::memory_order_release);
}

// Despite its name, loopCountLimit counts posts here. ReadFrames compares it with the last value
// it saw to notice a new request, even one that repeats the same count.
void ReaderSharedRecord::PostLoopCount(int32_t count) {
  loopCountRequest.store(count, std::memory_order_relaxed);
  loopCountLimit.fetch_add(1, std::memory_order_release);
}

// The descriptor is built once, on the first call, and stays valid for the life of the program, so
// units may keep the pointer.
const EffectDescriptor* SoundReaderUnit::GetDescriptor() {
  static const EffectDescriptor descriptor = MakeDescriptor();
  return &descriptor;
}

int32_t SoundReaderUnit::Create(AudioEngine* engine, ReaderSharedRecord* record, SoundReaderUnit** out) {
  if (out == nullptr || record == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  void* block = GetAudioMemory().AllocateZeroed(sizeof(SoundReaderUnit), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  SoundReaderUnit* unit = new (block) SoundReaderUnit();
  unit->ownsMemory = true;
  // The record is set before the initialisation below because Reset clears the record's seek
  // fields only when the unit already has one.
  unit->shared = record;
  unit->AttachToEngine(engine);
  int32_t result = unit->InitFromDescriptor(GetDescriptor());
  if (result == kAudioOk) result = unit->Reset();
  if (result != kAudioOk) {
    // The node leaves the engine's list before the block is freed, or the list would go on
    // pointing into released memory.
    AudioList::Unlink(&unit->engineNode);
    unit->~SoundReaderUnit();
    GetAudioMemory().Free(block, __FILE__, __LINE__);
    return result;
  }
  *out = unit;
  return kAudioOk;
}

// The unit's seen counters and the record's counters go back to 0 together. If only the unit's
// were cleared, a record still at 5 would look like a new request at the next read. The entry, the
// passes left and the codec stay as they are.
int32_t SoundReaderUnit::Reset() {
  pendingSeek = -1;
  seenSeekCounter = 0;
  seenLoopLimit = 0;
  framePosition = 0;
  rawBytePosition = 0;
  if (shared != nullptr) {
    shared->seekRequest.store(kReaderNoSeek, std::memory_order_relaxed);
    shared->seekCounter.store(0, std::memory_order_relaxed);
    shared->loopCountLimit.store(0, std::memory_order_relaxed);
  }
  return kAudioOk;
}

// Success means the request was posted; a seek that the codec refuses shows up as the result of a
// later ReadFrames.
int32_t SoundReaderUnit::SetPosition(uint32_t frame, bool) {
  if (shared == nullptr) return kAudioInvalidArgument;
  shared->PostSeek(frame);
  return kAudioOk;
}

int32_t SoundReaderUnit::Release(bool queued) {
  // The codec goes first, because the base release may free this unit.
  if (codec != nullptr) {
    CodecInstance::Release(codec);
    codec = nullptr;
  }
  return EffectUnit::Release(queued);
}

void SoundReaderUnit::ReportFixedMemory(MemoryReport* report) {
  MemoryReport::Add(report, false, kMemoryCategoryOutputBuffers, sizeof(SoundReaderUnit));
  MemoryReport::Add(report, false, kMemoryCategoryOutputBuffers, sizeof(ReaderSharedRecord));
  MemoryReport::Add(report, false, kMemoryCategoryOutputBuffers, sizeof(CodecInstance));
  MemoryReport::Add(report, false, kMemoryCategoryOutputBuffers, sizeof(WaveFormatRecord));
}

// Format 2 with 2 channels gives 4 bytes. A channel count of 0 or less is taken as 1, and
// ReadFrames checks for the 0 of an unknown format before it divides by this.
uint32_t SoundReaderUnit::FrameBytes() const {
  uint32_t size = 0;
  switch (format) {
    case 1: size = 1; break;
    case 2: size = 2; break;
    case 3: size = 3; break;
    case 4: case 5: size = 4; break;
    case 6: size = 8; break;
    case 7: size = 36; break;
    case 8: case 9: size = 16; break;
    case 10: case 11: case 12: case 13: case 15: size = 1; break;
    default: return 0;
  }
  return size * static_cast<uint32_t>(channels > 0 ? channels : 1);
}

// A missing sound, a missing playlist and an index out of range all read as length 0, which
// FindEntry and NextEntry treat as an empty entry to step over.
uint32_t SoundReaderUnit::EntryLength(int32_t index) const {
  if (sound == nullptr || sound->playlist == nullptr || index < 0 || index >= sound->playlistCount) return 0;
  return sound->playlist[index].length;
}

// With entry lengths 100, 0 and 50, frame 120 first loses 100, passes the empty entry and lands in
// entry 2 at frame 20.
bool SoundReaderUnit::FindEntry(uint64_t* frame, int32_t* found) const {
  for (int32_t i = 0; i < entryCount; ++i) {
    const uint32_t size = EntryLength(i);
    if (size == 0) continue;
    if (*frame < size) {
      *found = i;
      return true;
    }
    *frame -= size;
  }
  return false;
}

// With 3 entries and entry 2 current, the candidates are 0, then 1, then 2 itself, which ends the
// search with false. An entry count of 0 skips the loop, so the remainder is never taken by zero.
bool SoundReaderUnit::NextEntry(int32_t* next) const {
  for (int32_t step = 1; step <= entryCount; ++step) {
    const int32_t candidate = (entry + step) % entryCount;
    if (candidate == entry) return false;
    if (EntryLength(candidate) > 0) {
      *next = candidate;
      return true;
    }
  }
  return false;
}

// The position is recorded before the codec is asked, so it is kept without a codec and also when
// the seek fails. An end-of-data answer counts as success: the seek landed at the end, and the
// next read is the one to report it.
int32_t SoundReaderUnit::SeekCodec(uint64_t frame) {
  framePosition = frame;
  if (codec == nullptr) return kAudioOk;
  codec->ResetDecode();
  const int32_t result = codec->Seek(-1, static_cast<uint32_t>(frame), kAudioUnitSamples);
  return result == kAudioEndOfData ? kAudioOk : result;
}

// There are two ways to an entry. With a decoder table the reader just swaps its codec pointer;
// without one it keeps its codec and points that codec's file view at the sub-sound's bytes.
int32_t SoundReaderUnit::SelectSentenceEntry(SoundResource* sentence, int32_t index) {
  if (sentence == nullptr || sentence->playlist == nullptr || index < 0 || index >= sentence->playlistCount)
    return kAudioInvalidArgument;
  const int32_t part = sentence->playlist[index].index;
  SoundResource* sub = sentence->parts != nullptr && part >= 0 && part < sentence->partCount ? sentence->parts[part]
                                                                                             : nullptr;
  if (sub == nullptr) return kAudioInternal;
  // A sub-sound without a codec of its own is described by its parent's, which is then asked for
  // the sub-sound through its codec index.
  CodecInstance* source = sub->codec != nullptr ? sub->codec : sub->parent != nullptr ? sub->parent->codec : nullptr;
  if (source == nullptr || codec == nullptr || codec->state.waveFormats == nullptr) return kAudioInternal;
  if ((sub->mode & kSoundCompressedInMemory) == 0) return kAudioUnsupported;
  if (entryDecoders != nullptr) {
    CodecInstance* ready = index < entryDecoders->entryCount ? entryDecoders->byEntry[index] : nullptr;
    if (ready == nullptr) return kAudioInternal;
    // The ready decoder may have been left anywhere by an earlier use, such as another entry of
    // the same sub-sound, hence the seek to 0 at the end of this branch.
    codec = ready;
    entry = index;
    length = sub->length;
    return SeekCodec(0);
  }
  if (source->descriptor.getWaveFormat != nullptr) {
    const int32_t result = source->descriptor.getWaveFormat(&source->state, sub->CodecIndex(),
                                                            codec->state.waveFormats);
    if (result != kAudioOk) return result;
  }
  // The entry and the length change only after the reopening worked, so a failure leaves the
  // reader's entry number on the old one.
  const int32_t reopened = ReopenView(sub);
  if (reopened != kAudioOk) return reopened;
  entry = index;
  // Set here as well because ReopenView can succeed without seeking, when the codec has no memory
  // view to move.
  framePosition = 0;
  length = sub->length;
  return kAudioOk;
}

int32_t SoundReaderUnit::ReopenView(SoundResource* sub) {
  SampleSound* stored = sub->AsSample();
  AudioFile* view = codec->file;
  // A reader whose codec reads no view of the stored bytes (a caller's own) has nothing to move.
  if (view == nullptr || view->SourceKind() != kAudioFileMemory || stored == nullptr || stored->buffer == nullptr ||
      stored->buffer->data == nullptr)
    return kAudioOk;
  // The same view object is pointed at other bytes, so the codec's file pointer stays valid.
  int32_t result = static_cast<MemoryAudioFile*>(view)->Reopen(stored->buffer->data, stored->buffer->byteLength);
  if (result != kAudioOk) return result;
  // An instance that decodes the stored frames itself starts over on the new bytes.
  if (sub->format == kReaderFormatMpeg && codec->descriptor.open != nullptr && codec->descriptor.close != nullptr) {
    codec->descriptor.close(&codec->state);
    result = codec->descriptor.open(&codec->state, 0, nullptr);
    if (result != kAudioOk) return result;
  }
  return SeekCodec(0);
}

int32_t SoundReaderUnit::ReadFrames(void* out, uint32_t frames) {
  const uint32_t frameBytes = FrameBytes();
  unsigned char* bytes = static_cast<unsigned char*>(out);
  // While a graph change is pending the block is silence and the requests stay in the record, to
  // be taken by the first read after it.
  if ((flags.load(std::memory_order_acquire) & kReaderGraphChangePending) != 0) {
    std::memset(bytes, 0, static_cast<size_t>(frames) * frameBytes);
    return kAudioOk;
  }
  if (shared == nullptr) return kAudioInvalidArgument;
  // Seek: the counter first, then its value (stored before the counter moved on).
  const uint32_t counter = shared->seekCounter.load(std::memory_order_acquire);
  // A seek already pending on the unit takes precedence over one posted in the record.
  int64_t target = pendingSeek;
  if (counter != seenSeekCounter) {
    const int32_t request = shared->seekRequest.load(std::memory_order_relaxed);
    // The way back through uint32_t restores large frames: 3000000000 is stored as -1294967296 and
    // read here as 3000000000 again. The bit pattern of -1 is reserved for no seek.
    if (target < 0 && request != kReaderNoSeek) target = static_cast<uint32_t>(request);
  }
  if (target >= 0) {
    uint64_t frame = static_cast<uint64_t>(target);
    if (sound != nullptr && sound->playlist != nullptr && entryCount > 0) {
      int32_t found = 0;
      if (FindEntry(&frame, &found)) {
        // Changing the entry costs a decoder swap or a reopening, so a seek inside the current
        // entry skips it and just moves the codec below.
        if (found != entry) {
          const int32_t selected = SelectSentenceEntry(sound, found);
          if (selected != kAudioOk) return selected;
        }
      }
    }
    const int32_t result = SeekCodec(frame);
    if (result != kAudioOk) return result;
    // The request counts as seen only once the seek has worked; after a failure the next read
    // tries it again.
    seenSeekCounter = counter;
    pendingSeek = -1;
  }
  // Loop count: the limit first, then its request; the request is reset only when unchanged.
  const int32_t limit = shared->loopCountLimit.load(std::memory_order_acquire);
  if (seenLoopLimit < limit) {
    int32_t request = shared->loopCountRequest.load(std::memory_order_relaxed);
    // Accepts -1 for endless and counts from 0 up; kReaderNoLoopRequest is -2 and leaves the
    // passes as they are.
    if (request >= -1) {
      passesLeft = request;
      // The exchange clears the request only if it still holds the value just taken, so a count
      // posted in the meantime survives for the next read.
      shared->loopCountRequest.compare_exchange_strong(request, kReaderNoLoopRequest, std::memory_order_relaxed);
    }
    seenLoopLimit = limit;
  }

  uint32_t remaining = frames;
  while (remaining > 0) {
    // The loop settings are loaded afresh for each run, so a change made while a block is being
    // filled applies from the next run on.
    const uint32_t mode = shared->mode.load(std::memory_order_relaxed);
    const uint64_t start = shared->loopStart.load(std::memory_order_relaxed);
    const uint64_t span = shared->loopLength.load(std::memory_order_relaxed);
    // A loop bounds the read even with no passes left: the data then ends at the loop end.
    const bool loopBounded = (mode & kLoopBit) != 0 && span > 0;
    const bool looping = loopBounded && passesLeft != 0;
    uint64_t last = kUnbounded;
    if (loopBounded)
      last = start + span - 1;
    else if (codec != nullptr && (codec->flags & kCodecLengthBounded) != 0 && length != 0xFFFFFFFFu)
      last = static_cast<uint64_t>(length) - 1;
    // With a loop from 100 of length 50, last is 149, and from frame 120 there is room for 30
    // frames. The unbounded case is kept apart because UINT64_MAX - 0 + 1 would wrap to 0 and
    // leave no room.
    const uint64_t room = framePosition > last ? 0 : last == kUnbounded ? kUnbounded : last - framePosition + 1;
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(remaining, room));
    // Noted before the read, since the position moves on below.
    const bool fromStart = framePosition == 0;
    uint32_t got = 0;
    int32_t result = kAudioOk;
    if (wanted > 0) {
      if (codec == nullptr || codec->descriptor.read == nullptr) return kAudioNotSupported;
      uint32_t delivered = 0;
      result = codec->Read(bytes, wanted * frameBytes, &delivered);
      // End of data is not a failure here: the frames delivered with it still count.
      if (result != kAudioOk && result != kAudioEndOfData) return result;
      // Whole frames only, and no more than were asked for, so the output pointer and the
      // remaining count stay in step with the block.
      got = frameBytes > 0 ? std::min(wanted, delivered / frameBytes) : 0;
    }
    framePosition += got;
    bytes += static_cast<size_t>(got) * frameBytes;
    remaining -= got;
    const bool passed = framePosition > last;
    if (result == kAudioEndOfData || passed || (endMode == 1 && fromStart && got > 0)) {
      int32_t next = 0;
      // An entry's own length bounds its reads: passing it ends the entry, not the sentence, unless
      // the bound was the loop's end.
      if (endMode == 0 && sound != nullptr && sound->playlist != nullptr && entryCount > 1 &&
          (!passed || !loopBounded)) {
        if (!NextEntry(&next)) {
          std::memset(bytes, 0, static_cast<size_t>(remaining) * frameBytes);
          return kAudioEndOfData;
        }
        const int32_t selected = SelectSentenceEntry(sound, next);
        if (selected != kAudioOk) return selected;
        const int32_t sought = SeekCodec(0);
        if (sought != kAudioOk) return sought;
        continue;
      }
      if (!looping) {
        std::memset(bytes, 0, static_cast<size_t>(remaining) * frameBytes);
        return kAudioEndOfData;
      }
      uint64_t frame = start;
      // The loop start is a frame of the whole sentence, so it has to be turned into an entry and
      // a frame inside that entry before the codec can seek.
      if (sound != nullptr && sound->playlist != nullptr && entryCount > 0) {
        int32_t found = 0;
        if (!FindEntry(&frame, &found)) {
          std::memset(bytes, 0, static_cast<size_t>(remaining) * frameBytes);
          return kAudioEndOfData;
        }
        if (found != entry) {
          const int32_t selected = SelectSentenceEntry(sound, found);
          if (selected != kAudioOk) return selected;
        }
      }
      const int32_t sought = SeekCodec(frame);
      if (sought != kAudioOk) return sought;
      // With 2 passes left the loop starts over twice and ends at the third arrival, so it is
      // heard three times. A value of -1 is not counted down and loops without end.
      if (passesLeft > 0) --passesLeft;
      continue;
    }
    if (got == 0) {
      // A decoder that gives nothing without an end: the rest of the block is silence.
      std::memset(bytes, 0, static_cast<size_t>(remaining) * frameBytes);
      return kAudioOk;
    }
  }
  return kAudioOk;
}
