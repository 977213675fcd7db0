#include "audio/system/pcm_conversion.h"

#include <cstring>

#include "foundation/reporting/report.h"

namespace {

template <class T>
void ToFloat(const void* pcm, size_t count, float* out, float inverse) {
  const T* in = static_cast<const T*>(pcm);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) * inverse;
}

// Scaled and truncated; values outside the format's range saturate instead of wrapping.
template <class T>
void FromFloat(const float* samples, size_t count, void* pcm, float scale, float low, float high) {
  T* out = static_cast<T*>(pcm);
  for (size_t i = 0; i < count; ++i) {
    float value = samples[i] * scale;
    value = value < low ? low : (value > high ? high : value);
    out[i] = static_cast<T>(value);
  }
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
      FromFloat<int16_t>(samples, count, out, kPcmScale16, -32768.0f, 32767.0f);
      return true;
    case kPcmFormat32:
      // The largest float below 2^31.
      FromFloat<int32_t>(samples, count, out, kPcmScale32, -2147483648.0f, 2147483520.0f);
      return true;
    case kPcmFormatFloat:
      if (count != 0) std::memcpy(out, samples, count * sizeof(float));
      return true;
    default:
      ENGINE_REPORT(kReportError, "Floats cannot be written as samples of format %d", static_cast<int>(format));
      return false;
  }
}
