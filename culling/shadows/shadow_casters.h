// Which casters a shadow-casting light needs for a camera that used the kit: a caster is needed
// when it lies inside the light's caster volume and, seen from the light, in front of some
// receiver the camera sees. Dynamic renderers are tested box by box; the block's static objects
// are split among the jobs in contiguous runs and also use their baked distance bands and
// light-direction data.
#pragma once

#include <cstdint>

#include "culling/query/object_direction_tables.h"
#include "culling/query/query_handles.h"
#include "culling/query/query_work_area.h"
#include "foundation/jobs/job_scheduling.h"
#include "render/pipeline/culling/culling_records.h"

// The run of static objects job jobIndex of jobCount takes out of objectCount.
struct StaticCasterRun {
  int32_t first;
  int32_t count;
};
StaticCasterRun StaticCasterJobRun(int32_t objectCount, int32_t jobCount, int32_t jobIndex);

// Entry point for callers outside the engine: the caster jobs call CasterNeededInView with the view test made once
// per job.
bool CasterNeeded(const ShadowWorkspace* workspace, const float* boxMin, const float* boxMax);
// limit: a sphere whose centre replaces the camera eye as the distance reference and whose radius
// scales the distances (null: none). splitOutputs must be null (split views are not carried).
int32_t CullStaticCasters(QueryWorkArea* area, const ShadowWorkspace* workspace, VisibleIndexList* output,
                          const Sphere* limit, int32_t jobIndex, int32_t jobCount, VisibleIndexList* splitOutputs);
// The casters of the job's kind and range, written from the range's first position on; their count.
int32_t CullShadowCasters(const ShadowCasterKitJob* job, const JobRange* range, int32_t jobIndex);
