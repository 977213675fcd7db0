#include "audio/engine/output/output_ring.h"

#include "audio/engine/core/audio_result.h"

int32_t LockOutputRing(void* ring, uint32_t size, uint32_t offset, uint32_t length, void** first, void** second,
                       uint32_t* firstLength, uint32_t* secondLength) {
  if (first == nullptr || second == nullptr || firstLength == nullptr || secondLength == nullptr) return kAudioInvalidArgument;
  *first = *second = nullptr;
  *firstLength = *secondLength = 0;
  if (ring == nullptr || size == 0) return kAudioInvalidArgument;
  if (length > size) length = size;
  offset %= size;
  *first = static_cast<char*>(ring) + offset;
  if (static_cast<uint64_t>(offset) + length > size) {
    *firstLength = size - offset;
    *second = ring;
    *secondLength = offset + length - size;
  } else {
    *firstLength = length;
  }
  return kAudioOk;
}
