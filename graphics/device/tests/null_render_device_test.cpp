/*
 * Pins down the fixed answers of the null render device, reached through the same RenderDevice
 * interface a real back-end implements. The fixture makes a new device for each test and destroys
 * it afterwards, so matrices, targets and buffers set by one test don't reach the next. Setters
 * are called with values unlike the expected ones, and the getters must then still give the
 * constant result. Surfaces and render targets are the exception: they are really recorded, and
 * the back-buffer surfaces fill the slots that have nothing bound.
 */
#include <gtest/gtest.h>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/device/null_render_device.h"

namespace {
class NullDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // device without checking it for null.
    device = CreateNullDevice();
    ASSERT_NE(device, nullptr);
  }
  void TearDown() override { DestroyNullDevice(device); }
  RenderDevice* device = nullptr;
};

Matrix44 Translation(float x, float y, float z) {
  Matrix44 m;
  m.SetTranslate({x, y, z});
  return m;
}
}  // namespace

TEST_F(NullDeviceTest, CapabilitiesOfTheNullDevice) {
  const GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  EXPECT_EQ(device->GetRendererKind(), kRendererNull);
  // Only the lengths of the strings are compared, so a new text of the same length would still
  // pass.
  EXPECT_EQ(caps.rendererName.Size(), 11u);
  EXPECT_EQ(caps.vendorName.Size(), 18u);
  EXPECT_EQ(caps.driverVersion.Size(), 3u);
  EXPECT_EQ(caps.apiVersion.Size(), 14u);
  EXPECT_EQ(caps.extraInformation.Size(), 6u);
  EXPECT_EQ(caps.maxTextureSize, 4096);
  EXPECT_EQ(caps.maxRenderTextureSize, 4096);
  EXPECT_EQ(caps.maxCubeMapSize, 512);
  EXPECT_EQ(caps.shaderLevel, 30);
  EXPECT_EQ(caps.vertexInputs, 16);
  EXPECT_EQ(caps.textureUnits, 8);
  for (int format = 0; format < kTextureFormatCount; ++format) EXPECT_EQ(caps.textureFormatSupported[format], 1);
  // Format 0 is the one render-texture format supported; the streamed number names the format that
  // breaks this.
  for (int format = 0; format < kRenderTextureFormatCount; ++format) {
    EXPECT_EQ(caps.IsRenderTextureFormatSupported(format), format == 0) << format;
  }
  // The limit is inclusive and one side is enough to fail: 4096 by 4096 passes, 4097 by 16 does
  // not.
  EXPECT_TRUE(device->IsTextureSizeSupported(4096, 4096, 0, 1));
  EXPECT_FALSE(device->IsTextureSizeSupported(4097, 16, 0, 1));
}

TEST_F(NullDeviceTest, MatricesStayIdentityAndViewportIsOnePixel) {
  device->SetWorldMatrix(Translation(1, 2, 3));
  device->SetViewMatrix(Translation(0, 0, -5));
  Matrix44 projection;
  projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
  device->SetProjectionMatrix(projection);
  device->SetWorldMatrix(Translation(4, 5, 6));
  // The device projection and the world-view product are read as well, so neither may be computed
  // from the matrices set above. The tolerance of 0 asks for exact identity.
  for (const Matrix44* m : {device->GetWorldMatrix(), device->GetViewMatrix(), device->GetProjectionMatrix(),
                            device->GetDeviceProjectionMatrix(), device->GetWorldViewMatrix()}) {
    EXPECT_TRUE(m->IsIdentity(0.0f));
  }
  // Starts with sevens so that the expected {0, 0, 1, 1} can come neither from the caller's old
  // value nor from the rectangle set on the next line.
  RectInt viewport{7, 7, 7, 7};
  device->SetViewport({10, 20, 300, 400});
  EXPECT_EQ(*device->GetViewport(&viewport), (RectInt{0, 0, 1, 1}));
  RectInt scissor{};
  EXPECT_EQ(*device->GetScissorRect(&scissor), (RectInt{0, 0, 1, 1}));
  EXPECT_FALSE(device->IsScissorEnabled());
}

TEST_F(NullDeviceTest, RenderTargetsFallBackToThePlaceholderBackBuffer) {
  RenderSurface* backColor = nullptr;
  RenderSurface* backDepth = nullptr;
  device->GetBackBufferColorSurface(&backColor);
  device->GetBackBufferDepthSurface(&backDepth);
  ASSERT_NE(backColor, nullptr);
  ASSERT_NE(backDepth, nullptr);
  // The color field tells the two kinds of surface apart: 1 for a color surface, 0 for a depth
  // surface.
  EXPECT_EQ(backColor->color, 1);
  EXPECT_EQ(backDepth->color, 0);
  EXPECT_EQ(backColor->backBuffer, 1);
  EXPECT_EQ(backColor->dimension, 2);
  EXPECT_EQ(backColor->samples, 1);
  // One color surface counts as active before any targets have been set.
  EXPECT_EQ(device->GetActiveColorSurfaceCount(), 1);

  RenderSurface* a = nullptr;
  RenderSurface* b = nullptr;
  RenderSurface* depth = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&a, 1, 32, 16, 1, 1, 2, 0, 0));
  ASSERT_TRUE(device->CreateColorSurface(&b, 2, 32, 16, 1, 1, 2, 0, 0));
  ASSERT_TRUE(device->CreateDepthSurface(&depth, 3, 32, 16, 1, 2, 0, 0));
  EXPECT_EQ(a->flags & kRenderSurfaceCreationFailed, 0u);
  RenderTargetSetup setup{};
  setup.color[0] = a;
  setup.color[1] = b;
  setup.color[2] = a;  // beyond the count: not bound
  setup.depth = depth;
  setup.colorCount = 2;
  setup.mipLevel = 1;
  device->SetRenderTargets(setup);
  RenderSurface* out = nullptr;
  // Slots 0 and 1 give the bound surfaces. Slot 2 gives the back buffer although the setup held a
  // surface there, and so do 5 and 99, so an index past the end is answered and not used to read
  // the array.
  EXPECT_EQ(device->GetActiveColorSurfaceCount(), 2);
  EXPECT_EQ(*device->GetActiveColorSurface(&out, 0), a);
  EXPECT_EQ(*device->GetActiveColorSurface(&out, 1), b);
  EXPECT_EQ(*device->GetActiveColorSurface(&out, 2), backColor);
  EXPECT_EQ(*device->GetActiveColorSurface(&out, 5), backColor);
  EXPECT_EQ(*device->GetActiveColorSurface(&out, 99), backColor);
  EXPECT_EQ(*device->GetActiveDepthSurface(&out), depth);
  EXPECT_EQ(device->GetActiveTargetWidth(), 32);
  EXPECT_EQ(device->activeMipLevel, 1);

  setup.colorCount = 9;  // more than the device has slots: reported and clamped
  device->ApplyRenderTargets(&setup);
  EXPECT_EQ(device->GetActiveColorSurfaceCount(), kMaxColorSurfaces);
  // An empty setup has no depth surface, which makes the back buffer's depth surface the active
  // one again.
  setup = {};
  device->ApplyRenderTargets(&setup);
  EXPECT_EQ(*device->GetActiveDepthSurface(&out), backDepth);
  device->ReleaseRenderSurface(&backColor);  // back-buffer surfaces are never released
  EXPECT_NE(backColor, nullptr);
  for (RenderSurface** s : {&a, &b, &depth}) device->ReleaseRenderSurface(s);
}

TEST_F(NullDeviceTest, ResourcesAreCreatedOutsideTheBufferLists) {
  DeviceBuffer* vertices = device->CreateVertexBuffer();
  DeviceBuffer* indices = device->CreateIndexBuffer();
  ASSERT_NE(vertices, nullptr);
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(vertices->kind, kDeviceBufferVertex);
  EXPECT_EQ(indices->kind, kDeviceBufferIndex);
  EXPECT_EQ(vertices->size, 0);
  EXPECT_FALSE(vertices->IsLinked());
  device->DeleteBuffer(vertices);
  device->DeleteBuffer(indices);
  device->DeleteBuffer(nullptr);
  // The lists are circular, so a head whose next is itself means an empty list.
  for (int kind : {0, 1}) EXPECT_EQ(device->GetBufferList(kind).next, &device->GetBufferList(kind));

  const BlendStateDesc blendA{}, blendB{{{1, 2, 3, 4, 5, 6, 7, 0}}, 1};
  // Equal descriptions must give the same state object, so callers may compare states by pointer.
  EXPECT_EQ(device->CreateBlendState(&blendA), device->CreateBlendState(&blendA));
  EXPECT_NE(device->CreateBlendState(&blendB), nullptr);
  const DepthStateDesc depthDesc{1, 4};
  EXPECT_EQ(device->CreateDepthState(&depthDesc), device->CreateDepthState(&depthDesc));
  const StencilStateDesc stencil{};
  EXPECT_NE(device->CreateStencilState(&stencil), nullptr);
  const RasterStateDesc raster{2, 0, 0.0f};
  EXPECT_NE(device->CreateRasterState(&raster), nullptr);

  DynamicArray<uint8_t> source;
  // Type 0 with an empty source still gives a valid program; its stage and slot 7 hold -1, the
  // value for unset.
  GpuProgramBindings* program = device->CreateGpuProgram(0, source, 0);
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(program->IsValid());
  EXPECT_EQ(program->stage, -1);
  EXPECT_EQ(program->GetSlots()[7], -1);
  device->DestroyGpuProgram(program);
  device->DestroyGpuProgram(nullptr);

  // Two by two pixels of 32 bits need exactly these four entries.
  uint32_t pixels[4] = {};
  EXPECT_TRUE(device->ReadPixelsRGBA32(0, 0, 2, 2, pixels));
  EXPECT_TRUE(device->ReadPixels(nullptr, 0, 0, 2, 2, 0, 0));
  EXPECT_TRUE(device->IsDeviceReady());
  EXPECT_EQ(device->maxQueuedFrames, -1);
}
