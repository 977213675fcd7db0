// The line-strip builder: a camera-facing triangle strip through a run of points, shaped by
// LineParameters (width along the strip, colour, rounded corners and end caps). Points go through
// the point matrix into the space the strip faces in (view space: the viewer looks down -z from the
// origin), the strip is laid out there and every vertex goes out through the output matrix. Any
// thread may build from a settings block it holds a count on.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/memory/block_layout.h"
#include "foundation/math/small_value_types.h"
#include "render/geometry/renderers/line_parameters.h"

// A strip vertex: position, packed colour (r in the lowest byte unless the device swaps colour
// bytes), texture coordinates. The dynamic vertex buffer's 24-byte stride.
struct StripVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(StripVertex) == 24);
constexpr uint32_t kLineStripChannels = 0x0D;

// The vertices a strip of pointCount points takes: two per point, two per corner vertex at each
// inner point, and with end caps two per cap vertex and four more at each end. 0 below two points.
int32_t LineStripVertexCount(const LineParameters& parameters, int32_t pointCount);

// Writes exactly LineStripVertexCount vertices (one triangle strip) at out; pointCount >= 2. Without
// room for its workspace it reports and writes the range as degenerate zero vertices.
void BuildStripGeometry(StripVertex* out, const LineParameters& parameters, const Matrix44& pointMatrix,
                        const Matrix44& outputMatrix, const Float3* points, int32_t pointCount);

// The matrices of a strip that faces along a transform rather than the viewer: the output matrix is
// the transform with its translation column replaced by its z axis, the point matrix its inverse.
void ComputeTransformFacingMatrices(const Matrix44& localToWorld, Matrix44& pointMatrix, Matrix44& outputMatrix);

// A strip laid out in the space it faces in, ready for its vertices: per point the transformed point
// (16 bytes, 16-byte aligned), the length of the segment that ends there (0 at the first point), the
// unit side across the strip in the screen plane; per inner point the joint offset, the miter
// between the negated sides of its two segments. Builders that write many strips plan one block for
// the longest and prepare every strip in it.
struct LineStripWork {
  float (*points)[4];
  float* lengths;
  float (*sides)[2];
  float (*joints)[2];
  int32_t pointCount;
  float totalLength;
};
constexpr uint32_t kLineStripWorkArrays = 4;
// Adds the four arrays for strips of up to capacity (>= 2) points to layout; their addresses land in
// work when the layout allocates.
void PlanLineStripWork(BlockLayout& layout, LineStripWork& work, int32_t capacity);
// Lays out pointCount (2..capacity) points through pointMatrix into work; totalLength is the sum of
// the lengths.
void PrepareLineStrip(LineStripWork& work, const Matrix44& pointMatrix, const Float3* points, int32_t pointCount);
// Writes one vertex at out (then advanced): (x, y, z) through outputMatrix, the colour as given.
inline void EmitLineStripVertex(StripVertex*& out, const Matrix44& outputMatrix, float x, float y, float z,
                                uint32_t color, float u, float v) {
  const Float3 p = outputMatrix.MultiplyPoint3(Float3{x, y, z});
  *out++ = StripVertex{p.x, p.y, p.z, color, u, v};
}
// An RGBA8 colour (r in the lowest byte) in the order the device reads vertex colours.
inline uint32_t StripVertexColor(uint32_t rgba, bool swapsColorBytes) {
  return swapsColorBytes ? (rgba & 0xFF00FF00u) | ((rgba >> 16) & 0xFFu) | ((rgba & 0xFFu) << 16) : rgba;
}

// The parts of the builder, kept apart for their tests. Side: across the strip in the screen plane
// at view-space point p for segment direction seg, unit length in x, y.
void ComputeStripSide(const float p[4], const float seg[4], float side[2]);
// The miter offset between the lines perpendicular to a and b through them, falling back towards a
// for nearly straight continuations and hairpin turns.
void ComputeMiterOffset(const float a[2], const float b[2], float out[2]);
// (x, y) turned by angle (radians).
void RotateVector2(float x, float y, float angle, float out[2]);
