// The frame block of one camera's strip builds, shared by the strip renderers: the parts of one
// geometry submission and a record per part (the renderer's own type), in one frame allocation that
// the submission's finish callback frees.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix44.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/geometry/geometry_jobs.h"

class Object;
class RenderDevice;

struct StripBuildBlock {
  GeometrySubmission submission;
  GeometryPart* parts;
  void* records;
};

// Room for count parts and records of recordSize bytes (16-aligned); null (reported) without frame
// memory.
StripBuildBlock* AllocateStripBuildBlock(int32_t count, size_t recordSize);
void FreeStripBuildBlock(StripBuildBlock* block);
// Schedules the count filled parts as one chunk of the topology (triangle strips unless given)
// built by job, and waits for it; the block then belongs to the submission. False when the device
// has no job handle left: nothing was scheduled and the block is still the caller's.
bool ScheduleStripBuildBlock(RenderDevice* device, StripBuildBlock* block, int32_t count, GeometryJobCallback job,
                             ChunkHandle* chunk, int32_t topology = kTopologyTriangleStrip);

// The matrices of the camera a batch of strips is built for: the inverse of its view (identity where
// the view has none), and a camera component's world-to-clip matrix and culling mask (identity and 0
// for any other object).
struct StripCameraMatrices {
  Matrix44 inverseView;
  Matrix44 worldToClip;
  uint32_t cullingMask = 0;
};
StripCameraMatrices GetStripCameraMatrices(Object* cameraObject, const Matrix44& view);

// After a build that will not run: each record's counts on its settings and points go back and the
// block is freed (the renderers' caches stay stale).
template <class Record>
void ReleaseUnbuiltStrips(StripBuildBlock* block, Record* records, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    records[i].parameters->Release();
    records[i].points->Release();
  }
  FreeStripBuildBlock(block);
}

// Builds the count filled parts of the block by job; the chunk they are built into, or kNoChunk when
// the build will not run and each record's counts went back.
template <class Record>
ChunkHandle SubmitStripBuildBlock(RenderDevice* device, StripBuildBlock* block, Record* records, int32_t count,
                                  GeometryJobCallback job) {
  ChunkHandle chunk = kNoChunk;
  if (count == 0 || !ScheduleStripBuildBlock(device, block, count, job, &chunk)) {
    ReleaseUnbuiltStrips(block, records, count);
    return kNoChunk;
  }
  return chunk;
}
