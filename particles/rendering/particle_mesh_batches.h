// The meshes a mesh-particle system draws and the batches its vertices are cut into, so that no batch
// spans 65535 vertices and 16-bit indices suffice.
#pragma once

#include <cstdint>

#include "particles/rendering/particle_render_types.h"

class ParticleBuffer;
class ParticleEffectComponent;
class ParticleEffectRenderer;
class VertexData;

constexpr uint32_t kMeshChoiceSeedOffset = 0x43ADB1A1u;
constexpr uint32_t kMeshBatchVertexLimit = 65535;
constexpr int32_t kMeshBatchWarningFlags = 512;

// The indices of a mesh a particle draws: its whole triangles only, so no index is left unwritten.
inline uint32_t WholeTriangleIndices(uint32_t indexCount) { return indexCount / 3 * 3; }

// The mesh (0 .. meshCount-1) a particle of seed draws, or -1 when no mesh's share holds its
// fraction.
int32_t ChooseParticleMesh(uint32_t seed, int32_t meshCount);

// The batch rule the batch table and the mesh writers share: a particle whose mesh would take the
// running batch to kMeshBatchVertexLimit vertices starts a new batch at base 0; the
// kMaxMeshBatches-th new batch ends the walk before that particle.
enum MeshBatchStep : int32_t { kMeshBatchSame = 0, kMeshBatchNew = 1, kMeshBatchEnd = 2 };
struct MeshBatchWalk {
  uint32_t base = 0;    // vertices since the current batch began
  int32_t starts = 0;   // batches started after the first
  MeshBatchStep Step(uint32_t vertices) {
    if (static_cast<uint64_t>(base) + vertices < kMeshBatchVertexLimit) return kMeshBatchSame;
    base = 0;
    return ++starts == kMaxMeshBatches ? kMeshBatchEnd : kMeshBatchNew;
  }
  void Add(uint32_t vertices) { base += vertices; }
};

// The batch table of list for the meshes already in list.meshes (indexCount set; vertex counts given
// per mesh) over particleCount particles with the given seeds (one per particle; unread with one
// mesh). Indices count whole triangles only.
void BuildMeshBatchTable(MeshParticleList& list, const uint32_t* vertexCounts, const uint32_t* seeds,
                         uint32_t particleCount);

// Whether the mesh writers can read the vertices: positions of three floats, and any normals (three
// floats), colours (four bytes), tangents (four floats) and texture coordinates (two floats) in
// those formats, in a block of its own (whose spare bytes the kernels' 16-byte loads may reach).
bool CanDrawAsParticleMesh(const VertexData& vertices);

// Fills list for the component's current particles: the renderer's leading present meshes the
// writers can read (one reference each on their shared data, which the geometry job drops), their index
// sources and the batch table.
void BuildMeshParticleList(const ParticleEffectRenderer& renderer, MeshParticleList& list,
                           const ParticleEffectComponent& component);
