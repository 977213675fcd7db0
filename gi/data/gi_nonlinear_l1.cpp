#include "gi/data/gi_nonlinear_l1.h"

#include <cmath>

#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_upsample.h"

float EvaluateChannelNonLinear(const float coefficients[4], const float normal[4]) {
  const float c0 = coefficients[0];
  if (kMinChannelDc > c0) return 0.0f;
  float direction[4] = {coefficients[1], coefficients[2], coefficients[3], 0.0f};
  const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  NormalizeXyz(direction);
  float q = (direction[0] * normal[0] + direction[1] * normal[1] + direction[2] * normal[2] + 1.0f) * 0.5f;
  // The normalised direction's length is only near 1: opposite vectors may go an ulp below -1, and
  // a negative base has no real power.
  if (q < 0.0f) q = 0.0f;
  const float r = length / c0;
  const float p = 1.0f + kPowerFactor * r;
  const float a = (1.0f - r) / (1.0f + r);
  return c0 * (a + (1.0f - a) * (p + 1.0f) * std::pow(q, p));
}

void EvaluateRgbNonLinear(const float red[4], const float green[4], const float blue[4], const float normal[4],
                          float out[4]) {
  const float values[4] = {EvaluateChannelNonLinear(red, normal), EvaluateChannelNonLinear(green, normal),
                           EvaluateChannelNonLinear(blue, normal), 1.0f};
  for (int i = 0; i < 4; ++i) out[i] = values[i] > 0.0f ? values[i] : 0.0f;
}
