/*
 * Turns source frames at fractional positions into interleaved floats. The public resamplers hand
 * their arguments to ByFormat, which picks a template instance by format; ByChannels then picks by
 * channel count and Run does the loop. Linear and spline over 16-bit mono or stereo go to the SSE
 * loops instead when the processor has SSE. Every loop steps a local copy of the position and
 * stores it back at the end, so the next call goes on where this one stopped.
 */
#include "audio/engine/dsp/audio_resample.h"

#include <emmintrin.h>

#include <cstring>

#include "audio/engine/dsp/mix_kernels.h"

namespace {

// One sample of a linear format at an element index, as a float of -1..1.
template <int Format>
inline float Sample(const unsigned char* source, int64_t index) {
  if constexpr (Format == 1) {
    // The cast to int8_t makes bytes from 128 up negative: 0x80 gives -1.0 and 0x7F gives 127/128.
    return static_cast<float>(static_cast<int8_t>(source[index])) * (1.0f / 128.0f);
  } else if constexpr (Format == 2) {
    int16_t value;
    // memcpy reads the value at any byte address, where a cast pointer would need alignment.
    std::memcpy(&value, source + index * 2, 2);
    return static_cast<float>(value) * (1.0f / 32768.0f);
  } else if constexpr (Format == 3) {
    const unsigned char* p = source + index * 3;
    // Little-endian with the sign in the third byte. That byte is multiplied rather than shifted
    // because shifting a negative value left is not defined in older C++. The low 16 bits of the
    // product are zero, so the OR cannot disturb it: bytes 00 00 80 give -8388608, hence -1.0.
    const int32_t value = static_cast<int32_t>(p[0]) | static_cast<int32_t>(p[1]) << 8 |
                          static_cast<int32_t>(static_cast<int8_t>(p[2])) * 65536;
    return static_cast<float>(value) * (1.0f / 8388608.0f);
  } else if constexpr (Format == 4) {
    int32_t value;
    std::memcpy(&value, source + index * 4, 4);
    // A float holds 24 significant bits, so the largest values round up: 2147483647 becomes
    // exactly 1.0.
    return static_cast<float>(value) * (1.0f / 2147483648.0f);
  } else {
    float value;
    std::memcpy(&value, source + index * 4, 4);
    // Float data is neither scaled nor clamped, so values beyond -1..1 pass through.
    return value;
  }
}

enum Kernel { kNearest, kLinear, kCubic, kSpline };

// Nearest, linear and cubic per sample; the spline by its weights (below).

template <int Format, Kernel K>
inline float Interpolate(const unsigned char* source, int64_t frame, int64_t channels, int64_t channel, float x) {
  // The sample of this channel k frames away from the base frame; a negative k reads frames before
  // it.
  auto y = [&](int64_t k) { return Sample<Format>(source, (frame + k) * channels + channel); };
  if constexpr (K == kNearest) {
    return y(0);
  } else if constexpr (K == kLinear) {
    // The weights add up to 1. Frame 1 is read even when x is 0, so it must be readable there too.
    return x * y(1) + (1.0f - x) * y(0);
  } else {
    // A Catmull-Rom cubic: it meets y0 at x = 0 and y1 at x = 1, with half the difference of the
    // neighbours as slope. For points 0, 0, 1, 1 the terms are c1 = 0.5, c2 = 1.5 and c3 = -1, so
    // x = 0.5 gives 0.5.
    const float ym1 = y(-1), y0 = y(0), y1 = y(1), y2 = y(2);
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return y0 + x * (c1 + x * (c2 + x * c3));
  }
}

// The spline's polynomial as one weight per point: 24 c_m = sum over k of kSplineTerms[m][k] y[k - 2],
// so out = sum over k of y[k - 2] (d(k, 2) + x / 24 (t1 + x (t2 + x (t3 + x (t4 + x t5))))). The weights
// depend on x only and serve every channel of the frame.
constexpr float kSplineTerms[5][6] = {
    {2, -16, 0, 16, -2, 0},
    {-1, 16, -30, 16, -1, 0},
    {-9, 39, -70, 66, -33, 7},
    {13, -64, 126, -124, 61, -12},
    {-5, 25, -50, 50, -25, 5},
};

// Each row of kSplineTerms sums to 0, so the six weights sum to 1 and a constant signal keeps its
// level. At x = 0 only w[2] is 1, and at x = 1 only w[3] is, so the curve joins up from one frame
// to the next. An edited table must keep both properties.
inline void SplineWeights(float x, float* w) {
  const float scaled = x * (1.0f / 24.0f);
  for (int k = 0; k < 6; ++k) {
    // Evaluated from the highest power inwards; the last factor of x sits in scaled.
    const float sum = kSplineTerms[0][k] +
                      x * (kSplineTerms[1][k] + x * (kSplineTerms[2][k] + x * (kSplineTerms[3][k] + x * kSplineTerms[4][k])));
    w[k] = (k == 2 ? 1.0f : 0.0f) + scaled * sum;
  }
}

// Channels is a template constant for mono and stereo so their inner loop unrolls; 0 is any count.
template <int Format, Kernel K, int Channels>
void Run(float* out, int32_t frames, const unsigned char* source, SamplePosition* position, SamplePosition step,
         int32_t channelCount) {
  // With a nonzero Channels the runtime count is ignored, so the two must agree. The 64-bit type
  // keeps the index products below from overflowing.
  const int64_t channels = Channels != 0 ? Channels : channelCount;
  SamplePosition at = *position;
  for (int32_t frame = 0; frame < frames; ++frame) {
    // The whole part indexes frames from the base; read as signed so guard frames before it work.
    const int64_t whole = static_cast<int32_t>(SampleWhole(at));
    // The fraction counts units of 2^-32, so 0x80000000 gives 0.5. Fractions close to the top
    // round up to exactly 1.0 in a float, where the interpolators land on the next frame.
    const float x = static_cast<float>(SampleFraction(at)) * (1.0f / 4294967296.0f);
    if constexpr (K == kSpline) {
      float w[6];
      SplineWeights(x, w);
      for (int64_t c = 0; c < channels; ++c) {
        float sum = 0.0f;
        // Weight k belongs to the frame k - 2 away, so the sum spans frames -2 to +3.
        for (int64_t k = 0; k < 6; ++k) sum += w[k] * Sample<Format>(source, (whole + k - 2) * channels + c);
        *out++ = sum;
      }
    } else {
      for (int64_t c = 0; c < channels; ++c) {
        // Nearest float data is copied bit for bit.
        if constexpr (K == kNearest && Format == 5) std::memcpy(out, source + (whole * channels + c) * 4, 4);
        else *out = Interpolate<Format, K>(source, whole, channels, c, x);
        ++out;
      }
    }
    // Unsigned wraparound makes a negated step work: 0.25 plus a step of -0.5 gives whole part
    // 0xFFFFFFFF, read as -1, and fraction 0.75, which together mean -0.25.
    at += step;
  }
  *position = at;
}

template <int Format, Kernel K>
void ByChannels(float* out, int32_t frames, const unsigned char* source, SamplePosition* position, SamplePosition step,
                int32_t channels) {
  if (channels == 1) Run<Format, K, 1>(out, frames, source, position, step, channels);
  else if (channels == 2) Run<Format, K, 2>(out, frames, source, position, step, channels);
  else Run<Format, K, 0>(out, frames, source, position, step, channels);
}

template <Kernel K>
void ByFormat(float* out, int32_t frames, const void* sourceData, int32_t format, SamplePosition* position,
              SamplePosition step, int32_t channels) {
  // Bad arguments return before any output is written or the position moves.
  if (out == nullptr || sourceData == nullptr || position == nullptr || frames <= 0 || channels <= 0) return;
  const unsigned char* source = static_cast<const unsigned char*>(sourceData);
  // Format has to be a compile-time constant for Sample, so each runtime value gets its own
  // instance.
  switch (format) {
    case 1: ByChannels<1, K>(out, frames, source, position, step, channels); return;
    case 2: ByChannels<2, K>(out, frames, source, position, step, channels); return;
    case 3: ByChannels<3, K>(out, frames, source, position, step, channels); return;
    case 4: ByChannels<4, K>(out, frames, source, position, step, channels); return;
    case 5: ByChannels<5, K>(out, frames, source, position, step, channels); return;
    default: return;
  }
}

// Set once during static initialisation and read by the linear and spline entry points to choose
// their path.
const bool kHasSse = AudioHasSse();

// Four lanes of x = (fraction >> 1) 2^-31 for four positions.
inline __m128 Fractions(SamplePosition p0, SamplePosition p1, SamplePosition p2, SamplePosition p3) {
  // The integer conversion is signed, so a fraction with its top bit set would turn negative;
  // halving it first leaves 31 bits. 0xC0000000 becomes 0x60000000, which scales to 0.75.
  // _mm_set_epi32 takes the highest lane first, so p0 ends in lane 0.
  const __m128i halves = _mm_set_epi32(static_cast<int32_t>(SampleFraction(p3) >> 1),
                                       static_cast<int32_t>(SampleFraction(p2) >> 1),
                                       static_cast<int32_t>(SampleFraction(p1) >> 1),
                                       static_cast<int32_t>(SampleFraction(p0) >> 1));
  return _mm_mul_ps(_mm_cvtepi32_ps(halves), _mm_set1_ps(1.0f / 2147483648.0f));
}

inline int64_t WholeOf(SamplePosition p) { return static_cast<int32_t>(SampleWhole(p)); }

// The six spline weights of a fraction in two vectors: points -2..1, then 2, 3 and two zeros.
inline void SplineWeightVectors(float x, __m128* low, __m128* high) {
  const __m128 vx = _mm_set1_ps(x);
  // The same nested evaluation as SplineWeights, done for all points at once: start with the row
  // of the highest power, then multiply by x and add the next lower row.
  __m128 a = _mm_setr_ps(kSplineTerms[4][0], kSplineTerms[4][1], kSplineTerms[4][2], kSplineTerms[4][3]);
  __m128 b = _mm_setr_ps(kSplineTerms[4][4], kSplineTerms[4][5], 0.0f, 0.0f);
  for (int m = 3; m >= 0; --m) {
    a = _mm_add_ps(_mm_setr_ps(kSplineTerms[m][0], kSplineTerms[m][1], kSplineTerms[m][2], kSplineTerms[m][3]),
                   _mm_mul_ps(vx, a));
    b = _mm_add_ps(_mm_setr_ps(kSplineTerms[m][4], kSplineTerms[m][5], 0.0f, 0.0f), _mm_mul_ps(vx, b));
  }
  // The 1 in the third lane is the constant part of the weight for point 0, the k == 2 case of
  // SplineWeights.
  const __m128 scaled = _mm_set1_ps(x * (1.0f / 24.0f));
  *low = _mm_add_ps(_mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f), _mm_mul_ps(scaled, a));
  *high = _mm_mul_ps(scaled, b);
}

// Four 16-bit samples (the low four of the register) as floats of -1..1.
inline __m128 Pcm16Lanes(__m128i values) {
  // Pairing each value with itself puts it in the upper half of a 32-bit lane, and the arithmetic
  // shift brings it down with its sign: 0xFFFE becomes 0xFFFEFFFE, then 0xFFFFFFFE, still -2.
  const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(values, values), 16);
  return _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(1.0f / 32768.0f));
}

inline __m128i Load32(const int16_t* p) {
  // Reads exactly two samples and zeroes the other lanes, so nothing past the sixth spline point
  // is touched.
  int32_t word;
  std::memcpy(&word, p, 4);
  return _mm_cvtsi32_si128(word);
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

void AudioResampleNearest(float* out, int32_t frames, const void* source, int32_t format, SamplePosition* position,
                          SamplePosition step, int32_t channels) {
  // The fraction is dropped, not rounded: position 4.9 still gives frame 4.
  ByFormat<kNearest>(out, frames, source, format, position, step, channels);
}

void AudioResampleLinear(float* out, int32_t frames, const void* source, int32_t format, SamplePosition* position,
                         SamplePosition step, int32_t channels) {
  // The SSE loops check none of their arguments, so everything they rely on is tested here.
  // Whatever fails falls through to ByFormat, which either returns or runs the scalar loop.
  if (kHasSse && format == 2 && out != nullptr && source != nullptr && position != nullptr && frames > 0) {
    if (channels == 1) {
      AudioResampleLinear16MonoSse(static_cast<const int16_t*>(source), out, frames, position, step);
      return;
    }
    if (channels == 2) {
      AudioResampleLinear16StereoSse(static_cast<const int16_t*>(source), out, frames, position, step);
      return;
    }
  }
  ByFormat<kLinear>(out, frames, source, format, position, step, channels);
}

void AudioResampleCubic(float* out, int32_t frames, const void* source, int32_t format, SamplePosition* position,
                        SamplePosition step, int32_t channels) {
  ByFormat<kCubic>(out, frames, source, format, position, step, channels);
}

void AudioResampleSpline(float* out, int32_t frames, const void* source, int32_t format, SamplePosition* position,
                         SamplePosition step, int32_t channels) {
  // The same gate as in AudioResampleLinear, for the same reason.
  if (kHasSse && format == 2 && out != nullptr && source != nullptr && position != nullptr && frames > 0) {
    if (channels == 1) {
      AudioResampleSpline16MonoSse(static_cast<const int16_t*>(source), out, frames, position, step);
      return;
    }
    if (channels == 2) {
      AudioResampleSpline16StereoSse(static_cast<const int16_t*>(source), out, frames, position, step);
      return;
    }
  }
  ByFormat<kSpline>(out, frames, source, format, position, step, channels);
}

AudioResampler AudioResamplerFor(int32_t kind, SamplePosition step) {
  // Tested before the kind, so it overrides any of them. A step of -1.0 does not match and goes by
  // kind.
  if (step == kFixedOne) return AudioResampleNearest;
  switch (kind) {
    case 0: return AudioResampleNearest;
    case 2: return AudioResampleCubic;
    case 3: return AudioResampleSpline;
    default: return AudioResampleLinear;
  }
}

void AudioResampleLinear16MonoSse(const int16_t* source, float* out, int32_t frames, SamplePosition* position,
                                  SamplePosition step) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
  SamplePosition at = *position;
  int32_t frame = 0;
  for (; frame + 4 <= frames; frame += 4) {
    // The positions are chained by adding the step, just as Run does, so wraparound and backward
    // steps behave the same.
    const SamplePosition p1 = at + step, p2 = p1 + step, p3 = p2 + step;
    const int16_t* s0 = source + WholeOf(at);
    const int16_t* s1 = source + WholeOf(p1);
    const int16_t* s2 = source + WholeOf(p2);
    const int16_t* s3 = source + WholeOf(p3);
    // The highest lane comes first, so the sample of the earliest frame lands in lane 0 and is
    // stored first.
    const __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_set_epi32(s3[0], s2[0], s1[0], s0[0])), scale);
    const __m128 b = _mm_mul_ps(_mm_cvtepi32_ps(_mm_set_epi32(s3[1], s2[1], s1[1], s0[1])), scale);
    const __m128 x = Fractions(at, p1, p2, p3);
    _mm_storeu_ps(out + frame, _mm_add_ps(_mm_mul_ps(x, b), _mm_mul_ps(_mm_sub_ps(one, x), a)));
    at = p3 + step;
  }
  // The zero to three frames left over: 10 frames make two passes and two turns here.
  for (; frame < frames; ++frame) {
    const int16_t* s = source + WholeOf(at);
    // Halved like in Fractions, so a frame gets the same weight whether it falls in a pass or in
    // the remainder.
    const float x = static_cast<float>(static_cast<int32_t>(SampleFraction(at) >> 1)) * (1.0f / 2147483648.0f);
    out[frame] = x * (s[1] * (1.0f / 32768.0f)) + (1.0f - x) * (s[0] * (1.0f / 32768.0f));
    at += step;
  }
  *position = at;
}

void AudioResampleLinear16StereoSse(const int16_t* source, float* out, int32_t frames, SamplePosition* position,
                                    SamplePosition step) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
  SamplePosition at = *position;
  int32_t frame = 0;
  for (; frame + 2 <= frames; frame += 2) {
    const SamplePosition p1 = at + step;
    // The source pointer counts samples, so a stereo frame index is doubled.
    const int16_t* s0 = source + WholeOf(at) * 2;
    const int16_t* s1 = source + WholeOf(p1) * 2;
    const __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_set_epi32(s1[1], s1[0], s0[1], s0[0])), scale);
    const __m128 b = _mm_mul_ps(_mm_cvtepi32_ps(_mm_set_epi32(s1[3], s1[2], s0[3], s0[2])), scale);
    // Left and right of a frame share one fraction; the lanes run left, right of the first frame,
    // then of the second.
    const __m128 x = Fractions(at, at, p1, p1);
    _mm_storeu_ps(out + frame * 2, _mm_add_ps(_mm_mul_ps(x, b), _mm_mul_ps(_mm_sub_ps(one, x), a)));
    at = p1 + step;
  }
  // With two frames a pass, at most one is left.
  if (frame < frames) {
    const int16_t* s = source + WholeOf(at) * 2;
    const float x = static_cast<float>(static_cast<int32_t>(SampleFraction(at) >> 1)) * (1.0f / 2147483648.0f);
    for (int c = 0; c < 2; ++c)
      out[frame * 2 + c] = x * (s[2 + c] * (1.0f / 32768.0f)) + (1.0f - x) * (s[c] * (1.0f / 32768.0f));
    at += step;
  }
  *position = at;
}

void AudioResampleSpline16MonoSse(const int16_t* source, float* out, int32_t frames, SamplePosition* position,
                                  SamplePosition step) {
  SamplePosition at = *position;
  for (int32_t frame = 0; frame < frames; ++frame) {
    // Points at the earliest of the six samples, so s[2] is the frame at the position.
    const int16_t* s = source + WholeOf(at) - 2;
    __m128 low, high;
    SplineWeightVectors(static_cast<float>(SampleFraction(at)) * (1.0f / 4294967296.0f), &low, &high);
    // Exactly the six samples: points -2..1, then 2 and 3.
    const __m128 first = Pcm16Lanes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
    const __m128 second = Pcm16Lanes(Load32(s + 4));
    __m128 sum = _mm_add_ps(_mm_mul_ps(first, low), _mm_mul_ps(second, high));
    // Adds the four lanes: the upper pair onto the lower, then lane 1 onto lane 0.
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    out[frame] = _mm_cvtss_f32(sum);
    at += step;
  }
  *position = at;
}

void AudioResampleSpline16StereoSse(const int16_t* source, float* out, int32_t frames, SamplePosition* position,
                                    SamplePosition step) {
  SamplePosition at = *position;
  for (int32_t frame = 0; frame < frames; ++frame) {
    // Two frames back, then doubled into samples; s[4] is the left sample at the position.
    const int16_t* s = source + (WholeOf(at) - 2) * 2;
    __m128 low, high;
    SplineWeightVectors(static_cast<float>(SampleFraction(at)) * (1.0f / 4294967296.0f), &low, &high);
    // Frames -2..1 of both channels in one load, frames 2 and 3 in another.
    const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128 a = Pcm16Lanes(front);
    // Shifting by 8 bytes brings frames 0 and 1 into the low half, which is all Pcm16Lanes
    // converts.
    const __m128 b = Pcm16Lanes(_mm_srli_si128(front, 8));
    const __m128 c = Pcm16Lanes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 8)));
    // Unpacking a weight vector with itself gives w0, w0, w1, w1, so each weight meets the left
    // and right sample of its frame.
    __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, _mm_unpacklo_ps(low, low)), _mm_mul_ps(b, _mm_unpackhi_ps(low, low))),
                            _mm_mul_ps(c, _mm_unpacklo_ps(high, high)));
    // The lanes hold left, right, left, right, so one fold leaves both totals in the low pair, and
    // just those two floats are stored.
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    _mm_storel_pi(reinterpret_cast<__m64*>(out + frame * 2), sum);
    at += step;
  }
  *position = at;
}
