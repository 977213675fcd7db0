// Outlines into an indexed triangle mesh in their plane: the outlines go to the tessellator under
// the non-zero winding rule, and its triangles come back as distinct 2D vertices (positions within
// kWeldEpsilon welded) and 16-bit indices.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/math/small_value_types.h"
#include "render/geometry/outlines/outline.h"

constexpr float kWeldEpsilon = kNormalEpsilon;
// 16-bit indices: one mesh holds at most this many distinct vertices.
constexpr size_t kMaxTriangulatedVertices = 65535;

// No outline: returns true and leaves both outputs as they were. Otherwise the outputs are replaced;
// positive-area outlines give counter-clockwise triangles (positive area with y up, clockwise on a
// y-down screen), and so do negative-area ones. With roundToPixels every vertex is snapped to whole
// units. More than kMaxTriangulatedVertices distinct vertices is reported and leaves both outputs
// empty (false).
bool TriangulateOutlines(const std::vector<Outline>& outlines, std::vector<Float2>& outVertices,
                         std::vector<uint16_t>& outIndices, bool roundToPixels);
