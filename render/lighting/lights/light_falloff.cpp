/*
 * Evaluates the curve in double and narrows the result; x = 0.9 gives half of 1 / 23.5, about
 * 0.021.
 */
#include "render/lighting/lights/light_falloff.h"

float EvaluateLightFalloff(float x) {
  const double r = 1.0 / (x * kLightFalloffScale + 1.0);
  if (x < kLightFalloffFadeStart) return static_cast<float>(r);
  if (x > 1.0f) return 0.0f;
  return static_cast<float>(r * (1.0 - (x - static_cast<double>(kLightFalloffFadeStart)) / kLightFalloffFadeWidth));
}
