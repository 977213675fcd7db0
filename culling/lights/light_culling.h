// Light culling through the baked cells: a light that survived the camera's planes is kept only when
// its box shows in the camera's occlusion buffer and, for lights that ask for it (a non-zero
// selector word), when a flood from the cell holding its centre, through the open connections its
// sphere touches, reaches a cell the camera sees. Lights that do not ask are kept on the box test
// alone and placed after the selected ones.
#pragma once

#include <cstdint>

#include "culling/query/query_work_area.h"
#include "foundation/jobs/job_scheduling.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/pipeline/culling/culling_records.h"

constexpr int32_t kLightReachStackSize = 2047;

// The flood's state, claimed from one scratch for a whole operation.
struct LightReachTraversal {
  QueryScratch* scratch;
  uint32_t* visited;  // one bit per global cell
  uint32_t cellCount;
  int32_t* stack;  // global cells still to leave, at most kLightReachStackSize
  const uint8_t* cells;        // the block's 20-byte cell records
  const uint8_t* connections;  // the block's 16-byte connection records
};

// Every gate of the connection is open: a negative gate entry, or no portal bits bound, counts as
// open; a gate run outside the block or naming a portal beyond the block's count as closed.
bool ConnectionOpen(const QueryWorkArea* area, const uint32_t* words);
// The quantised corners (0 .. 65535 per axis of the box it is quantised over) of an axis-aligned
// connection rectangle; false for a record without a valid axis.
bool QuantisedConnectionRectangle(const uint32_t* words, float* lo, float* hi);
// Whether the sphere reaches the connection's polygon (gated) or rectangle (quantised over the
// block's world box).
bool ConnectionTouchesSphere(const uint32_t* words, const VisibilityDataBlock* block, const float* centre,
                             float radius);
// The squared distance from p to the triangle abc; a degenerate triangle is infinitely far.
float PointTriangleDistanceSquared(const float* p, const float* a, const float* b, const float* c);

// False when the scratch cannot hold the traversal (status 2 set).
bool BeginLightReachTraversal(LightReachTraversal* traversal, QueryScratch* scratch);
// Whether a cell of targetBits can be reached from cell start; every cell reached is appended to
// output (when given). A deeper flood, or an output that overflows, counts as reached (status 2).
bool Reachable(LightReachTraversal* traversal, VisibleIndexList* output, const uint32_t* targetBits, int32_t start,
               const float* centre, float radius);

// Keeps the candidates (or all spheres) that can reach a visible cell; status 0, 2, 3 or 6.
int32_t CullLightsByCells(QueryWorkArea* area, VisibleIndexList* output, const Sphere* spheres, int32_t sphereCount,
                          const VisibleIndexList* visibleCells, const VisibleIndexList* candidates);
// Rewrites the range's index entries and count; nothing for a camera that did not use the kit.
void CullLights(const LightKitCullRecord* record, JobRange* range);
