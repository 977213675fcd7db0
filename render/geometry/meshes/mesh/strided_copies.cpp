/*
 * Moves runs of values between a packed array and a channel whose values lie a fixed number of
 * bytes apart. The copies first check the stride, then hand over to one shared loop in which the
 * packed side simply steps by the value size, so one routine serves both directions. The
 * converting copies keep the check but call a function for each value instead. No state is kept
 * between calls.
 */
#include "render/geometry/meshes/mesh/strided_copies.h"

#include <cstring>

#include "foundation/reporting/report.h"

namespace {
// A stride equal to the value size passes and means packed data. A value size of 0 is refused,
// whatever the stride.
bool StrideHoldsValue(uint32_t stride, uint32_t valueSize) {
  if (stride >= valueSize && valueSize != 0) return true;
  ReportFormatted(kReportError, __FILE__, __LINE__, 0,
                  "A channel stride of %u bytes cannot hold values of %u bytes; nothing was copied", stride,
                  valueSize);
  return false;
}
// Copies count values of kSize bytes from (from, fromStep) to (to, toStep). A size known at compile
// time becomes plain moves; the common channel sizes take that path instead of a library call per
// vertex.
template <uint32_t kSize>
void CopyFixed(const uint8_t* from, uint32_t fromStep, uint8_t* to, uint32_t toStep, uint32_t count) {
  // The steps are in bytes and memcpy asks for no alignment, so a channel may start at any offset.
  for (uint32_t i = 0; i < count; ++i, from += fromStep, to += toStep) std::memcpy(to, from, kSize);
}

void CopyValues(const uint8_t* from, uint32_t fromStep, uint8_t* to, uint32_t toStep, uint32_t valueSize,
                uint32_t count) {
  switch (valueSize) {
    case 4: return CopyFixed<4>(from, fromStep, to, toStep, count);
    case 8: return CopyFixed<8>(from, fromStep, to, toStep, count);
    case 12: return CopyFixed<12>(from, fromStep, to, toStep, count);
    case 16: return CopyFixed<16>(from, fromStep, to, toStep, count);
    default:
      // Any other size, such as 2 or 6, gives the same result with the length known only at run
      // time.
      for (uint32_t i = 0; i < count; ++i, from += fromStep, to += toStep) std::memcpy(to, from, valueSize);
  }
}
}  // namespace

bool CopyValuesToStrided(const void* dense, uint32_t valueSize, uint8_t* channel, uint32_t stride, uint32_t count) {
  if (!StrideHoldsValue(stride, valueSize)) return false;
  // With 12-byte values and a stride of 32, value 2 is read at byte 24 and written at byte 64; the
  // 20 bytes between values keep what they held.
  CopyValues(static_cast<const uint8_t*>(dense), valueSize, channel, stride, valueSize, count);
  return true;
}

bool CopyValuesFromStrided(const uint8_t* channel, uint32_t stride, void* dense, uint32_t valueSize, uint32_t count) {
  if (!StrideHoldsValue(stride, valueSize)) return false;
  CopyValues(channel, stride, static_cast<uint8_t*>(dense), valueSize, valueSize, count);
  return true;
}

bool CopyFloat3ToStrided(const float* dense, uint8_t* channel, uint32_t stride, uint32_t count) {
  return CopyValuesToStrided(dense, 3 * sizeof(float), channel, stride, count);
}
bool CopyFloat3FromStrided(const uint8_t* channel, uint32_t stride, float* dense, uint32_t count) {
  return CopyValuesFromStrided(channel, stride, dense, 3 * sizeof(float), count);
}
bool CopyFloat4ToStrided(const float* dense, uint8_t* channel, uint32_t stride, uint32_t count) {
  return CopyValuesToStrided(dense, 4 * sizeof(float), channel, stride, count);
}
bool CopyFloat4FromStrided(const uint8_t* channel, uint32_t stride, float* dense, uint32_t count) {
  return CopyValuesFromStrided(channel, stride, dense, 4 * sizeof(float), count);
}
bool CopyFloat2ToStrided(const float* dense, uint8_t* channel, uint32_t stride, uint32_t count) {
  return CopyValuesToStrided(dense, 2 * sizeof(float), channel, stride, count);
}
bool CopyFloat2FromStrided(const uint8_t* channel, uint32_t stride, float* dense, uint32_t count) {
  return CopyValuesFromStrided(channel, stride, dense, 2 * sizeof(float), count);
}
bool CopyBytes4ToStrided(const uint8_t* dense, uint8_t* channel, uint32_t stride, uint32_t count) {
  return CopyValuesToStrided(dense, 4, channel, stride, count);
}
bool CopyBytes4FromStrided(const uint8_t* channel, uint32_t stride, uint8_t* dense, uint32_t count) {
  return CopyValuesFromStrided(channel, stride, dense, 4, count);
}

bool CopyConvertedToStrided(const void* dense, uint32_t valueSize, uint8_t* channel, uint32_t stride, uint32_t count,
                            StridedValueConversion convert) {
  if (!StrideHoldsValue(stride, valueSize)) return false;
  const auto* from = static_cast<const uint8_t*>(dense);
  // The conversion gets two addresses and no size, so it has to stay within valueSize bytes on
  // both sides; the stride was checked against that size alone.
  for (uint32_t i = 0; i < count; ++i, from += valueSize, channel += stride) convert(from, channel);
  return true;
}

bool CopyConvertedFromStrided(const uint8_t* channel, uint32_t stride, void* dense, uint32_t valueSize, uint32_t count,
                              StridedValueConversion convert) {
  if (!StrideHoldsValue(stride, valueSize)) return false;
  auto* to = static_cast<uint8_t*>(dense);
  for (uint32_t i = 0; i < count; ++i, to += valueSize, channel += stride) convert(channel, to);
  return true;
}

void SwapRedBlue(const uint8_t* from, uint8_t* to) {
  // All four bytes are read before any is written, which makes the swap work in place: on 10 20 30
  // 40 a direct write of byte 0 would lose the 10 that byte 2 needs.
  const uint8_t value[4] = {from[2], from[1], from[0], from[3]};
  std::memcpy(to, value, 4);
}
