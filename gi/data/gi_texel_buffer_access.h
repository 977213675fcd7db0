// One texel of a texel buffer as four floats: format 0 stores them as they are, format 1 as four
// halves (written with the runtime's saturating half encoder, so bright light never becomes NaN);
// a buffer of another format, or an index past its stored texels, reads the zero colour and keeps
// nothing.
#pragma once
#include <cstdint>
#include <cstring>

// The reads of one buffer in a loop: its format, stored count and first texel taken once.
struct GiBufferTexelReader {
  explicit GiBufferTexelReader(const uint8_t* buffer);
  void Load(uint64_t index, float out[4]) const {
    if (index >= count) {
      out[0] = out[1] = out[2] = out[3] = 0.0f;
    } else if (format == 0) {
      std::memcpy(out, texels + 16 * index, 16);
    } else {
      LoadHalves(texels + 8 * index, out);
    }
  }
  static void LoadHalves(const uint8_t* texel, float out[4]);

  const uint8_t* texels;
  uint64_t count;  // 0 for a format without storage
  int32_t format;
};

void GiLoadBufferTexel(const uint8_t* buffer, uint64_t index, float out[4]);
void GiStoreBufferTexel(uint8_t* buffer, uint64_t index, const float value[4]);
// One texel of format 0 or 1 at a bare address (other formats write nothing).
void GiStoreTexel(uint8_t* texel, int32_t format, const float value[4]);
// The alpha of the status texel (stored count - 2), 0 when the buffer stores fewer than two texels.
float GiBufferStatusAlpha(const uint8_t* buffer);
