/*
 * Encodes one colour as a packed texel by an indirect call through a table indexed by format.
 * Formats 0, 2, 4 and 5 forward to shared encoders, format 6 uses the truncating arithmetic here,
 * and entry 1, the refusal, also serves each format above 6.
 */
#include "gi/data/gi_texel_value.h"

#include <cmath>

#include "gi/runtime/platform/gi_report.h"

namespace {

// Rgbm8 by plain arithmetic: the multiplier is the peak rounded up to a multiple of 1/255, every
// byte the truncated product, keeping its low 8 bits.
uint32_t PackRgbm8Truncating(const GiTexelColor& colour, int32_t redFirst) {
  float peak = colour.r > colour.g ? colour.r : colour.g;
  if (colour.b > peak) peak = colour.b;
  // The negated test sends a NaN peak to the floor as well; the divisor below comes from this
  // peak.
  if (!(peak > kMultiplierFloor)) peak = kMultiplierFloor;
  // Rounding up keeps the peak channel's ratio from passing 1: a peak of 0.5 gives ceil(127.5) =
  // 128, and its channel then stores 127.5 / 128 x 255 = 254.004, cut to 254.
  const float level = std::ceil(peak * kGiByteScale) * kGiUnitPerByte;
  const auto byte = [](float value) { return static_cast<uint32_t>(gi_texel_detail::Truncate(value)) & 0xFF; };
  const uint32_t multiplier = byte(level * kGiByteScale);
  const uint32_t red = byte(colour.r / level * kGiByteScale);
  const uint32_t green = byte(colour.g / level * kGiByteScale);
  const uint32_t blue = byte(colour.b / level * kGiByteScale);
  // Only the value 1 puts red in byte 0; other nonzero values take the blue-first return.
  if (redFirst == 1) return red | green << 8 | blue << 16 | multiplier << 24;
  return blue | green << 8 | red << 16 | multiplier << 24;
}

using Packer = uint64_t (*)(const GiTexelColor& colour, int32_t redFirst);

uint64_t Refuse(const GiTexelColor&, int32_t) {
  GiReport(kGiSeverityError, "PackTexelValue: the format has no texel encoding");
  return 0;
}
uint64_t Half4(const GiTexelColor& colour, int32_t) { return PackHalf4(colour); }
uint64_t IntensityChroma(const GiTexelColor& colour, int32_t redFirst) { return PackIntensityChroma(colour, redFirst); }
uint64_t SmallFloats(const GiTexelColor& colour, int32_t) { return PackR11G11B10Float(colour); }
uint64_t SharedExponent(const GiTexelColor& colour, int32_t) { return PackRgb9E5(colour); }
uint64_t Rgbm8(const GiTexelColor& colour, int32_t redFirst) { return PackRgbm8Truncating(colour, redFirst); }

constexpr Packer kPackers[7] = {Half4, Refuse, IntensityChroma, Refuse, SmallFloats, SharedExponent, Rgbm8};

}  // namespace

uint64_t PackTexelValue(const GiTexelColor& colour, uint32_t format, int32_t redFirst) {
  return kPackers[format < 7 ? format : 1](colour, redFirst);
}
