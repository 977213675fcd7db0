// One camera query for one job's slice of the screen: the job split and transform are checked, the
// view state is built, the context's outputs are bound, and the cell traversal with its object
// culling fills them. The answer is the scratch status.
#pragma once

#include <cstdint>

#include "culling/query/cell_objects.h"
#include "culling/query/query_handles.h"
#include "culling/query/query_work_area.h"
#include "culling/query/view_state.h"

constexpr uint32_t kViewQueryNearPlaneStart = 0x2;
constexpr uint32_t kViewQueryRayCast = 0x4;
constexpr uint32_t kViewQueryNoDistanceTables = 0x8;
constexpr int32_t kViewQueryNodeCapacity = 1024;
constexpr int32_t kViewQueryStartCapacity = 4096;
constexpr int32_t kViewQueryMaxJobs = 16;
// The distance scale the camera query passes.
constexpr float kViewQueryDistanceScale = 1.0f;
// The start search's distance scale when the distance spheres are measured from a point other
// than the eye: the tiles' distance limits, measured from the eye, then say nothing (not tested).
constexpr float kViewQueryForeignReferenceDistanceScale = 0.0f;

// Binds a query context's outputs for the object culling.
struct ResultWriter {
  QueryScratch* scratch;
  VisibilityQueryContext* context;
  CellObjectOutputs outputs;

  // Status 3 (and false) when the input occlusion buffer is the output one.
  bool Bind(QueryScratch* scratch, VisibilityQueryContext* context, const ViewState* view);
  // Status 2 when a list received more than it could store.
  void Finish();
};

// The start search's distance scale: the larger of the caller's and the block's, over the
// options' distance factor when that exceeds 1.
float ViewQueryDistanceScale(const VisibilityDataBlock* block, float distanceScale, const RegionOptions* options);

// options: the object tests' reference point, distance factor and minimum area (null: none).
int32_t RunViewQuery(QueryWorkArea* work, uint32_t flags, VisibilityQueryContext* result,
                     const ViewDescription* description, float expansion, float distanceScale, int32_t jobIndex,
                     int32_t jobCount, int32_t jobColumns, const RegionOptions* options = nullptr);
