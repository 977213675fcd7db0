// The culling of a camera's renderer lists on the job system: per list, jobs over contiguous ranges
// that each test their renderers (layer mask, skip flag, group table, frustum or culling kit,
// per-layer distance, the optional callback) and write the survivors into their own slice of the
// visible list; the group's completion moves the slices together, so the output keeps the input
// order whatever the job count. The tests also serve light and visibility-group culling. Every
// test shrinks an index list in place and keeps its order.
#pragma once

#include <cstdint>

#include "foundation/jobs/job_scheduling.h"
#include "render/pipeline/culling/culling_records.h"

struct OcclusionBuffer;

constexpr int32_t kMinRenderersPerCullJob = 256;

// One non-empty list's job group (frame memory, freed by its completion).
struct ListCullJob {
  const CullingParameters* parameters;
  const OcclusionBuffer* kitBuffer;  // null without the kit
  const RendererList* input;
  const uint8_t* kitUse;
  int32_t listNumber;
  VisibleIndexList* output;
  JobRange ranges[kMaxJobRanges];
  int32_t jobCount;
};

// Lists whose count is not zero.
int32_t CountNonEmptyRendererLists(const RendererList* lists);
// Schedules one job group per non-empty list after dependency, and one combined handle for all of
// them in *handleList; nothing (and no handle) when every list is empty. Without the culling kit
// and a dependency, at most kMinRenderersPerCullJob renderers in all are culled at once on the
// calling thread, with no handle.
void CullRendererLists(JobHandle* handleList, JobHandle dependency, const CullingParameters& parameters,
                       CullingVisibleLists* output);
// The job body of range index of a list and the group's completion.
void CullListRangeJob(void* job, uint32_t index);
void FinishRendererListCulling(void* job);
// Moves the survivors of every range behind those of the ranges before it; returns the total.
uint32_t CompactJobRangeResults(JobRange* ranges, int32_t jobCount, VisibleIndexList* list);

// Writes every index in [first, end) whose entry passes the entry test into out (ascending).
void FilterEntryRange(const CullingParameters& parameters, const RendererListEntry* entries, uint32_t first,
                      uint32_t end, VisibleIndexList* out);
// Keeps the indices whose box is outside no plane (four planes at a time).
void CullIndicesByFrustum(const CullingParameters& parameters, const AABB* bounds, VisibleIndexList* list);
// Through the kit's box test; nothing is culled without a kit.
void CullIndicesByCullingKit(const AABB* bounds, const OcclusionBuffer* kitBuffer, VisibleIndexList* list);
void FilterIndicesByLayerDistance(const CullingParameters& parameters, const RendererListEntry* entries,
                                  const AABB* bounds, VisibleIndexList* list);
// The entry test and the distance test in one pass over the list.
void FilterVisibleIndices(const CullingParameters& parameters, const RendererListEntry* entries, const AABB* bounds,
                          VisibleIndexList* list);
// The indices [first, end) whose box passes the planes, written from the list's start.
void CullRangeByFrustum(VisibleIndexList* list, const CullingParameters& parameters, const AABB* bounds,
                        uint32_t first, uint32_t end);
// A visible sphere ORs bit into its byte; an invisible one clears it only with clearInvisible.
void TestSpheresAgainstFrustum(const CullingParameters& parameters, const Sphere* spheres, int32_t first, int32_t end,
                               uint8_t* bytes, uint8_t bit, bool clearInvisible);

// Steps a to d of the entry test; the distance step e.
bool PassesEntryTest(const CullingParameters& parameters, const RendererListEntry& entry);
bool PassesLayerDistance(const CullingParameters& parameters, const RendererListEntry& entry, const AABB& box);
