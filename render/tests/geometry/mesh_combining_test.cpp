// Combining meshes: vertices and indices of the pieces one after another, transformed when asked,
// mirrored pieces keeping their facing, missing channels filled, texture sets scaled, skin data
// re-based, and refusals that leave the destination as it was.
#include "render/geometry/meshes/editing/mesh_combining.h"

#include <vector>

#include "render/tests/geometry/mesh_test_support.h"

namespace {

// A 24-vertex cube of half size h: positions, normals and texture set 0, one submesh of 36 indices.
Mesh* MakeCube(Mesh* mesh, float h) {
  // Each of the six faces gets four vertices of its own, because corners shared between faces
  // could not carry different normals. Bit 0 of k picks the side along u and bit 1 the side along
  // v: with h = 1 the first face (+x, u = y, v = z) starts at (1, -1, -1).
  std::vector<Float3> positions, normals;
  std::vector<float> uvs;
  std::vector<uint16_t> indices;
  const Float3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int a = 0; a < 3; ++a) {
    for (float sign : {1.0f, -1.0f}) {
      const Float3 n{axes[a].x * sign, axes[a].y * sign, axes[a].z * sign};
      const Float3 u = axes[(a + 1) % 3], v = axes[(a + 2) % 3];
      // Taken before the face's vertices are added, so it is the index of the first of them: 0, 4,
      // 8 and so on.
      const uint16_t first = static_cast<uint16_t>(positions.size());
      for (int k = 0; k < 4; ++k) {
        const float su = (k & 1) ? h : -h, sv = (k & 2) ? h : -h;
        positions.push_back({n.x * h + u.x * su + v.x * sv, n.y * h + u.y * su + v.y * sv, n.z * h + u.z * su + v.z * sv});
        normals.push_back(n);
        uvs.push_back((k & 1) ? 1.0f : 0.0f);
        uvs.push_back((k & 2) ? 1.0f : 0.0f);
      }
      // Two triangles sharing the edge 1-2. The second face, with first = 4, gives 4, 5, 6, 6, 5,
      // 7.
      for (int index : {0, 1, 2, 2, 1, 3}) indices.push_back(static_cast<uint16_t>(first + index));
    }
  }
  EXPECT_TRUE(mesh->SetVertices(positions.data(), 24));
  EXPECT_TRUE(mesh->SetNormals(normals.data(), 24));
  EXPECT_TRUE(mesh->SetUV(0, uvs.data(), 2, 24));
  EXPECT_TRUE(mesh->SetIndices16(indices.data(), 36, 0, kTopologyTriangles, true));
  return mesh;
}

// The remaining fields keep the defaults of MeshCombineEntry; tests that need another submesh or a
// texture scale set them afterwards.
MeshCombineEntry Entry(Mesh* mesh, const Matrix44& transform) {
  MeshCombineEntry entry;
  entry.mesh = mesh;
  entry.transform = transform;
  return entry;
}

std::vector<Float3> Normals(const Mesh& mesh) {
  std::vector<Float3> out;
  for (auto it = mesh.GetNormalsBegin(); it != mesh.GetNormalsEnd(); ++it) out.push_back(*it);
  return out;
}

// Copies the indices into a vector before FreeStorage releases the array that GetSubMeshTriangles
// filled.
std::vector<uint32_t> Indices(const Mesh& mesh, uint32_t subMesh) {
  DynamicArray<uint32_t> out;
  mesh.GetSubMeshTriangles(out, subMesh);
  std::vector<uint32_t> values(out.begin(), out.end());
  out.FreeStorage();
  return values;
}

class MeshCombining : public MeshTest {};

TEST_F(MeshCombining, TwoCubesGiveOneMeshOfBothWithTheSecondsIndicesOffset) {
  Mesh* cube = MakeCube(NewMesh(), 1);
  Mesh* destination = NewMesh();
  Matrix44 moved;
  moved.SetIdentity();
  // Element 12 is the x translation, so the second cube moves by 10 along x.
  moved.m[12] = 10;
  Matrix44 identity;
  identity.SetIdentity();
  const MeshCombineEntry entries[2] = {Entry(cube, identity), Entry(cube, moved)};
  ASSERT_TRUE(CombineMeshes(entries, 2, *destination, true, true));
  EXPECT_EQ(destination->GetVertexCount(), 48u);
  ASSERT_EQ(destination->GetSubMeshCount(), 1u);
  const std::vector<uint32_t> combined = Indices(*destination, 0);
  const std::vector<uint32_t> own = Indices(*cube, 0);
  ASSERT_EQ(combined.size(), 72u);
  for (size_t i = 0; i < 36; ++i) {
    EXPECT_EQ(combined[i], own[i]);
    // The first cube's 24 vertices come first, so the second piece's indices move up by 24.
    EXPECT_EQ(combined[36 + i], own[i] + 24);
  }
  std::vector<Float3> positions(48);
  destination->GetPositionsAsFloat3(positions.data());
  EXPECT_FLOAT_EQ(positions[24].x, positions[0].x + 10);  // the second piece moved
  // The channels of both pieces, normals and set 0 included; the bounds cover both.
  EXPECT_TRUE(destination->GetSharedData()->vertexData.HasChannel(kChannelNormal));
  EXPECT_TRUE(destination->GetSharedData()->vertexData.HasChannel(kChannelTexCoord0));
  // The cubes span x from -1 to 1 and from 9 to 11; together that is -1 to 11, with its centre at
  // 5.
  EXPECT_FLOAT_EQ(destination->GetLocalBounds().center.x, 5.0f);

  // Not merged: one submesh per entry.
  ASSERT_TRUE(CombineMeshes(entries, 2, *destination, false, true));
  EXPECT_EQ(destination->GetSubMeshCount(), 2u);
  // Indices of a separate submesh still count from the start of the whole mesh and do not restart
  // at 0.
  EXPECT_EQ(Indices(*destination, 1)[0], own[0] + 24);
}

TEST_F(MeshCombining, AMirroredPieceReversesItsIndexOrderTransformedOrNot) {
  Mesh* cube = MakeCube(NewMesh(), 1);
  Mesh* destination = NewMesh();
  Matrix44 mirror;
  mirror.SetIdentity();
  // Negating x gives the matrix a negative determinant, which turns the triangles' facing around
  // unless their index order is reversed.
  mirror.m[0] = -1;
  const MeshCombineEntry entry = Entry(cube, mirror);
  const std::vector<uint32_t> own = Indices(*cube, 0);
  // false has to come last: the normal check after the loop reads the mesh that this pass leaves
  // in the destination.
  for (bool useMatrices : {true, false}) {
    ASSERT_TRUE(CombineMeshes(&entry, 1, *destination, true, useMatrices));
    const std::vector<uint32_t> combined = Indices(*destination, 0);
    ASSERT_EQ(combined.size(), own.size());
    // The whole list is reversed, which also reverses each triangle. The cube's last face is 20,
    // 21, 22, 22, 21, 23, so the combined list begins 23, 21, 22.
    for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(combined[i], own[own.size() - 1 - i]) << useMatrices;
  }
  // The first face points along +x. Had the mirror been applied to the normal, x would be -1.
  EXPECT_FLOAT_EQ(Normals(*destination)[0].x, 1.0f);  // copied as stored with useMatrices clear
}

TEST_F(MeshCombining, MissingChannelsAreFilledAndTextureSetsScaled) {
  Mesh* cube = MakeCube(NewMesh(), 1);
  Mesh* bare = NewMeshWithVertices(3);  // positions only
  const uint16_t triangle[3] = {0, 1, 2};
  ASSERT_TRUE(bare->SetIndices16(triangle, 3, 0, kTopologyTriangles, true));
  Mesh* destination = NewMesh();
  Matrix44 identity;
  identity.SetIdentity();
  MeshCombineEntry entries[2] = {Entry(cube, identity), Entry(bare, identity)};
  // Elements 0 and 1 are the scale and element 2 is the offset in u.
  entries[0].texCoord1ScaleOffset[0] = 0.5f;
  entries[0].texCoord1ScaleOffset[1] = 0.5f;
  entries[0].texCoord1ScaleOffset[2] = 0.5f;
  ASSERT_TRUE(CombineMeshes(entries, 2, *destination, true, true));
  const VertexData& data = destination->GetSharedData()->vertexData;
  // Neither piece has a set 1 of its own; the cube's is computed from its set 0 with the scale and
  // offset above.
  ASSERT_TRUE(data.HasChannel(kChannelTexCoord1));
  // 24 cube vertices and 3 bare ones, two floats each. Element 2 is therefore the u of vertex 1.
  std::vector<float> set1(27 * 2);
  destination->GetUVsAsFloats(1, set1.data(), 2);
  EXPECT_FLOAT_EQ(set1[2], 1.0f * 0.5f + 0.5f);  // vertex 1: u 1 scaled and offset
  const std::vector<Float3> normals = Normals(*destination);
  ASSERT_EQ(normals.size(), 27u);
  // The bare piece takes vertices 24 to 26. Its missing normals are filled with one that points
  // along +y.
  EXPECT_FLOAT_EQ(normals[25].y, 1.0f);  // the bare piece's filled normal
}

TEST_F(MeshCombining, RefusalsLeaveTheDestinationAsItWas) {
  Mesh* destination = MakeCube(NewMesh(), 2);
  Matrix44 identity;
  identity.SetIdentity();
  // The destination among the entries.
  const MeshCombineEntry self = Entry(destination, identity);
  // Cleared before each call, so that the count covers that call alone.
  reports.clear();
  EXPECT_FALSE(CombineMeshes(&self, 1, *destination, true, true));
  EXPECT_EQ(ErrorCount(), 1u);
  EXPECT_EQ(destination->GetVertexCount(), 24u);
  // More vertices than 16-bit indices address.
  Mesh* big = NewMeshWithVertices(35000);
  // Each entry would fit by itself with 35000 vertices; both together make 70000, more than the
  // 65536 that 16 bits can number.
  std::vector<MeshCombineEntry> entries(2, Entry(big, identity));
  reports.clear();
  EXPECT_FALSE(CombineMeshes(entries.data(), entries.size(), *destination, true, true));
  EXPECT_EQ(ErrorCount(), 1u);
  EXPECT_EQ(destination->GetVertexCount(), 24u);
  EXPECT_EQ(Indices(*destination, 0).size(), 36u);
  // Entries without a mesh or with a bad submesh are skipped with a warning.
  Mesh* cube = MakeCube(NewMesh(), 1);
  MeshCombineEntry skipped[3] = {Entry(nullptr, identity), Entry(cube, identity), Entry(cube, identity)};
  // The cube has a single submesh, so index 5 does not exist.
  skipped[2].subMeshIndex = 5;
  reports.clear();
  // Skipped entries do not fail the call. The middle entry alone contributes, so 24 vertices come
  // out, and the skips must not count as errors.
  ASSERT_TRUE(CombineMeshes(skipped, 3, *destination, true, true));
  EXPECT_EQ(destination->GetVertexCount(), 24u);
  EXPECT_EQ(ErrorCount(), 0u);
}

}  // namespace
