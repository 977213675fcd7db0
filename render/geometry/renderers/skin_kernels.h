// The nine bone-skinning kernels (1, 2 or 4 bones per vertex; position, position+normal,
// position+normal+tangent) over interleaved vertices, and their scalar reference. Each attribute is
// read and written as 16 bytes of which only x, y, z change: the fourth word keeps the source's
// value, so the stores go in ascending attribute and vertex order, and the wrapper runs the last
// vertex through a local copy so that no access leaves the buffers. Weights are used as stored.
#pragma once

#include <cstdint>

#include "render/geometry/renderers/skin_job.h"

// Attribute families.
enum SkinKernelFamily : int32_t {
  kSkinKernelPosition = 0,
  kSkinKernelPositionNormal = 1,
  kSkinKernelPositionNormalTangent = 2,
};

// Skins the job's vertexCount vertices (matrices, bone weights, source, destination, strides and
// attribute offsets) with the SSE kernel of the family and bone count; a bone count other
// than 1, 2 and 4, or no vertices, writes nothing.
void RunSkinKernel(SkinKernelFamily family, int32_t bonesPerVertex, const SkinJob& job);
// The same arithmetic one float at a time, writing only x, y, z of each attribute.
// Entry point for the skinning benchmark (bench/skinning_bench.cpp): its scalar peer.
void RunSkinKernelScalar(SkinKernelFamily family, int32_t bonesPerVertex, const SkinJob& job);
// Whether the kernels run compiled for fused multiply-add (the processor's choice at start); asking
// for it on a processor without it keeps the plain form. Returns the form now in use.
// Tests replace the processor's choice here; `game` keeps the form chosen at start.
bool SetFusedSkinKernels(bool fused);
bool UsesFusedSkinKernels();
