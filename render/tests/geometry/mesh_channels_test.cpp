// Mesh channel views and the colour byte order the device asks for.
#include "graphics/device/graphics_capabilities.h"
#include "render/tests/geometry/mesh_test_support.h"

namespace {

class MeshChannelsTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    saved_ = GetGraphicsCapabilities()->swapsColorBytes;
  }
  void TearDown() override {
    GetGraphicsCapabilities()->swapsColorBytes = saved_;
    MeshTest::TearDown();
  }
  uint8_t saved_ = 0;
};

TEST_F(MeshChannelsTest, ColoursAreStoredInTheDevicesOrderButAlwaysReadAsRedGreenBlueAlpha) {
  GetGraphicsCapabilities()->swapsColorBytes = 1;
  Mesh* mesh = NewMeshWithVertices(1, 1u << kChannelColor);
  *mesh->GetColorsBegin() = {10, 20, 30, 40};
  mesh->SyncColorByteOrder(true);
  const Rgba8Color stored = *mesh->GetColorsBegin();
  EXPECT_EQ((std::vector<int>{stored.r, stored.g, stored.b, stored.a}), (std::vector<int>{30, 20, 10, 40}));
  EXPECT_NE(mesh->meshFlags & kMeshFlagColorsInDeviceOrder, 0u);
  Rgba8Color read{};
  mesh->GetColors32(&read);
  EXPECT_EQ((std::vector<int>{read.r, read.g, read.b, read.a}), (std::vector<int>{10, 20, 30, 40}));
  FloatColor asFloats{};
  mesh->GetColorsAsFloat4(&asFloats);
  EXPECT_FLOAT_EQ(asFloats.r, 10 / 255.0f);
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
  MeshSharedData* held = mesh->AcquireSharedData();
  mesh->SyncColorByteOrder(true);
  EXPECT_EQ(held->vertexData.GetChannelData(kChannelColor)[0], 10);
  EXPECT_EQ(mesh->GetColorsBegin().pointer->r, 30);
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
  ASSERT_TRUE(mesh->GetWritableVertexData().ChangeLayout(2, 0x7, 0, streams, formats));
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
  EXPECT_EQ(asFloats[1].g, 0.0f);

  Mesh* bytes = NewMeshWithVertices(2, 1u << kChannelColor);
  bytes->ClearChannels(0, 2, 1u << kChannelColor);
  Rgba8Color colors[2];
  bytes->GetColors32(colors);
  EXPECT_EQ((std::vector<int>{colors[1].r, colors[1].g, colors[1].b, colors[1].a}),
            (std::vector<int>{255, 255, 255, 255}));
}

}  // namespace
