// The sixteen mesh-particle vertex kernels: each writes every vertex of one particle's mesh, placed
// by the particle's matrix, in the words the renderer's vertex layout declares (position, then
// normal, colour, the texture-coordinate sets, the extra channels, and the tangent last). The
// switches (sheet mapping, normal, colour, tangent) are compile-time, so the vertex loop tests none
// of them.
#pragma once

#include <cstdint>

#include "foundation/math/matrix33.h"
#include "foundation/math/matrix44.h"
#include "particles/rendering/particle_render_types.h"

// What the walk builds once per particle for the kernel.
struct MeshParticleVertexInput {
  uint32_t particle;  // index into the buffer's streams
  uint32_t color;     // the render copy of the particle's colour
  Matrix44 matrix;    // translation, rotation, size and (world simulation) system scale
  Matrix33 rotation;  // the rotation alone
  Float3 pivotOffset; // added to every mesh position before the matrix
};

using MeshParticleKernel = void (*)(const MeshParticleEntry& entry, const MeshParticleVertexInput& input,
                                    const ParticleRenderState& state, const ParticleRenderScratch& scratch,
                                    const ParticleBuffer& buffer, uint8_t*& cursor);

// Writes the mesh's vertices for one particle and leaves cursor behind the last one. The sheet
// kernels map the texture-coordinate sets whose bit (24 + set) of state.renderFlags is set.
template <bool kSheet, bool kNormal, bool kColor, bool kTangent>
void WriteMeshParticleVertices(const MeshParticleEntry& entry, const MeshParticleVertexInput& input,
                               const ParticleRenderState& state, const ParticleRenderScratch& scratch,
                               const ParticleBuffer& buffer, uint8_t*& cursor);

// The kernel for the render flags (bit 28: the sheet animates) and the layout channels (normal,
// colour, tangent bits).
MeshParticleKernel SelectMeshParticleKernel(uint32_t renderFlags, uint32_t layoutChannels);

// The bytes a kernel writes per vertex for a channel mask and texture-coordinate set count.
// entry point for tests' checks: the bytes a kernel writes per vertex; game has no reader.
uint32_t MeshParticleVertexBytes(uint32_t layoutChannels, uint32_t texCoordSetCount);
