// The small plain value records beside Float3, Float4 and Quat: a 2D vector, a rectangle, a box as
// centre and extent, colours as floats and as bytes, a 32-bit mask, four integers, a curve key and
// the 3x4 matrix.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"

struct Float2 {
  float x;
  float y;
};

struct FloatRect {
  float x;
  float y;
  float width;
  float height;
};

// Axis-aligned box, 24 bytes: centre, then the half sizes.
struct AABB {
  Float3 center;
  Float3 extent;

  // Corner i takes +extent on x when bit 0 of i is set, on y with bit 1, on z with bit 2: corner 0 is
  // the minimum, corner 7 the maximum.
  void GetCorners(Float3 corners[8]) const {
    for (int i = 0; i < 8; ++i) {
      corners[i] = {(i & 1) != 0 ? center.x + extent.x : center.x - extent.x,
                    (i & 2) != 0 ? center.y + extent.y : center.y - extent.y,
                    (i & 4) != 0 ? center.z + extent.z : center.z - extent.z};
    }
  }
  // Boundaries count as inside.
  bool ContainsPoint(const Float3& p) const {
    return center.x - extent.x <= p.x && p.x <= center.x + extent.x && center.y - extent.y <= p.y &&
           p.y <= center.y + extent.y && center.z - extent.z <= p.z && p.z <= center.z + extent.z;
  }
};
static_assert(sizeof(AABB) == 24);

struct FloatColor {
  float r;
  float g;
  float b;
  float a;
};

// Memory order r, g, b, a.
struct Rgba8Color {
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t a;
};

struct BitMask32 {
  uint32_t bits;
};

struct Int4 {
  int32_t first;
  int32_t second;
  int32_t third;
  int32_t fourth;
};

// One key of a keyframe curve.
struct CurveKey {
  float time;
  float value;
  float inSlope;
  float outSlope;
};

// A 3x4 matrix held column-major with three floats per column: element (row r, column c) is
// m[c * 3 + r]; columns 0 to 2 are the linear part, column 3 the translation. Stored row by row.
struct Matrix3x4 {
  float m[12];

  float& Get(int row, int column) { return m[column * 3 + row]; }
  float Get(int row, int column) const { return m[column * 3 + row]; }
};
static_assert(sizeof(Matrix3x4) == 48);
