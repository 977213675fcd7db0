/*
 * Spreads one camera's visibility query over parallel jobs and folds the answers back into the
 * camera's output. CreateCullingJobContext builds a frame-memory record shared by the jobs,
 * RunCullingKitQueryJob works on the slot given by its index, and FinishCullingKitQuery merges the
 * slots and frees the record. Parameters and output are held by pointer, so both must outlive the
 * jobs.
 */
#include "render/pipeline/culling/culling_kit_jobs.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "render/pipeline/culling/culling_module_interface.h"

int32_t ComputeCullingKitJobCount(const CullingParameters& parameters) {
  // Debug drawing and statistics come from one job.
  return GetJobWorkerCount() >= 3 && parameters.singleJob == 0 && parameters.debugSink == nullptr ? kMaxCullingKitJobs
                                                                                                    : 1;
}

void CreateCullingJobContext(JobHandle* handle, const CullingParameters& parameters, CullingVisibleLists* output) {
  CullingModuleInterface* kit = GetCullingModuleInterface();
  if (kit == nullptr) {
    // Nothing is scheduled on this path or when the allocation fails, so the handle stays as it
    // was and the cleared byte is the caller's sole signal.
    output->kitUse = 0;
    return;
  }
  auto* context = static_cast<CullingJobContext*>(
      AllocateTagged(sizeof(CullingJobContext), 16, kMemoryTagFrame, kAllocateNoFailureReport, __FILE__, __LINE__));
  if (context == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for the culling kit's query");
    output->kitUse = 0;
    return;
  }
  context->parameters = &parameters;
  context->jobCount = ComputeCullingKitJobCount(parameters);
  context->output = output;
  // Slot 0 borrows the camera's own query context, so creation here and destruction in
  // FinishCullingKitQuery both start at slot 1.
  context->contexts[0] = output->kitContext;
  for (int32_t j = 0; j < kMaxCullingKitJobs; ++j) context->results[j] = 0;
  for (int32_t j = 1; j < context->jobCount; ++j) {
    context->contexts[j] = kit->CreateQueryContext(parameters.kitDataSet, nullptr, kMemoryTagFrame);
  }
  ScheduleParallelJob(handle, &RunCullingKitQueryJob, context, context->jobCount, &FinishCullingKitQuery, 1);
}

void RunCullingKitQueryJob(void* data, uint32_t index) {
  CullingJobContext& context = *static_cast<CullingJobContext*>(data);
  CullingModuleInterface* kit = GetCullingModuleInterface();
  // Non-zero means failure, so a null kit answers 1.
  context.results[index] = kit != nullptr ? kit->QueryCameraVisibility(context.contexts[index], *context.parameters,
                                                             context.parameters->kitOptions,
                                                             static_cast<int32_t>(index), context.jobCount)
                                          : 1;
}

void FinishCullingKitQuery(void* data) {
  CullingJobContext* context = static_cast<CullingJobContext*>(data);
  CullingModuleInterface* kit = GetCullingModuleInterface();
  for (int32_t j = 0; j < context->jobCount; ++j) {
    // One failure rejects the whole query: results 0, 0, 1, 0, 0, 0 clear the byte and the merge
    // is skipped.
    if (context->results[j] != 0) context->output->kitUse = 0;
  }
  if (kit != nullptr && context->output->kitUse != 0) {
    kit->MergeQueryContexts(context->output, context->parameters->kitDataSet, context->contexts, context->jobCount);
  }
  for (int32_t j = 1; j < context->jobCount; ++j) {
    if (kit != nullptr) kit->DestroyQueryContext(context->contexts[j], 1, kMemoryTagFrame);
  }
  // Freed last, since the loops above still read the contexts and the job count from it.
  FreeTagged(context, kMemoryTagFrame);
}
