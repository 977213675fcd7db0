// Polygon tessellation over GLU's tessellator, offered as the small call set the outline
// triangulation makes: contours of 2D or 3D points are added one by one, tessellated into triangles
// under a winding rule, and read back as an indexed vertex list and polygon elements: triangles, or
// convex polygons of up to 8 corners joined from them. Any thread, one tessellator per thread at a
// time.
#pragma once

#include <cstddef>

using TESSreal = float;
using TESSindex = int;

struct TESStesselator;
// Allocation hooks; accepted for the shape of the call and ignored (the layer allocates normally).
struct TESSalloc;

enum TessWindingRule {
  TESS_WINDING_ODD = 0,
  TESS_WINDING_NONZERO = 1,
  TESS_WINDING_POSITIVE = 2,
  TESS_WINDING_NEGATIVE = 3,
  TESS_WINDING_ABS_GEQ_TWO = 4,
};

enum TessElementType {
  TESS_POLYGONS = 0,
};

// An element corner that names no vertex.
constexpr TESSindex TESS_UNDEF = -1;

// Null when the tessellator cannot be made.
TESStesselator* tessNewTess(TESSalloc* alloc);
void tessDeleteTess(TESStesselator* tess);

// size: coordinates per point (2 or 3; a 2D point has z = 0); stride: bytes from one point to the
// next, so points may sit inside larger records. Fewer than 3 points add nothing.
void tessAddContour(TESStesselator* tess, int size, const void* pointer, int stride, int count);

// Tessellates every contour added so far. normal null: the plane has the normal (0, 0, 1), so a
// contour of positive area (counter-clockwise with x right and y up) yields triangles of positive
// area, and so does one of negative area: triangles are always wound counter-clockwise. Returns 1 on
// success; 0 (no elements, no vertices) for an unsupported element type or size, or when the
// tessellator reports an error. The contours are consumed either way.
// polySize 3 gives every triangle; 4 to 8 joins neighbouring triangles greedily into strictly convex,
// counter-clockwise polygons of at most polySize corners (fewer corners end in TESS_UNDEF) and
// leaves out triangles without area. The polygons cover what the triangles cover.
int tessTesselate(TESStesselator* tess, int windingRule, int elementType, int polySize, int vertexSize,
                  const TESSreal* normal);

int tessGetVertexCount(TESStesselator* tess);
// vertexSize coordinates per vertex; distinct positions appear once.
const TESSreal* tessGetVertices(TESStesselator* tess);
// For each output vertex the index of the input point it came from (counted over all contours in
// the order added), TESS_UNDEF for a vertex made at a crossing.
const TESSindex* tessGetVertexIndices(TESStesselator* tess);
int tessGetElementCount(TESStesselator* tess);
// polySize indices per element.
const TESSindex* tessGetElements(TESStesselator* tess);
