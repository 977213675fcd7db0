// The attenuation curve of point and spot lights: the one curve the attenuation lookup texture, the
// light parameter blocks and the shaders share.
#pragma once

#include <immintrin.h>

// Falloff scale (the attenuation factor of a light is this over its range squared), and the start and
// width of the linear fade that brings the curve to zero at the end of the range.
constexpr double kLightFalloffScale = 25.0;
constexpr float kLightFalloffFadeStart = 0.8f;
constexpr double kLightFalloffFadeWidth = 0.2;

// x = distance squared / range squared: 1 / (x * scale + 1), faded linearly to 0 between the fade
// start and 1, and 0 beyond.
float EvaluateLightFalloff(float x);

// Four lights at once, without the fade: 1 / ((scale / rangeSquared) x distanceSquared + 1) per
// lane, through the reciprocal estimates refined by one Newton step each (within 1e-5 of the exact
// value; not bit-exact across processors). Inline: the importance scores call it per object.
inline void EvaluateLightFalloff4(const float distanceSquared[4], const float rangeSquared[4], float out[4]) {
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 r2 = _mm_loadu_ps(rangeSquared);
  __m128 inverse = _mm_rcp_ps(r2);
  inverse = _mm_mul_ps(inverse, _mm_sub_ps(two, _mm_mul_ps(r2, inverse)));
  const __m128 factor = _mm_mul_ps(_mm_set1_ps(static_cast<float>(kLightFalloffScale)), inverse);
  const __m128 denominator = _mm_add_ps(_mm_mul_ps(factor, _mm_loadu_ps(distanceSquared)), _mm_set1_ps(1.0f));
  __m128 result = _mm_rcp_ps(denominator);
  result = _mm_mul_ps(result, _mm_sub_ps(two, _mm_mul_ps(denominator, result)));
  _mm_storeu_ps(out, result);
}
