// The ray-cast mode of the camera query: one ray per pixel of the 64 x 64 coarse screen, from the
// eye through the cells it crosses. Every cell a ray enters lists its objects that the ray's cone
// (the ray widened by the pixel's footprint, so the answer stays conservative) hits, and the
// farthest point the ray reaches becomes that pixel's depth. Perspective views only; every job
// casts all rays. Everything lives in the query scratch.
#pragma once

#include <cstdint>

#include "culling/query/cell_objects.h"
#include "culling/query/query_work_area.h"
#include "culling/query/view_query.h"
#include "culling/query/view_state.h"

constexpr int32_t kRayStackSize = 256;

// The spacing of the pixels that cast a ray, in pixels along each axis (1, every pixel, by default;
// held to 1..64). A pixel between them casts nothing and takes the far depth, so it hides nothing,
// but its objects go unlisted: for tools that drive the traversal many times over (a fuzz run, a
// quick survey of a block), never for a view that is drawn.
void SetRayCastSpacing(int32_t pixels);
int32_t RayCastSpacing();
// The far reach when no corner of the world box lies in front of the eye: the far plane.
constexpr float kRayDefaultFarReach = 1.0f;

struct RayStackEntry {
  int32_t tile;
  int32_t cell;
  uint32_t globalCell;
};

// The tile a ray is in, with the eye in its quantised units.
struct RayCellCursor {
  int32_t tile = -1;
  const uint8_t* record = nullptr;
  const uint8_t* descriptors = nullptr;
  const uint8_t* connections = nullptr;
  uint32_t cellCount = 0;
  float min[3], max[3], scale[3];
  float tolerance = 0.0f;
  float eyeQ[3];
};

class RayTraversal {
 public:
  RayTraversal(QueryScratch* scratch, const float eye[3], const RegionOptions* options, const ViewState* view);
  // Status 7 for an orthographic view, 5 when the eye is in no cell, 3 when its tile has no cells,
  // 2 when the scratch is too small; else 0.
  int32_t Run(ResultWriter* writer);
  // Gives back the scratch claims.
  void Release();

  // The cone of the current ray against a box: the entry and exit parameters when it is hit.
  bool ConeHitsBox(const float* min, const float* max, float* entry, float* exit) const;

 private:
  bool BindTile(int32_t tile);
  void SetRay(const float* farPoint);
  void March(CellObjectCuller* culler);
  void CellObjects(CellObjectCuller* culler, const uint8_t* descriptor);
  void Connections(const uint8_t* descriptor);
  bool Considered(const uint32_t* words) const;
  uint32_t FirstGlobalCell(int32_t tile) const;

  QueryScratch* scratch_;
  const ViewState* view_;
  const VisibilityDataBlock* block_;
  uint8_t* mark_;
  float eye_[3];
  RegionOptions options_;
  float inverse_[16];
  float farReach_ = kRayDefaultFarReach;
  float stepX_[3], stepY_[3], growth_[3];
  // The current ray.
  float direction_[3], reciprocal_[3], inverseLengthSquared_ = 0.0f, farthest_ = 0.0f;
  RayStackEntry* stack_ = nullptr;
  int32_t stackTop_ = 0;
  uint32_t* visited_ = nullptr;
  uint32_t visitedWords_ = 0;
  uint32_t cellCount_ = 0;
  const uint8_t* firstCells_ = nullptr;
  uint32_t tileCount_ = 0;
  RayCellCursor cursor_;
};
