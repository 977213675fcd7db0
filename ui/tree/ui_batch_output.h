// What a UI root's batch build leaves behind: the root's batch job, the bounds of what it draws,
// the sorted records of the last build, the batch groups and batches drawn from them with their
// pooled property sheets, the upload records the render-thread upload writes from, and the root's
// own vertex and index buffers with the upload's fence. The main thread touches any of it only
// after waiting for the batch job (and, for sheets and buffers, for the upload).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/min_max_box.h"
#include "foundation/math/small_value_types.h"
#include "graphics/device/device_types.h"

struct UiSortRecord;
class MeshSharedData;
class ShaderValueSheet;
class VertexLayoutEntry;
class RenderDevice;

// Pooled property sheets and their value storage.
constexpr MemoryTag kMemoryTagUiSheet = 20;
constexpr MemoryTag kMemoryTagUiSheetValues = 52;

// The records of one build, sorted by depth, material and texture; each record holds one reference
// to its mesh data. Frame memory.
struct UiSortedRecords {
  UiSortRecord* records;
  size_t count;
  int32_t vertexTotal;
  int32_t indexTotal;
  MinMaxBox bounds;
  // The root's group alpha as the vertex colour's alpha byte, floor(alpha x 255 + 0.5).
  uint8_t alphaByte;
  // The depth grid's cell size, from the merged bounds of every kept record.
  int32_t cellSize;
};

// A run of batches sharing a material; a placeholder group stands for a nested root and has none.
struct UiBatchGroup {
  uint8_t isPlaceholder;
  int32_t material;
  int32_t firstBatch;
  int32_t batchCount;
};

struct UiBatch {
  ShaderValueSheet* sheet;  // one counted reference
  DrawRange range;
};

// One record's part of the upload: where its vertices and indices come from and how they change.
struct UiUploadRecord {
  MeshSharedData* meshData;
  int32_t sourceFirstVertex;
  int32_t vertexCount;
  int32_t sourceFirstIndexByte;
  int32_t indexCount;
  Matrix44 matrix;
  FloatColor colorMultiplier;
  int32_t batchFirstVertex;
  uint8_t holdsReference;  // holds one mesh-data reference and writes
};

// The upload records of one build and the totals they write. Frame memory, freed by the upload.
struct UiUploadList {
  UiUploadRecord* records;
  int32_t count;
  int32_t vertexCount;
  int32_t indexCount;
};

struct UiBatchOutput {
  DynamicArray<UiBatchGroup> groups;
  DynamicArray<UiBatch> batches;  // entries reused between builds
  DynamicArray<ShaderValueSheet*> sheetPool;
  int32_t batchCount;
  // Union of the root-space bounds of the records drawn.
  MinMaxBox bounds;
  DeviceBuffer* vertexBuffer;
  DeviceBuffer* indexBuffer;
  int32_t vertexStride;
  VertexLayoutEntry* vertexDeclaration;
  JobHandle batchJob;
  // The geometry job handle of the last upload on uploadDevice; 0 when none is pending.
  uint32_t uploadFence;
  RenderDevice* uploadDevice;
  int32_t vertexCapacity;  // bytes of the buffers as last sized
  int32_t indexCapacity;
  // Written by the last job of the chain; read on the main thread after waiting for batchJob.
  UiSortedRecords* sorted;
  UiUploadList* uploads;

  void Construct();
  // Waits for the batch job and the upload, then drops the records, groups and upload records of
  // the last build and empties the bounds. Sheets, batch entries and buffers stay for the next one.
  void ClearBuildData();
  // ClearBuildData, then every sheet (each destroyed at its last reference), both buffers and the
  // arrays are released: what the root does when it is destroyed or the device lost its resources.
  void ClearRenderThreadData();
  // The last build's records after waiting for its job; null when it drew nothing.
  // Entry point for tests' checks: the last build's sorted records; game has no reader.
  const UiSortedRecords* GetSortedRecords();
  // Waits for the batch job and the upload of the last build, so that batches and buffers can be read.
  void WaitForBuild();
};

// Frees sorted records (held under kMemoryTagUiArrays: a root keeps them from one build to its next)
// and the mesh-data references they hold.
void FreeUiSortedRecords(UiSortedRecords* sorted);
// Drops the mesh-data reference of every record that holds one, then frees the list.
void FreeUiUploadList(UiUploadList* list);
// Drops one reference of a pooled sheet, destroying it at the last one.
void ReleaseUiBatchSheet(ShaderValueSheet* sheet);
