/*
 * Projects a direction onto the cube face of its largest component and scales the result to
 * texels.
 */
#include "gi/data/gi_cube_face.h"

#include <cmath>

void CubeFaceCoordinates(const float direction[4], int32_t size, int32_t* face, float* u, float* v) {
  const float x = direction[0], y = direction[1], z = direction[2];
  const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  float s, t, m;
  if (ax > ay && ax > az) {
    m = ax;
    *face = x > 0.0f ? 0 : 1;
    s = x > 0.0f ? -z : z;
    t = -y;
  } else if (ay > az) {
    m = ay;
    *face = y > 0.0f ? 2 : 3;
    s = x;
    t = y > 0.0f ? z : -z;
  } else {
    m = az;
    *face = z > 0.0f ? 4 : 5;
    s = z > 0.0f ? x : -x;
    t = -y;
  }
  // Direction (2, 1, 0) at size 8 gives face 0, s / m = 0 and t / m = -0.5, so u = 4 and v = 2.
  const auto half = static_cast<float>(size) * 0.5f;
  *u = (s / m + 1.0f) * half;
  *v = (t / m + 1.0f) * half;
}
