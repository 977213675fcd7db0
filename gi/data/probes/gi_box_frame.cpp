/*
 * Keeps a box's two matrices in step with its origin, axes and lengths, and uses them to convert
 * points between world and frame coordinates. The conversions read the stored matrices, so Rebuild
 * has to run after any change to the other fields; InitIdentity does this itself.
 */
#include "gi/data/probes/gi_box_frame.h"

#include <cmath>

namespace {

// out = m (x, y, z, 1), column-major.
void TransformAffine(const float m[16], const float in[4], float out[4]) {
  // The input's fourth component is ignored and the translation is added in full. Rows are written
  // while the input is still being read, so in and out must not overlap.
  for (int r = 0; r < 3; ++r) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r];
  out[3] = 1.0f;
}

}  // namespace

void GiBoxFrame::InitIdentity() {
  for (int i = 0; i < 4; ++i) {
    origin[i] = 0.0f;
    lengths[i] = 1.0f;
  }
  for (int a = 0; a < 3; ++a) {
    for (int i = 0; i < 4; ++i) axes[a][i] = a == i ? 1.0f : 0.0f;
  }
  Rebuild();
}

void GiBoxFrame::Rebuild() {
  lengths[3] = 1.0f;
  // Columns: each axis scaled by its length, then the origin.
  float m[3][3];
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) m[r][c] = axes[c][r] * lengths[c];
  }
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) frameToWorld[4 * c + r] = m[r][c];
    frameToWorld[4 * c + 3] = 0.0f;
  }
  for (int r = 0; r < 3; ++r) frameToWorld[12 + r] = origin[r];
  frameToWorld[15] = 1.0f;

  // Cofactors of the 3 x 3 part. They serve both the determinant and the inverse, and hold for
  // skewed axes, where a transpose would not.
  const float cof[3][3] = {
      {(m[1][1]) * m[2][2] - (m[1][2]) * m[2][1], (m[1][2]) * m[2][0] - (m[1][0]) * m[2][2],
       (m[1][0]) * m[2][1] - (m[1][1]) * m[2][0]},
      {(m[0][2]) * m[2][1] - (m[0][1]) * m[2][2], (m[0][0]) * m[2][2] - (m[0][2]) * m[2][0],
       (m[0][1]) * m[2][0] - (m[0][0]) * m[2][1]},
      {(m[0][1]) * m[1][2] - (m[0][2]) * m[1][1], (m[0][2]) * m[1][0] - (m[0][0]) * m[1][2],
       (m[0][0]) * m[1][1] - (m[0][1]) * m[1][0]}};
  const float det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
  float inv[3][3] = {};
  // Otherwise the inverse stays zero, which also zeroes the translation below and avoids dividing
  // by zero.
  if (std::isfinite(det) && det != 0.0f) {
    // inverse[r][c] = cofactor[c][r] / det.
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) inv[r][c] = cof[c][r] / det;
    }
  }
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) worldToFrame[4 * c + r] = inv[r][c];
    worldToFrame[4 * c + 3] = 0.0f;
  }
  for (int r = 0; r < 3; ++r) {
    // Moves the box's origin to frame coordinate 0. On one axis with length 2 and origin 4 the
    // scale is 0.5 and this term is -2, so world 6 maps to 3 - 2 = 1, the far face.
    worldToFrame[12 + r] = -(inv[r][0] * origin[0] + inv[r][1] * origin[1] + inv[r][2] * origin[2]);
  }
  worldToFrame[15] = 1.0f;
}

float* GiBoxFrame::WorldToFrame(float out[4], const float point[4]) const {
  TransformAffine(worldToFrame, point, out);
  return out;
}

float* GiBoxFrame::FrameToWorld(float out[4], const float coordinates[4]) const {
  TransformAffine(frameToWorld, coordinates, out);
  return out;
}
