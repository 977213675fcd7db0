// Mesh combining: many placed pieces of meshes merged into one mesh so that they draw with fewer
// calls. The vertex channels of all pieces go one after another (transformed when asked), their
// indices into one submesh or one submesh per piece (mirrored pieces keep their facing), their skin
// data follows with bone indices moved past the earlier pieces' bind poses. The combined mesh
// indexes with 16 bits: a combination of more vertices is refused and the destination kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"

class Mesh;

struct MeshCombineEntry {
  Mesh* mesh = nullptr;
  Mesh* overrideMesh = nullptr;  // same vertex count; each channel it has replaces the mesh's
  int32_t subMeshIndex = 0;
  Matrix44 transform;
  float texCoord1ScaleOffset[4] = {1, 1, 0, 0};  // scale u, scale v, offset u, offset v
  float texCoord2ScaleOffset[4] = {1, 1, 0, 0};
  int32_t baseVertex = 0;  // for CombineMeshIndices with the caller's vertex bases
};

// Tolerance of the scale classification and of normalisation; and the determinant below which a
// piece counts as mirrored.
constexpr float kCombineScaleTolerance = 1e-5f;
constexpr float kCombineWindingThreshold = 0.0f;
constexpr uint32_t kMaxCombinedVertices = 65535;

bool IsValidMeshCombineEntry(const MeshCombineEntry& entry);
// The override mesh when it has the channel, else the mesh.
const Mesh* SelectChannelSource(const MeshCombineEntry& entry, uint32_t channel);

// Validates the list (reports name what is skipped), then writes the destination: vertices, indices,
// bounds. False, with the destination unchanged, for a destination that is not readable, an entry
// that names the destination, or more than kMaxCombinedVertices vertices.
bool CombineMeshes(const MeshCombineEntry* entries, size_t count, Mesh& destination, bool mergeSubMeshes,
                   bool useMatrices);
// The vertex part (and skin data) of the valid entries, and the destination's name.
bool CombineMeshVertices(const MeshCombineEntry* entries, size_t count, const char* name, Mesh& destination,
                         bool useMatrices);
// Submeshes and 16-bit indices: one submesh of everything, or one per entry (offset by each entry's
// baseVertex when useBaseVertexField is set, else by the running vertex count).
bool CombineMeshIndices(const MeshCombineEntry* entries, size_t count, Mesh& destination, bool mergeSubMeshes,
                        bool useBaseVertexField);
// One entry's indices appended to output; the number appended.
uint32_t AppendInstanceIndices(const MeshCombineEntry& entry, bool useBaseVertexField, uint32_t* runningBase,
                               DynamicArray<uint32_t>& scratch, DynamicArray<uint16_t>& output);
void CombineSkinData(const MeshCombineEntry* entries, size_t count, Mesh& destination);
