/*
 * Each loop seam has two states, and guardOffset tells which one holds: at kSampleNoGuard the data
 * carries its own bytes, otherwise the bytes from that offset on are guard copies and the
 * originals sit in buffer->guard. RestoreLoopGuard leads from the second state to the first.
 * UpdateLoopGuard goes through it before it saves anything, so guard copies are not saved as if
 * they were sound data. Lock takes the guard off when the requested range touches it, and Unlock
 * or a loop change puts one back for the current data and loop.
 */
#include "audio/engine/core/sample_sound.h"

#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/memory_report.h"

namespace {

// Bytes of one sample of the linear formats (0 for the others).
uint32_t ElementBytes(int32_t format) {
  switch (format) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: case 5: return 4;
    default: return 0;
  }
}

// A known format need not have a guard: for formats where ElementBytes gives 0, UpdateLoopGuard
// succeeds without writing anything.
bool KnownFormat(int32_t format) { return format >= 0 && format <= 15 && format != 14; }

// Both ranges are half open, so ranges that merely touch do not overlap, and an empty one overlaps
// nothing. The sums are 64-bit because start plus length can exceed 32 bits.
bool Overlaps(uint32_t start, uint32_t length, uint32_t otherStart, uint32_t otherLength) {
  return length != 0 && otherLength != 0 && static_cast<uint64_t>(start) < uint64_t{otherStart} + otherLength &&
         uint64_t{otherStart} < uint64_t{start} + length;
}

}  // namespace

int32_t SampleSound::Create(AudioEngine* engine, SampleSound** out) {
  if (out != nullptr) *out = nullptr;
  return StreamSound::CreateKind(engine, out);
}

SampleSound::~SampleSound() {
  if (buffer != nullptr) ReleaseSampleBuffer(buffer);
  buffer = nullptr;
}

int32_t SampleSound::Lock(uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
                          uint32_t* secondLength) {
  if (first == nullptr || firstLength == nullptr) return kAudioInvalidArgument;
  *first = nullptr;
  *firstLength = 0;
  if (second != nullptr) *second = nullptr;
  if (secondLength != nullptr) *secondLength = 0;
  if (buffer == nullptr || buffer->data == nullptr) return kAudioInvalidArgument;
  const uint32_t total = buffer->byteLength;
  if (offset >= total || length > total) return kAudioInvalidArgument;
  // With 1000 bytes of data, offset 900 and length 300, room is 100, so the first region is 100
  // bytes at 900 and the second is 200 bytes at 0.
  const uint32_t room = total - offset;
  const uint32_t head = length < room ? length : room;
  const uint32_t tail = length - head;
  // The caller reads or writes the sound's own bytes; Unlock writes the guard again.
  if (guardOffset != kSampleNoGuard &&
      (Overlaps(offset, head, guardOffset, buffer->guardSize) || Overlaps(0, tail, guardOffset, buffer->guardSize))) {
    const int32_t restored = RestoreLoopGuard();
    if (restored != kAudioOk) return restored;
  }
  *first = buffer->data + offset;
  *firstLength = head;
  if (tail > 0 && second != nullptr && secondLength != nullptr) {
    *second = buffer->data;
    *secondLength = tail;
  }
  return kAudioOk;
}

int32_t SampleSound::ReportMemory(MemoryReport* report) {
  const int32_t result = SoundResource::ReportMemory(report);
  if (result != kAudioOk || buffer == nullptr) return result;
  if (buffer->allocation != nullptr)
    MemoryReport::Add(report, false, kMemoryCategorySounds, buffer->byteLength + 2 * buffer->guardSize + 16);
  if (buffer->guard != nullptr && buffer->guard != buffer->inlineGuard)
    MemoryReport::Add(report, false, kMemoryCategorySounds, buffer->guardSize);
  return kAudioOk;
}

// The regions are ignored because the guard is rebuilt from the whole buffer, wherever the caller
// wrote.
int32_t SampleSound::Unlock(void*, void*, uint32_t, uint32_t) { return UpdateLoopGuard(); }

int32_t SampleSound::RestoreLoopGuard() {
  if (!KnownFormat(format)) return kAudioUnsupported;
  if (buffer == nullptr || buffer->data == nullptr || buffer->guard == nullptr || guardOffset == kSampleNoGuard)
    return kAudioOk;
  std::memcpy(buffer->data + guardOffset, buffer->guard, buffer->guardSize);
  // Forgetting the offset makes a second restore a no-op; otherwise it would copy old bytes over
  // data written since.
  guardOffset = kSampleNoGuard;
  return kAudioOk;
}

int32_t SampleSound::UpdateLoopGuard() {
  if (!KnownFormat(format)) return kAudioUnsupported;
  const uint32_t element = ElementBytes(format);
  if (element == 0 || buffer == nullptr || buffer->data == nullptr || buffer->guard == nullptr) return kAudioOk;
  int32_t result = RestoreLoopGuard();
  if (result != kAudioOk) return result;
  const bool normal = (mode & kSoundLoopNormal) != 0;
  const bool bidirectional = (mode & kSoundLoopBidirectional) != 0;
  if ((mode & kSoundLoopOff) != 0 || (!normal && !bidirectional)) return kAudioOk;
  // Loop points from files are not trusted: the guard stays inside the room behind the data.
  const uint32_t frames = buffer->frames < length ? buffer->frames : length;
  // The sum is 64-bit so that a large start and length cannot wrap to a small end that passes the
  // clamp.
  const uint64_t end = uint64_t{loopStart} + loopLength;
  const uint32_t e = end < frames ? static_cast<uint32_t>(end) : frames;
  if (loopStart >= e) return kAudioOk;
  const uint32_t c = static_cast<uint32_t>(channels > 0 ? channels : 1);
  const uint32_t frameBytes = element * c;
  const uint32_t endByte = e * frameBytes;
  const uint32_t g = buffer->guardSize;
  // The save area must hold exactly four frames of the current format and channel count; at any
  // other size the sound keeps its own bytes.
  if (g != 4 * frameBytes) return kAudioOk;
  unsigned char* data = buffer->data;
  std::memcpy(buffer->guard, data + endByte, g);
  guardOffset = endByte;
  if (bidirectional) {
    // Element k after the end is the one k elements before the last frame's first sample; the room
    // before the data (zeroed) covers a loop that ends within four frames of the start.
    const int64_t last = static_cast<int64_t>(e - 1) * c;
    // For mono data with e = 100, last is 99 and elements 100 to 103 receive elements 99, 98, 97
    // and 96.
    for (uint32_t k = 0; k < 4 * c; ++k)
      std::memcpy(data + endByte + k * element, data + (last - k) * static_cast<int64_t>(element), element);
  } else {
    // Byte by byte, so that a loop shorter than the guard repeats itself.
    const unsigned char* from = data + static_cast<size_t>(loopStart) * frameBytes;
    // For 8-bit mono with loopStart 10 and a loop of 2, bytes 12 to 15 take bytes 10, 11, 12 and
    // 13; the last two were written by this same loop, which a memcpy could not rely on.
    for (uint32_t i = 0; i < g; ++i) data[endByte + i] = from[i];
  }
  return kAudioOk;
}
