/*
 * Copies the mesh of each drawn particle into the vertex buffer and, when an index buffer is
 * given, its indices too. Both public writers run the same walk and differ in one flag, which says
 * whether the particle's seed picks the mesh. For a particle the walk asks the batch walk for
 * room, builds a matrix from position, turn and size, lets the selected kernel write the vertices
 * and move the cursor, then shifts the indices and books the vertices. The batch base is read
 * between Step and Add, so that order must stay.
 */
#include "particles/rendering/mesh_particle_geometry.h"

#include <cmath>

#include "foundation/math/quaternion.h"
#include "foundation/math/rotation.h"
#include "particles/core/particle_buffer.h"
#include "particles/particle_constants.h"
#include "particles/rendering/mesh_particle_kernels.h"
#include "particles/rendering/particle_mesh_batches.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"

namespace {

Float3 Vector(const float v[3]) { return {v[0], v[1], v[2]}; }

// The particle's turn: its three angles with 3D rotation, else rotationZ about its default vector
// (kReferenceUp when that is too short to give an axis).
Quat ParticleRotation(const ParticleBuffer& buffer, uint32_t p) {
  if (buffer.has3DRotation) {
    return EulerToQuaternion({buffer.rotationX[p], buffer.rotationY[p], buffer.rotationZ[p]}, kRotationOrderZXY);
  }
  Float3 axis = Vector(kReferenceUp);
  if (buffer.hasDefaultVectorGroup && buffer.defaultVectorX.data != nullptr) {
    const Float3 a{buffer.defaultVectorX[p], buffer.defaultVectorY[p], buffer.defaultVectorZ[p]};
    const float squared = static_cast<float>(static_cast<double>(a.x) * a.x + static_cast<double>(a.y) * a.y +
                                             static_cast<double>(a.z) * a.z);
    const float length = static_cast<float>(std::sqrt(static_cast<double>(squared)));
    // A NaN length fails this test as well, so the axis stays kReferenceUp.
    if (length > kAxisEpsilon) {
      axis = {static_cast<float>(a.x / static_cast<double>(length)), static_cast<float>(a.y / static_cast<double>(length)),
              static_cast<float>(a.z / static_cast<double>(length))};
    }
  }
  // A quaternion holds the sine and cosine of half the turn. A rotationZ of 0 gives s = 0 and c =
  // 1, the identity, whatever the axis.
  const float half = static_cast<float>(buffer.rotationZ[p] * kHalfAngleFactor);
  const float s = static_cast<float>(std::sin(static_cast<double>(half)));
  const float c = static_cast<float>(std::cos(static_cast<double>(half)));
  return Quat{axis.x * s, axis.y * s, axis.z * s, c};
}

void WalkMeshParticles(const MeshParticleList& list, const ParticleRenderState& state, const ParticleBuffer& buffer,
                       const ParticleRenderScratch& scratch, const ParticleRenderSettings& settings, void* vertices,
                       uint16_t* indices, bool notWorld, bool chooseMesh) {
  // Missing indices are no reason to stop: the vertices are still written and the index copy is
  // skipped.
  if (vertices == nullptr || list.meshCount <= 0 || scratch.colors == nullptr) return;
  // The pivot's axes are swapped into the mesh's: a setting of (1, 2, 3) becomes (1, -3, 2).
  const Float3 pivot{settings.pivot.x, -settings.pivot.z, settings.pivot.y};
  const MeshParticleKernel kernel = SelectMeshParticleKernel(state.renderFlags, settings.layoutChannels);
  const int32_t count = buffer.Count();
  // The batch table walks the buffer in order. Its batches hold whatever order the walk takes only
  // while there is a single batch or a single mesh; otherwise the writer keeps the table's order, so
  // that its batches start at the particles whose vertex offsets the draws use.
  const bool tableOrder = chooseMesh && list.batchCount > 1;
  const ParticleSortPair* pairs = tableOrder ? nullptr : scratch.sortPairs;
  MeshBatchWalk walk;
  auto* cursor = static_cast<uint8_t*>(vertices);
  uint16_t* index = indices;
  MeshParticleVertexInput input;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t p = pairs != nullptr ? pairs[i].index : static_cast<uint32_t>(i);
    const int32_t mesh = chooseMesh ? ChooseParticleMesh(buffer.randomSeed[p], list.meshCount) : 0;
    // Skipped before Step and Add, so the particle takes no room in a batch and moves neither
    // cursor.
    if (mesh < 0) continue;
    const MeshParticleEntry& entry = list.meshes[mesh];
    const uint32_t meshVertices = entry.meshData->vertexData.vertexCount;
    if (walk.Step(meshVertices) == kMeshBatchEnd) break;

    Float3 size{scratch.sizesX[p], scratch.sizesX[p], scratch.sizesX[p]};
    if (buffer.has3DSize) size = {scratch.sizesX[p], scratch.sizesY[p], scratch.sizesZ[p]};
    // A particle at its end collapses to a point but still writes its vertices and indices, which
    // keeps later particles at their places.
    if (static_cast<double>(buffer.normalizedAge[p]) >= kAgeEnd) size = Vector(kZeroVector);
    input.particle = p;
    input.color = scratch.colors[p];
    input.pivotOffset = {size.x * pivot.x, size.y * pivot.y, size.z * pivot.z};
    input.matrix.SetTR({buffer.positionX[p], buffer.positionY[p], buffer.positionZ[p]}, ParticleRotation(buffer, p));
    // Taken before the scales go into the matrix, so that the normals, tangents and velocities the
    // kernel turns by it are not stretched by the size.
    input.rotation.FromMatrix4x4(input.matrix);
    input.matrix.Scale(size);
    if (!notWorld) input.matrix.Scale(state.systemScale);
    kernel(entry, input, state, scratch, buffer, cursor);

    if (index != nullptr) {
      const uint32_t whole = WholeTriangleIndices(entry.indexCount);
      const auto base = static_cast<uint16_t>(walk.base);
      // With a base of 24, mesh index 5 becomes 29. The sum is cut to 16 bits, so base plus index
      // must stay within 65535.
      for (uint32_t k = 0; k < whole; ++k) index[k] = static_cast<uint16_t>(entry.indexData[k] + base);
      // Only whole triangles are copied and counted, as the batch table counts them.
      index += whole;
    }
    walk.Add(meshVertices);
  }
}

}  // namespace

// Without mesh choice the table order is never forced, so sort pairs, when present, set the order
// here.
void BuildMeshParticleGeometry(const MeshParticleList& list, const ParticleRenderState& state,
                               const ParticleBuffer& buffer, const ParticleRenderScratch& scratch,
                               const ParticleRenderSettings& settings, void* vertices, uint16_t* indices,
                               bool notWorld) {
  WalkMeshParticles(list, state, buffer, scratch, settings, vertices, indices, notWorld, false);
}

void BuildMultiMeshParticleGeometry(const MeshParticleList& list, const ParticleRenderState& state,
                                    const ParticleBuffer& buffer, const ParticleRenderScratch& scratch,
                                    const ParticleRenderSettings& settings, void* vertices, uint16_t* indices,
                                    bool notWorld) {
  WalkMeshParticles(list, state, buffer, scratch, settings, vertices, indices, notWorld, true);
}
