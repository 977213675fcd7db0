// Mesh channel views and the colour byte order the device asks for.
#include "graphics/device/graphics_capabilities.h"
#include "render/tests/geometry/mesh_test_support.h"

namespace {

// The capabilities are one shared record that these tests overwrite, so the fixture saves the
// three fields before each test and puts them back after it. Otherwise later tests would run with
// the changed values.
class MeshChannelsTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    const GraphicsCapabilities& caps = *GetGraphicsCapabilities();
    saved_[0] = caps.swapsColorBytes;
    saved_[1] = caps.supportsHalfFloatVertices;
    saved_[2] = caps.supportsSignedByteVertices;
  }
  void TearDown() override {
    GraphicsCapabilities& caps = *GetGraphicsCapabilities();
    caps.swapsColorBytes = saved_[0];
    caps.supportsHalfFloatVertices = saved_[1];
    caps.supportsSignedByteVertices = saved_[2];
    MeshTest::TearDown();
  }
  // In the order swap, half floats, signed bytes; SetUp and TearDown must use the same order.
  uint8_t saved_[3] = {};
};

TEST_F(MeshChannelsTest, ColoursAreStoredInTheDevicesOrderButAlwaysReadAsRedGreenBlueAlpha) {
  // Set by hand, so the result does not depend on what the device reports.
  GetGraphicsCapabilities()->swapsColorBytes = 1;
  Mesh* mesh = NewMeshWithVertices(1, 1u << kChannelColor);
  *mesh->GetColorsBegin() = {10, 20, 30, 40};
  // Red and blue change places while green and alpha stay: {10, 20, 30, 40} becomes {30, 20, 10,
  // 40} in memory.
  mesh->SyncColorByteOrder(true);
  const Rgba8Color stored = *mesh->GetColorsBegin();
  EXPECT_EQ((std::vector<int>{stored.r, stored.g, stored.b, stored.a}), (std::vector<int>{30, 20, 10, 40}));
  EXPECT_NE(mesh->meshFlags & kMeshFlagColorsInDeviceOrder, 0u);
  Rgba8Color read{};
  // The stored bytes are still swapped at this point; the read puts red and blue back in its
  // output.
  mesh->GetColors32(&read);
  EXPECT_EQ((std::vector<int>{read.r, read.g, read.b, read.a}), (std::vector<int>{10, 20, 30, 40}));
  FloatColor asFloats{};
  mesh->GetColorsAsFloat4(&asFloats);
  EXPECT_FLOAT_EQ(asFloats.r, 10 / 255.0f);
  // A second sync must change nothing. If it swapped again, red would read 10 here while the flag
  // still claimed device order.
  mesh->SyncColorByteOrder(true);
  EXPECT_EQ(mesh->GetColorsBegin().pointer->r, 30);
  mesh->ResetColorByteOrder(true);
  EXPECT_EQ(mesh->GetColorsBegin().pointer->r, 10);
  EXPECT_EQ(mesh->meshFlags & kMeshFlagColorsInDeviceOrder, 0u);
}

TEST_F(MeshChannelsTest, TheSwapWritesAPrivateCopyWhileTheBlockIsShared) {
  GetGraphicsCapabilities()->swapsColorBytes = 1;
  Mesh* mesh = NewMeshWithVertices(1, 1u << kChannelColor);
  *mesh->GetColorsBegin() = {10, 20, 30, 40};
  // The extra reference makes the block shared, so the sync has to write into a copy. The holder's
  // red byte stays 10 while the mesh's own becomes 30.
  MeshSharedData* held = mesh->AcquireSharedData();
  mesh->SyncColorByteOrder(true);
  EXPECT_EQ(held->vertexData.GetChannelData(kChannelColor)[0], 10);
  EXPECT_EQ(mesh->GetColorsBegin().pointer->r, 30);
  // Gives back the reference taken by AcquireSharedData above.
  held->ReleaseReference();
}

TEST_F(MeshChannelsTest, ViewsNeedTheExpectedFormatAndClearedColoursAreWhite) {
  GetGraphicsCapabilities()->swapsColorBytes = 1;
  Mesh* mesh = NewMesh();
  VertexChannelFormat formats[kVertexChannelCount];
  std::memcpy(formats, kDefaultChannelFormats, sizeof formats);
  formats[kChannelNormal] = {kVertexFormatFloat16, 3};
  formats[kChannelColor] = {kVertexFormatFloat32, 4};
  ASSERT_TRUE(mesh->UnshareData());
  const uint32_t streams[kVertexStreamCount] = {0xFF, 0, 0, 0};
  // Two vertices with mask 0x7, bits 0 to 2: position, normal and colour, all in stream 0.
  ASSERT_TRUE(mesh->GetWritableVertexData().ChangeLayout(2, 0x7, 0, streams, formats));
  // The normals exist but as half floats. The typed view would misread them as Float3, so it gives
  // a null pointer and stride 0.
  EXPECT_EQ(mesh->GetNormalsBegin().pointer, nullptr);
  EXPECT_EQ(mesh->GetNormalsBegin().stride, 0u);
  EXPECT_NE(mesh->GetPositionsBegin().pointer, nullptr);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(mesh->GetPositionsEnd().pointer) -
                reinterpret_cast<uint8_t*>(mesh->GetPositionsBegin().pointer),
            2 * mesh->GetPositionsBegin().stride);
  mesh->SyncColorByteOrder(true);  // float colours are never swapped
  EXPECT_EQ(mesh->meshFlags & kMeshFlagColorsInDeviceOrder, 0u);
  FloatColor asFloats[2];
  mesh->GetColorsAsFloat4(asFloats);
  // Nothing wrote colours after the layout change, so 0 is the value the new channel starts with.
  EXPECT_EQ(asFloats[1].g, 0.0f);

  Mesh* bytes = NewMeshWithVertices(2, 1u << kChannelColor);
  bytes->ClearChannels(0, 2, 1u << kChannelColor);
  Rgba8Color colors[2];
  bytes->GetColors32(colors);
  EXPECT_EQ((std::vector<int>{colors[1].r, colors[1].g, colors[1].b, colors[1].a}),
            (std::vector<int>{255, 255, 255, 255}));
}

TEST_F(MeshChannelsTest, ChannelsTheDeviceCannotReadBecomeFloatsWithTheirValues) {
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  caps.supportsHalfFloatVertices = 0;
  caps.supportsSignedByteVertices = 1;
  caps.swapsColorBytes = 1;
  Mesh* mesh = NewMesh();
  VertexChannelFormat formats[kVertexChannelCount];
  std::memcpy(formats, kDefaultChannelFormats, sizeof formats);
  formats[kChannelNormal] = {kVertexFormatFloat16, 4};
  formats[kChannelTangent] = {kVertexFormatSNorm8, 4};
  ASSERT_TRUE(mesh->UnshareData());
  const uint32_t streams[kVertexStreamCount] = {0xFF, 0, 0, 0};
  VertexData& vertexData = mesh->GetWritableVertexData();
  // Mask 0x87 is bits 0, 1, 2 and 7: position, normal, colour and tangent, for one vertex.
  ASSERT_TRUE(vertexData.ChangeLayout(1, 0x87, 0, streams, formats));
  auto* normal = reinterpret_cast<uint16_t*>(vertexData.GetChannelData(kChannelNormal));
  normal[0] = 0x3C00;  // 1.0
  // Sign bit set, exponent field 16 and mantissa 0 give -(2^(16 - 15)) = -2.
  normal[1] = 0xC000;  // -2.0
  normal[2] = 0x3800;  // 0.5
  vertexData.GetChannelData(kChannelColor)[0] = 10;
  ASSERT_TRUE(mesh->ConvertFormatsForDevice());
  const VertexChannelInfo converted = mesh->GetSharedData()->vertexData.channels[kChannelNormal];
  EXPECT_EQ(converted.format, kVertexFormatFloat32);
  EXPECT_EQ(converted.dimension, 3);
  // Signed bytes are marked as supported above, so the tangents keep their format while the
  // half-float normals are converted.
  EXPECT_EQ(mesh->GetSharedData()->vertexData.channels[kChannelTangent].format, kVertexFormatSNorm8);
  // The Float3 view works again now that the channel holds 32-bit floats.
  const Float3 n = *mesh->GetNormalsBegin();
  EXPECT_EQ(n.x, 1.0f);
  EXPECT_EQ(n.y, -2.0f);
  EXPECT_EQ(n.z, 0.5f);
  // The 10 was written to the first byte, red. Finding it in b shows that the conversion also
  // swapped the colours.
  EXPECT_EQ(mesh->GetColorsBegin().pointer->b, 10);  // in the device's order
}

}  // namespace
