#include <gtest/gtest.h>

#include <vector>

#include "render/tests/geometry/mesh_test_support.h"

namespace {

TEST_F(MeshTest, SetVerticesKeepsToSixteenBitIndicesAndStoredIndices) {
  Mesh* mesh = NewMesh();
  std::vector<Float3> many(65536, Float3{1, 2, 3});
  EXPECT_FALSE(mesh->SetVertices(many.data(), 65536));
  EXPECT_EQ(0u, mesh->GetVertexCount());
  EXPECT_TRUE(AnyReportContains("65535"));
  EXPECT_TRUE(mesh->SetVertices(many.data(), 65535));
  EXPECT_EQ(65535u, mesh->GetVertexCount());

  Mesh* small = NewMeshWithVertices(10, 1 | 2 | 4);
  const uint16_t indices[3] = {0, 7, 2};
  ASSERT_TRUE(small->SetIndices16(indices, 3, 0, 0, false));
  reports.clear();
  EXPECT_FALSE(small->SetVertices(many.data(), 4));
  EXPECT_EQ(10u, small->GetVertexCount());
  EXPECT_EQ(1u, ErrorCount());
  EXPECT_TRUE(small->SetVertices(many.data(), 8));
  EXPECT_EQ(8u, small->GetVertexCount());
  EXPECT_EQ(2.0f, (*small->GetPositionsBegin()).y);

  // Growing: the new vertices get the positions given, zero normals and white colours.
  EXPECT_TRUE(small->SetVertices(many.data(), 12));
  StrideIterator<Float3> normal = small->GetNormalsBegin();
  StrideIterator<Rgba8Color> color = small->GetColorsBegin();
  for (int i = 0; i < 11; ++i) {
    ++normal;
    ++color;
  }
  EXPECT_EQ(0.0f, (*normal).x);
  EXPECT_EQ(255, (*color).r);
  EXPECT_EQ(255, (*color).a);
}

TEST_F(MeshTest, ChannelSettersTakeOneValuePerVertexOrRemoveTheChannel) {
  Mesh* mesh = NewMeshWithVertices(3);
  const Float3 normals[3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  EXPECT_FALSE(mesh->SetNormals(normals, 2));
  EXPECT_EQ(0u, mesh->GetSharedData()->vertexData.channelMask & 2u);
  EXPECT_TRUE(mesh->SetNormals(normals, 3));
  StrideIterator<Float3> normal = mesh->GetNormalsBegin();
  ++normal;
  EXPECT_EQ(1.0f, (*normal).y);
  StrideIterator<Float3> position = mesh->GetPositionsBegin();
  ++position;
  EXPECT_EQ(2.0f, (*position).y);  // positions kept through the new layout
  EXPECT_TRUE(mesh->SetNormals(nullptr, 0));
  EXPECT_EQ(0u, mesh->GetSharedData()->vertexData.channelMask & 2u);
}

}  // namespace
