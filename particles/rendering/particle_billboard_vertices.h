// The billboard writer: every particle of a system as four vertices of the channels of
// settings.layoutChannels, through one kernel chosen by the render mode, the pivot, 3D size and
// rotation and the alignment; billboard_kernels.h places the corners.
#pragma once

#include <cstdint>

#include "particles/rendering/particle_render_types.h"

class ParticleBuffer;

enum ParticleBillboardKernel : int32_t {
  kBillboardKernelNone = 0,
  kFacingKernel,
  kFacingKernelUniform,
  kFacingKernel3D,
  kFacingKernel3DUniform,
  kFacingKernelFull,
  kFacingKernelFullUniform,
  kFacingKernelFull3D,
  kFacingKernelFull3DUniform,
  kFacingKernelTowardCamera,
  kFacingKernelTowardCamera3D,
  kStretchedQuadKernel,
  kStretchedQuadKernelPivoted,
  kAxisQuadKernel,
  kHorizontalQuadKernelPivoted,
  kVerticalQuadKernelPivoted,
};

// The kernel the settings, the render flags and the buffer's switches select; none for a render mode
// outside 0..3.
ParticleBillboardKernel ChooseBillboardKernel(const ParticleRenderSettings& settings, const ParticleRenderState& state,
                                              const ParticleBuffer& buffer);

// Writes 4 x (count rounded up to 4) vertices of settings' stride at vertices; nothing for 0 particles
// or no kernel. modules are the state's nine.
void WriteBillboardVertices(void* vertices, const ParticleRenderState& state, ParticleModule* const modules[9],
                            const ParticleRenderSettings& settings, const ParticleBuffer& buffer,
                            const ParticleRenderScratch& scratch);

// The half extents of one particle after the screen-size clamp and the alive test (a particle of
// zero size gets zero extents).
// entry point for tests' checks of the clamp on one particle; game's billboard kernels run the same step on four at a
// time.
void ClampParticleSize(const ParticleRenderState& state, float sizeX, float sizeY, float depth, float normalizedAge,
                       float& halfX, float& halfY);
