// The mesh-particle writers of a geometry job: every particle of the system, in drawing order, as a
// copy of its mesh placed, turned and scaled by the particle, with the mesh's indices shifted by the
// particle's place in its batch. The walk follows the batch table's rule and mesh choice, so it fills
// exactly the space the scheduler reserved.
#pragma once

#include <cstdint>

#include "particles/rendering/particle_render_types.h"

// Every particle with mesh entry 0. notWorld: the system does not simulate in world space (bit 31 of
// the render flags), so the system scale is not applied again.
void BuildMeshParticleGeometry(const MeshParticleList& list, const ParticleRenderState& state,
                               const ParticleBuffer& buffer, const ParticleRenderScratch& scratch,
                               const ParticleRenderSettings& settings, void* vertices, uint16_t* indices,
                               bool notWorld);
// Every particle with the mesh its seed chooses (two to four entries); a particle whose fraction
// falls in no mesh's share draws nothing.
void BuildMultiMeshParticleGeometry(const MeshParticleList& list, const ParticleRenderState& state,
                                    const ParticleBuffer& buffer, const ParticleRenderScratch& scratch,
                                    const ParticleRenderSettings& settings, void* vertices, uint16_t* indices,
                                    bool notWorld);
