/*
 * Packs a camera's strip builds into one frame allocation and passes it to the device as a single
 * geometry job. Once scheduled, the finish callback frees the block; until then the caller must.
 */
#include "render/geometry/renderers/strip_build_block.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "objects/core/core_classes.h"
#include "render/lighting/cameras/camera.h"

namespace {

// The submission is the block's first member, so its address is also that of the allocation, and
// freeing it frees parts and records too. It must stay first.
void FinishStripBuildBlock(void* submission) {
  FreeTagged(static_cast<GeometrySubmission*>(submission), kMemoryTagFrame);
}

}  // namespace

StripBuildBlock* AllocateStripBuildBlock(int32_t count, size_t recordSize) {
  // Adding 15 before dividing rounds up to a multiple of 16: 40 becomes 48, and 48 stays 48.
  const size_t partsOffset = (sizeof(StripBuildBlock) + 15) / 16 * 16;
  const size_t recordsOffset = (partsOffset + sizeof(GeometryPart) * static_cast<size_t>(count) + 15) / 16 * 16;
  const size_t total = recordsOffset + recordSize * static_cast<size_t>(count);
  auto* bytes = static_cast<uint8_t*>(AllocateTagged(total, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (bytes == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of frame memory for %d strips", count);
    return nullptr;
  }
  auto* block = reinterpret_cast<StripBuildBlock*>(bytes);
  block->parts = reinterpret_cast<GeometryPart*>(bytes + partsOffset);
  block->records = bytes + recordsOffset;
  block->submission = {0, block->parts};
  return block;
}

void FreeStripBuildBlock(StripBuildBlock* block) {
  if (block != nullptr) FreeTagged(block, kMemoryTagFrame);
}

bool ScheduleStripBuildBlock(RenderDevice* device, StripBuildBlock* block, int32_t count, GeometryJobCallback job,
                             ChunkHandle* chunk, int32_t topology) {
  // Taken before anything else changes, so that on failure the block is still the caller's to
  // free.
  const uint32_t handle = device->CreateGeometryJobHandle();
  if (handle == 0) return false;
  block->submission.handle = handle;
  *chunk = kNoChunk;
  // The block may be freed from here on, so the call below uses the local handle, not the block's
  // copy.
  device->ScheduleDynamicGeometryJob(job, &FinishStripBuildBlock, &block->submission, count, topology, chunk);
  device->EndGeometryJob(handle);
  return true;
}

StripCameraMatrices GetStripCameraMatrices(Object* cameraObject, const Matrix44& view) {
  StripCameraMatrices matrices;
  if (!InvertAffineMatrix(view, matrices.inverseView)) matrices.inverseView.SetIdentity();
  matrices.worldToClip.SetIdentity();
  if (cameraObject != nullptr && IsA(cameraObject, &Camera::typeInfo)) {
    auto* camera = static_cast<Camera*>(cameraObject);
    matrices.worldToClip = camera->GetWorldToClipMatrix();
    matrices.cullingMask = camera->GetCullingMask();
  }
  return matrices;
}
