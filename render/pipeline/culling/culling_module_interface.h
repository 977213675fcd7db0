// What scene culling asks of the visibility culling kit: its data sets (static object count, the
// renderer slot of an object, the working data), query contexts and their jobs, the merge of their
// results and the box and sphere tests against a query result. Reached through
// GetCullingModuleInterface(), which answers null while the kit is absent; every caller then culls
// without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/pipeline/culling/culling_records.h"

class CullingModuleInterface {
 public:
  virtual ~CullingModuleInterface() = default;

  // Data blocks: made from stored bytes (null when the bytes are refused), released, and their
  // size (the bytes the block starts with, which an asset writes back).
  virtual void* LoadData(const void* bytes, size_t count) = 0;
  virtual void ReleaseData(void* dataBlock) = 0;
  virtual size_t GetDataSize(const void* dataBlock) = 0;

  // Data sets, by the data block that holds them.
  virtual int32_t GetStaticObjectCount(const void* dataBlock) = 0;
  virtual int32_t GetRendererSlot(const void* dataBlock, int32_t object) = 0;
  virtual int32_t QueryStatic(const void* dataBlock, void* cullingData, int32_t a, int32_t b) = 0;
  // The working data of a data set, released with ReleaseCullingData (memory tag 60).
  virtual void* CreateWorkingData(const void* dataBlock) = 0;
  virtual void ReleaseCullingData(void* cullingData) = 0;

  // Query contexts and their jobs.
  virtual void* CreateQueryContext(const void* dataSet, void* buffer, MemoryTag tag) = 0;
  virtual void ReleaseQueryContext(void* context, int32_t mode, MemoryTag tag) = 0;
  // Non-zero when the job's query failed.
  virtual uint8_t RunQueryJob(void* context, const CullingParameters& parameters, uint32_t options, int32_t jobIndex,
                              int32_t jobCount) = 0;
  // Leaves the merged visible indices of the static list in output->lists[0].
  virtual void MergeQueryResults(CullingVisibleLists* output, const void* dataSet, void* const* contexts,
                                 int32_t count) = 0;
  virtual uint32_t GetQueryResult(void* context) = 0;
  // Keeps the indices of the visible boxes, in order.
  virtual void TestBoxes(const AABB* boxes, uint32_t result, VisibleIndexList* list) = 0;
  virtual void TestSpheres(const Sphere* spheres, uint32_t result, int32_t first, int32_t end, uint8_t* bytes,
                           uint8_t bit, bool setAndClear) = 0;
};

constexpr MemoryTag kMemoryTagCullingData = 60;
