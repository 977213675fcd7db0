// The output's captures into sounds: the mix reads what each record's device captured since the
// last pass from the output's capture ring and writes it into the record's sound.
#include <algorithm>
#include <cstring>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/capture_record.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/sample_conversion.h"
#include "audio/engine/output/sample_format_size.h"
#include "audio/engine/platform/audio_lock.h"

namespace {

// Relies on AddRecording having stored the owner before the node entered the list.
CaptureRecord* RecordOf(AudioListNode* node) { return static_cast<CaptureRecord*>(node->owner); }

uint32_t FrameBytesOf(int32_t format, int32_t channels) {
  uint32_t bytes = 0;
  return SampleFormatBytes(format, 1, channels, &bytes) == kAudioOk ? bytes : 0;
}

// Converts count float samples into the two parts of a locked region of format samples.
void WriteParts(void* first, uint32_t firstLength, void* second, uint32_t secondLength, const float* from,
                int32_t format, uint32_t sampleBytes) {
  const uint32_t firstSamples = sampleBytes != 0 ? firstLength / sampleBytes : 0;
  const uint32_t secondSamples = sampleBytes != 0 ? secondLength / sampleBytes : 0;
  if (first != nullptr && firstSamples > 0)
    AudioConvertSamples(first, from, format, kSampleFormatFloat, firstSamples, 1, 1, 1.0f);
  if (second != nullptr && secondSamples > 0)
    AudioConvertSamples(second, from + firstSamples, format, kSampleFormatFloat, secondSamples, 1, 1, 1.0f);
}

}  // namespace

int32_t OutputInstance::FindRecording(const unsigned char identifier[16], CaptureRecord** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  // Without a lock no capture can have been added, so this answers as an empty list does: success
  // and null.
  if (identifier == nullptr || captureLock == nullptr) return kAudioOk;
  AudioLock::Enter(captureLock);
  for (AudioListNode* node = captures.next; node != &captures; node = node->next) {
    if (std::memcmp(RecordOf(node)->identifier, identifier, 16) == 0) {
      *out = RecordOf(node);
      break;
    }
  }
  // The lock covers the search only; the record found is valid until StopRecording frees it.
  AudioLock::Leave(captureLock);
  return kAudioOk;
}

int32_t OutputInstance::AddRecording(CaptureRecord* record) {
  if (record == nullptr) return kAudioInvalidArgument;
  if (captureLock == nullptr) return kAudioOutOfMemory;
  AudioLock::Enter(captureLock);
  // The owner serves RecordOf and also tells StopRecording that the record was linked. Inserting
  // before the head node puts it at the tail, so walks meet the oldest record first.
  record->link.owner = record;
  AudioList::InsertBefore(&record->link, &captures);
  ++captureCount;
  AudioLock::Leave(captureLock);
  return kAudioOk;
}

void OutputInstance::UpdateRecordings() {
  if (captureLock == nullptr || descriptor.recordGetPosition == nullptr) return;
  AudioLock::Enter(captureLock);
  for (AudioListNode* node = captures.next; node != &captures; node = node->next) {
    CaptureRecord* record = RecordOf(node);
    if (record->done || record->buffer == nullptr || record->bufferLength == 0) continue;
    uint32_t position = 0;
    // A failed query leaves lastPosition alone, so the frames missed here are counted by the next
    // pass that succeeds.
    if (descriptor.recordGetPosition(PrepareState(), &record->channel, &position) != kAudioOk) continue;
    // A ring that filled up to its end without wrapping reports its length; a position past it is
    // not one and counts nothing.
    uint32_t frames = 0;
    if (position <= record->bufferLength) {
      const uint32_t last = record->lastPosition % record->bufferLength;
      // In a ring of 1000 frames, a last position of 900 and a new one of 100 give 100 + 1000 -
      // 900 = 200 frames.
      frames = position >= last ? position - last : position + record->bufferLength - last;
      record->lastPosition = position;
    }
    if (record->sourceRate == 0) {
      if (frames > 0) RecordInto(record, frames);
      continue;
    }
    // The adapter takes whole blocks, one block fewer than wait, once three wait; a capture that
    // filled its ring and stopped gives what is left.
    record->waitingFrames += frames;
    // With blocks of 512 and 1700 frames waiting, 3 whole blocks are there, so 2 are taken (1024
    // frames) and 676 wait on; with 1500, below 1536, nothing is taken. The max keeps a zero block
    // length from dividing by zero.
    const uint32_t block = std::max<uint32_t>(record->blockLength, 1u);
    uint32_t taken = 0;
    if (!record->loop && position == record->bufferLength)
      taken = record->waitingFrames;
    else if (record->waitingFrames >= 3u * block)
      taken = (record->waitingFrames / block - 1u) * block;
    record->waitingFrames -= taken;
    if (taken > 0) RecordInto(record, taken);
  }
  AudioLock::Leave(captureLock);
}

// Reads a span of the ring through the descriptor's lock, which can hand it back in two parts. The
// destination needs room for frames times the channel count even when the lock gives less, since
// the rest is filled with silence.
int32_t OutputInstance::ReadCaptureRing(CaptureRecord* record, float* destination, uint32_t frames) {
  if (record == nullptr || destination == nullptr) return kAudioInvalidArgument;
  if (descriptor.recordLock == nullptr) return kAudioUnsupported;
  const OutputRecordChannel& channel = record->channel;
  const uint32_t frameBytes = FrameBytesOf(channel.format, channel.channels);
  uint32_t sampleBytes = 0;
  SampleFormatBytes(channel.format, 1, 1, &sampleBytes);
  if (frameBytes == 0 || sampleBytes == 0 || record->bufferLength == 0) return kAudioUnsupported;
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  int32_t result = descriptor.recordLock(PrepareState(), &record->channel, record->readPosition * frameBytes,
                                         frames * frameBytes, &first, &second, &firstLength, &secondLength);
  if (result != kAudioOk) return result;
  const uint32_t firstSamples = firstLength / sampleBytes;
  const uint32_t secondSamples = secondLength / sampleBytes;
  // The rings of this system's capture devices hold signed 8-bit data, as the sample formats do.
  if (first != nullptr && firstSamples > 0)
    AudioConvertSamples(destination, first, kSampleFormatFloat, channel.format, firstSamples, 1, 1, 1.0f);
  if (second != nullptr && secondSamples > 0)
    AudioConvertSamples(destination + firstSamples, second, kSampleFormatFloat, channel.format, secondSamples, 1, 1,
                        1.0f);
  const uint32_t total = firstSamples + secondSamples;
  const uint32_t wanted = frames * static_cast<uint32_t>(channel.channels);
  if (total < wanted) std::fill(destination + total, destination + wanted, 0.0f);
  if (descriptor.recordUnlock != nullptr)
    result = descriptor.recordUnlock(PrepareState(), &record->channel, first, second, firstLength, secondLength);
  // Moves on by what was asked for, even when the lock gave less or the unlock failed, to keep
  // step with the frames UpdateRecordings counted. From 900 in a ring of 1000, 200 frames lead to
  // 100.
  record->readPosition = (record->readPosition + frames) % record->bufferLength;
  record->deviceFramesRead += frames;
  return result;
}

// Splits the frames into pieces of at most a block: 1000 frames with blocks of 512 can go as 512
// and 488. A piece is written as read or, when a source rate is set, resampled by linear
// interpolation first. A failure ends the call and keeps the pieces already written.
int32_t OutputInstance::RecordInto(CaptureRecord* record, uint32_t frames) {
  if (record == nullptr || record->sound == nullptr) return kAudioInvalidArgument;
  SoundResource* sound = record->sound;
  const int32_t channels = std::max(sound->channels, 1);
  if (sound->length == 0 || FrameBytesOf(sound->format, channels) == 0) return kAudioUnsupported;
  const uint32_t block = std::max<uint32_t>(record->blockLength, 1u);
  while (frames > 0 && !record->done) {
    if (record->sourceRate == 0) {
      const uint32_t piece = std::min({frames, block, sound->length - record->writePosition});
      const int32_t result = ReadCaptureRing(record, record->buffer, piece);
      if (result != kAudioOk) return result;
      frames -= piece;
      const int32_t written = WriteIntoSound(record, record->buffer, piece);
      if (written != kAudioOk) return written;
      continue;
    }
    // The source block holds the frame before this piece, then the piece.
    const uint32_t piece = std::min(frames, block);
    const size_t width = static_cast<size_t>(channels);
    float* source = record->source;
    const int32_t result = ReadCaptureRing(record, source + width, piece);
    if (result != kAudioOk) return result;
    frames -= piece;
    const uint64_t target = static_cast<uint64_t>(record->targetRate);
    const uint64_t step = static_cast<uint64_t>(record->sourceRate);
    // The phase counts source frames times the target rate, which keeps the position exact in
    // integers. From 44100 to 48000, phase 44100 gives frame 0 and weight 0.91875. Staying below
    // end limits the frame index to piece - 1, so the right neighbour is still inside the source
    // block.
    const uint64_t end = static_cast<uint64_t>(piece) * target;
    const uint32_t capacity = AdaptedBlockFrames(block, record->sourceRate, record->targetRate);
    uint32_t produced = 0;
    for (; record->phase < end && produced < capacity; record->phase += step, ++produced) {
      const size_t at = static_cast<size_t>(record->phase / target);
      const float weight = static_cast<float>(record->phase % target) / static_cast<float>(target);
      const float* before = source + at * width;
      float* out = record->buffer + static_cast<size_t>(produced) * width;
      for (size_t c = 0; c < width; ++c) out[c] = before[c] + (before[width + c] - before[c]) * weight;
    }
    // Carries the remainder into the next piece. From 44100 to 48000 a one-frame piece has end
    // 48000, gives outputs at phases 0 and 44100, stops at 88200 and leaves 40200.
    record->phase -= end;
    // The last frame becomes the left neighbour for the next piece; without it the first
    // interpolation there would start from a stale frame.
    std::copy(source + static_cast<size_t>(piece) * width, source + static_cast<size_t>(piece + 1u) * width, source);
    const int32_t written = WriteIntoSound(record, record->buffer, produced);
    if (written != kAudioOk) return written;
  }
  return kAudioOk;
}

// Converts the frames into the sound's format through its lock, cutting the run at the sound's
// end. With a length of 1000, a position of 900 and 300 frames, 100 reach the end; a looping
// record puts the other 200 at the start, while another is marked done and drops them.
int32_t OutputInstance::WriteIntoSound(CaptureRecord* record, const float* data, uint32_t frames) {
  SoundResource* sound = record->sound;
  const uint32_t length = sound->length;
  const int32_t channels = std::max(sound->channels, 1);
  const uint32_t frameBytes = FrameBytesOf(sound->format, channels);
  uint32_t sampleBytes = 0;
  SampleFormatBytes(sound->format, 1, 1, &sampleBytes);
  if (length == 0 || frameBytes == 0 || sampleBytes == 0) return kAudioUnsupported;
  while (frames > 0 && !record->done) {
    const uint32_t piece = std::min(frames, length - record->writePosition);
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    const int32_t result = sound->Lock(record->writePosition * frameBytes, piece * frameBytes, &first, &second,
                                       &firstLength, &secondLength);
    if (result != kAudioOk) return result;
    WriteParts(first, firstLength, second, secondLength, data, sound->format, sampleBytes);
    sound->Unlock(first, second, firstLength, secondLength);
    data += static_cast<size_t>(piece) * static_cast<size_t>(channels);
    frames -= piece;
    record->writePosition += piece;
    record->soundFramesWritten += piece;
    if (record->writePosition >= length) {
      if (record->loop) {
        record->writePosition = 0;
      } else {
        record->done = true;
      }
    }
  }
  return kAudioOk;
}

int32_t OutputInstance::StopRecording(CaptureRecord* record) {
  if (record == nullptr) return kAudioInvalidArgument;
  // Unlinked under the lock before anything else, so that a pass of the mix can't reach the record
  // while its device stops and its memory is freed.
  if (captureLock != nullptr) AudioLock::Enter(captureLock);
  if (record->link.owner == record) {
    AudioList::Unlink(&record->link);
    --captureCount;
  }
  if (captureLock != nullptr) AudioLock::Leave(captureLock);
  int32_t result = kAudioOk;
  if (descriptor.recordStop != nullptr) result = descriptor.recordStop(PrepareState(), &record->channel);
  AudioMemory& memory = GetAudioMemory();
  if (record->buffer != nullptr) memory.Free(record->buffer, __FILE__, __LINE__);
  if (record->source != nullptr) memory.Free(record->source, __FILE__, __LINE__);
  // The memory comes from AudioMemory, so the destructor is run by hand before the block is freed.
  // This happens even when recordStop failed; the caller's pointer is dead afterwards.
  record->~CaptureRecord();
  memory.Free(record, __FILE__, __LINE__);
  return result;
}

void OutputInstance::StopRecordings(bool onlyFinished) {
  // The done marks are the mix's: each is read under the lock, and each record stopped outside it.
  for (;;) {
    // Searches from the head each time, because stopping a record frees the node it was found by.
    // Each stop unlinks one record, which is what lets the loop end.
    CaptureRecord* chosen = nullptr;
    if (captureLock != nullptr) AudioLock::Enter(captureLock);
    for (AudioListNode* node = captures.next; node != &captures && chosen == nullptr; node = node->next)
      if (!onlyFinished || RecordOf(node)->done) chosen = RecordOf(node);
    if (captureLock != nullptr) AudioLock::Leave(captureLock);
    if (chosen == nullptr) return;
    StopRecording(chosen);
  }
}
