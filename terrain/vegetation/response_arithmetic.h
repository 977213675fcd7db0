// The f32 steps that vegetation responses and zones share: products and sums are taken in f64 and
// rounded to f32 where a value is stored, and lengths come from an f32-rounded sum of squares.
#pragma once

#include <cmath>

inline float RoundToFloat(double value) { return static_cast<float>(value); }

// Normalises v in place and returns its length; a zero length gives the zero vector.
inline float NormalizeRounded(float v[3]) {
  const float squared = RoundToFloat(double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2]);
  const float length = RoundToFloat(std::sqrt(double{squared}));
  if (length == 0.0f) {
    v[0] = v[1] = v[2] = 0.0f;
    return 0.0f;
  }
  for (int i = 0; i < 3; ++i) v[i] = RoundToFloat(v[i] / double{length});
  return length;
}
