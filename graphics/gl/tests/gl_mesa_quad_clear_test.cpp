// A clear of part of a render texture drawn as a quad of a parsed shader on Mesa: the pass is
// assembled from a stored pass record whose program is our GLSL text, and its pixels are compared
// with the same picture made with plain OpenGL calls (a scissored clear).
#include <gtest/gtest.h>

#include <vector>

#include "graphics/device/render_device_registry.h"
#include "graphics/gl/tests/gl_mesa_device_fixture.h"
#include "graphics/gl/tests/gl_test_targets.h"
#include "graphics/vertex_channels/vertex_format.h"
#include "render/pipeline/shaders/engine_shader_programs.h"
#include "render/pipeline/shaders/shader_assembly.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"
#include "render/pipeline/shaders/target_clears.h"
#include "serialization/shader/shader_pass.h"

namespace {

constexpr int32_t kSize = 64;

ShaderData* gQuadData = nullptr;
ShaderData* QuadData() { return gQuadData; }

class GLMesaQuadClearTest : public GLMesaDeviceTest {
 protected:
  void SetUp() override {
    GLMesaDeviceTest::SetUp();
    ShaderPropertyName::InitializeRegistry();
    ASSERT_TRUE(InitializeShaderSystem());
    SetCurrentRenderDevice(device);
    SetBackendRenderDevice(device);
  }
  void TearDown() override {
    SetImmediateDrawDataSource(nullptr);
    DeleteTagged(gQuadData, kMemoryTagShaderRuntime);
    gQuadData = nullptr;
    SetVertexDeclarationLookup(nullptr);
    SetBackendRenderDevice(nullptr);
    SetCurrentRenderDevice(nullptr);
    ShutdownShaderSystem();
    GLMesaDeviceTest::TearDown();
  }
  // The immediate-drawing shader's eight passes: depth test always, no depth write, no culling,
  // the combined GLSL program in the device's one program slot.
  void MakeQuadShader() {
    ShaderPassDescription stored;
    stored.state.frontValues[0] = {8.0f, kShaderPropertyNone};  // depth function: always
    stored.state.frontValues[1] = {0.0f, kShaderPropertyNone};  // no depth write
    stored.state.frontValues[2] = {0.0f, kShaderPropertyNone};  // no culling
    stored.programMask = 1u;
    RecordArray<ShaderProgramVariant>& variants = stored.programSlots[0].variants;
    ResizeArrayElements(variants, 1, variants.tag);
    variants[0].kindB = kEngineShaderProgramType;
    const size_t length = std::strlen(kEngineVertexColorProgram);
    ResizeArrayElements(variants[0].programBytes, length, variants[0].programBytes.tag);
    std::memcpy(variants[0].programBytes.data, kEngineVertexColorProgram, length);
    gQuadData = NewTagged<ShaderData>(kMemoryTagShaderRuntime);
    auto* subShader = NewTagged<SubShader>(kMemoryTagShaderRuntime);
    for (int32_t i = 0; i < kClearQuadPassCount; ++i) subShader->AddPass(CreateNormalPass(stored, nullptr));
    gQuadData->AddSubShader(subShader);
    SetImmediateDrawDataSource(&QuadData);
  }
  std::vector<uint32_t> ReadAll() {
    std::vector<uint32_t> pixels(kSize * kSize);
    EXPECT_TRUE(device->ReadPixelsRGBA32(0, 0, kSize, kSize, pixels.data()));
    return pixels;
  }
};

TEST_F(GLMesaQuadClearTest, AQuadClearOfTheLeftHalfKeepsTheRightHalf) {
  MakeQuadShader();
  ASSERT_EQ(gQuadData->subShaders[0]->passes.size, static_cast<size_t>(kClearQuadPassCount));
  ASSERT_NE(gQuadData->subShaders[0]->passes[0]->programs[0], nullptr);
  // Immediate vertices: position at 0, colour at 24 (bytes) of the 88-byte vertex.
  SetVertexDeclarationLookup([](RenderDevice* owner, VertexLayoutEntry*, uint32_t) {
    VertexLayoutKey key{};
    key.channels[0] = {0, 0, kVertexFormatFloat32, 3};
    key.channels[2] = {0, 24, kVertexFormatFloat32, 4};
    return static_cast<VertexLayoutEntry*>(owner->CreateVertexLayout(&key));
  });
  RenderSurface* surface = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&surface, NextTextureId(), kSize, kSize, 1, 1, kGLTexture2D, 0, 0));
  device->SetRenderTargets(ColorTargetSetup(surface));
  device->SetViewport({0, 0, kSize, kSize});
  const float red[4] = {1, 0, 0, 1};
  device->Clear(kClearColor, red, 1.0f, 0);

  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  const uint8_t savedClears = caps.clearsViewportOnly;
  caps.clearsViewportOnly = 0;  // the left half cannot be cleared by the device: a quad is drawn
  device->SetViewport({0, 0, kSize / 2, kSize});
  const float blue[4] = {0, 0, 1, 1};
  ClearCurrentRenderTarget(kClearColor, blue, 1.0f, 0, nullptr);
  caps.clearsViewportOnly = savedClears;
  const std::vector<uint32_t> engine = ReadAll();
  device->SetRenderTargets(RenderTargetSetup{});

  // The reference: the same picture with plain OpenGL in a framebuffer of its own.
  GLApi& api = device->GetApi();
  const GLTextureRecord* record = FindGLTextureRecord(surface->textureId);
  ASSERT_NE(record, nullptr);
  GLuint framebuffer = 0;
  api.glGenFramebuffers(1, &framebuffer);
  api.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, record->name, 0);
  api.glDisable(GL_SCISSOR_TEST);
  api.glClearColor(1, 0, 0, 1);
  api.glClear(GL_COLOR_BUFFER_BIT);
  api.glEnable(GL_SCISSOR_TEST);
  api.glScissor(0, 0, kSize / 2, kSize);
  api.glClearColor(0, 0, 1, 1);
  api.glClear(GL_COLOR_BUFFER_BIT);
  api.glDisable(GL_SCISSOR_TEST);
  std::vector<uint32_t> reference(kSize * kSize);
  api.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, reference.data());
  api.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  api.glDeleteFramebuffers(1, &framebuffer);
  device->InvalidateState();

  EXPECT_EQ(engine[kSize * 10 + 5], kBlue);
  EXPECT_EQ(engine[kSize * 10 + 60], kRed);
  int32_t differing = 0;
  for (size_t i = 0; i < engine.size(); ++i) differing += engine[i] != reference[i] ? 1 : 0;
  EXPECT_EQ(differing, 0);
  device->ReleaseRenderSurface(&surface);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "quad clear test"));
}

}  // namespace
