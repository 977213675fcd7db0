/*
 * Sizes sample data by format: linear formats by their bits, block-compressed ones by whole
 * blocks, in 64-bit arithmetic that is range-checked before the result is stored.
 */
#include "audio/engine/output/sample_format_size.h"

#include "audio/engine/core/audio_result.h"

int32_t SampleFormatBits(int32_t format) {
  switch (format) {
    case 1: return 8;
    case 2: return 16;
    case 3: return 24;
    case 4:
    case 5: return 32;
    default: return 0;
  }
}

int32_t SampleFormatBytes(int32_t format, uint32_t frames, int32_t channels, uint32_t* out) {
  if (out == nullptr) return kAudioUnsupported;
  const uint64_t c = channels > 0 ? static_cast<uint64_t>(channels) : 0;
  const uint64_t n = frames;
  uint64_t bytes = 0;
  switch (format) {
    case 0: bytes = 0; break;
    case 1: case 2: case 3: case 4: case 5: bytes = n * static_cast<uint64_t>(SampleFormatBits(format)) / 8 * c; break;
    // A started block counts whole: 100 stereo frames need 8 blocks of 14, so 8 x 8 x 2 = 128
    // bytes. A channel count of 0 or less gives 0 bytes and still succeeds.
    case 6: bytes = (n + 13) / 14 * 8 * c; break;
    case 7: bytes = (n + 63) / 64 * 36 * c; break;
    case 8: case 9: bytes = (n + 27) / 28 * 16 * c; break;
    case 10: case 11: case 12: case 13: case 15: bytes = n; break;
    default: return kAudioUnsupported;
  }
  // Larger buffers than 32 bits can count are no format this engine sizes.
  if (bytes > UINT32_MAX) return kAudioUnsupported;
  *out = static_cast<uint32_t>(bytes);
  return kAudioOk;
}
