/*
 * Converts runs of samples by switching on the format number and handing the work to one loop per
 * sample type. Integer reads multiply by the reciprocal of full scale; integer writes multiply by
 * full scale, clamp, then truncate. The 16-bit write has a vector path that must give the same
 * results as the scalar template, which also finishes its tail.
 */
#include "audio/system/pcm_conversion.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/reporting/report.h"

namespace {

// Full scale is a power of two, so its reciprocal is exact. An int8_t of -128 gives -1.0 and 127
// gives 0.9921875. Large 32-bit values are rounded to the precision of a float.
template <class T>
void ToFloat(const void* pcm, size_t count, float* out, float inverse) {
  const T* in = static_cast<const T*>(pcm);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) * inverse;
}

// Scaled and truncated; values outside the format's range saturate instead of wrapping, and NaN
// becomes the lowest value.
template <class T>
void FromFloat(const float* samples, size_t count, void* pcm, float scale, float low, float high) {
  T* out = static_cast<T*>(pcm);
  for (size_t i = 0; i < count; ++i) {
    float value = samples[i] * scale;
    // The comparison is written so that NaN fails it and takes low. The clamp must precede the
    // cast, since converting an out-of-range float to an integer is undefined. For 8 bits, 1.0
    // scales to 128 and is stored as 127.
    value = value >= low ? value : low;
    value = value > high ? high : value;
    out[i] = static_cast<T>(value);
  }
}

// The 16-bit case eight samples at a time: the same clamp (max against the low bound first, so NaN
// gives it too), truncation, and the saturating pack.
void FromFloat16(const float* samples, size_t count, void* pcm) {
  // Counts the samples already written; without SSE2 it stays 0 and the scalar call below does
  // them all.
  size_t i = 0;
#if defined(__SSE2__)
  int16_t* out = static_cast<int16_t*>(pcm);
  const __m128 scale = _mm_set1_ps(kPcmScale16);
  const __m128 low = _mm_set1_ps(-32768.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  for (; i + 8 <= count; i += 8) {
    // The operand order matters: _mm_max_ps returns its second operand when either is NaN, so low
    // must come second.
    const __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(samples + i), scale), low), high);
    const __m128 b = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(samples + i + 4), scale), low), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b)));
  }
#endif
  // Converts what is left after the blocks of eight: for 19 samples, the last 3.
  FromFloat<int16_t>(samples + i, count - i, static_cast<int16_t*>(pcm) + i, kPcmScale16, -32768.0f, 32767.0f);
}

}  // namespace

int32_t PcmBytesPerSample(int32_t format) {
  switch (format) {
    case kPcmFormat8: return 1;
    case kPcmFormat16: return 2;
    case kPcmFormat24: return 3;
    case kPcmFormat32:
    case kPcmFormatFloat: return 4;
    default: return 0;
  }
}

bool ConvertPcmToFloat(int32_t format, const void* pcm, size_t count, float* out) {
  switch (format) {
    case kPcmFormat8:
      ToFloat<int8_t>(pcm, count, out, 1.0f / kPcmScale8);
      return true;
    case kPcmFormat16:
      ToFloat<int16_t>(pcm, count, out, 1.0f / kPcmScale16);
      return true;
    case kPcmFormat24: {
      const uint8_t* in = static_cast<const uint8_t*>(pcm);
      for (size_t i = 0; i < count; ++i, in += 3) {
        // The three bytes go into the top of a 32-bit word so that the shift back down carries the
        // sign: FF FF FF becomes FFFFFF00, then -1.
        const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(in[0]) << 8 | static_cast<uint32_t>(in[1]) << 16 |
                                                   static_cast<uint32_t>(in[2]) << 24) >> 8;
        out[i] = static_cast<float>(value) * (1.0f / kPcmScale24);
      }
      return true;
    }
    case kPcmFormat32:
      ToFloat<int32_t>(pcm, count, out, 1.0f / kPcmScale32);
      return true;
    case kPcmFormatFloat:
      // With a count of 0 the pointers may be null, which memcpy does not allow even for zero
      // bytes.
      if (count != 0) std::memcpy(out, pcm, count * sizeof(float));
      return true;
    default:
      ENGINE_REPORT(kReportError, "Samples of format %d cannot be read as floats", static_cast<int>(format));
      return false;
  }
}

bool ConvertFloatToPcm(int32_t format, const float* samples, size_t count, void* out) {
  switch (format) {
    case kPcmFormat8:
      FromFloat<int8_t>(samples, count, out, kPcmScale8, -128.0f, 127.0f);
      return true;
    case kPcmFormat16:
      FromFloat16(samples, count, out);
      return true;
    case kPcmFormat32:
      // The largest float below 2^31.
      FromFloat<int32_t>(samples, count, out, kPcmScale32, -2147483648.0f, 2147483520.0f);
      return true;
    case kPcmFormatFloat:
      if (count != 0) std::memcpy(out, samples, count * sizeof(float));
      return true;
    // 24-bit samples also end here: they can be read but not written. Nothing has been stored in
    // out.
    default:
      ENGINE_REPORT(kReportError, "Floats cannot be written as samples of format %d", static_cast<int>(format));
      return false;
  }
}
