/*
 * Decides which meshes a mesh-particle system draws and where its run of vertices is cut into
 * batches. BuildMeshParticleList collects the renderer's readable meshes, takes a reference on
 * each, and then lets BuildMeshBatchTable walk the particles in buffer order. That walk picks a
 * particle's mesh from its seed alone. The index counts must be in the list before the walk, which
 * sums the index offsets from them.
 */
#include "particles/rendering/particle_mesh_batches.h"

#include <algorithm>
#include <cstdio>

#include "foundation/reporting/report.h"
#include "particles/core/particle_effect_component.h"
#include "particles/particle_constants.h"
#include "particles/rendering/particle_effect_renderer.h"
#include "particles/values/simd_random.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"

// The shares are closed intervals of width w and the first match wins: with two meshes they are
// [0, w] and [w, 2w], so a fraction of exactly w goes to mesh 0. A fraction above the last edge
// gives -1, as does a meshCount of 0.
int32_t ChooseParticleMesh(uint32_t seed, int32_t meshCount) {
  if (meshCount == 1) return 0;
  const float u = RandomFractionFromSeed(seed - kMeshChoiceSeedOffset);
  const float w = static_cast<float>(kUnitDouble / meshCount);
  for (int32_t j = 0; j < meshCount; ++j) {
    if (static_cast<float>(j) * w <= u && u <= static_cast<float>(j + 1) * w) return j;
  }
  return -1;
}

// Entry k marks the end of batch k and so the start of batch k + 1; the first batch starts at zero
// without an entry. One mesh of 30000 vertices and 5 particles gives entries at particles 2, 4 and
// 5, with vertex offsets 60000, 120000 and 150000.
void BuildMeshBatchTable(MeshParticleList& list, const uint32_t* vertexCounts, const uint32_t* seeds,
                         uint32_t particleCount) {
  list.batchCount = 0;
  uint32_t triangleIndices[kParticleMeshSlots] = {};
  for (int32_t k = 0; k < list.meshCount; ++k) triangleIndices[k] = WholeTriangleIndices(list.meshes[k].indexCount);
  uint64_t v = 0, i = 0;
  MeshBatchWalk walk;
  for (uint32_t p = 0; p < particleCount; ++p) {
    const int32_t mesh = ChooseParticleMesh(list.meshCount == 1 ? 0 : seeds[p], list.meshCount);
    // A particle without a mesh adds no vertices or indices, yet still counts in the particle
    // numbers of the table.
    if (mesh < 0) continue;
    if (walk.Step(vertexCounts[mesh]) != kMeshBatchSame) {
      list.batchFirstParticle[list.batchCount] = p;
      list.batchVertexOffset[list.batchCount] = static_cast<uint32_t>(v);
      list.batchIndexOffset[list.batchCount] = static_cast<uint32_t>(i);
      if (++list.batchCount == kMaxMeshBatches) break;
    }
    walk.Add(vertexCounts[mesh]);
    v += vertexCounts[mesh];
    i += triangleIndices[mesh];
  }
  // The table is full only if the walk broke off early; otherwise one closing entry ends the last
  // batch at particleCount.
  if (list.batchCount < kMaxMeshBatches) {
    list.batchFirstParticle[list.batchCount] = particleCount;
    list.batchVertexOffset[list.batchCount] = static_cast<uint32_t>(v);
    list.batchIndexOffset[list.batchCount] = static_cast<uint32_t>(i);
    ++list.batchCount;
    return;
  }
  // An estimate for the message: it takes the first mesh's vertex count for all particles.
  const uint64_t needed = std::max<uint64_t>(524281u, static_cast<uint64_t>(vertexCounts[0]) * particleCount);
  char text[160];
  std::snprintf(text, sizeof text,
                "particles: a mesh system needs %llu vertices, more than the %u one system can draw; the particles "
                "beyond are not drawn",
                static_cast<unsigned long long>(needed), kMaxMeshBatches * kMeshBatchVertexLimit);
  ReportMessage(text, 0, __FILE__, __LINE__, kMeshBatchWarningFlags, 0, 0, 0);
}

namespace {

// An absent channel passes unless it is required, but a present one must match even when optional.
// Extra dimensions are accepted, another format is not.
bool ChannelHolds(const VertexData& vertices, uint32_t channel, uint8_t format, uint8_t dimension, bool required) {
  if (!vertices.HasChannel(channel)) return !required;
  const VertexChannelInfo& info = vertices.channels[channel];
  return info.format == format && info.dimension >= dimension && vertices.GetChannelData(channel) != nullptr;
}

}  // namespace

bool CanDrawAsParticleMesh(const VertexData& vertices) {
  // The kernels read 16 bytes for three floats, which the spare bytes behind an owned block allow.
  if (vertices.vertexCount == 0 || !vertices.ownsData) return false;
  if (!ChannelHolds(vertices, kChannelPosition, kVertexFormatFloat32, 3, true)) return false;
  if (!ChannelHolds(vertices, kChannelNormal, kVertexFormatFloat32, 3, false)) return false;
  if (!ChannelHolds(vertices, kChannelColor, kVertexFormatUNorm8, 4, false)) return false;
  if (!ChannelHolds(vertices, kChannelTangent, kVertexFormatFloat32, 4, false)) return false;
  for (uint32_t k = 0; k < 4; ++k) {
    if (!ChannelHolds(vertices, kChannelTexCoord0 + k, kVertexFormatFloat32, 2, false)) return false;
  }
  return true;
}

void BuildMeshParticleList(const ParticleEffectRenderer& renderer, MeshParticleList& list,
                           const ParticleEffectComponent& component) {
  list = MeshParticleList{};
  uint32_t vertexCounts[kParticleMeshSlots] = {};
  for (int32_t slot = 0; slot < kParticleMeshSlots; ++slot) {
    const Mesh* mesh = renderer.GetCachedMesh(slot);
    const MeshSharedData* data = mesh != nullptr ? mesh->GetSharedData() : nullptr;
    // Stops at the first unusable slot, so a gap in slot 1 also hides a good mesh in slot 2.
    if (data == nullptr || !CanDrawAsParticleMesh(data->vertexData)) break;
    auto* shared = const_cast<MeshSharedData*>(data);
    shared->AddReference();
    const DynamicArray<uint16_t>& triangles = renderer.GetTriangleList(slot);
    MeshParticleEntry& entry = list.meshes[slot];
    // A non-empty triangle list of the renderer replaces the mesh's own indices; either way the
    // entry keeps a pointer, not a copy.
    if (triangles.size != 0) {
      entry.indexCount = static_cast<uint32_t>(triangles.size);
      entry.indexData = triangles.data;
    } else {
      entry.indexCount = data->GetIndexCount();
      entry.indexData = data->GetIndices();
    }
    entry.meshData = shared;
    vertexCounts[slot] = data->vertexData.vertexCount;
    list.largestVertexCount = std::max(list.largestVertexCount, vertexCounts[slot]);
    ++list.meshCount;
  }
  const ParticleBuffer* buffer = component.GetBuffer();
  const uint32_t count = buffer != nullptr ? static_cast<uint32_t>(buffer->Count()) : 0;
  BuildMeshBatchTable(list, vertexCounts, count != 0 ? buffer->randomSeed.data : nullptr, count);
}
