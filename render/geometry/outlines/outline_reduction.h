// Coverage-preserving reduction of an outline: vertices are removed one at a time, cheapest first,
// until a target count is reached. A notch is bridged; a bulge is removed by pushing its two
// neighbours outward along their normals until the edge between them passes through it, so the
// reduced polygon still covers everything the traced one did. Outer outlines are then clipped to
// their bounding rectangle.
#pragma once

#include <cstdint>

#include "render/geometry/outlines/outline.h"

// Starts again from the saved vertices. reduction in [0, 1]: the target is (1 - reduction) x n, at
// least 5; outlines of fewer than 5 vertices keep them all.
void ReduceOutline(Outline& outline, float reduction);

// The steps, for the tests and the tracing code.
// Entry point for callers outside the engine: nothing in game calls it.
void ComputeOutlineVertexTurn(std::vector<OutlineVertex>& vertices, int32_t i);
void ComputeReflexRemovalCost(std::vector<OutlineVertex>& vertices, int32_t i);
// Entry point for callers outside the engine: nothing in game calls it.
void ComputeConvexRemovalCost(std::vector<OutlineVertex>& vertices, int32_t i);
// The vertex with the smallest accumulated + removal cost among the removable ones, or -1.
int32_t SelectCheapestOutlineVertex(const std::vector<OutlineVertex>& vertices);
// Whether the segment a-b crosses an edge of the outline (edges that share an end with it skipped).
bool SegmentCrossesOutline(const std::vector<OutlineVertex>& vertices, float ax, float ay, float bx, float by);
// Entry point for callers outside the engine: nothing in game calls it.
bool RemoveCheapestOutlineVertex(Outline& outline);
// Sutherland-Hodgman clipping against the outline's bounds.
void ClipOutlineToBounds(Outline& outline);
