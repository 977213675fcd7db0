// Direct3D 9 vertex layouts and draws on the in-memory layer: declaration elements from the engine's
// channel records, primitive types and counts by topology, what DrawBuffers sends, and the layer's
// checks of a draw (scene, declaration, shader inputs, stream sizes, every index read).
#include <cstring>
#include <string>
#include <vector>

#include "graphics/d3d9/d3d9_buffers.h"
#include "graphics/d3d9/d3d9_draws.h"
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"
#include "graphics/device/device_types.h"
#include "graphics/device/geometry/immediate_geometry.h"
#include "graphics/vertex_channels/vertex_format.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"

namespace {

VertexLayoutKey PositionOnly() {
  VertexLayoutKey key{};
  key.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
  return key;
}

TEST(D3D9Declarations, ChannelsBecomeElementsStreamByStream) {
  VertexLayoutKey key{};
  key.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
  key.channels[kChannelNormal] = {0, 12, kVertexFormatFloat32, 3};
  key.channels[kChannelColor] = {1, 0, kVertexFormatUNorm8, 4};
  key.channels[kChannelTexCoord1] = {1, 4, kVertexFormatFloat16, 2};
  key.channels[kChannelTangent] = {0, 24, kVertexFormatFloat16, 4};
  key.channels[kChannelTexCoord3] = {2, 0, kVertexFormatFloat16, 3};  // no Direct3D 9 type
  D3DVERTEXELEMENT9 elements[33];
  ASSERT_EQ(BuildD3D9DeclarationElements(key, elements), 7);
  const struct {
    uint16_t stream, offset;
    uint8_t type, usage, index;
  } expected[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},  {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
      {0, 24, D3DDECLTYPE_FLOAT16_4, D3DDECLUSAGE_TANGENT, 0}, {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
      {1, 4, D3DDECLTYPE_FLOAT16_2, D3DDECLUSAGE_TEXCOORD, 1}, {2, 0, D3DDECLTYPE_UNUSED, D3DDECLUSAGE_TEXCOORD, 3},
  };
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(elements[i].Stream, expected[i].stream) << i;
    EXPECT_EQ(elements[i].Offset, expected[i].offset) << i;
    EXPECT_EQ(elements[i].Type, expected[i].type) << i;
    EXPECT_EQ(elements[i].Usage, expected[i].usage) << i;
    EXPECT_EQ(elements[i].UsageIndex, expected[i].index) << i;
  }
  EXPECT_EQ(elements[6].Stream, kD3DDeclarationEndStream);
  EXPECT_EQ(elements[6].Type, D3DDECLTYPE_UNUSED);
}

TEST(D3D9Declarations, PrimitiveTypesAndCountsByTopology) {
  const struct {
    int32_t topology, count;
    D3DPRIMITIVETYPE type;
    uint32_t primitives;
  } cases[] = {
      {kTopologyTriangles, 9, D3DPT_TRIANGLELIST, 3},  {kTopologyTriangleStrip, 5, D3DPT_TRIANGLESTRIP, 3},
      {kTopologyQuads, 8, D3DPT_TRIANGLELIST, 4},      {kTopologyLines, 7, D3DPT_LINELIST, 3},
      {kTopologyLineStrip, 10, D3DPT_LINESTRIP, 9},    {kTopologyPoints, 7, D3DPT_POINTLIST, 7},
      {kTopologyTriangleStrip, 1, D3DPT_TRIANGLESTRIP, 0}, {kTopologyLineStrip, 0, D3DPT_LINESTRIP, 0},
  };
  for (const auto& c : cases) {
    const D3D9Primitives got = GetD3D9Primitives(c.topology, c.count);
    EXPECT_EQ(got.type, c.type) << c.topology << " " << c.count;
    EXPECT_EQ(got.count, c.primitives) << c.topology << " " << c.count;
  }
  EXPECT_EQ(GetD3D9Primitives(7, 10).count, 0u);
  EXPECT_EQ(GetD3D9Primitives(-1, 10).count, 0u);
}

class D3D9Draws : public D3D9Test {
 protected:
  void TearDown() override {
    for (DeviceBuffer* buffer : buffers) device->DeleteBuffer(buffer);
    D3D9Test::TearDown();
  }
  DeviceBuffer* Buffer(bool index, const void* data, int32_t size) {
    buffers.push_back(index ? device->CreateIndexBuffer() : device->CreateVertexBuffer());
    if (data != nullptr) device->UpdateBuffer(buffers.back(), kBufferUsageStatic, 0, size, data, 0);
    return buffers.back();
  }
  std::vector<DeviceBuffer*> buffers;
};

TEST_F(D3D9Draws, DrawBuffersSendsTheRangesAndTheLayerCountsThem) {
  CreateDevice();
  float vertices[4 * 3] = {};
  const uint16_t indices[12] = {9, 9, 9, 9, 9, 9, 0, 1, 2, 2, 1, 3};
  DeviceBuffer* vertexBuffer = Buffer(false, vertices, sizeof(vertices));
  DeviceBuffer* indexBuffer = Buffer(true, indices, sizeof(indices));
  VertexLayoutEntry layout(1, PositionOnly());
  const VertexStream streams[1] = {{vertexBuffer, 12}};
  ASSERT_EQ(GetD3D9Device()->BeginScene(), S_OK);
  device->currentStatistics.Reset();
  device->currentStatistics.timerRunning = true;
  control->ClearLog();
  // An index range from byte 12 starts at index 6; topology 7 draws nothing.
  const DrawRange ranges[2] = {{kTopologyTriangles, 12, 6, 0, 0, 4, 1, 0}, {7, 0, 6, 0, 0, 4, 1, 0}};
  device->DrawBuffers(indexBuffer, streams, 1, ranges, 2, &layout, 1);
  EXPECT_EQ(control->CountEntries("SetStreamSource(0, VertexBuffer#"), 1);
  EXPECT_EQ(control->CountCalls("SetVertexDeclaration"), 1);
  EXPECT_EQ(control->CountCalls("SetIndices"), 1);
  EXPECT_EQ(control->CountCalls("DrawIndexedPrimitive"), 1);
  EXPECT_EQ(control->CountEntries("DrawIndexedPrimitive(4, 0, 0, 4, 6, 2)"), 1);
  EXPECT_EQ(control->GetAcceptedDraws(), 1);
  EXPECT_EQ(control->GetRejectedDraws(), 0);
  // The measured frame counts the drawn range only.
  EXPECT_EQ(device->currentStatistics.drawCalls, 1u);
  EXPECT_EQ(device->currentStatistics.primitives, 2u);
  EXPECT_EQ(device->currentStatistics.vertices, 4u);
  EXPECT_EQ(device->currentStatistics.batches, 1u);
  device->currentStatistics.timerRunning = false;
  // Without an index buffer: vertices from the range; a line strip of 4 vertices is 3 segments.
  const DrawRange strip = {kTopologyLineStrip, 0, 0, 0, 0, 4, 1, 0};
  device->DrawBuffers(nullptr, streams, 1, &strip, 1, &layout, 1);
  EXPECT_EQ(control->CountEntries("DrawPrimitive(3, 0, 3)"), 1);
  EXPECT_EQ(control->GetAcceptedDraws(), 2);
  // Indices outside the range the call names (9 with 4 vertices from 0) are refused by the layer.
  const DrawRange outside = {kTopologyTriangles, 0, 6, 0, 0, 4, 1, 0};
  device->DrawBuffers(indexBuffer, streams, 1, &outside, 1, &layout, 1);
  EXPECT_EQ(control->GetRejectedDraws(), 1);
  // A stream buffer without storage draws nothing at all.
  DeviceBuffer* empty = Buffer(false, nullptr, 0);
  const VertexStream none[1] = {{empty, 12}};
  control->ClearLog();
  device->DrawBuffers(nullptr, none, 1, &strip, 1, &layout, 1);
  EXPECT_EQ(control->GetLogSize(), 0);
  ASSERT_EQ(GetD3D9Device()->EndScene(), S_OK);
  // Outside a scene, where the layer refuses a draw, the device opens one for it (a draw between
  // frames, as the off-screen passes make) and the frame's end closes it.
  const int32_t rejected = control->GetRejectedDraws(), accepted = control->GetAcceptedDraws();
  device->DrawBuffers(nullptr, streams, 1, &strip, 1, &layout, 1);
  EXPECT_EQ(control->GetRejectedDraws(), rejected);
  EXPECT_EQ(control->GetAcceptedDraws(), accepted + 1);
  EXPECT_TRUE(device->inScene);
  device->EndFrame();
  EXPECT_FALSE(device->inScene);
}

// The indices and the range a call names count from its base vertex, as the dynamic buffer's
// chunks draw: a chunk at vertex 4 of 8 is drawn; one moved past the streams' end is refused.
TEST_F(D3D9Draws, TheRangeOfADrawCountsFromItsBaseVertex) {
  CreateDevice();
  float vertices[8 * 3] = {};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  DeviceBuffer* vertexBuffer = Buffer(false, vertices, sizeof(vertices));
  DeviceBuffer* indexBuffer = Buffer(true, indices, sizeof(indices));
  VertexLayoutEntry layout(1, PositionOnly());
  const VertexStream streams[1] = {{vertexBuffer, 12}};
  ASSERT_EQ(GetD3D9Device()->BeginScene(), S_OK);
  control->ClearLog();
  const DrawRange chunk = {kTopologyTriangles, 0, 6, 4, 0, 4, 1, 0};
  device->DrawBuffers(indexBuffer, streams, 1, &chunk, 1, &layout, 1);
  EXPECT_EQ(control->CountEntries("DrawIndexedPrimitive(4, 4, 0, 4, 0, 2)"), 1);
  EXPECT_EQ(control->GetAcceptedDraws(), 1);
  EXPECT_EQ(control->GetRejectedDraws(), 0);
  const DrawRange past = {kTopologyTriangles, 0, 6, 5, 0, 4, 1, 0};
  device->DrawBuffers(indexBuffer, streams, 1, &past, 1, &layout, 1);
  EXPECT_EQ(control->GetRejectedDraws(), 1);
  ASSERT_EQ(GetD3D9Device()->EndScene(), S_OK);
}

// The device's dynamic vertex buffer: a second chunk of the frame lies past the first in the ring,
// and a chunk drawn without a declaration of its own takes the layout of immediate vertices.
TEST_F(D3D9Draws, ChunksOfTheDynamicVertexBufferAreDrawnWithTheImmediateLayout) {
  CreateDevice();
  DynamicVertexBuffer* chunks = device->GetDynamicVertexBuffer();
  ASSERT_NE(chunks, nullptr);
  ASSERT_EQ(GetD3D9Device()->BeginScene(), S_OK);
  control->ClearLog();
  for (int chunk = 0; chunk < 2; ++chunk) {
    ChunkHandle handle = kNoChunk;
    ASSERT_TRUE(chunks->AcquireChunk(sizeof(ImmediateVertex), 3, 3, kTopologyTriangles, &handle));
    ASSERT_NE(handle.vertexPointer, nullptr);
    memset(handle.vertexPointer, 0, 3 * sizeof(ImmediateVertex));
    const uint16_t indices[3] = {0, 1, 2};
    memcpy(handle.indexPointer, indices, sizeof(indices));
    chunks->ReleaseChunk(&handle, 3, 3);
    chunks->DrawChunk(handle, nullptr, kImmediateDefaultChannels, nullptr, nullptr, 0);
  }
  EXPECT_EQ(control->GetAcceptedDraws(), 2);
  EXPECT_EQ(control->GetRejectedDraws(), 0);
  EXPECT_GE(control->CountCalls("SetVertexDeclaration"), 1);
  ASSERT_EQ(GetD3D9Device()->EndScene(), S_OK);
}

TEST_F(D3D9Draws, WhileTheDeviceIsLostNoDrawReachesTheLayer) {
  CreateDevice();
  float vertices[4 * 3] = {};
  DeviceBuffer* vertexBuffer = Buffer(false, vertices, sizeof(vertices));
  VertexLayoutEntry layout(1, PositionOnly());
  const VertexStream streams[1] = {{vertexBuffer, 12}};
  const DrawRange strip = {kTopologyLineStrip, 0, 0, 0, 0, 4, 1, 0};
  control->FailPresents(1, D3DERR_DEVICELOST);
  device->BeginFrame();
  device->EndFrame();
  device->PresentFrame(nullptr);
  ASSERT_FALSE(device->IsDeviceReady());
  control->ClearLog();
  // The next frame, recorded before the loss was seen, reaches the device anyway.
  device->BeginFrame();
  device->DrawBuffers(nullptr, streams, 1, &strip, 1, &layout, 1);
  device->EndFrame();
  EXPECT_EQ(control->CountCalls("DrawPrimitive"), 0);
  EXPECT_EQ(control->GetRejectedDraws(), 0);
}

TEST_F(D3D9Draws, TheLayerChecksStreamsAndShaderInputs) {
  CreateDevice();
  IDirect3DDevice9* native = GetD3D9Device();
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(native->CreateVertexBuffer(48, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), S_OK);
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {kD3DDeclarationEndStream, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(native->CreateVertexDeclaration(elements, &declaration), S_OK);
  // A texture coordinate input the declaration does not have.
  const uint32_t tokens[] = {0xFFFE0200u, 0x0200001Fu, 0x80000005u, 0x900F0000u, 0x0200001Fu, 0x80000000u,
                             0x900F0001u, 0x0000FFFFu};
  IDirect3DVertexShader9* shader = nullptr;
  ASSERT_EQ(native->CreateVertexShader(tokens, &shader), S_OK);
  ASSERT_EQ(native->BeginScene(), S_OK);
  EXPECT_EQ(native->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(native->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no declaration
  native->SetVertexDeclaration(declaration);
  EXPECT_EQ(native->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no stream
  native->SetStreamSource(0, buffer, 0, 12);
  EXPECT_EQ(native->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), S_OK);
  // Four vertices of 12 bytes: a fifth is past the buffer.
  EXPECT_EQ(native->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
  EXPECT_EQ(native->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
  native->SetVertexShader(shader);
  EXPECT_EQ(native->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  native->SetVertexShader(nullptr);
  EXPECT_EQ(native->EndScene(), S_OK);
  EXPECT_EQ(control->GetAcceptedDraws(), 2);
  EXPECT_EQ(control->GetRejectedDraws(), 4);
  native->SetStreamSource(0, nullptr, 0, 0);
  native->SetVertexDeclaration(nullptr);
  shader->Release();
  declaration->Release();
  buffer->Release();
}

}  // namespace
