/*
 * Converts runs of samples between float and signed integer PCM of 8, 16, 24 or 32 bits, applying
 * a gain on the way. AudioConvertSamples picks the direction from the side that is float and hands
 * over to a helper that switches on the other side's format. Integers are divided by their
 * format's full scale; floats are multiplied by it, clamped and truncated. The 16-bit output has a
 * vector path beside the plain loop, and both must truncate and saturate alike.
 */
#include "audio/engine/dsp/sample_conversion.h"

#include <emmintrin.h>

#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/mix_kernels.h"

namespace {

// Each scale is the magnitude of its format's most negative value, so at gain 1 a 16-bit -32768
// becomes exactly -1.0 while 32767 stays just below 1.0.
constexpr float kScale8 = 128.0f;
constexpr float kScale16 = 32768.0f;
constexpr float kScale24 = 8388608.0f;
constexpr float kScale32 = 2147483648.0f;

// Truncation toward zero of a value first clamped to [low, high]; NaN gives 0.
inline int32_t ClampTruncate(float v, float low, float high) {
  // NaN fails both comparisons below, and casting it to an integer is undefined, so it has to be
  // caught first.
  if (!(v == v)) return 0;
  if (v < low) v = low;
  if (v > high) v = high;
  return static_cast<int32_t>(v);
}

// Does not use ClampTruncate, because 2147483647 has no float form and rounds up to 2147483648,
// which the cast could not hold. The upper test is therefore >= and returns the integer limit
// directly.
inline int32_t ToPcm32(float v) {
  if (!(v == v)) return 0;
  if (v < -kScale32) return -2147483647;
  if (v >= kScale32) return 2147483647;
  return static_cast<int32_t>(v);
}

inline int32_t ReadPcm24(const uint8_t* p) {
  const uint32_t value = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                         (static_cast<uint32_t>(p[2]) << 16);
  // Moves bit 23 into the sign bit, then shifts back to spread it over the top byte: bytes FF FF
  // FF give 0xFFFFFF00, then -1.
  return static_cast<int32_t>(value << 8) >> 8;
}

void IntegerToFloat(float* out, const void* in, int32_t inFormat, uint32_t count, uint32_t outStride,
                    uint32_t inStride, float gain) {
  switch (inFormat) {
    case kSampleFormatPcm8: {
      const int8_t* source = static_cast<const int8_t*>(in);
      for (uint32_t k = 0; k < count; ++k) out[k * outStride] = source[k * inStride] * gain / kScale8;
      break;
    }
    case kSampleFormatPcm16: {
      const int16_t* source = static_cast<const int16_t*>(in);
      for (uint32_t k = 0; k < count; ++k) out[k * outStride] = source[k * inStride] * gain / kScale16;
      break;
    }
    case kSampleFormatPcm24: {
      const uint8_t* source = static_cast<const uint8_t*>(in);
      // Packed 24-bit samples have no native type, so the stride is turned into bytes: with stride
      // 2, sample 5 starts at byte 30.
      for (uint32_t k = 0; k < count; ++k)
        out[k * outStride] = static_cast<float>(ReadPcm24(source + 3u * k * inStride)) * gain / kScale24;
      break;
    }
    case kSampleFormatPcm32: {
      const int32_t* source = static_cast<const int32_t*>(in);
      for (uint32_t k = 0; k < count; ++k)
        out[k * outStride] = static_cast<float>(source[k * inStride]) * gain / kScale32;
      break;
    }
    default:
      break;
  }
}

void FloatToInteger(void* out, const float* in, int32_t outFormat, uint32_t count, uint32_t outStride,
                    uint32_t inStride, float gain) {
  switch (outFormat) {
    case kSampleFormatPcm8: {
      int8_t* target = static_cast<int8_t*>(out);
      const float scale = gain * kScale8;
      for (uint32_t k = 0; k < count; ++k)
        target[k * outStride] = static_cast<int8_t>(ClampTruncate(in[k * inStride] * scale, -128.0f, 127.0f));
      break;
    }
    case kSampleFormatPcm16: {
      int16_t* target = static_cast<int16_t*>(out);
      const float scale = gain * kScale16;
      if (AudioHasSse()) {
        AudioConvertFloatToPcm16Sse(target, in, count, outStride, inStride, scale);
        break;
      }
      for (uint32_t k = 0; k < count; ++k)
        target[k * outStride] = static_cast<int16_t>(ClampTruncate(in[k * inStride] * scale, -32768.0f, 32767.0f));
      break;
    }
    case kSampleFormatPcm24: {
      uint8_t* target = static_cast<uint8_t*>(out);
      const float scale = gain * kScale24;
      for (uint32_t k = 0; k < count; ++k) {
        // The unsigned copy keeps the two's complement bits, so shifts can take the three bytes,
        // lowest first.
        const uint32_t value =
            static_cast<uint32_t>(ClampTruncate(in[k * inStride] * scale, -8388608.0f, 8388607.0f));
        uint8_t* p = target + 3u * k * outStride;
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
        p[2] = static_cast<uint8_t>(value >> 16);
      }
      break;
    }
    case kSampleFormatPcm32: {
      int32_t* target = static_cast<int32_t*>(out);
      const float scale = gain * kScale32;
      for (uint32_t k = 0; k < count; ++k) target[k * outStride] = ToPcm32(in[k * inStride] * scale);
      break;
    }
    // Float to float arrives here too; it gets the gain, loses NaN and is limited to [-1, 1].
    case kSampleFormatFloat: {
      float* target = static_cast<float*>(out);
      for (uint32_t k = 0; k < count; ++k) {
        float v = in[k * inStride] * gain;
        if (!(v == v)) v = 0.0f;
        target[k * outStride] = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void AudioConvertFloatToPcm16Sse(int16_t* out, const float* in, uint32_t count, uint32_t outStride,
                                 uint32_t inStride, float scale) {
  const __m128 scaleVector = _mm_set1_ps(scale);
  const __m128 low = _mm_set1_ps(-32768.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  uint32_t k = 0;
  // Only tightly packed runs load and store as whole vectors; with other strides k stays 0 and the
  // last loop does all the work. For count 19, two passes cover samples 0 to 15 and that loop
  // takes 16 to 18.
  if (outStride == 1 && inStride == 1) {
    for (; k + 8 <= count; k += 8) {
      __m128 a = _mm_mul_ps(_mm_loadu_ps(in + k), scaleVector);
      __m128 b = _mm_mul_ps(_mm_loadu_ps(in + k + 4), scaleVector);
      // NaN lanes are zeroed before the clamp, which would otherwise keep one of its bounds.
      a = _mm_min_ps(_mm_max_ps(_mm_and_ps(a, _mm_cmpord_ps(a, a)), low), high);
      b = _mm_min_ps(_mm_max_ps(_mm_and_ps(b, _mm_cmpord_ps(b, b)), low), high);
      // The conversion truncates like the cast in the plain loop. The values are already clamped,
      // so the pack's own saturation changes nothing.
      const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), packed);
    }
  }
  for (; k < count; ++k)
    out[k * outStride] = static_cast<int16_t>(ClampTruncate(in[k * inStride] * scale, -32768.0f, 32767.0f));
}

int32_t AudioConvertSamples(void* out, const void* in, int32_t outFormat, int32_t inFormat, uint32_t count,
                            uint32_t outStride, uint32_t inStride, float gain) {
  // Tested before the empty run, so two integer formats are reported even with count 0 or null
  // buffers.
  if (outFormat != kSampleFormatFloat && inFormat != kSampleFormatFloat) return kAudioNoFloatConversion;
  if (count == 0 || out == nullptr || in == nullptr) return kAudioOk;
  if (inFormat == kSampleFormatFloat)
    FloatToInteger(out, static_cast<const float*>(in), outFormat, count, outStride, inStride, gain);
  else
    IntegerToFloat(static_cast<float*>(out), in, inFormat, count, outStride, inStride, gain);
  return kAudioOk;
}
