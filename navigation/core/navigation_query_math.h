// Small float-triple helpers shared by the query files of the navigation core.
#pragma once

#include <cmath>
#include <cstring>

inline void NavCopy3(float* out, const float* a) { std::memcpy(out, a, 3 * sizeof(float)); }
inline float NavDistance3(const float* a, const float* b) {
  const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
inline float NavDistanceSquared3(const float* a, const float* b) {
  const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return dx * dx + dy * dy + dz * dz;
}
// out = a + (b - a) * t
inline void NavLerp3(float* out, const float* a, const float* b, float t) {
  for (int axis = 0; axis < 3; ++axis) out[axis] = a[axis] + (b[axis] - a[axis]) * t;
}
