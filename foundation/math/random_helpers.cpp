#include "foundation/math/random_helpers.h"

#include <cmath>

Float3 RandomOnUnitSphere(SharedRandomState& state) {
  const float z = 1.0f - 2.0f * state.DrawFraction();
  const float azimuth = (1.0f - state.DrawFraction()) * kRandomFullTurn;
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
  if (a < b) return static_cast<int32_t>(ua + state.Draw() % (ub - ua));
  return static_cast<int32_t>(ua - state.Draw() % (ua - ub));
}

Float3 RandomSignedVector(SharedRandomState& state, const Float3& amplitude) {
  auto draw = [&state](float a) {
    const float r = state.DrawFraction();
    return (1.0f - r) * a + r * -a;
  };
  Float3 out;
  out.z = draw(amplitude.z);
  out.y = draw(amplitude.y);
  out.x = draw(amplitude.x);
  return out;
}
