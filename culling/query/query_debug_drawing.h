// What a view query draws through the caller's debug sink when asked: the view frustum, the
// connections that handed coverage on, the tree leaves around the start cells, the visible
// objects' boxes, the rays' far points and the depth surface of the occlusion buffer it wrote.
// Drawing only reads the query's state; without a sink nothing is drawn.
#pragma once

#include <cstdint>

#include "culling/data/visibility_data_block.h"
#include "culling/query/query_handles.h"
#include "culling/query/query_work_area.h"
#include "culling/query/view_state.h"

// Query flags that switch the drawings on.
constexpr uint32_t kQueryDrawStartLeaves = 0x10;
constexpr uint32_t kQueryDrawConnections = 0x20;
constexpr uint32_t kQueryDrawRays = 0x40;  // also the depth surface
constexpr uint32_t kQueryDrawObjects = 0x80;
constexpr uint32_t kQueryDrawFrustum = 0x200;

// Colours, red, green, blue, alpha.
extern const float kDebugColorFrustum[4];
extern const float kDebugColorTile[4];
extern const float kDebugColorLeaf[4];
extern const float kDebugColorConnectionSameTile[4];
extern const float kDebugColorConnectionOtherTile[4];
extern const float kDebugColorVisibleObject[4];
extern const float kDebugColorRay[4];
extern const float kDebugColorDepthClosing[4];
// The depth surface is lit from here (unit length).
extern const float kDebugDepthLightDirection[3];

// The sink when the flag is set and a sink is stored, else null.
DebugSink* DebugSinkFor(const QueryScratch* scratch, uint32_t flag);

// The near outline; with a closed frustum also the far outline and the four edges between.
void DrawViewFrustum(DebugSink* sink, const ViewState& view);
// A diamond of four lines around point, spanned by half of each step.
void DrawRayDiamond(DebugSink* sink, const float* point, const float* stepX, const float* stepY);
// The buffer's 64 x 64 depths as a shaded surface closed towards the near plane.
void DrawDepthSurface(DebugSink* sink, const OcclusionBuffer& buffer);
// The leaves of the tile's own tree whose lookup can give the cell, then the tile's box.
void DrawStartCellLeaves(DebugSink* sink, const VisibilityDataBlock* block, int32_t tile, int32_t cell);
