// Whole frames on Mesa without a display: the device's frame, clear, program binding and draw path
// on the surfaceless context's pbuffer.
#include <gtest/gtest.h>

#include "graphics/device/geometry/immediate_geometry.h"
#include "graphics/gl/gl_buffer_pool.h"
#include "graphics/gl/tests/gl_mesa_device_fixture.h"
#include "graphics/gl/tests/gl_test_targets.h"
#include "graphics/gl/tests/gl_test_frame.h"

namespace {

TEST_F(GLMesaDeviceTest, AFrameClearsToRedAndDrawsTheTriangleThroughTheDevice) {
  const uint64_t frame = GetGLBufferPool()->GetFrame();
  const FramePixels pixels = DrawTriangleFrame(*device, 32, 32);
  EXPECT_EQ(pixels.center, kGreen);
  EXPECT_EQ(pixels.corner, kRed);
  // The present swapped the buffers (the pool counts swaps as frames).
  EXPECT_GT(GetGLBufferPool()->GetFrame(), frame);
  EXPECT_EQ(device->currentStatistics.drawCalls, 1u);
  EXPECT_EQ(device->currentStatistics.primitives, 1u);
}

TEST_F(GLMesaDeviceTest, ImmediateGeometryDrawsThroughTheDynamicVertexBuffer) {
  GLSLGpuProgram program(device, kGreenTriangleProgram, GLSLProgramDescription{});
  ASSERT_TRUE(program.IsValid());
  BeginRedFrame(*device, 32, 32);
  GpuProgramBindings* programs[6] = {&program};
  device->SetGpuPrograms(programs, nullptr, 0);
  // The render layer's layout cache stands in: positions first in each immediate vertex.
  SetVertexDeclarationLookup([](RenderDevice* owner, VertexLayoutEntry*, uint32_t) {
    VertexLayoutKey key{};
    key.channels[0] = {0, 0, kVertexFormatFloat32, 3};
    return static_cast<VertexLayoutEntry*>(owner->CreateVertexLayout(&key));
  });
  const int32_t positionOnly = 1;
  ASSERT_EQ(device->ImmediateBegin(kTopologyTriangles, &positionOnly), 1);
  device->ImmediateVertex(-0.25f, -0.25f, 0.0f);
  device->ImmediateVertex(0.25f, -0.25f, 0.0f);
  device->ImmediateVertex(0.0f, 0.25f, 0.0f);
  EXPECT_EQ(device->ImmediateEnd(), 1);
  SetVertexDeclarationLookup(nullptr);
  EXPECT_EQ(Pixel(16, 16), kGreen);
  EXPECT_EQ(Pixel(1, 1), kRed);
  GpuProgramBindings* none[6] = {};
  device->SetGpuPrograms(none, nullptr, 0);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "immediate test"));
}

// Two quads of one vertex buffer, drawn from one index list: the second range reaches its
// vertices through the base vertex, with and without the driver's base-vertex draws, and is
// drawn twice as instances.
TEST_F(GLMesaDeviceTest, IndexedRangesReachTheirVerticesThroughTheBaseVertexWithOrWithoutDriverSupport) {
  GLSLGpuProgram program(device, kGreenTriangleProgram, GLSLProgramDescription{});
  ASSERT_TRUE(program.IsValid());
  // Left quad at vertices 0 to 3, right quad at 4 to 7 (each half the target's height, a quarter of
  // its width, after the world matrix doubles them).
  const float positions[24] = {-0.45f, -0.25f, 0, -0.05f, -0.25f, 0, -0.05f, 0.25f, 0, -0.45f, 0.25f, 0,
                               0.05f,  -0.25f, 0, 0.45f,  -0.25f, 0, 0.45f,  0.25f, 0, 0.05f,  0.25f, 0};
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  DeviceBuffer* vertices = device->CreateVertexBuffer();
  DeviceBuffer* indexBuffer = device->CreateIndexBuffer();
  device->UpdateBuffer(vertices, 0, 0, sizeof positions, positions, 0);
  device->UpdateBuffer(indexBuffer, 0, 0, sizeof indices, indices, 0);
  VertexLayoutKey key{};
  key.channels[0] = {0, 0, kVertexFormatFloat32, 3};
  auto* layout = static_cast<VertexLayoutEntry*>(device->CreateVertexLayout(&key));
  ASSERT_NE(layout, nullptr);
  const VertexStream stream = {vertices, 12};
  const DrawRange ranges[2] = {{kTopologyTriangles, 0, 6, 0, 0, 4, 1, 0}, {kTopologyTriangles, 0, 6, 4, 0, 4, 2, 0}};
  GLCapabilities& gl = device->GetApi().GetGLCapabilitiesRecord();
  for (const uint8_t baseVertex : {uint8_t{1}, uint8_t{0}}) {
    SCOPED_TRACE(baseVertex);
    gl.glHasBaseVertex = baseVertex;
    BeginRedFrame(*device, 32, 32);
    GpuProgramBindings* programs[6] = {&program};
    device->SetGpuPrograms(programs, nullptr, 0);
    device->currentStatistics.Reset();
    device->DrawBuffers(indexBuffer, &stream, 1, ranges, 2, layout, 1);
    // Columns 8 and 24 are inside the quads, 16 between them.
    EXPECT_EQ(Pixel(8, 16), kGreen);
    EXPECT_EQ(Pixel(24, 16), kGreen);
    EXPECT_EQ(Pixel(16, 16), kRed);
    EXPECT_EQ(Pixel(8, 2), kRed);
    // Two triangles once, then twice.
    EXPECT_EQ(device->currentStatistics.primitives, 6u);
    EXPECT_EQ(device->currentStatistics.drawCalls, 2u);
    EXPECT_EQ(device->currentStatistics.batches, 1u);
    device->EndFrame();
  }
  gl.glHasBaseVertex = 1;
  GpuProgramBindings* none[6] = {};
  device->SetGpuPrograms(none, nullptr, 0);
  device->DeleteBuffer(vertices);
  device->DeleteBuffer(indexBuffer);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "indexed test"));
}

TEST_F(GLMesaDeviceTest, TheDeviceCountsTheObjectsItMadeUntilItDeletesThem) {
  const GLApi::LiveObjectCounts start = device->GetLiveObjectCounts();
  {
    GLSLGpuProgram program(device, kGreenTriangleProgram, GLSLProgramDescription{});
    ASSERT_TRUE(program.IsValid());
    EXPECT_EQ(device->GetLiveObjectCounts().programs, start.programs + 1);
  }
  EXPECT_EQ(device->GetLiveObjectCounts(), start);
  // A render texture drawn into: its texture and a framebuffer for it.
  const TextureId id = NextTextureId();
  RenderSurface* surface = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&surface, id, 8, 8, 1, 1, kGLTexture2D, 0, 0));
  device->SetRenderTargets(ColorTargetSetup(surface));
  const float red[4] = {1, 0, 0, 1};
  device->Clear(1, red, 1.0f, 0);
  const GLApi::LiveObjectCounts drawn = device->GetLiveObjectCounts();
  EXPECT_EQ(drawn.textures, start.textures + 1);
  EXPECT_EQ(drawn.framebuffers, start.framebuffers + 1);
  // Back on the window's framebuffer, which is no object of the device's.
  RenderTargetSetup back = ColorTargetSetup(device->backBufferColor);
  back.depth = device->backBufferDepth;
  device->SetRenderTargets(back);
  device->ReleaseRenderSurface(&surface);
  EXPECT_EQ(device->GetLiveObjectCounts(), start);
  // A vertex buffer's storage is a pooled buffer, kept by the pool for reuse after the delete.
  DeviceBuffer* buffer = device->CreateVertexBuffer();
  const float data[4] = {};
  device->UpdateBuffer(buffer, 0, 0, sizeof data, data, 0);
  EXPECT_EQ(device->GetLiveObjectCounts().buffers, start.buffers + 1);
  device->DeleteBuffer(buffer);
}

}  // namespace
