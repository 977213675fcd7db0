// An overlay root drawn on the OpenGL device over Mesa's software rasteriser: a 100 x 50 quad at
// root-local (-150, -100) of a 320 x 240 root covers exactly columns 10 to 109 and rows 20 to 69
// from the bottom, in its vertex colour over the clear colour. The expected picture is worked out
// here from the numbers alone: a plain loop over the pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/gl/tests/gl_test_cache_folder.h"
#include "graphics/gl/tests/gl_test_targets.h"
#include "platform/gl/os_gl.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "render/geometry/vertex_layouts/vertex_layout_cache.h"
#include "ui/tests/tree/ui_tree_fixture.h"
#include "ui/tree/ui_batch_upload.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

constexpr const char* kVertexColorProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec4 in_Color;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "out vec4 tint;\n"
    "void main() {\n"
    "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n"
    "  tint = in_Color;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "in vec4 tint;\n"
    "out vec4 color;\n"
    "void main() { color = tint; }\n"
    "#endif\n";

class UiOverlayGLTest : public UiTreeTest {
 protected:
  void SetUp() override {
    UiTreeTest::SetUp();
    ASSERT_TRUE(OpenOsGL(OsGLPlatform::kSurfaceless));
    ASSERT_TRUE(TextureHandleMap::Create());
    gl = CreateOpenGLDevice(kRendererOpenGLCore);
    ASSERT_NE(gl, nullptr);
    SetMainRenderDevice(gl);
    SetCurrentRenderDevice(gl);
    InstallVertexLayoutHooks();
    ResolvePredefinedVertexLayouts();
    ASSERT_TRUE(CreateGlobalJobScheduler("ui", "ui.worker", 2));
    previous = GetDisplayManager();
    SetDisplayManager(&display);
  }
  void TearDown() override {
    SetDisplayManager(previous);
    // The roots give their buffers back to the device that made them before it goes.
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    entities.clear();
    DestroyGlobalJobScheduler();
    if (gl != nullptr) {
      GpuProgramBindings* none[6] = {};
      gl->SetGpuPrograms(none, nullptr, 0);
      gl->DestroyDynamicVertexBuffer();
    }
    SetVertexDeclarationLookup(nullptr);
    SetMainRenderDevice(device);
    SetCurrentRenderDevice(nullptr);
    DeleteTagged(gl, kMemoryTagDeviceObject);
    TextureHandleMap::Destroy();
    CloseOsGL();
    UiTreeTest::TearDown();
  }
  TestCacheFolder cacheFolder;
  OpenGLRenderDevice* gl = nullptr;
  FixedDisplay display{kWidth, kHeight};
  DisplayManager* previous = nullptr;
};

TEST_F(UiOverlayGLTest, AQuadCoversExactlyItsPixelsInItsVertexColour) {
  UiRoot* root = NewRoot();
  root->SetRenderMode(kUiRenderModeScreenOverlay);
  root->DriveRectTransform(false);
  UiGeometryRenderer* element = NewElement(root);
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  mesh->ResetToDefaults();
  loose.push_back(mesh);
  const Float3 corners[4] = {{-150, -100, 0}, {-50, -100, 0}, {-150, -50, 0}, {-50, -50, 0}};
  const FloatColor tint{0x20 / 255.0f, 0xC0 / 255.0f, 0x60 / 255.0f, 1};
  const FloatColor colors[4] = {tint, tint, tint, tint};
  ASSERT_TRUE(mesh->SetVertices(corners, 4));
  ASSERT_TRUE(mesh->SetColors(colors, 4));
  ASSERT_TRUE(mesh->SetSubMeshCount(1, false));
  const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
  ASSERT_TRUE(mesh->SetIndices16(quad, 6, 0, 0, true));
  mesh->RecalculateBounds();
  Object* material = NewTexture2D();  // any registered object stands for a material
  loadedMaterials.insert(material->GetObjectId());
  element->SetMesh(mesh);
  element->SetMaterialCount(1);
  element->SetMaterial(material, 0);
  Update(root);
  UiBatchOutput& output = root->GetBatchOutput();
  output.WaitForBuild();
  ASSERT_EQ(output.groups.size, 1u);

  GLSLGpuProgram program(gl, kVertexColorProgram, GLSLProgramDescription{});
  ASSERT_TRUE(program.IsValid());
  RenderSurface* target = nullptr;
  ASSERT_TRUE(gl->CreateColorSurface(&target, NextTextureId(), kWidth, kHeight, 1, 1, kGLTexture2D, 0, 0));
  gl->BeginFrame();
  const RasterStateDesc raster = {0, 0, 0.0f};
  const DepthStateDesc depth = {0, 8};
  gl->SetRasterState(gl->CreateRasterState(&raster));
  gl->SetDepthState(gl->CreateDepthState(&depth));
  gl->SetRenderTargets(ColorTargetSetup(target));
  gl->SetViewport({0, 0, kWidth, kHeight});
  const float clear[4] = {0.25f, 0, 0.5f, 1};
  gl->Clear(1, clear, 1.0f, 0);
  GpuProgramBindings* programs[6] = {&program};
  gl->SetGpuPrograms(programs, nullptr, 0);
  Matrix44 identity;
  identity.SetIdentity();
  gl->SetProjectionMatrix(root->GetOverlayMatrix());
  gl->SetViewMatrix(identity);
  gl->SetWorldMatrix(identity);
  root->DrawGroupBatches(output.groups[0], output.vertexBuffer, output.indexBuffer, 0x5);

  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth * kHeight));
  ASSERT_TRUE(gl->ReadPixelsRGBA32(0, 0, kWidth, kHeight, pixels.data()));
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
    }
    return true;
  };
  const uint32_t expectedQuad = 0x20u | 0xC0u << 8 | 0x60u << 16 | 0xFFu << 24;
  const uint32_t expectedClear = 0x40u | 0x00u << 8 | 0x80u << 16 | 0xFFu << 24;
  int32_t wrong = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const bool inside = x >= 10 && x <= 109 && y >= 20 && y <= 69;
      const uint32_t want = inside ? expectedQuad : expectedClear;
      const uint32_t got = pixels[static_cast<size_t>(y * kWidth + x)];
      if (!near(got, want) && wrong++ < 4) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", expected " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  gl->SetRenderTargets(ColorTargetSetup(gl->backBufferColor));
  gl->EndFrame();
  gl->ReleaseRenderSurface(&target);
}

}  // namespace
