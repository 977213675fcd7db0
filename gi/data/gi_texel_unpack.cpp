#include "gi/data/gi_texel_unpack.h"

#include <immintrin.h>

#include "gi/runtime/kernels/texel_formats.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

using Unpacker = GiTexelUnpacker;

// The four bytes of a 4-byte texel as R, G, B, A: red first puts R in byte 0, else B is there.
struct ChannelBytes {
  uint32_t r, g, b, a;
};
ChannelBytes Bytes(int32_t redFirst, uint64_t texel) {
  const auto word = static_cast<uint32_t>(texel);
  const uint32_t byte0 = word & 0xFF, byte1 = word >> 8 & 0xFF, byte2 = word >> 16 & 0xFF, byte3 = word >> 24;
  if (redFirst != 0) return {byte0, byte1, byte2, byte3};
  return {byte2, byte1, byte0, byte3};
}

bool Store(float* out, float r, float g, float b) {
  _mm_store_ps(out, _mm_setr_ps(r, g, b, 0.0f));
  return true;
}

bool Refuse(int32_t, uint64_t, float*) {
  GiReport(kGiSeverityError, "UnpackTexel: the format has no texel encoding");
  return false;
}

bool UnpackHalf4(int32_t, uint64_t texel, float* out) {
  _mm_store_ps(out, GiHalvesToFloats(texel));
  return true;
}

// The processor's conversion, where it has one: exact as well (signalling NaNs come out quiet).
__attribute__((target("f16c"))) bool UnpackHalf4F16c(int32_t, uint64_t texel, float* out) {
  _mm_store_ps(out, _mm_cvtph_ps(_mm_cvtsi64_si128(static_cast<long long>(texel))));
  return true;
}

bool UnpackIntensityChroma(int32_t redFirst, uint64_t texel, float* out) {
  const ChannelBytes c = Bytes(redFirst, texel);
  float intensity = static_cast<float>(c.r * 256 + c.a) * kChromaIntensityScale;
  if (intensity > 1.0f) intensity = 1.0f;
  const float share = intensity * kGiUnitPerByte;
  const float red = static_cast<float>(c.g) * share;
  const float blue = static_cast<float>(c.b) * share;
  // Not clamped: ratio pairs past the full scale give a negative green, as stored.
  return Store(out, red, intensity - (blue + red), blue);
}

bool UnpackR11G11B10Float(int32_t, uint64_t texel, float* out) {
  _mm_store_ps(out, GiDecodeR11G11B10Float(static_cast<uint32_t>(texel)));
  return true;
}

bool UnpackRgb9E5(int32_t, uint64_t texel, float* out) {
  _mm_store_ps(out, GiDecodeRgb9E5(static_cast<uint32_t>(texel)));
  return true;
}

bool UnpackRgbm8(int32_t redFirst, uint64_t texel, float* out) {
  const ChannelBytes c = Bytes(redFirst, texel);
  const float multiplier = static_cast<float>(c.a) * kMultiplierScale;
  return Store(out, static_cast<float>(c.r) * multiplier, static_cast<float>(c.g) * multiplier,
               static_cast<float>(c.b) * multiplier);
}

constexpr Unpacker kUnpackers[7] = {UnpackHalf4, Refuse, UnpackIntensityChroma, Refuse,
                                    UnpackR11G11B10Float, UnpackRgb9E5, UnpackRgbm8};
constexpr Unpacker kUnpackersF16c[7] = {UnpackHalf4F16c, Refuse, UnpackIntensityChroma, Refuse,
                                        UnpackR11G11B10Float, UnpackRgb9E5, UnpackRgbm8};

}  // namespace

// The portable table from the start (constant initialisation: usable by any static initialiser),
// the processor's where it has F16C from a start-up constructor on; never written after that.
const GiTexelUnpacker* gGiTexelUnpackers = kUnpackers;

namespace {
__attribute__((constructor(110))) void ChooseTexelUnpackers() {
  if ((GiCpuFeatures() & kGiCpuF16c) != 0) gGiTexelUnpackers = kUnpackersF16c;
}
}  // namespace
