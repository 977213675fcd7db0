// Mesh indices and submeshes, bounds and skin queries: ranges that move when a submesh's indices are
// replaced, the checks that refuse bad indices, triangle read-back per topology, and the boxes.
#include <cfloat>

#include "render/tests/geometry/mesh_test_support.h"

namespace {

using MeshIndicesTest = MeshTest;

// A `std::vector` gives the checks element-wise equality and a printable value on failure.
std::vector<uint32_t> ToVector(const DynamicArray<uint32_t>& array) {
  return std::vector<uint32_t>(array.begin(), array.end());
}

TEST_F(MeshIndicesTest, ReplacingASubmeshsIndicesMovesTheFollowingRanges) {
  Mesh* mesh = NewMeshWithVertices(4);
  ASSERT_TRUE(mesh->SetSubMeshCount(2, false));
  const uint16_t six[6] = {0, 1, 2, 2, 1, 3};
  const uint16_t three[3] = {3, 2, 1};
  ASSERT_TRUE(mesh->SetIndices16(six, 6, 0, kTopologyTriangles, true));
  ASSERT_TRUE(mesh->SetIndices16(three, 3, 1, kTopologyTriangles, true));
  // Six 2-byte indices fill bytes 0 to 11, so submesh 1 starts at 12. Replacing them with three
  // frees 6 bytes and pulls it back to 6.
  EXPECT_EQ(mesh->GetSubMesh(1).firstByte, 12u);
  ASSERT_TRUE(mesh->SetIndices16(three, 3, 0, kTopologyTriangles, true));
  EXPECT_EQ(mesh->GetSubMesh(1).firstByte, 6u);
  DynamicArray<uint32_t> out;
  out.tag = kMemoryTagDefault;
  mesh->GetIndices(out, 1);
  // Reading submesh 1 back shows that its indices moved along with the offset, not just the
  // record.
  EXPECT_EQ(ToVector(out), (std::vector<uint32_t>{3, 2, 1}));
  // The indices 3, 2, 1 span vertices 1 to 3, so the first vertex is the lowest index, 1, and the
  // count is 3 - 1 + 1 = 3.
  EXPECT_EQ(mesh->GetSubMesh(0).firstVertex, 1u);
  EXPECT_EQ(mesh->GetSubMesh(0).vertexCount, 3u);
  out.FreeStorage();
}

TEST_F(MeshIndicesTest, BadIndexInputIsRefusedWithAReportAndChangesNothing) {
  Mesh* mesh = NewMeshWithVertices(1000);
  const uint32_t four[4] = {0, 1, 2, 3};
  // Four indices are not a whole number of triangles and are refused. The same four make one quad,
  // and that accepted state is what the later refusals must leave alone.
  EXPECT_FALSE(mesh->SetIndices32(four, 4, 0, kTopologyTriangles, true));
  EXPECT_TRUE(mesh->SetIndices32(four, 4, 0, kTopologyQuads, true));
  // The refusal above has reported too, so the list is emptied to count the next report alone.
  reports.clear();
  // 70000 would wrap to 4464, a valid vertex, if it were cut to 16 bits before the check.
  const uint32_t wide[3] = {0, 70000, 2};
  EXPECT_FALSE(mesh->SetIndices32(wide, 3, 0, kTopologyTriangles, true));
  ASSERT_EQ(ErrorCount(), 1u);
  // The report has to name the index count, the offending index and the vertex count.
  EXPECT_TRUE(AnyReportContains("3 indices"));
  EXPECT_TRUE(AnyReportContains("70000"));
  EXPECT_TRUE(AnyReportContains("1000"));
  EXPECT_FALSE(mesh->SetIndices32(four, 3, 5, kTopologyTriangles, true));  // no submesh 5
  EXPECT_FALSE(mesh->SetIndices32(nullptr, 3, 0, kTopologyTriangles, true));
  EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 4u);
  EXPECT_EQ(mesh->GetSubMesh(0).topology, kTopologyQuads);
  // 65536 is one past the largest 16-bit value. The refused resize keeps the 1000 vertices.
  EXPECT_FALSE(mesh->ResizeVertices(65536, 1));
  EXPECT_EQ(mesh->GetVertexCount(), 1000u);
}

TEST_F(MeshIndicesTest, PrimitiveCountsAndTrianglesFollowEachTopology) {
  Mesh* mesh = NewMeshWithVertices(8);
  ASSERT_TRUE(mesh->SetSubMeshCount(3, false));
  const uint16_t strip[5] = {0, 1, 2, 3, 4};
  const uint16_t quads[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  const uint16_t lines[2] = {0, 1};
  ASSERT_TRUE(mesh->SetIndices16(strip, 5, 0, kTopologyTriangleStrip, true));
  ASSERT_TRUE(mesh->SetIndices16(quads, 8, 1, kTopologyQuads, true));
  // A strip of 5 gives 5 - 2 = 3 triangles and the two quads count as 4, so the sum is 7 while
  // submesh 2 is empty. The line added next makes it 8.
  EXPECT_EQ(mesh->GetPrimitiveCount(), 7u);
  ASSERT_TRUE(mesh->SetIndices16(lines, 2, 2, kTopologyLines, true));
  EXPECT_EQ(mesh->GetPrimitiveCount(), 8u);

  DynamicArray<uint32_t> out;
  out.tag = kMemoryTagDefault;
  mesh->GetSubMeshTriangles(out, 1);
  // A quad a, b, c, d splits into a, b, c and a, c, d, so 4, 5, 6, 7 becomes 4, 5, 6 and 4, 6, 7.
  EXPECT_EQ(ToVector(out), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
  mesh->GetSubMeshTriangles(out, 0);
  // Every second strip triangle has its first two indices swapped to keep the winding: 1, 2, 3
  // comes out as 2, 1, 3.
  EXPECT_EQ(ToVector(out), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
  reports.clear();
  mesh->GetTriangles(out);  // the lines submesh is reported and adds nothing
  // The strip gives 9 indices and the quads 12.
  EXPECT_EQ(out.size, 21u);
  EXPECT_EQ(ErrorCount(), 1u);
  uint32_t triangle[3];
  // Triangles are numbered across submeshes: 0 to 2 in the strip, 3 to 6 in the quads. Number 6 is
  // 4, 6, 7, and 7 fails because the line counts as a primitive but not as a triangle.
  EXPECT_TRUE(mesh->GetTriangle(6, triangle));
  EXPECT_EQ(triangle[2], 7u);
  EXPECT_FALSE(mesh->GetTriangle(7, triangle));
  out.FreeStorage();
}

TEST_F(MeshIndicesTest, NoSubmeshesLeavesNoIndicesAndGrowingStartsAtByteZero) {
  Mesh* mesh = NewMeshWithVertices(3);
  const uint16_t three[3] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(three, 3, 0, kTopologyTriangles, true));
  // Dropping every submesh also drops its index bytes, so the records grown afterwards start at
  // byte 0 and not at 6.
  ASSERT_TRUE(mesh->SetSubMeshCount(0, false));
  EXPECT_EQ(mesh->GetSubMeshCount(), 0u);
  EXPECT_EQ(mesh->GetSharedData()->GetIndexCount(), 0u);
  ASSERT_TRUE(mesh->SetSubMeshCount(2, true));
  EXPECT_EQ(mesh->GetSubMesh(1).firstByte, 0u);
  EXPECT_EQ(mesh->GetSubMesh(1).topology, kTopologyTriangles);
}

TEST_F(MeshIndicesTest, BoundsCoverTheVerticesTheBlendShapesAndOnlyTheSubmeshsOwn) {
  Mesh* empty = NewMesh();
  empty->RecalculateBounds();
  EXPECT_EQ(empty->GetLocalBounds().extent.x, 0.0f);

  Mesh* mesh = NewMeshWithVertices(4);  // (i, 2i, 3i)
  const uint16_t first[3] = {1, 2, 3};
  ASSERT_TRUE(mesh->SetIndices16(first, 3, 0, kTopologyTriangles, true));
  // The submesh uses vertices 1 to 3 and leaves out vertex 0 at the origin. x runs from 1 to 3,
  // centre 2; z runs from 3 to 9, and the extent is half of that, 3.
  EXPECT_FLOAT_EQ(mesh->GetSubMesh(0).bounds.center.x, 2.0f);
  EXPECT_FLOAT_EQ(mesh->GetSubMesh(0).bounds.extent.z, 3.0f);
  // The vertices reach only 6 in y, so a top of 10 can come from nothing but the blend shape.
  ASSERT_TRUE(mesh->blendShapes.vertices.PushBack({{0, 10, 0}, {}, {}, 0}));
  mesh->RecalculateBounds();
  const AABB box = mesh->GetLocalBounds();
  EXPECT_FLOAT_EQ(box.center.y - box.extent.y, 0.0f);
  EXPECT_FLOAT_EQ(box.center.y + box.extent.y, 10.0f);
  EXPECT_FLOAT_EQ(box.center.x + box.extent.x, 3.0f);
  // An empty submesh gets the zero box; a later non-empty one replaces it.
  ASSERT_TRUE(mesh->SetIndices16(first, 0, 0, kTopologyTriangles, true));
  EXPECT_EQ(mesh->GetSubMesh(0).bounds.extent.x, 0.0f);
  ASSERT_TRUE(mesh->SetIndices16(first, 3, 0, kTopologyTriangles, true));
  EXPECT_FLOAT_EQ(mesh->GetSubMesh(0).bounds.extent.x, 1.0f);
}

TEST_F(MeshIndicesTest, BoneBoxesTakeOnlyWeightedInfluencesAndABadIndexFailsUntilTheSkinChanges) {
  Mesh* mesh = NewMeshWithVertices(2);  // (0,0,0) and (1,2,3)
  Matrix44 poses[2] = {};
  for (Matrix44& pose : poses) pose.m[0] = pose.m[5] = pose.m[10] = pose.m[15] = 1;
  poses[1].m[12] = 100;  // bone 1 sees everything moved by 100 along x
  ASSERT_TRUE(mesh->SetBindPoses(poses, 2));
  // Vertex 0 names bone 1 with zero weight. If it counted, bone 1's box would start at x = 100 and
  // not at 101, the moved place of vertex 1.
  BoneWeights4 weights[2] = {{{1, 0, 0, 0}, {0, 1, 1, 1}}, {{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}}};
  ASSERT_TRUE(mesh->SetBoneWeights(weights, 2));
  const DynamicArray<MinMaxBox>& boxes = mesh->GetBoneBounds();
  ASSERT_EQ(boxes.size, 2u);
  EXPECT_EQ(boxes[0].minimum.x, 0.0f);
  EXPECT_EQ(boxes[0].maximum.z, 3.0f);
  // Only vertex 1 weighs on bone 1.
  EXPECT_EQ(boxes[1].minimum.x, 101.0f);
  EXPECT_EQ(boxes[1].maximum.x, 101.0f);

  // The bad index has a weight of 0.5, so it is an influence in use.
  weights[1].boneIndices[1] = -1;
  ASSERT_TRUE(mesh->SetBoneWeights(weights, 2));
  reports.clear();
  EXPECT_FALSE(mesh->CheckBoneIndices(100));
  // The failure is remembered: the second check and the empty bone boxes add no further report, so
  // a single error stands for all three calls.
  EXPECT_FALSE(mesh->CheckBoneIndices(100));
  EXPECT_EQ(mesh->GetBoneBounds().size, 0u);
  EXPECT_EQ(ErrorCount(), 1u);
  weights[1].boneIndices[1] = 1;
  ASSERT_TRUE(mesh->SetBoneWeights(weights, 2));
  // Setting the weights again clears the failure. The highest index is now 1, which fits two bones
  // but not one.
  EXPECT_TRUE(mesh->CheckBoneIndices(2));
  EXPECT_FALSE(mesh->CheckBoneIndices(1));
  // Without a physics module there are no collision shapes.
  EXPECT_EQ(mesh->GetConvexShape(), nullptr);
  EXPECT_EQ(mesh->GetTriangleMeshShape(), nullptr);
}

}  // namespace
