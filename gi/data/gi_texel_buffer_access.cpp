/*
 * Reads and writes single buffer texels as four floats. Loads go through a temporary
 * GiBufferTexelReader, stores test format and index themselves before GiStoreTexel encodes at the
 * computed address, and the status alpha is an ordinary load of one texel.
 */
#include "gi/data/gi_texel_buffer_access.h"

#include <cstring>

#include "foundation/math/gradient.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/runtime/memory/gi_byte_order.h"

GiBufferTexelReader::GiBufferTexelReader(const uint8_t* buffer)
    : texels(buffer + kGiTexelBufferHeaderBytes), count(0), format(GiTexelBuffer::Format(buffer)) {
  // With count left at 0 every index fails the range test in Load, so its last branch meets format
  // 1 only.
  if (format == 0 || format == 1) count = GiTexelBuffer::StoredTexelCount(buffer);
}

void GiBufferTexelReader::LoadHalves(const uint8_t* texel, float out[4]) {
  uint16_t halves[4];
  std::memcpy(halves, texel, sizeof halves);
  for (int k = 0; k < 4; ++k) out[k] = HalfToFloat(halves[k]);
}

void GiLoadBufferTexel(const uint8_t* buffer, uint64_t index, float out[4]) {
  GiBufferTexelReader(buffer).Load(index, out);
}

void GiStoreBufferTexel(uint8_t* buffer, uint64_t index, const float value[4]) {
  const int32_t format = GiTexelBuffer::Format(buffer);
  if ((format != 0 && format != 1) || index >= GiTexelBuffer::StoredTexelCount(buffer)) return;
  GiStoreTexel(buffer + kGiTexelBufferHeaderBytes + index * BytesPerTexel(format), format, value);
}

void GiStoreTexel(uint8_t* texel, int32_t format, const float value[4]) {
  if (format == 0) {
    std::memcpy(texel, value, 16);
    return;
  }
  if (format != 1) return;
  uint16_t halves[4];
  for (int k = 0; k < 4; ++k) halves[k] = GiFloatToHalfSaturated(value[k]);
  std::memcpy(texel, halves, sizeof halves);
}

float GiBufferStatusAlpha(const uint8_t* buffer) {
  const uint32_t stored = GiTexelBuffer::StoredTexelCount(buffer);
  // Keeps the unsigned stored - 2 from wrapping; 5 stored texels read index 3.
  if (stored < 2) return 0.0f;
  float texel[4];
  GiLoadBufferTexel(buffer, stored - 2, texel);
  return texel[3];
}
