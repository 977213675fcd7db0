#include "audio/system/smoothing_coefficient.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr float kTwoOverLn2 = 2.8853900817779268f;
constexpr float kLn2 = 0.6931471805599453f;
constexpr float kSqrtHalf = 0.70710678118654752f;

// log2 of m = (1 + t) / (1 - t) for |t| <= 0.1716 (m within a factor sqrt 2 of 1): the odd series of
// the inverse hyperbolic tangent, whose next term is below 1e-7 of the result.
float Log2FromT(float t) {
  const float t2 = t * t;
  return kTwoOverLn2 * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f))));
}

}  // namespace

float FastLog2OneMinus(float a) {
  // 1 - a near 1: t straight from a, with no cancellation in forming 1 - a.
  if (a > -0.41421356f && a <= 1.0f - kSqrtHalf) return Log2FromT(-a / (2.0f - a));
  float x = 1.0f - a;
  uint32_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127;
  bits = (bits & 0x007FFFFFu) | 0x3F800000u;
  float m = 0.0f;
  std::memcpy(&m, &bits, sizeof m);
  if (m > 1.41421356f) {
    m *= 0.5f;
    ++exponent;
  }
  return static_cast<float>(exponent) + Log2FromT((m - 1.0f) / (m + 1.0f));
}

float FastExp2MinusOne(float y) {
  if (y < -126.0f) return -1.0f;
  if (y > 127.0f) y = 127.0f;
  // Near 0 the series of e^z - 1 itself (z = y ln 2), so a tiny result keeps its digits.
  const float z = y * kLn2;
  if (z > -0.125f && z < 0.125f) {
    return z * (1.0f + z * (0.5f + z * (1.0f / 6.0f + z * (1.0f / 24.0f + z * (1.0f / 120.0f)))));
  }
  // Otherwise 2^whole in the exponent bits times 2^fraction by its Taylor polynomial on [0, 1).
  const int32_t whole = static_cast<int32_t>(y >= 0.0f ? y : y - 1.0f);
  const float f = y - static_cast<float>(whole);
  const float p = 1.0f + f * (0.6931472f + f * (0.2402265f + f * (0.0555041f + f * (0.0096181f +
                                                                                  f * (0.0013333f + f * 0.0001540f)))));
  const uint32_t bits = static_cast<uint32_t>(whole + 127) << 23;
  float scale = 0.0f;
  std::memcpy(&scale, &bits, sizeof scale);
  return p * scale - 1.0f;
}

float ComputeSmoothingCoefficient(float a, float b) {
  if (!(b > 0.0f) || !(a < 1.0f)) return 1.0f;
  return -FastExp2MinusOne(FastLog2OneMinus(a) / b);
}
