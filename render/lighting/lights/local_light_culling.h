// The range tests of a cull's spot and point lights, as jobs: each job tests the bounding spheres of
// one range of lights against the view's culling planes. Inside the view a light is visible (and
// gets its screen rectangles); less than a radius outside it fades; further out it is dropped. A
// completion step packs the ranges' results into one visible and one fading list.
#pragma once

#include <cstdint>

#include "foundation/jobs/job_scheduling.h"
#include "render/lighting/lights/visible_light_list.h"
#include "render/pipeline/culling/culling_records.h"

// Everything a range test reads, and the per-range counts it writes; on the frame heap, freed by
// the completion step.
struct LocalLightCullWork {
  const LightRenderData* const* lights;
  const Sphere* spheres;
  int32_t count;
  const Plane* planes;
  int32_t planeCount;
  LightScreenProjection projection;
  JobRange ranges[kMaxJobRanges];
  int32_t rangeCount;
  int32_t visibleCounts[kMaxJobRanges];
  int32_t fadingCounts[kMaxJobRanges];
  LocalLightCullResult* result;
  // A camera the visibility culling kit culls: its parameters and kit record. The kit then culls
  // each range's visible lights further, with the eye masks as its selector words.
  const CullingParameters* kitParameters;
  const CullingVisibleLists* kitLists;
};

// Nothing for no lights. Otherwise schedules the tests after dependency in ranges of at least
// minLightsPerJob lights; result (whose arrays have room for count lights) is complete when *handle
// is. False, reported, when the work record cannot be had (result then holds no lights).
bool ScheduleLocalLightCulling(JobHandle* handle, JobHandle dependency, const LightRenderData* const* lights,
                               const Sphere* spheres, int32_t count, const Plane* planes, int32_t planeCount,
                               const LightScreenProjection& projection, int32_t minLightsPerJob,
                               LocalLightCullResult* result, const CullingParameters* kitParameters = nullptr,
                               const CullingVisibleLists* kitLists = nullptr);

// The steps of the job, exposed for tests that run them inline.
void RunLocalLightRange(void* work, uint32_t range);
void CompleteLocalLightCulling(void* work);
