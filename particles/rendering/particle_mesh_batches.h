// The meshes a mesh-particle system draws and the batches its vertices are cut into, so that no batch
// spans 65535 vertices and 16-bit indices suffice.
#pragma once

#include <cstdint>

#include "particles/rendering/particle_render_types.h"

class ParticleBuffer;
class ParticleEffectComponent;
class ParticleEffectRenderer;

constexpr uint32_t kMeshChoiceSeedOffset = 0x43ADB1A1u;
constexpr uint32_t kMeshBatchVertexLimit = 65535;
constexpr int32_t kMeshBatchWarningFlags = 512;

// The mesh (0 .. meshCount-1) a particle of seed draws, or -1 when no mesh's share holds its
// fraction.
int32_t ChooseParticleMesh(uint32_t seed, int32_t meshCount);

// The batch table of list for the meshes already in list.meshes (indexCount set; vertex counts given
// per mesh) over particleCount particles with the given seeds (one per particle; unread with one
// mesh). Indices count whole triangles only.
void BuildMeshBatchTable(MeshParticleList& list, const uint32_t* vertexCounts, const uint32_t* seeds,
                         uint32_t particleCount);

// Fills list for the component's current particles: the renderer's leading present meshes with
// vertices (one reference each on their shared data, which the geometry job drops), their index
// sources and the batch table.
void BuildMeshParticleList(const ParticleEffectRenderer& renderer, MeshParticleList& list,
                           const ParticleEffectComponent& component);
