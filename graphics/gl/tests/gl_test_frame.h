// One frame through the device's own path, for the Mesa tests with and without a window: the frame
// begins, the back buffer is cleared to red, one green triangle is drawn by a GLSL program that
// places it with the device's model-view-projection matrix (without that upload it draws nothing),
// and the frame is presented. The pixels are read back before the swap. Also the frame of the tests
// that draw into a render texture.
#pragma once

#include <gtest/gtest.h>

#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/gl/tests/gl_test_targets.h"
#include "graphics/vertex_channels/vertex_format.h"

struct FramePixels {
  uint32_t center = 0;
  uint32_t corner = 0;
};

constexpr const char* kGreenTriangleProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "void main() { gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "out vec4 color;\n"
    "void main() { color = vec4(0.0, 1.0, 0.0, 1.0); }\n"
    "#endif\n";

// Begins a frame on the back buffer cleared to red, with no culling or depth test, the viewport on
// the whole target, identity view and projection and a world matrix that doubles sizes.
inline void BeginRedFrame(OpenGLRenderDevice& device, int32_t width, int32_t height) {
  device.BeginFrame();
  const RasterStateDesc raster = {0, 0, 0.0f};
  const DepthStateDesc depth = {0, 8};
  device.SetViewport({0, 0, width, height});
  device.SetRasterState(device.CreateRasterState(&raster));
  device.SetDepthState(device.CreateDepthState(&depth));
  const float red[4] = {1, 0, 0, 1};
  device.Clear(7, red, 1.0f, 0);
  Matrix44 world;
  world.SetIdentity();
  world.m[0] = world.m[5] = world.m[10] = 2.0f;
  Matrix44 identity;
  identity.SetIdentity();
  device.SetViewMatrix(identity);
  device.SetProjectionMatrix(identity);
  device.SetWorldMatrix(world);
}

// BeginRedFrame, then a new square colour texture of size pixels as the target (its viewport the
// whole texture) cleared to transparent black; null when the device could not make it.
inline RenderSurface* BeginBlackTextureFrame(OpenGLRenderDevice& device, TextureId id, int32_t size) {
  RenderSurface* target = nullptr;
  if (!device.CreateColorSurface(&target, id, size, size, 1, 1, kGLTexture2D, 0, 0)) return nullptr;
  BeginRedFrame(device, size, size);
  device.SetRenderTargets(ColorTargetSetup(target));
  device.SetViewport({0, 0, size, size});
  const float black[4] = {0, 0, 0, 0};
  device.Clear(1, black, 1.0f, 0);
  return target;
}

// Ends what BeginBlackTextureFrame began: the back buffer bound again, the frame ended, no
// programs, the texture released and the dynamic vertex buffer destroyed.
inline void EndTextureFrame(OpenGLRenderDevice& device, RenderSurface*& target) {
  device.SetRenderTargets(ColorTargetSetup(device.backBufferColor));
  device.EndFrame();
  GpuProgramBindings* none[6] = {};
  device.SetGpuPrograms(none, nullptr, 0);
  device.ReleaseRenderSurface(&target);
  device.DestroyDynamicVertexBuffer();
}

inline FramePixels DrawTriangleFrame(OpenGLRenderDevice& device, int32_t width, int32_t height) {
  FramePixels pixels;
  GLSLGpuProgram program(&device, kGreenTriangleProgram, GLSLProgramDescription{});
  EXPECT_TRUE(program.IsValid());
  EXPECT_GE(program.builtinMatrices[0].location, 0);
  // Half size: the world matrix doubles it to cover the middle of the target.
  const float positions[9] = {-0.25f, -0.25f, 0.0f, 0.25f, -0.25f, 0.0f, 0.0f, 0.25f, 0.0f};
  DeviceBuffer* vertices = device.CreateVertexBuffer();
  device.UpdateBuffer(vertices, 0, 0, sizeof positions, positions, 0);
  VertexLayoutKey key{};
  key.channels[0] = {0, 0, kVertexFormatFloat32, 3};
  auto* layout = static_cast<VertexLayoutEntry*>(device.CreateVertexLayout(&key));
  EXPECT_NE(layout, nullptr);

  BeginRedFrame(device, width, height);
  GpuProgramBindings* programs[6] = {&program};
  device.SetGpuPrograms(programs, nullptr, 0);
  const VertexStream stream = {vertices, 12};
  const DrawRange range = {kTopologyTriangles, 0, 0, 0, 0, 3, 1, 0};
  device.DrawBuffers(nullptr, &stream, 1, &range, 1, layout, 1);
  EXPECT_TRUE(device.ReadPixelsRGBA32(width / 2, height / 2, 1, 1, &pixels.center));
  EXPECT_TRUE(device.ReadPixelsRGBA32(0, 0, 1, 1, &pixels.corner));
  device.EndFrame();
  device.PresentFrame(nullptr);
  GpuProgramBindings* none[6] = {};
  device.SetGpuPrograms(none, nullptr, 0);
  device.DeleteBuffer(vertices);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device.GetApi(), "frame test"));
  return pixels;
}
