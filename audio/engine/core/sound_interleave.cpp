// The interleaved view of a sound whose sub-sounds play as its channels.
#include <algorithm>
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/held_lock.h"
#include "audio/engine/core/sound_resource.h"

namespace {

// The interleave lock of the engine's stream locks.
constexpr int32_t kInterleaveLock = 2;

// Bytes one channel contributes per interleaving step; 0 for formats that cannot be interleaved.
uint32_t ElementBytes(int32_t format, int32_t parts) {
  switch (format) {
    case 1: case 10: return 1;
    case 2: case 6: return 2;
    case 3: return 3;
    case 4: case 5: return 4;
    case 7: return parts == 2 ? 4 : 36;
    case 8: case 9: return 16;
    default: return 0;
  }
}

}  // namespace

int32_t SoundResource::LockInterleaved(uint32_t offset, uint32_t length, void** first, void** second,
                                       uint32_t* firstLength, uint32_t* secondLength) {
  // Validation comes before any output is written, so these two refusals leave the caller's
  // pointers and lengths as they were.
  if (first == nullptr || firstLength == nullptr) return kAudioInvalidArgument;
  // Without a part table there is nothing to weave together, so the sound's own Lock answers with
  // its own memory and its own two-region rules.
  if (parts == nullptr || partCount <= 0) return Lock(offset, length, first, second, firstLength, secondLength);
  if ((mode & kSoundCompressedInMemory) != 0) return kAudioUnsupported;
  const uint32_t element = ElementBytes(format, partCount);
  if (element == 0) return kAudioUnsupported;
  const uint32_t total = SamplesToBytes(this->length, format, channels);
  if (offset >= total) {
    *first = nullptr;
    *firstLength = 0;
    return kAudioInvalidArgument;
  }
  // One stride is an element from each part. With 2 parts of format 2 the element is 2 bytes and
  // the stride 4, so a request of 998 bytes is granted as 996: a partial stride would leave the
  // parts at different lengths.
  const uint32_t stride = element * static_cast<uint32_t>(partCount);
  // The grant is also capped at the size of the scratch block, so a longer range takes several
  // calls, each advancing by firstLength.
  uint32_t granted = std::min({length, total - offset, kSoundReadBlock});
  granted -= granted % stride;
  if (interleaveScratch == nullptr) {
    interleaveScratch = static_cast<unsigned char*>(GetAudioMemory().Allocate(kSoundReadBlock, __FILE__, __LINE__, 0, false));
    if (interleaveScratch == nullptr) return kAudioOutOfMemory;
  }
  HeldLock held(engine != nullptr ? engine->streamLocks[kInterleaveLock] : nullptr);
  *first = interleaveScratch;
  *firstLength = granted;
  // The view is one contiguous copy in the scratch block, so there is no second region to report.
  if (second != nullptr) *second = nullptr;
  if (secondLength != nullptr) *secondLength = 0;
  interleaveOffset = offset;
  interleaveLength = granted;
  const uint32_t count = static_cast<uint32_t>(partCount);
  for (uint32_t i = 0; i < count; ++i) {
    SoundResource* part = parts[i];
    if (part == nullptr) continue;
    void* regions[2] = {nullptr, nullptr};
    uint32_t sizes[2] = {0, 0};
    // Offsets in the view shrink by the part count inside a part: with 2 parts, offset 8 and 16
    // granted bytes become offset 4 and 8 bytes in each.
    if (part->Lock(offset / count, granted / count, &regions[0], &regions[1], &sizes[0], &sizes[1]) != kAudioOk)
      continue;
    // The part's elements into every count-th element slot, from slot i.
    uint32_t slot = i;
    // A part may answer in two regions. The slot runs on from the first into the second, so for
    // part 1 of 2 the slots are 1, 3, 5 and so on across both.
    for (int32_t r = 0; r < 2; ++r) {
      const unsigned char* from = static_cast<const unsigned char*>(regions[r]);
      for (uint32_t at = 0; from != nullptr && at + element <= sizes[r]; at += element, slot += count) {
        if ((slot + 1) * element > granted) break;
        std::memcpy(interleaveScratch + static_cast<size_t>(slot) * element, from + at, element);
      }
    }
    part->Unlock(regions[0], regions[1], sizes[0], sizes[1]);
  }
  return kAudioOk;
}
