#include "audio/engine/dsp/audio_resample.h"

#include <cstring>

namespace {

// One sample of a PCM format at a frame and channel, as a float of -1..1.
template <int Format>
float Sample(const unsigned char* source, int64_t frame, int32_t channels, int32_t channel) {
  const int64_t index = frame * channels + channel;
  if constexpr (Format == 1) {
    return static_cast<float>(static_cast<int8_t>(source[index])) * (1.0f / 128.0f);
  } else if constexpr (Format == 2) {
    int16_t value;
    std::memcpy(&value, source + index * 2, 2);
    return static_cast<float>(value) * (1.0f / 32768.0f);
  } else if constexpr (Format == 3) {
    const unsigned char* p = source + index * 3;
    int32_t value = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                         static_cast<uint32_t>(p[2]) << 24) >> 8;
    return static_cast<float>(value) * (1.0f / 8388608.0f);
  } else if constexpr (Format == 4) {
    int32_t value;
    std::memcpy(&value, source + index * 4, 4);
    return static_cast<float>(value) * (1.0f / 2147483648.0f);
  } else {
    float value;
    std::memcpy(&value, source + index * 4, 4);
    return value;
  }
}

enum Kernel { kNearest, kLinear, kCubic, kSpline };

template <int Format, Kernel K>
void Resample(float* output, uint32_t frames, const void* sourceData, RingPosition* position, uint64_t step,
              int32_t channels) {
  const unsigned char* source = static_cast<const unsigned char*>(sourceData);
  uint64_t at = (static_cast<uint64_t>(position->whole) << 32) | position->fraction;
  for (uint32_t frame = 0; frame < frames; ++frame) {
    const int64_t whole = static_cast<int64_t>(at >> 32);
    const float t = static_cast<float>(static_cast<uint32_t>(at)) * (1.0f / 4294967296.0f);
    for (int32_t c = 0; c < channels; ++c) {
      float value;
      if constexpr (K == kNearest) {
        value = Sample<Format>(source, whole, channels, c);
      } else if constexpr (K == kLinear) {
        const float a = Sample<Format>(source, whole, channels, c);
        const float b = Sample<Format>(source, whole + 1, channels, c);
        value = a + (b - a) * t;
      } else if constexpr (K == kCubic) {
        const float p0 = Sample<Format>(source, whole - 1, channels, c);
        const float p1 = Sample<Format>(source, whole, channels, c);
        const float p2 = Sample<Format>(source, whole + 1, channels, c);
        const float p3 = Sample<Format>(source, whole + 2, channels, c);
        value = p1 + 0.5f * t * (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
      } else {
        // Lagrange weights of the six points at -2..3.
        float y[6];
        for (int k = 0; k < 6; ++k) y[k] = Sample<Format>(source, whole - 2 + k, channels, c);
        const float d[6] = {t + 2, t + 1, t, t - 1, t - 2, t - 3};
        const float denominators[6] = {-120.0f, 24.0f, -12.0f, 12.0f, -24.0f, 120.0f};
        value = 0.0f;
        for (int k = 0; k < 6; ++k) {
          float product = 1.0f;
          for (int m = 0; m < 6; ++m)
            if (m != k) product *= d[m];
          value += y[k] * product / denominators[k];
        }
      }
      output[frame * static_cast<uint32_t>(channels) + static_cast<uint32_t>(c)] = value;
    }
    at += step;
  }
  position->whole = static_cast<uint32_t>(at >> 32);
  position->fraction = static_cast<uint32_t>(at);
}

template <Kernel K>
void ByFormat(float* output, uint32_t frames, const void* source, int32_t format, RingPosition* position, uint64_t step,
              int32_t channels) {
  switch (format) {
    case 1: Resample<1, K>(output, frames, source, position, step, channels); return;
    case 2: Resample<2, K>(output, frames, source, position, step, channels); return;
    case 3: Resample<3, K>(output, frames, source, position, step, channels); return;
    case 4: Resample<4, K>(output, frames, source, position, step, channels); return;
    case 5: Resample<5, K>(output, frames, source, position, step, channels); return;
    default: {
      // Block and stream formats are decoded before they reach a ring: silence, position advanced.
      std::memset(output, 0, sizeof(float) * frames * static_cast<uint32_t>(channels));
      uint64_t at = ((static_cast<uint64_t>(position->whole) << 32) | position->fraction) + step * frames;
      position->whole = static_cast<uint32_t>(at >> 32);
      position->fraction = static_cast<uint32_t>(at);
      return;
    }
  }
}

}  // namespace

int32_t PcmFrameBytes(int32_t format, int32_t channels) {
  switch (format) {
    case 1: return channels;
    case 2: return 2 * channels;
    case 3: return 3 * channels;
    case 4: case 5: return 4 * channels;
    default: return 0;
  }
}

void AudioResampleNearest(float* output, uint32_t frames, const void* source, int32_t format, RingPosition* position,
                          uint64_t step, int32_t channels) {
  ByFormat<kNearest>(output, frames, source, format, position, step, channels);
}
void AudioResampleLinear(float* output, uint32_t frames, const void* source, int32_t format, RingPosition* position,
                         uint64_t step, int32_t channels) {
  ByFormat<kLinear>(output, frames, source, format, position, step, channels);
}
void AudioResampleCubic(float* output, uint32_t frames, const void* source, int32_t format, RingPosition* position,
                        uint64_t step, int32_t channels) {
  ByFormat<kCubic>(output, frames, source, format, position, step, channels);
}
void AudioResampleSpline(float* output, uint32_t frames, const void* source, int32_t format, RingPosition* position,
                         uint64_t step, int32_t channels) {
  ByFormat<kSpline>(output, frames, source, format, position, step, channels);
}
