/*
 * Sorts local lights into visible, fading and dropped ones by testing their bounding spheres in
 * parallel ranges. Each range writes only to its own stretch of the shared result arrays, from
 * range.start on, so the jobs need no lock. The completion step then closes the gaps between the
 * stretches and sets the final counts. One work record carries the inputs and per-range counts
 * from scheduling to completion, which frees it.
 */
#include "render/lighting/lights/local_light_culling.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/lights/light_constants.h"
#include "render/pipeline/culling/culling_module_interface.h"

bool ScheduleLocalLightCulling(JobHandle* handle, JobHandle dependency, const LightRenderData* const* lights,
                               const Sphere* spheres, int32_t count, const Plane* planes, int32_t planeCount,
                               const LightScreenProjection& projection, int32_t minLightsPerJob,
                               LocalLightCullResult* result, const CullingParameters* kitParameters,
                               const CullingVisibleLists* kitLists) {
  // Cleared before the early returns, so that both leave an empty result. With no lights *handle
  // is not touched either.
  result->visibleCount = 0;
  result->fadingCount = 0;
  if (count <= 0) return true;
  auto* work = static_cast<LocalLightCullWork*>(
      AllocateTagged(sizeof(LocalLightCullWork), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (work == nullptr) {
    ENGINE_ERROR("No memory to test the view's %d local lights; they are left out", count);
    return false;
  }
  std::memset(static_cast<void*>(work), 0, sizeof *work);
  // Only the pointers are kept: lights, spheres, planes and result have to outlive the job. The
  // projection is copied.
  work->lights = lights;
  work->spheres = spheres;
  work->count = count;
  work->planes = planes;
  work->planeCount = planeCount;
  work->projection = projection;
  work->result = result;
  work->kitParameters = kitParameters;
  work->kitLists = kitLists;
  work->rangeCount = SplitJobRanges(work->ranges, count, minLightsPerJob);
  ScheduleParallelJobAfter(handle, &RunLocalLightRange, work, work->rangeCount, dependency,
                           &CompleteLocalLightCulling, 0);
  return true;
}

void RunLocalLightRange(void* data, uint32_t rangeIndex) {
  LocalLightCullWork& work = *static_cast<LocalLightCullWork*>(data);
  const JobRange& range = work.ranges[rangeIndex];
  LocalLightCullResult& result = *work.result;
  int32_t visible = 0;
  int32_t fading = 0;
  for (int32_t i = range.start; i < range.start + range.count; ++i) {
    result.masks[i] = 0;
    const Sphere& sphere = work.spheres[i];
    const float d = MinDistanceBehindPlanes(sphere.center, work.planes, work.planeCount);
    // With radius 10, a d of 4 is visible, 15 fades with kFadeBase - 0.5, and 20 is dropped. The
    // fading branch needs radius <= d < 2 * radius, which only a positive radius meets, so the
    // division never sees zero.
    if (sphere.radius > d) {
      result.visible[range.start + visible++] = i;
      const LightRenderData& light = *work.lights[i];
      if (light.type == kLightTypeSpot || light.type == kLightTypePoint) {
        ComputeLightScreenRects(work.projection, light, &result.rectangles[i * 2], &result.masks[i]);
      }
    } else if (2.0f * sphere.radius > d) {
      result.fading[range.start + fading] = i;
      result.fades[range.start + fading] = kFadeBase - (d - sphere.radius) / sphere.radius;
      ++fading;
    }
  }
  if (work.kitLists != nullptr && work.kitLists->kitUse != 0 && visible > 0) {
    if (CullingModuleInterface* kit = GetCullingModuleInterface()) {
      // The indices are light numbers, never negative: the unsigned view of the same words.
      LightKitCullRecord record{work.kitParameters, work.kitLists, work.spheres, work.count, result.masks,
                                reinterpret_cast<uint32_t*>(result.visible)};
      // The count goes in as the lights found visible and comes back as those kept. The completion
      // step copies that many from range.start on, so the kept indices have to stand first in the
      // stretch.
      JobRange kept{range.start, visible, 1};
      kit->CullLights(&record, &kept);
      visible = kept.count;
    }
  }
  work.visibleCounts[rangeIndex] = visible;
  work.fadingCounts[rangeIndex] = fading;
}

void CompleteLocalLightCulling(void* data) {
  LocalLightCullWork* work = static_cast<LocalLightCullWork*>(data);
  LocalLightCullResult& result = *work->result;
  int32_t visible = 0;
  int32_t fading = 0;
  for (int32_t r = 0; r < work->rangeCount; ++r) {
    const int32_t start = work->ranges[r].start;
    // Packs in place, which relies on the ranges being in ascending order: the write position then
    // never passes the read position. With ranges starting at 0 and 4 that hold 2 and 3 visible
    // lights, entries 4, 5 and 6 move to 2, 3 and 4.
    for (int32_t i = 0; i < work->visibleCounts[r]; ++i) result.visible[visible++] = result.visible[start + i];
    for (int32_t i = 0; i < work->fadingCounts[r]; ++i) {
      result.fading[fading] = result.fading[start + i];
      result.fades[fading] = result.fades[start + i];
      ++fading;
    }
  }
  result.visibleCount = visible;
  result.fadingCount = fading;
  FreeTagged(work, kMemoryTagFrame);
}
