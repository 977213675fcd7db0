/*
 * Turns draws from a shared generator into directions, ranges, disc points and rotations. The
 * draws advance the caller's state, so their number and order are part of the result: adding,
 * dropping or reordering one changes what later calls on that state return.
 */
#include "foundation/math/random_helpers.h"

#include <cmath>

Float3 RandomOnUnitSphere(SharedRandomState& state) {
  const float z = 1.0f - 2.0f * state.DrawFraction();
  const float azimuth = (1.0f - state.DrawFraction()) * kRandomFullTurn;
  // Rounding could take 1 - z * z slightly below 0 near the poles.
  const float m = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
  return Float3{std::cos(azimuth) * m, std::sin(azimuth) * m, z};
}

Float3 RandomInUnitSphere(SharedRandomState& state) {
  const Float3 d = RandomOnUnitSphere(state);
  const float s = std::pow(state.DrawFraction(), kUnitBallRadiusExponent);
  return Float3{d.x * s, d.y * s, d.z * s};
}

int32_t RandomRangeInt(SharedRandomState& state, int32_t a, int32_t b) {
  if (a == b) return a;
  const uint32_t ua = static_cast<uint32_t>(a);
  const uint32_t ub = static_cast<uint32_t>(b);
  // b is excluded: a = 3, b = 7 and a draw of 10 give 3 + 10 % 4 = 5. The equality test above
  // keeps the divisor from being 0.
  if (a < b) return static_cast<int32_t>(ua + state.Draw() % (ub - ua));
  return static_cast<int32_t>(ua - state.Draw() % (ua - ub));
}

Float3 RandomSignedVector(SharedRandomState& state, const Float3& amplitude) {
  auto draw = [&state](float a) {
    const float r = state.DrawFraction();
    return (1.0f - r) * a + r * -a;
  };
  Float3 out;
  // Separate statements fix the draw order.
  out.z = draw(amplitude.z);
  out.y = draw(amplitude.y);
  out.x = draw(amplitude.x);
  return out;
}

float RandomRangeFloat(SharedRandomState& state, float a, float b) {
  const double r = state.DrawFraction();
  return static_cast<float>((1.0 - r) * b + r * a);
}

Float2 RandomOnUnitCircle(SharedRandomState& state) {
  const float angle = RandomRangeFloat(state, 0.0f, kRandomFullTurn);
  return Float2{std::cos(angle), std::sin(angle)};
}

Float2 RandomInUnitDisc(SharedRandomState& state) {
  const Float2 p = RandomOnUnitCircle(state);
  // Area grows with the squared radius, so a fraction of 0.25 must map to radius 0.5 for even
  // density.
  const float r = std::sqrt(RandomRangeFloat(state, 0.0f, 1.0f));
  return Float2{p.x * r, p.y * r};
}

namespace {
Quat TurnedToPositiveW(Quat q) {
  if (q.w < 0.0f) return Quat{-q.x, -q.y, -q.z, -q.w};
  return q;
}
}  // namespace

Quat RandomUniformRotation(SharedRandomState& state) {
  const float c = RandomRangeFloat(state, 0.0f, 1.0f);
  const float angle1 = RandomRangeFloat(state, 0.0f, kRandomFullTurn);
  const float angle2 = RandomRangeFloat(state, 0.0f, kRandomFullTurn);
  // The squares of s1 and s2 add up to 1, so the quaternion is already unit length.
  const float s1 = std::sqrt(1.0f - c);
  const float s2 = std::sqrt(c);
  return TurnedToPositiveW(Quat{std::sin(angle1) * s1, std::cos(angle1) * s1, std::sin(angle2) * s2,
                                std::cos(angle2) * s2});
}

Quat RandomRotationFromVector(SharedRandomState& state) {
  float c[4];
  for (float& value : c) value = RandomRangeFloat(state, -1.0f, 1.0f);
  const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
  // Tested after all four draws, so the identity result advances the state equally.
  if (length < kRandomRotationMinimumLength) return Quat{0.0f, 0.0f, 0.0f, 1.0f};
  return TurnedToPositiveW(Quat{c[0] / length, c[1] / length, c[2] / length, c[3] / length});
}
