// The vertex layout cache: entries by layout bytes, declarations with default streams and second
// entries, and the draw side's default streams numbered as the declarations number them, seen
// through the recording device, and declarations made again for a device made after another.
#include "graphics/device/geometry/vertex_layout_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "graphics/vertex_channels/vertex_data.h"
#include "render/geometry/vertex_layouts/mesh_gpu_buffers.h"

namespace {

constexpr uint32_t kDirect3D11Channels = 0x8E;
constexpr VertexChannelInfo kEmpty = {0, 0, 0, 0};

class VertexLayoutCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetGraphicsCapabilities()->vertexChannelMask;
    GetGraphicsCapabilities()->vertexChannelMask = kDirect3D11Channels;
    SetCurrentRenderDevice(&device_);
  }
  void TearDown() override {
    SetCurrentRenderDevice(nullptr);
    GetGraphicsCapabilities()->vertexChannelMask = saved_;
  }
  // The entry of a one-stream layout of the default formats for mask.
  static VertexLayoutEntry* EntryFor(uint32_t mask, VertexData* keep = nullptr) {
    VertexData local;
    VertexData& v = keep != nullptr ? *keep : local;
    const uint32_t single[kVertexStreamCount] = {0xFF, 0, 0, 0};
    EXPECT_TRUE(v.ChangeLayout(3, mask, 0, single, kDefaultChannelFormats));
    return GetVertexLayoutCache()->GetEntry(v.GetLayoutKey());
  }

  RecordingRenderDevice device_;
  uint32_t saved_ = 0;
};

TEST_F(VertexLayoutCacheTest, MissingRequiredChannelsComeFromDefaultStreamsAfterTheMeshsOwn) {
  VertexLayoutEntry* entry = EntryFor(0x09);
  const VertexChannelInfo position = entry->layout.channels[kChannelPosition];
  const VertexChannelInfo uv0 = entry->layout.channels[kChannelTexCoord0];
  VertexLayoutEntry* declaration = entry->GetDeclaration(0x1F, nullptr);
  ASSERT_NE(declaration, nullptr);
  const VertexChannelInfo* d = declaration->layout.channels;
  EXPECT_EQ(d[kChannelPosition], position);
  EXPECT_EQ(d[kChannelTexCoord0], uv0);
  EXPECT_EQ(d[kChannelNormal], (VertexChannelInfo{1, 0, kVertexFormatUNorm8, 4}));
  EXPECT_EQ(d[kChannelColor], (VertexChannelInfo{2, 0, kVertexFormatUNorm8, 4}));
  EXPECT_EQ(d[kChannelTexCoord1], uv0);  // a missing texture set repeats the one before
  EXPECT_EQ(d[kChannelTangent], kEmpty);
  // The same request answers the same declaration without a new record.
  EXPECT_EQ(entry->GetDeclaration(0x1F, nullptr), declaration);
  EXPECT_EQ(entry->declarations.size, 1u);
  // The declaration asked the current device for its own object.
  EXPECT_EQ(device_.Count(kRenderDeviceOperationCreateVertexLayout), 1u);
}

// A device made after another (a mode change, a lost device) is asked for its own object, and the
// declaration is built again for the channels the new device requires.
TEST_F(VertexLayoutCacheTest, ADeviceMadeAfterAnotherGetsDeclarationsOfItsOwn) {
  VertexLayoutEntry* entry = EntryFor(0x01);
  constexpr uint32_t kRequested = 0x0F;  // position, normal, colour, texture coordinate 0
  {
    RecordingRenderDevice first;
    SetCurrentRenderDevice(&first);
    VertexLayoutEntry* declaration = entry->GetDeclaration(kRequested, nullptr);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(first.Count(kRenderDeviceOperationCreateVertexLayout), 1u);
    // This device requires texture coordinate 0: it comes from the kind-0 default stream.
    EXPECT_EQ(declaration->layout.channels[kChannelTexCoord0], (VertexChannelInfo{2, 4, kVertexFormatUNorm8, 4}));
    SetCurrentRenderDevice(nullptr);
  }
  // The next device requires normal, colour and tangent only.
  GetGraphicsCapabilities()->vertexChannelMask = 0x86;
  SetCurrentRenderDevice(&device_);
  VertexLayoutEntry* declaration = entry->GetDeclaration(kRequested, nullptr);
  ASSERT_NE(declaration, nullptr);
  EXPECT_EQ(device_.Count(kRenderDeviceOperationCreateVertexLayout), 1u);
  EXPECT_EQ(declaration->layout.channels[kChannelTexCoord0], kEmpty);
  EXPECT_EQ(declaration->layout.channels[kChannelColor], (VertexChannelInfo{2, 0, kVertexFormatUNorm8, 4}));
  EXPECT_EQ(entry->declarations.size, 1u);
}

TEST_F(VertexLayoutCacheTest, DrawingBindsTheDefaultStreamsWhereTheDeclarationExpectsThem) {
  InstallVertexLayoutHooks();
  VertexData mesh;
  VertexLayoutEntry* entry = EntryFor(0x09, &mesh);
  for (uint32_t i = 0; i < mesh.dataSize; i += 4) {
    const float value = static_cast<float>(i);
    std::memcpy(mesh.data + i, &value, 4);
  }
  VertexLayoutEntry* declaration = entry->GetDeclaration(0x1F, nullptr);
  const uint32_t shaderChannels = 0x1F;
  ASSERT_TRUE(device_.BeginDynamicBatch(&shaderChannels, mesh.channelMask, 20, declaration, 3, 3, kTopologyTriangles));
  Matrix44 identity;
  identity.SetIdentity();
  const uint16_t indices[3] = {0, 1, 2};
  device_.AddToDynamicBatch(&identity, &mesh, 0, 3, indices, 3, 0);
  EXPECT_EQ(device_.EndDynamicBatch(0), 1);
  const std::vector<RecordedCall> draws = device_.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].streamStrides, (std::vector<int32_t>{20, 8, 8}));
  // Stream 1 is the kind-1 stream (+Z normal, +X tangent), stream 2 the kind-0 stream (white).
  const std::vector<uint8_t>& normals = draws[0].streamBytes[1];
  const std::vector<uint8_t>& whites = draws[0].streamBytes[2];
  ASSERT_GE(normals.size(), 8u);
  ASSERT_GE(whites.size(), 8u);
  uint32_t words[2];
  std::memcpy(words, normals.data(), 8);
  EXPECT_EQ(words[0], 0x00FF0000u);
  EXPECT_EQ(words[1], 0x000000FFu);
  std::memcpy(words, whites.data(), 8);
  EXPECT_EQ(words[0], 0xFFFFFFFFu);
  EXPECT_EQ(words[1], 0u);
  // The batch's vertices are the mesh's, transformed by the identity: position and uv0.
  ASSERT_GE(draws[0].streamBytes[0].size(), 60u);
  EXPECT_EQ(std::memcmp(draws[0].streamBytes[0].data(), mesh.data, 20), 0);
  bool drewWithDeclaration = false;
  for (const void* pointer : draws[0].pointers) drewWithDeclaration |= pointer == declaration;
  EXPECT_TRUE(drewWithDeclaration);
  SetVertexDeclarationLookup(nullptr);
  SetDefaultStreamCompletion(nullptr);
}

TEST_F(VertexLayoutCacheTest, ABatchSkipsAMeshWhoseVerticesItCannotTransform) {
  // Half-float positions are not CPU-transformable: the mesh is reported and leaves no indices.
  VertexData mesh;
  VertexChannelFormat formats[kVertexChannelCount];
  std::memcpy(formats, kDefaultChannelFormats, sizeof formats);
  formats[kChannelPosition] = {kVertexFormatFloat16, 4};
  const uint32_t single[kVertexStreamCount] = {0xFF, 0, 0, 0};
  ASSERT_TRUE(mesh.ChangeLayout(3, 0x01, 0, single, formats));
  const uint32_t channels = 0x01;
  ASSERT_TRUE(device_.BeginDynamicBatch(&channels, 0x01, 12, nullptr, 8, 8, kTopologyTriangles));
  Matrix44 identity;
  identity.SetIdentity();
  const uint16_t indices[3] = {0, 1, 2};
  device_.AddToDynamicBatch(&identity, &mesh, 0, 3, indices, 3, 0);
  EXPECT_EQ(device_.dynamicBatch.adds, 0);
  EXPECT_EQ(device_.dynamicBatch.indices, 0);
  EXPECT_EQ(device_.EndDynamicBatch(0), 0);
}

TEST_F(VertexLayoutCacheTest, RequestsOutsideEveryMaskAndSecondEntries) {
  VertexLayoutEntry* entry = EntryFor(0x01);
  // The tangent is neither present, required on this device without it, nor a texture set.
  GetGraphicsCapabilities()->vertexChannelMask = 0x04;
  VertexLayoutEntry* declaration = entry->GetDeclaration(0x81, nullptr);
  EXPECT_EQ(declaration->layout.channels[kChannelTangent], kEmpty);
  EXPECT_EQ(declaration->layout.channels[kChannelPosition], entry->layout.channels[kChannelPosition]);

  // A second entry's streams follow this entry's; two extras give two declarations.
  VertexLayoutEntry* colors = EntryFor(0x04);
  VertexLayoutEntry* uvs = EntryFor(0x08);
  VertexLayoutEntry* withColors = entry->GetDeclaration(0x0D, colors);
  VertexLayoutEntry* withUvs = entry->GetDeclaration(0x0D, uvs);
  EXPECT_NE(withColors, withUvs);
  EXPECT_EQ(entry->declarations.size, 3u);
  EXPECT_EQ(withColors->layout.channels[kChannelColor].stream, 1);
  EXPECT_EQ(withUvs->layout.channels[kChannelTexCoord0].stream, 1);
  // Records stay sorted by (extra id, mask).
  for (size_t i = 1; i < entry->declarations.size; ++i) {
    const VertexDeclarationRecord& a = entry->declarations.data[i - 1];
    const VertexDeclarationRecord& b = entry->declarations.data[i];
    EXPECT_TRUE(a.extraEntryId < b.extraEntryId || (a.extraEntryId == b.extraEntryId && a.channelMask < b.channelMask));
  }
}

TEST_F(VertexLayoutCacheTest, EntriesAreKeyedByEveryByteAndCountStreams) {
  VertexLayoutKey key{};
  key.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
  VertexLayoutEntry* first = GetVertexLayoutCache()->GetEntry(key);
  EXPECT_EQ(GetVertexLayoutCache()->GetEntry(key), first);
  key.channels[kChannelPosition].offset = 4;
  VertexLayoutEntry* moved = GetVertexLayoutCache()->GetEntry(key);
  EXPECT_NE(moved, first);
  EXPECT_GT(moved->id, first->id);
  EXPECT_EQ(first->GetStreamCount(), 1u);
  VertexLayoutKey third{};
  third.channels[kChannelColor] = {2, 0, kVertexFormatUNorm8, 4};
  VertexLayoutEntry* streamTwo = GetVertexLayoutCache()->GetEntry(third);
  EXPECT_EQ(streamTwo->GetStreamCount(), 3u);
  EXPECT_EQ(streamTwo->channelMask, 0x04u);
  VertexLayoutKey a{}, b{};
  b.channels[7].dimension = 1;
  EXPECT_TRUE(CompareVertexLayoutKeys(a, b));
  EXPECT_FALSE(CompareVertexLayoutKeys(b, a));
}

PredefinedVertexLayout gSpriteLayout(0x0D);

TEST_F(VertexLayoutCacheTest, PredefinedLayoutsResolveToOneInterleavedStream) {
  ResolvePredefinedVertexLayouts();
  ASSERT_NE(gSpriteLayout.entry, nullptr);
  const VertexChannelInfo* c = gSpriteLayout.entry->layout.channels;
  EXPECT_EQ(c[kChannelColor], (VertexChannelInfo{0, 12, kVertexFormatUNorm8, 4}));
  EXPECT_EQ(c[kChannelTexCoord0], (VertexChannelInfo{0, 16, kVertexFormatFloat32, 2}));
}

TEST_F(VertexLayoutCacheTest, MeshBuffersReleaseWhatIsSet) {
  MeshGpuBuffers* buffers = NewMeshGpuBuffers();
  ASSERT_NE(buffers, nullptr);
  ASSERT_TRUE(buffers->CreateIndexBuffer());
  buffers->vertexBuffers[1] = {device_.CreateVertexBuffer(), 12};
  buffers->layoutEntry = EntryFor(0x01);
  buffers->ReleaseAll();
  EXPECT_EQ(device_.Count(kRenderDeviceOperationDeleteBuffer), 2u);
  EXPECT_EQ(buffers->indexBuffer, nullptr);
  EXPECT_EQ(buffers->vertexBuffers[1].stride, 0);
  EXPECT_EQ(buffers->layoutEntry, nullptr);
  buffers->AddReference();
  buffers->Release();
  EXPECT_EQ(buffers->referenceCount.load(), 1);
  buffers->Release();
}

}  // namespace
