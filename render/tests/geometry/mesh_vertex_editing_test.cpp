/*
 * Drives a mesh's vertex editing calls and checks both the value they return and the state they
 * leave in the shared data block. Tests build a mesh through the fixture, edit it, then read it
 * back through the stride iterators or as raw channel bytes. The literal masks are channel bits: 1
 * for positions, 2 for normals, 4 for colours. A refused call must leave the vertex count or
 * channel mask as it was, so failing calls are followed by a look at that state. The reports
 * gathered by the fixture accumulate, so a test clears them before it counts new ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/math/matrix44.h"
#include "graphics/device/graphics_capabilities.h"
#include "render/tests/geometry/mesh_test_support.h"

namespace {

// The vertex count is bounded on two sides: 65535 is the largest count accepted, and a mesh with
// indices may not shrink below its highest stored index plus one.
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
  // Index 7 is stored, so 4 vertices would leave it pointing past the end and the call is refused
  // with one report. Eight is the smallest count that still covers it.
  EXPECT_FALSE(small->SetVertices(many.data(), 4));
  EXPECT_EQ(10u, small->GetVertexCount());
  EXPECT_EQ(1u, ErrorCount());
  EXPECT_TRUE(small->SetVertices(many.data(), 8));
  EXPECT_EQ(8u, small->GetVertexCount());
  EXPECT_EQ(2.0f, (*small->GetPositionsBegin()).y);

  // Growing: the new vertices get the positions given, zero normals and white colours.
  EXPECT_TRUE(small->SetVertices(many.data(), 12));
  // Eleven steps lead to vertex 11, the last of the 12. The mesh had shrunk to 8 vertices, so this
  // one was added by the growth and shows the default values.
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

// A channel setter wants exactly as many values as there are vertices: 2 normals for 3 vertices
// are refused and no normal channel appears. A null pointer with a count of 0 is the way to remove
// the channel.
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

// Colours as bytes take the device's byte order; as floats they are stored as given.
TEST_F(MeshTest, ColoursFollowTheDevicesByteOrderAndFloatColoursClearIt) {
  // The capability is changed in place and outlives this test, so the old value is saved here and
  // put back on the last line. The checks in between are EXPECT ones, which carry on after a
  // failure, so the restoring line is still reached.
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  const uint8_t saved = caps.swapsColorBytes;
  caps.swapsColorBytes = 1;
  Mesh* mesh = NewMeshWithVertices(2);
  const Rgba8Color colors[2] = {{10, 20, 30, 40}, {1, 2, 3, 4}};
  EXPECT_TRUE(mesh->SetColors32(colors, 2));
  // With swapping on, red and blue change places: 10 20 30 40 is stored as 30 20 10 40. The mesh
  // flag records this, and GetColors32 gives 10 back as red.
  const uint8_t* stored = mesh->GetSharedData()->vertexData.GetChannelData(kChannelColor);
  EXPECT_EQ(30, stored[0]);
  EXPECT_EQ(20, stored[1]);
  EXPECT_EQ(10, stored[2]);
  EXPECT_EQ(40, stored[3]);
  EXPECT_NE(0u, mesh->meshFlags & kMeshFlagColorsInDeviceOrder);
  Rgba8Color back[2];
  mesh->GetColors32(back);
  EXPECT_EQ(10, back[0].r);

  const FloatColor floats[2] = {{0.25f, 0.5f, 0.75f, 1.0f}, {1, 1, 1, 1}};
  EXPECT_FALSE(mesh->SetColors(floats, 1));
  EXPECT_TRUE(AnyReportContains("colours"));
  EXPECT_TRUE(mesh->SetColors(floats, 2));
  const VertexData& vertexData = mesh->GetSharedData()->vertexData;
  EXPECT_EQ(kVertexFormatFloat32, vertexData.channels[kChannelColor].format);
  // The flag describes the stored bytes, so replacing them by floats has to clear it. The floats
  // stay in the order given: 0.25 is still first and 0.75 third.
  EXPECT_EQ(0u, mesh->meshFlags & kMeshFlagColorsInDeviceOrder);
  float first[4];
  std::memcpy(first, vertexData.GetChannelData(kChannelColor), sizeof first);
  EXPECT_EQ(0.25f, first[0]);
  EXPECT_EQ(0.75f, first[2]);
  EXPECT_TRUE(mesh->SetColors32(nullptr, 0));
  EXPECT_EQ(0u, mesh->GetSharedData()->vertexData.channelMask & 4u);
  caps.swapsColorBytes = saved;
}

// The arguments are the set, the values, the floats per vertex and the vertex count. A set or
// dimension that does not exist returns false silently, while a wrong vertex count returns false
// with a report.
TEST_F(MeshTest, SetUVTakesItsDimensionAndIgnoresSetsAndDimensionsItHasNot) {
  Mesh* mesh = NewMeshWithVertices(2);
  const float values[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(mesh->SetUV(1, values, 3, 2));
  const VertexData& vertexData = mesh->GetSharedData()->vertexData;
  // 0x11 is the position bit plus bit 4, the channel of texture coordinate set 1.
  EXPECT_EQ(0x11u, vertexData.channelMask);
  EXPECT_EQ(3, vertexData.channels[kChannelTexCoord1].dimension);
  // The second vertex is found by the channel's stride, not by the 12 bytes of its three floats,
  // because other channels may lie between. It holds 4, 5, 6.
  float second[3];
  std::memcpy(second, vertexData.GetChannelData(kChannelTexCoord1) + vertexData.GetChannelStride(kChannelTexCoord1),
              sizeof second);
  EXPECT_EQ(4.0f, second[0]);
  EXPECT_EQ(6.0f, second[2]);
  reports.clear();
  EXPECT_FALSE(mesh->SetUV(4, values, 2, 2));
  EXPECT_FALSE(mesh->SetUV(0, values, 5, 2));
  EXPECT_EQ(0u, reports.size());
  EXPECT_EQ(0x11u, vertexData.channelMask);
  EXPECT_FALSE(mesh->SetUV(0, values, 2, 3));
  EXPECT_TRUE(AnyReportContains("texture coordinates 0"));
  EXPECT_TRUE(mesh->SetUV(1, nullptr, 3, 0));
  EXPECT_EQ(0x1u, mesh->GetSharedData()->vertexData.channelMask);
}

TEST_F(MeshTest, ClearEmptiesTheMeshAndAnUnchangedResizeKeepsTheSharedBlock) {
  Mesh* mesh = NewMeshWithVertices(3, 2);
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(indices, 3, 0, 0, false));
  // The extra reference makes the block shared, so a later change by the mesh has to move to
  // another block. Comparing the pointers shows whether that happened.
  MeshSharedData* held = mesh->AcquireSharedData();
  EXPECT_TRUE(mesh->ResizeVertices(3, 0x3));
  EXPECT_EQ(held, mesh->GetSharedData());  // nothing to do: not unshared

  // True keeps the channel layout while vertices and indices go, hence the mask 0x3 with a vertex
  // count of 0. One empty submesh remains. False, used further down, drops the layout as well and
  // leaves a mask of 0.
  mesh->Clear(true);
  EXPECT_NE(held, mesh->GetSharedData());
  EXPECT_EQ(3u, held->vertexData.vertexCount);  // the other holder keeps its copy
  // The held block is read before this line because the mesh has already let go of it, and giving
  // up this reference may free it.
  held->ReleaseReference();
  EXPECT_EQ(0u, mesh->GetVertexCount());
  EXPECT_EQ(0x3u, mesh->GetSharedData()->vertexData.channelMask);
  ASSERT_EQ(1u, mesh->GetSubMeshCount());
  EXPECT_EQ(0u, mesh->GetSubMesh(0).indexCount);
  EXPECT_EQ(0u, mesh->GetSharedData()->indexData.size);

  Mesh* other = NewMeshWithVertices(3, 2);
  other->Clear(false);
  EXPECT_EQ(0u, other->GetSharedData()->vertexData.channelMask);
}

// Normals need the inverse transpose to stay perpendicular under uneven scaling. Take the normal
// (1, 1, 0) and the surface direction (1, -1, 0): scaling x by 2 turns the direction into (2, -1,
// 0), and only (1/2, 1, 0) still has a dot product of 0 with it.
TEST_F(MeshTest, CopyTransformedFromMovesPointsAndTurnsNormalsByTheInverseTranspose) {
  Mesh* source = NewMeshWithVertices(3, 0x2 | 0x8);
  const Float3 normals[3] = {{1, 1, 0}, {0, 0, 1}, {1, 0, 0}};
  ASSERT_TRUE(source->SetNormals(normals, 3));
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_TRUE(source->SetIndices16(indices, 3, 0, 0, true));
  Matrix44 matrix;
  matrix.SetIdentity();
  matrix.m[0] = 2.0f;   // x scaled by 2
  matrix.m[12] = 5.0f;  // then moved by 5
  Mesh* copy = NewMesh();
  ASSERT_TRUE(copy->CopyTransformedFrom(*source, matrix));
  ASSERT_EQ(3u, copy->GetVertexCount());
  StrideIterator<Float3> position = copy->GetPositionsBegin();
  ++position;
  EXPECT_EQ(7.0f, (*position).x);  // 2 * 1 + 5
  EXPECT_EQ(2.0f, (*position).y);
  const Float3 turned = *copy->GetNormalsBegin();  // (1/2, 1, 0) made unit length
  EXPECT_NEAR(0.5f / std::sqrt(1.25f), turned.x, 1e-5);
  EXPECT_NEAR(1.0f / std::sqrt(1.25f), turned.y, 1e-5);
  EXPECT_EQ(0x0Bu, copy->GetSharedData()->vertexData.channelMask);
  // Three 16-bit indices take 6 bytes; the size is in bytes, the submesh's indexCount in indices.
  EXPECT_EQ(6u, copy->GetSharedData()->indexData.size);
  EXPECT_EQ(3u, copy->GetSubMesh(0).indexCount);
  EXPECT_EQ(1.0f, (*++source->GetPositionsBegin()).x);  // the source is untouched
}

// The edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1), so the corners get z = 1.
// Vertex 3 is used by no index and ends with a zero normal instead of a division by its zero
// length.
TEST_F(MeshTest, RecalculateNormalsMakesNormalsFromTheTriangles) {
  Mesh* mesh = NewMesh();
  const Float3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
  ASSERT_TRUE(mesh->SetVertices(positions, 4));
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(indices, 3, 0, 0, false));
  mesh->RecalculateNormals();
  ASSERT_NE(0u, mesh->GetSharedData()->vertexData.channelMask & 2u);
  StrideIterator<Float3> normal = mesh->GetNormalsBegin();
  EXPECT_EQ(1.0f, (*normal).z);
  ++normal;
  ++normal;
  ++normal;
  EXPECT_EQ(0.0f, (*normal).z);  // in no triangle
}

}  // namespace
