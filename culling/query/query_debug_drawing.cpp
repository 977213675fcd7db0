/*
 * Turns the state of a view query into lines, boxes and quadrilaterals on the caller's sink. The
 * drawing functions do not depend on each other, and each returns at once on a null sink, so the
 * result of DebugSinkFor can be passed on untested. The depth surface takes raster depths back to
 * world space and joins neighbouring pixel centres. The start cell leaves come from a walk down
 * the tile's cell tree that narrows a box at each split and leaves undecided leaves to a plane
 * tree search.
 */
#include "culling/query/query_debug_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "culling/data/block_words.h"
#include "culling/query/cell_location.h"
#include "culling/query/masks/coverage_mask.h"

const float kDebugColorFrustum[4] = {1.0f, 1.0f, 0.0f, 1.0f};
const float kDebugColorTile[4] = {1.0f, 1.0f, 0.0f, 1.0f};
const float kDebugColorLeaf[4] = {0.6f, 0.6f, 0.6f, 0.6f};
const float kDebugColorConnectionSameTile[4] = {0.0f, 1.0f, 0.0f, 1.0f};
const float kDebugColorConnectionOtherTile[4] = {0.0f, 0.6f, 1.0f, 1.0f};
const float kDebugColorVisibleObject[4] = {1.0f, 0.0f, 0.8f, 1.0f};
const float kDebugColorRay[4] = {1.0f, 0.5f, 0.0f, 1.0f};
const float kDebugColorDepthClosing[4] = {0.3f, 0.3f, 0.8f, 1.0f};
const float kDebugDepthLightDirection[3] = {0.267261f, 0.534522f, 0.801784f};

namespace {

// Upper limit on the columns one surface quadrilateral may span.
constexpr int32_t kSurfaceRun = 16;
// Nodes PlaneTreeHolds can keep waiting; a child that finds the stack full is dropped.
constexpr int32_t kPlaneTreeDepth = 64;

// The world point of a raster pixel centre at a clip depth.
void Unproject(const float* inverse, int32_t column, int32_t row, float depth, float* point) {
  // Adding 0.5 moves from the pixel's edge to its centre.
  const float x = (static_cast<float>(column) + 0.5f) / kKitRasterScale - 1.0f;
  const float y = (static_cast<float>(row) + 0.5f) / kKitRasterScale - 1.0f;
  float out[4];
  for (int32_t r = 0; r < 4; ++r) out[r] = inverse[4 * r] * x + inverse[4 * r + 1] * y + inverse[4 * r + 2] * depth + inverse[4 * r + 3];
  const float w = out[3] != 0.0f ? out[3] : kKitDivisorReplacement;
  for (int32_t axis = 0; axis < 3; ++axis) point[axis] = out[axis] / w;
}

void DrawQuad(DebugSink* sink, const float* a, const float* b, const float* c, const float* d, const float* color) {
  float corners[12];
  std::memcpy(corners, a, 12);
  std::memcpy(corners + 3, b, 12);
  std::memcpy(corners + 6, c, 12);
  std::memcpy(corners + 9, d, 12);
  sink->DrawQuadrilateral(corners, color);
}

// The quadrilateral a b c d lit by the fixed light.
void DrawShadedQuad(DebugSink* sink, const float* a, const float* b, const float* c, const float* d) {
  // u and v are the diagonals. Their cross product gives a normal even when the corners do not lie
  // in one plane or two neighbouring corners coincide.
  float u[3], v[3], n[3];
  for (int32_t axis = 0; axis < 3; ++axis) {
    u[axis] = c[axis] - a[axis];
    v[axis] = d[axis] - b[axis];
  }
  n[0] = u[1] * v[2] - u[2] * v[1];
  n[1] = u[2] * v[0] - u[0] * v[2];
  n[2] = u[0] * v[1] - u[1] * v[0];
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Kept when the diagonals span no area and there is no normal to light.
  float shade = 0.5f;
  if (length > 0.0f) {
    const float* l = kDebugDepthLightDirection;
    // Maps the cosine from -1..1 to 0..1: facing the light gives 1, side-on 0.5, facing away 0.
    shade = (n[0] * l[0] + n[1] * l[1] + n[2] * l[2]) / length * 0.5f + 0.5f;
  }
  const float color[4] = {shade, shade, shade, 1.0f};
  DrawQuad(sink, a, b, c, d, color);
}

// Whether the plane tree from node can end on cell (every branch followed, both sides).
bool PlaneTreeHolds(const uint8_t* tile, size_t tileBytes, uint32_t root, uint32_t cell) {
  const uint32_t nodesOffset = LoadBlockWord(tile + kTileWordSplitNodes);
  if (nodesOffset == 0) return false;
  uint32_t stack[kPlaneTreeDepth];
  int32_t top = 0;
  stack[top++] = root;
  // The step limit ends the walk even if damaged child numbers form a loop.
  for (int32_t step = 0; top > 0 && step < kKitMaxPlaneTreeSteps; ++step) {
    const uint32_t node = stack[--top];
    const size_t at = nodesOffset + static_cast<size_t>(node) * kSplitNodeSize;
    // The first test keeps the subtraction from wrapping. A node outside the tile's bytes is
    // skipped and the rest of the tree is still searched.
    if (at > tileBytes || tileBytes - at < kSplitNodeSize) continue;
    const uint32_t word0 = LoadBlockWord(tile + at), children = LoadBlockWord(tile + at + 4);
    // Both children share one word: 0x00070003 holds 3 for the first side and 7 for the second.
    // Bits 30 and 31 of the other word tell, side by side, whether that number is a cell or a
    // further node.
    const uint32_t sides[2] = {children & 0xFFFFu, children >> 16};
    const bool leaves[2] = {(word0 & 1u << 30) != 0, (word0 & 1u << 31) != 0};
    for (int32_t s = 0; s < 2; ++s) {
      if (leaves[s]) {
        if (sides[s] == cell) return true;
      } else if (top < kPlaneTreeDepth) {
        stack[top++] = sides[s];
      }
    }
  }
  return false;
}

}  // namespace

DebugSink* DebugSinkFor(const QueryScratch* scratch, uint32_t flag) {
  return (scratch->flags & flag) != 0 ? scratch->header->sink : nullptr;
}

void DrawViewFrustum(DebugSink* sink, const ViewState& view) {
  if (sink == nullptr) return;
  // Around the outline: left bottom, right bottom, right top, left top.
  const int32_t order[4] = {3, 1, 0, 2};
  float nearCorners[4][3], farCorners[4][3];
  for (int32_t k = 0; k < 4; ++k) FrustumCorner(&view, order[k], nearCorners[k]);
  // Neighbours in the order 3, 1, 0, 2 differ in one bit of the corner number, so these lines are
  // edges and never diagonals.
  for (int32_t k = 0; k < 4; ++k) sink->DrawLine(nearCorners[k], nearCorners[(k + 1) % 4], kDebugColorFrustum);
  if (view.closedFrustum == 0) return;
  // Bit 2 picks the far corner that belongs to the same near corner, so equal k share an edge.
  for (int32_t k = 0; k < 4; ++k) FrustumCorner(&view, order[k] | 4, farCorners[k]);
  for (int32_t k = 0; k < 4; ++k) sink->DrawLine(farCorners[k], farCorners[(k + 1) % 4], kDebugColorFrustum);
  for (int32_t k = 0; k < 4; ++k) sink->DrawLine(nearCorners[k], farCorners[k], kDebugColorFrustum);
}

void DrawRayDiamond(DebugSink* sink, const float* point, const float* stepX, const float* stepY) {
  if (sink == nullptr) return;
  float corners[4][3];
  // The order +X, +Y, -X, -Y goes round the diamond. A stepX of (2, 0, 0) puts two opposite
  // corners 1 to either side of the point.
  for (int32_t axis = 0; axis < 3; ++axis) {
    corners[0][axis] = point[axis] + 0.5f * stepX[axis];
    corners[1][axis] = point[axis] + 0.5f * stepY[axis];
    corners[2][axis] = point[axis] - 0.5f * stepX[axis];
    corners[3][axis] = point[axis] - 0.5f * stepY[axis];
  }
  for (int32_t k = 0; k < 4; ++k) sink->DrawLine(corners[k], corners[(k + 1) % 4], kDebugColorRay);
}

void DrawDepthSurface(DebugSink* sink, const OcclusionBuffer& buffer) {
  if (sink == nullptr || buffer.depth == nullptr) return;
  float inverse[16];
  Inverse4x4(buffer.view.clip, inverse);
  // Depths lie in 4 x 4 blocks, not in plain rows: pixel (5, 2) is float 25.
  const auto sample = [&](int32_t column, int32_t row) {
    return buffer.depth[DepthRaster::PixelIndex(std::min(column, kKitRasterSize - 1), std::min(row, kKitRasterSize - 1))];
  };
  const auto surface = [&](int32_t column, int32_t row, float* point) {
    Unproject(inverse, column, row, sample(column, row), point);
  };
  // Depth 0 is also what unwritten pixels hold, so those parts of the surface lie on the near
  // plane itself.
  const auto nearPoint = [&](int32_t column, int32_t row, float* point) { Unproject(inverse, column, row, 0.0f, point); };
  // Closes the surface edge between two grid points towards the near plane.
  const auto close = [&](int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
    float a[3], b[3], c[3], d[3];
    surface(c0, r0, a);
    surface(c1, r1, b);
    nearPoint(c1, r1, c);
    nearPoint(c0, r0, d);
    DrawQuad(sink, a, b, c, d, kDebugColorDepthClosing);
  };
  // Quadrilaterals span pixel centres, so 64 pixels give 63 steps each way.
  const int32_t last = kKitRasterSize - 1;
  for (int32_t row = 0; row < last; ++row) {
    for (int32_t column = 0; column < last;) {
      // Stops at the first different depth, the last column or the run limit. Depths 0.5, 0.5,
      // 0.5, 0.7 give one quadrilateral from column 0 to 3, with its right edge already at 0.7.
      int32_t end = column + 1;
      while (end < last && end - column < kSurfaceRun && sample(end, row) == sample(column, row)) ++end;
      float a[3], b[3], c[3], d[3];
      surface(column, row, a);
      surface(end, row, b);
      surface(end, row + 1, c);
      surface(column, row + 1, d);
      DrawShadedQuad(sink, a, b, c, d);
      if (row == 0) close(column, 0, end, 0);
      if (row + 1 == last) close(column, last, end, last);
      if (column == 0) close(0, row, 0, row + 1);
      // Closes the last column and each jump in depth. A run ended only by its limit lies between
      // equal depths and gets no wall.
      if (end == last || sample(end, row) != sample(end - 1, row)) close(end, row, end, row + 1);
      column = end;
    }
  }
}

void DrawStartCellLeaves(DebugSink* sink, const VisibilityDataBlock* block, int32_t tileIndex, int32_t cell) {
  if (sink == nullptr || tileIndex < 0 || cell < 0) return;
  const uint8_t* tile = BlockTileRecord(block, static_cast<uint32_t>(tileIndex));
  CellTreeView tree;
  // Without a usable tree the tile's box is not drawn either.
  if (tile == nullptr || !TileTreeView(block, tile, &tree)) return;
  const size_t tileBytes = BlockBytesFrom(block, tile);
  float tileMin[3], tileMax[3];
  for (int32_t axis = 0; axis < 3; ++axis) {
    tileMin[axis] = LoadBlockFloat(tile + kTileWordBoxMin + 4 * axis);
    tileMax[axis] = LoadBlockFloat(tile + kTileWordBoxMax + 4 * axis);
  }
  CellWalkerEntry stack[kCellWalkerStackSize];
  int32_t top = 0;
  SetRootCellEntry(stack[top++], tree, tileMin, tileMax, 0);
  // Shifting a 32-bit value by 32 is undefined, hence the separate case.
  const uint32_t allOnes = tree.leafWidth >= 32 ? 0xFFFFFFFFu : (1u << tree.leafWidth) - 1u;
  const uint32_t topBit = 1u << (tree.leafWidth - 1);
  while (top > 0) {
    const CellWalkerEntry entry = stack[--top];
    if (entry.code == 3) {
      // Leaf values are numbered without the inner nodes: position 5 with 2 inner nodes counted is
      // leaf 3.
      const uint32_t number = entry.position - CountInnerNodes(tree.codes, tree.ranks, tree.nodeCount, entry.position);
      const uint32_t value = CellTreeLeafValue(block, tree, number);
      // With 8-bit leaves, 255 matches no cell, 5 is cell 5, and 133 is the plane tree with root
      // 5. All ones must be ruled out first because its top bit is set too.
      const bool holds = value != allOnes && ((value & topBit) == 0 ? value == static_cast<uint32_t>(cell)
                                                                      : PlaneTreeHolds(tile, tileBytes, value & ~topBit,
                                                                                       static_cast<uint32_t>(cell)));
      if (holds) sink->DrawBox(entry.min, entry.max, kDebugColorLeaf);
      continue;
    }
    const uint32_t lower = CellTreeLowerChild(tree, entry.position);
    // Both children are pushed together, so the branch ends here unless two entries fit.
    if (lower == 0 || top + 2 > kCellWalkerStackSize) continue;
    const float split = CellTreeSplit(tree, entry);
    for (uint32_t side = 0; side < 2; ++side) {
      // Each child keeps the parent's box except for one face: 0 to 8 split at 4 becomes 0 to 4
      // and 4 to 8.
      CellWalkerEntry child = entry;
      if (side == 0) {
        child.max[entry.axis] = split;
      } else {
        child.min[entry.axis] = split;
      }
      child.position = lower + side;
      child.code = static_cast<uint8_t>(CellTreeCode(tree, child.position));
      // A leaf's code 3 is no axis; 0 keeps the index inside the three coordinates.
      child.axis = child.code < 3 ? child.code : 0;
      stack[top++] = child;
    }
  }
  sink->DrawBox(tileMin, tileMax, kDebugColorTile);
}
