// Outline records: closed polygons traced around the opaque pixels of an image, in the image's pixel
// units (x right, y down the rows). Outer outlines have positive shoelace area and holes negative,
// so the right-hand normal of every edge points away from the covered region. An outline keeps the
// traced vertices, so it can be reduced again with another amount.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct OutlineVertex {
  float x, y;
  float normalX, normalY;  // unit outward normal
  int32_t turn;            // +1: on the covered side of the chord of its neighbours (a notch); -1: a bulge
  float accumulatedCost;   // costs of the removals that moved or bridged over it
  float removalCost;       // -1: not removable
  float pushDistance;      // for a bulge, how far its neighbours move when it goes
};
static_assert(sizeof(OutlineVertex) == 32, "triangulation hands these records to the tessellator by stride");

constexpr int32_t kOutlineSignOuter = '+';
constexpr int32_t kOutlineSignHole = '-';

struct Outline {
  std::vector<OutlineVertex> vertices;  // the working polygon, closed
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t sign = kOutlineSignOuter;
  float area = 0;  // absolute area of the traced outline
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  std::vector<OutlineVertex> savedVertices;  // before any reduction
  std::vector<int32_t> dirtyIndices;
};

// Shortest edge or normal sum still normalised; crossing tests treat smaller denominators as parallel.
constexpr float kNormalEpsilon = 1e-5f;
constexpr float kCrossingEpsilon = kNormalEpsilon;

// Within maxUlps units in the last place; floats of different signs are equal only when ==.
bool AlmostEqualUlps(float a, float b, int32_t maxUlps);

// Vertex i of a closed outline of n vertices (n > 0).
inline int32_t WrapIndex(int32_t i, int32_t n) { return ((i % n) + n) % n; }

// (b - a) x (c - a): twice the signed area of the triangle.
inline float SignedTriangleArea2(float ax, float ay, float bx, float by, float cx, float cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// The bounds of the working vertices, each clamped to [0, image size].
void ComputeOutlineBounds(Outline& outline);
void SetOutlineGridSize(Outline& outline, int32_t width, int32_t height);
// The union of the outlines' bounds as x, y, width, height; false (nothing written) without outlines.
bool GetOutlineSetBounds(const std::vector<Outline>& outlines, float* x, float* y, float* width, float* height);
// A copy of outline `index` whose working vertices have lost their collinear vertices.
Outline CopyOutlineSimplified(const std::vector<Outline>& outlines, size_t index);

// The unit outward normal at vertex i: the normalised sum of its two edges' right-hand normals
// (an edge shorter than kNormalEpsilon contributes nothing). Nothing for fewer than 3 vertices.
void ComputeOutlineVertexNormal(std::vector<OutlineVertex>& vertices, int32_t i);
// The same for a vertex given with its two neighbours.
void ComputeOutlineVertexNormal(const OutlineVertex& previous, OutlineVertex& vertex, const OutlineVertex& next);
