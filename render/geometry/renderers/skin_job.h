// SkinJob: one renderer's skinning work for a frame, in one frame-ring block: the header, one 4x4
// matrix per bone (the first 64-byte aligned) and one weight per active blend shape. A job copies or
// blends the source vertices into the destination, applying blend shapes first and then one of the
// nine bone kernels. Jobs run on any thread; the matrices are read only after the matrix job ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/math/matrix44.h"

class MeshSharedData;
class DeviceBuffer;
struct MeshBlendShapeData;

struct SkinJob {
  void* destinationOverride;  // replaces the destination when set before the run
  int32_t bonesPerVertex;     // 1, 2 or 4
  const void* boneWeights;    // the mesh's records for bonesPerVertex
  int32_t boneCount;          // 0: no skinning by bones
  const uint8_t* source;
  uint8_t* destination;
  uint32_t sourceStride;
  uint32_t destinationStride;
  uint32_t normalOffset;
  uint32_t tangentOffset;
  uint8_t hasNormals;
  uint8_t hasTangents;
  uint32_t vertexCount;
  Matrix44* matrices;  // inline, null when the job has none
  float* blendWeights;  // inline
  int32_t blendCount;
  const MeshBlendShapeData* blendData;
  JobHandle matrixJob;
  uint8_t freeAfterRun;
  uint8_t gpu;
  DeviceBuffer* gpuWeightsBuffer;
  MeshSharedData* sharedData;  // one reference, or null

  // Waits for the matrix job, then blend shapes and bones (or a plain copy) into the destination.
  void Execute();
  // The kernel family by the normal and tangent flags, the kernel by bones per vertex.
  void RunKernels(const uint8_t* vertices) const;
};

// A zeroed job with room for the matrices and weights (boneCount 0 with needsMatrix gets one
// matrix); from the frame ring.
SkinJob* AllocateSkinJob(int32_t boneCount, int32_t blendCount, bool needsMatrix);
// Waits for the matrix job, drops the shared data and frees the block; null does nothing.
void FreeSkinJob(SkinJob* job);
// The job function of the job system and the device: the override, Execute, then the free when
// the job asks for it.
void RunSkinJob(void* job);
