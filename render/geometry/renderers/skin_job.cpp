// Skin jobs live in the frame ring: allocated on the main thread, run wherever the device or the
// job system runs them, freed within the frame.
#include "render/geometry/renderers/skin_job.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/blend_shapes.h"
#include "render/geometry/renderers/skin_kernels.h"

namespace {
constexpr size_t kSkinJobAlignment = 64;
// Rounds the header up to a multiple of 64 so that the matrices behind it start aligned: 200 bytes
// would become 256, and 256 stays 256.
constexpr size_t kHeaderBytes = (sizeof(SkinJob) + kSkinJobAlignment - 1) & ~(kSkinJobAlignment - 1);
}  // namespace

SkinJob* AllocateSkinJob(int32_t boneCount, int32_t blendCount, bool needsMatrix) {
  if (boneCount == 0 && needsMatrix) boneCount = 1;
  const size_t bytes = kHeaderBytes + sizeof(Matrix44) * static_cast<size_t>(boneCount) +
                       sizeof(float) * static_cast<size_t>(blendCount);
  void* memory = ENGINE_ALLOCATE_ALIGNED(bytes, kSkinJobAlignment, kMemoryTagFrame);
  if (memory == nullptr) return nullptr;
  // Only the header is cleared; matrices and weights hold leftover bytes until the caller fills
  // them. A zero matrixJob.group also means there is nothing to wait for.
  std::memset(memory, 0, kHeaderBytes);
  SkinJob* job = static_cast<SkinJob*>(memory);
  job->freeAfterRun = 1;
  uint8_t* tail = static_cast<uint8_t*>(memory) + kHeaderBytes;
  if (boneCount > 0) {
    job->matrices = reinterpret_cast<Matrix44*>(tail);
    tail += sizeof(Matrix44) * static_cast<size_t>(boneCount);
  }
  if (blendCount > 0) job->blendWeights = reinterpret_cast<float*>(tail);
  return job;
}

void FreeSkinJob(SkinJob* job) {
  if (job == nullptr) return;
  // The wait comes first because the matrices lie inside the block about to be freed.
  if (job->matrixJob.group != nullptr) WaitForJob(&job->matrixJob);
  if (job->sharedData != nullptr) job->sharedData->ReleaseReference();
  ENGINE_FREE(job, kMemoryTagFrame);
}

void SkinJob::RunKernels(const uint8_t* vertices) const {
  SkinKernelFamily family = kSkinKernelPosition;
  // Tangents count only when normals are present.
  if (hasNormals != 0) family = hasTangents != 0 ? kSkinKernelPositionNormalTangent : kSkinKernelPositionNormal;
  // The kernel gets a copy of the job with its source replaced, so the job itself keeps its
  // original source.
  SkinJob view = *this;
  view.source = vertices;
  RunSkinKernel(family, bonesPerVertex, view);
}

void SkinJob::Execute() {
  if (matrixJob.group != nullptr) WaitForJob(&matrixJob);
  if (destination == nullptr || vertexCount == 0) return;
  if (blendCount == 0 && boneCount == 0) {
    // Widening to size_t first keeps the product from wrapping at 32 bits.
    std::memcpy(destination, source, size_t{sourceStride} * vertexCount);
    if (matrices != nullptr) {
      TransformDirectionsStrided(matrices[0], source, sourceStride, destination, destinationStride, vertexCount);
    }
    return;
  }
  uint8_t* blended = nullptr;
  const uint8_t* vertices = source;
  if (blendCount > 0) {
    // The temporary holds whole vertices at the source stride, so the kernels can read it in place
    // of the source. If it cannot be had, the destination stays unwritten.
    blended = static_cast<uint8_t*>(ENGINE_ALLOCATE(size_t{vertexCount} * sourceStride, kMemoryTagThreadTemp));
    if (blended == nullptr) return;
    ApplyBlendShapesToSkinJob(*this, blended);
    if (boneCount == 0) {
      std::memcpy(destination, blended, size_t{vertexCount} * sourceStride);
    } else {
      vertices = blended;
    }
  }
  // Here vertices is the blended copy when there are blend shapes, otherwise the source.
  if (boneCount > 0) RunKernels(vertices);
  if (blended != nullptr) ENGINE_FREE(blended, kMemoryTagThreadTemp);
}

void RunSkinJob(void* data) {
  SkinJob* job = static_cast<SkinJob*>(data);
  if (job->destinationOverride != nullptr) job->destination = static_cast<uint8_t*>(job->destinationOverride);
  job->Execute();
  // After this the job pointer is dead unless freeAfterRun was cleared.
  if (job->freeAfterRun != 0) FreeSkinJob(job);
}
