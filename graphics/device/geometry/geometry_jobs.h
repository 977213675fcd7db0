// Geometry jobs: job-system work that writes vertex and index data straight into device memory,
// either into mapped device buffers (one job per description) or into one dynamic chunk shared by
// the parts of a submission (one parallel job over the parts). The device keeps one entry per job
// handle until the owning thread ends the job, waits for it and unmaps or releases what it wrote.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/containers/versioned_index_pool.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/threads/mutex.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"

// What a mapped-buffer job receives: the pointers and sizes it may write (null and 0 for a buffer
// that was not given or could not be mapped) and the caller's data.
struct GeometryJobOutput {
  void* vertexPointer;
  int32_t vertexSize;
  void* indexPointer;
  int32_t indexSize;
  void* userData;
};

struct GeometryJobDesc {
  uint32_t handle;  // from RenderDevice::CreateGeometryJobHandle
  GeometryJobOutput* output;
  DeviceBuffer* vertexBuffer;
  int32_t vertexOffset;
  int32_t vertexSize;
  DeviceBuffer* indexBuffer;
  int32_t indexOffset;
  int32_t indexSize;
};

// One part of a dynamic submission: the pointers it receives (null when it has no vertices or no
// indices) and what it will write.
struct GeometryPart {
  void* vertexPointer;
  uint16_t* indexPointer;
  int32_t vertexCount;
  int32_t indexCount;
  int32_t stride;
  void* userData;
};

struct GeometrySubmission {
  uint32_t handle;  // from RenderDevice::CreateGeometryJobHandle
  GeometryPart* parts;
};

struct GeometryJobEntry {
  DeviceBuffer* vertexBuffer;
  DeviceBuffer* indexBuffer;
  int32_t vertexArgument;
  int32_t indexArgument;
  JobHandle job;
  int32_t reservedVertices;
  int32_t reservedIndices;
  void* context;  // what a dynamic job's trampoline reads, freed when the job ends
};

// The handles of the recording devices that feed one render worker: they give them out from this
// one pool, so that a handle names one job in the stream the worker replays, whichever device
// recorded it. Recording threads allocate and free under the lock.
struct SharedGeometryJobHandles {
  Mutex lock;
  VersionedIndexPool pool{};
  bool ready = false;

  SharedGeometryJobHandles() = default;
  SharedGeometryJobHandles(const SharedGeometryJobHandles&) = delete;
  SharedGeometryJobHandles& operator=(const SharedGeometryJobHandles&) = delete;
  ~SharedGeometryJobHandles() { Destroy(); }
  // 0 when none is left.
  uint32_t Allocate();
  // A stale or foreign handle is left alone.
  void Free(uint32_t handle);
  void Destroy();
};

struct GeometryJobTable {
  DynamicArray<GeometryJobEntry> entries;
  ChunkHandle chunk = kNoChunk;
  VersionedIndexPool handles{};
  bool handlesReady = false;
  // Set on a recording device: its handles come from its worker's pool, not from handles above.
  SharedGeometryJobHandles* shared = nullptr;
};

// The least common multiple of two strides (0 when either is 0 counts as the other).
int32_t LeastCommonStride(int32_t a, int32_t b);
