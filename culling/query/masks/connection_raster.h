// Moving coverage across a connection: the connection's face, projected to the coarse screen, is
// bounded by four edge functions; every 4 x 4 block of the rectangle gets the pixels inside all four,
// ANDed with the source node's mask and ORed into the target's. Pixels are tested at their centres
// against edges pushed out by half a pixel, so the coverage is never smaller than the projection.
#pragma once

#include <cstdint>

#include "culling/query/masks/coverage_mask.h"

// Four edge functions over normalised device coordinates: a pixel centre (x, y) is inside when
// a[i] x + b[i] y + c[i] <= 0 for every edge.
struct ConnectionEdges {
  float a[4];
  float b[4];
  float c[4];
};

// The corner order of the six faces of a box (face = axis x 2 + side, side 1 the maximum): the two
// in-plane axes in the order that winds the face with its inside negative, exchanged when the view
// transform mirrors (negative determinant).
struct CoverageFaceSetup {
  uint8_t axes[6][2];
};

void BuildCoverageFaceSetup(const float* clip, CoverageFaceSetup* setup);
// Edges through four corners given as clip (x, y, w), in order around the outline; false (no edges)
// when a corner lies at or behind the eye plane.
bool ConnectionEdgesFromClipCorners(const float (*corners)[3], ConnectionEdges* edges);
// The face of the box [minimum, maximum] as edges under the row-major clip transform.
bool ConnectionEdgesFromFace(const float* clip, const CoverageFaceSetup& setup, int32_t face, const float* minimum,
                             const float* maximum, ConnectionEdges* edges);

enum class ConnectionRasterStrategy : uint8_t {
  kBySize,    // the strategy the rectangle's block count picks
  kPixels,    // every block pixel by pixel
  kBlocks,    // blocks classified by their corners first
  kTiles,     // 16 x 16-pixel tiles classified first, then blocks
};

// Whether any target bit changed. The rectangle is clipped to both masks' rectangles.
bool RasterizeConnection(CoverageMask* target, const CoveragePixelRect& pixels, const ConnectionEdges& edges,
                         const CoverageMask& source,
                         ConnectionRasterStrategy strategy = ConnectionRasterStrategy::kBySize);
