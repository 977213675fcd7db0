// Vertex channels and indices in scripts' forms: channel numbers to the mesh's setters and back,
// forms a channel does not have changing nothing, and whole-mesh index replacement.
#include "render/geometry/meshes/editing/mesh_script_channels.h"

#include <vector>

#include "render/tests/geometry/mesh_test_support.h"

namespace {

class ScriptMeshChannels : public MeshTest {};

// Each channel is set from one array and read back into another. The boolean chooses byte colours
// over floats, and the dimension counts the floats of each element.
TEST_F(ScriptMeshChannels, ChannelsGoToTheirSettersAndComeBackInTheirForm) {
  Mesh* mesh = NewMesh();
  const std::vector<Float3> positions = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  ASSERT_TRUE(SetMeshChannelFromScript(*mesh, kScriptChannelPositions, false, 3, positions.data(), 3));
  // Three vertices of two floats each, laid flat; the count passed to the setter is 3 vertices,
  // not 6 floats.
  const std::vector<float> uv1 = {0.5f, 0.25f, 1, 0.75f, 0, 1};
  ASSERT_TRUE(SetMeshChannelFromScript(*mesh, kScriptChannelFirstUV + 1, false, 2, uv1.data(), 3));
  const std::vector<Rgba8Color> colors = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}};
  // Byte colours go with dimension 0, since their element size is fixed at four bytes.
  ASSERT_TRUE(SetMeshChannelFromScript(*mesh, kScriptChannelColors, true, 0, colors.data(), 3));

  std::vector<Float3> readPositions(3);
  ASSERT_TRUE(GetMeshChannelValues(*mesh, kScriptChannelPositions, false, 3, readPositions.data()));
  EXPECT_EQ(readPositions[2].y, 8.0f);
  std::vector<float> readUV(6);
  ASSERT_TRUE(GetMeshChannelValues(*mesh, kScriptChannelFirstUV + 1, false, 2, readUV.data()));
  EXPECT_EQ(readUV, uv1);
  std::vector<Rgba8Color> readColors(3);
  ASSERT_TRUE(GetMeshChannelValues(*mesh, kScriptChannelColors, true, 0, readColors.data()));
  EXPECT_EQ(readColors[2].b, 255);
  EXPECT_EQ(readColors[2].a, 128);
  // The same colours are now asked for as floats, so the getter has to convert: a byte of 255
  // comes back as 1.0.
  std::vector<FloatColor> floatColors(3);
  ASSERT_TRUE(GetMeshChannelValues(*mesh, kScriptChannelColors, false, 0, floatColors.data()));
  EXPECT_FLOAT_EQ(floatColors[0].r, 1.0f);
}

TEST_F(ScriptMeshChannels, FormsAChannelDoesNotHaveChangeNothing) {
  Mesh* mesh = NewMeshWithVertices(2);
  // Ten floats cover two vertices of five components, the largest form tried below.
  const float values[10] = {};
  struct Case {
    int32_t channel, dimension;
  };
  // Two cases give a UV channel a component count it does not take, 5 and 1. The other two use
  // channel numbers, 8 and -1, that are refused whatever the form.
  const Case cases[] = {{kScriptChannelFirstUV + 1, 5}, {kScriptChannelFirstUV, 1}, {8, 2}, {-1, 3}};
  // Compared after the loop: a refused set must not add its channel to the mesh.
  const uint32_t channelsBefore = mesh->GetSharedData()->vertexData.channelMask;
  for (const Case& c : cases) {
    EXPECT_FALSE(SetMeshChannelFromScript(*mesh, c.channel, false, c.dimension, values, 2)) << c.channel;
    EXPECT_EQ(GetScriptChannelElementSize(c.channel, false, c.dimension), 0u) << c.channel;
    // The 9 is a marker; a getter that fails must leave the output untouched.
    float out[10] = {9};
    EXPECT_FALSE(GetMeshChannelValues(*mesh, c.channel, false, c.dimension, out));
    EXPECT_EQ(out[0], 9.0f);
  }
  EXPECT_EQ(mesh->GetSharedData()->vertexData.channelMask, channelsBefore);
  // Four floats make 16 bytes, while a byte colour takes 4 although its dimension is given as 0.
  EXPECT_EQ(GetScriptChannelElementSize(kScriptChannelTangents, false, 4), 16u);
  EXPECT_EQ(GetScriptChannelElementSize(kScriptChannelColors, true, 0), 4u);
}

// Submesh -1 stands for the whole mesh: the three submeshes set up first are replaced by a single
// one holding all six indices.
TEST_F(ScriptMeshChannels, IndicesForTheWholeMeshLeaveOneSubmesh) {
  Mesh* mesh = NewMeshWithVertices(4);
  ASSERT_TRUE(mesh->SetSubMeshCount(3, false));
  const int32_t indices[6] = {0, 1, 2, 2, 1, 3};
  ASSERT_TRUE(SetMeshIndicesFromScript(*mesh, -1, kTopologyTriangles, indices, 6, true));
  EXPECT_EQ(mesh->GetSubMeshCount(), 1u);
  DynamicArray<uint32_t> triangles;
  mesh->GetTriangles(triangles);
  ASSERT_EQ(triangles.size, 6u);
  EXPECT_EQ(triangles[5], 3u);
  triangles.FreeStorage();
  // An index past the vertices is the mesh's refusal.
  const int32_t bad[3] = {0, 1, 9};
  // This time submesh 0 is named directly. Index 9 does not exist among four vertices, so the call
  // returns false.
  EXPECT_FALSE(SetMeshIndicesFromScript(*mesh, 0, kTopologyTriangles, bad, 3, false));
}

}  // namespace
