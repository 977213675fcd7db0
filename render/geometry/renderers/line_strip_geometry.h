// The line-strip builder: a camera-facing triangle strip through a run of points, shaped by
// LineParameters (width along the strip, colour, rounded corners and end caps). Any thread may build
// from a settings block it holds a count on.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "render/geometry/renderers/line_parameters.h"

// A strip vertex: position, packed colour (r in the lowest byte), texture coordinates.
struct LineStripVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(LineStripVertex) == 24);
constexpr uint32_t kLineStripChannels = 0x0D;

// The vertices a strip of pointCount points takes: two per point, two per corner vertex at each
// inner point, and with end caps two per cap vertex and four more at each end.
int32_t LineStripVertexCount(const LineParameters& parameters, int32_t pointCount);
// Writes exactly LineStripVertexCount vertices (a triangle strip) for the points. view maps world to
// the viewer's space and inverse back: the viewer's position is the inverse's translation when the
// strip faces the viewer; facing the local axis, the inverse's translation column is that axis.
void BuildLineStripGeometry(const LineParameters& parameters, void* vertexOut, const Matrix44& view,
                            const Matrix44& inverse, const Float3* positions, int32_t pointCount);
