// The culling kit's query for one camera, split into one or six jobs whose results are merged into
// the first visible list by the group's completion. Only scheduled while the camera's kit-use byte
// is set; a failed job clears the byte, and the first list is then culled like the others.
#pragma once

#include <cstdint>

#include "foundation/jobs/job_scheduling.h"
#include "render/pipeline/culling/culling_records.h"

constexpr int32_t kMaxCullingKitJobs = 6;

// Frame memory, one per culled camera while the kit is in use.
struct CullingJobContext {
  const CullingParameters* parameters;
  int32_t jobCount;
  void* contexts[kMaxCullingKitJobs];
  uint8_t results[kMaxCullingKitJobs];
  CullingVisibleLists* output;
};

// Six jobs with at least 3 workers, the single-job word clear and no debug sink, else one.
int32_t ComputeCullingKitJobCount(const CullingParameters& parameters);
// Allocates the context, creates the extra query contexts and schedules the jobs into *handle.
// Nothing without the kit.
void CreateCullingJobContext(JobHandle* handle, const CullingParameters& parameters, CullingVisibleLists* output);
void RunCullingKitQueryJob(void* context, uint32_t index);
void FinishCullingKitQuery(void* context);
