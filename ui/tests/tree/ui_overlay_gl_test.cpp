// An overlay root drawn on the OpenGL device over Mesa's software rasteriser: a 100 x 50 quad at
// root-local (-150, -100) of a 320 x 240 root covers exactly columns 10 to 109 and rows 20 to 69
// from the bottom, in its vertex colour over the clear colour; two elements of one material with
// textures of their own draw as one group of two batches, each quad in its own texture's colour.
// The expected pictures are worked out here from the numbers alone: a plain loop over the pixels.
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
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "graphics/pixel_formats/texture_format.h"
#include "ui/tests/tree/ui_tree_fixture.h"
#include "ui/tree/ui_batch_upload.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/gl/tests/headless_gl_render_device.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

// Both programs place the quad by the overlay matrix and pass its vertex colour on.
#define UI_QUAD_VERTEX_STAGE \
    "#version 330 core\n" \
    "#ifdef VERTEX\n" \
    "in vec3 in_Position;\n" \
    "in vec4 in_Color;\n" \
    "uniform mat4 _DrawModelViewProjection;\n" \
    "out vec4 tint;\n" \
    "void main() {\n" \
    "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n" \
    "  tint = in_Color;\n" \
    "}\n" \
    "#endif\n"

constexpr const char* kVertexColorProgram =
    UI_QUAD_VERTEX_STAGE
    "#ifdef FRAGMENT\n"
    "in vec4 tint;\n"
    "out vec4 color;\n"
    "void main() { color = tint; }\n"
    "#endif\n";

constexpr const char* kTexturedProgram =
    UI_QUAD_VERTEX_STAGE
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "in vec4 tint;\n"
    "out vec4 color;\n"
    "void main() { color = tint * texture(_MainTex, vec2(0.5, 0.5)); }\n"
    "#endif\n";

constexpr uint32_t kClearPixel = 0x40u | 0x00u << 8 | 0x80u << 16 | 0xFFu << 24;

bool NearPixel(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
  }
  return true;
}

// Each pixel against the colour its rectangle (inclusive columns and rows from the bottom) gives,
// the clear colour elsewhere; reports the first few that differ.
struct ExpectedRect {
  int32_t left, right, bottom, top;
  uint32_t color;
};
int32_t CountWrongPixels(const std::vector<uint32_t>& pixels, const std::vector<ExpectedRect>& rects) {
  int32_t wrong = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint32_t want = kClearPixel;
      for (const ExpectedRect& r : rects) {
        if (x >= r.left && x <= r.right && y >= r.bottom && y <= r.top) want = r.color;
      }
      const uint32_t got = pixels[static_cast<size_t>(y * kWidth + x)];
      if (!NearPixel(got, want) && wrong++ < 4) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", expected " << want;
      }
    }
  }
  return wrong;
}

class UiOverlayGLTest : public UiTreeTest {
 protected:
  void SetUp() override {
    UiTreeTest::SetUp();
    gl = OpenHeadlessRenderDevice();
    ASSERT_NE(gl, nullptr);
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
      for (TextureId id : uploaded) gl->DeleteTexture(id);
    }
    CloseHeadlessRenderDevice(gl, device);
    UiTreeTest::TearDown();
  }
  // A quad element of one colour with its corners at root-local (x0, y0) and (x1, y1).
  UiGeometryRenderer* NewQuadElement(UiRoot* root, float x0, float y0, float x1, float y1, const FloatColor& tint,
                                     Object* material) {
    UiGeometryRenderer* element = NewElement(root);
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    mesh->ResetToDefaults();
    loose.push_back(mesh);
    const Float3 corners[4] = {{x0, y0, 0}, {x1, y0, 0}, {x0, y1, 0}, {x1, y1, 0}};
    const FloatColor colors[4] = {tint, tint, tint, tint};
    EXPECT_TRUE(mesh->SetVertices(corners, 4));
    EXPECT_TRUE(mesh->SetColors(colors, 4));
    EXPECT_TRUE(mesh->SetSubMeshCount(1, false));
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    EXPECT_TRUE(mesh->SetIndices16(quad, 6, 0, 0, true));
    mesh->RecalculateBounds();
    element->SetMesh(mesh);
    element->SetMaterialCount(1);
    element->SetMaterial(material, 0);
    return element;
  }
  // A one-texel texture of the given bytes (R, G, B, A) on the GL device.
  Texture2D* NewTexelTexture(const uint8_t (&rgba)[4]) {
    Texture2D* texture = NewTexture2D();
    if (texture->textureId == 0) texture->textureId = NextTextureId();
    uploaded.push_back(texture->textureId);
    gl->UploadTexture2D(texture->textureId, kGLTexture2D, rgba, 4, 1, 1, kPixelFormatRGBA32, 1, 0, 0, 0);
    return texture;
  }
  // Clears a target of the root's size, binds the program and the overlay matrices, draws the root's
  // first group through its batches, and reads the picture back.
  std::vector<uint32_t> DrawFirstGroup(UiRoot* root, GLSLGpuProgram& program) {
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth * kHeight));
    UiBatchOutput& output = root->GetBatchOutput();
    RenderSurface* target = nullptr;
    EXPECT_TRUE(gl->CreateColorSurface(&target, NextTextureId(), kWidth, kHeight, 1, 1, kGLTexture2D, 0, 0));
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
    EXPECT_TRUE(gl->ReadPixelsRGBA32(0, 0, kWidth, kHeight, pixels.data()));
    gl->SetRenderTargets(ColorTargetSetup(gl->backBufferColor));
    gl->EndFrame();
    gl->ReleaseRenderSurface(&target);
    return pixels;
  }

  TestCacheFolder cacheFolder;
  OpenGLRenderDevice* gl = nullptr;
  std::vector<TextureId> uploaded;
  FixedDisplay display{kWidth, kHeight};
  DisplayManager* previous = nullptr;
};

TEST_F(UiOverlayGLTest, AQuadCoversExactlyItsPixelsInItsVertexColour) {
  UiRoot* root = NewRoot();
  root->SetRenderMode(kUiRenderModeScreenOverlay);
  root->DriveRectTransform(false);
  Object* material = NewTexture2D();  // any registered object stands for a material
  loadedMaterials.insert(material->GetObjectId());
  const FloatColor tint{0x20 / 255.0f, 0xC0 / 255.0f, 0x60 / 255.0f, 1};
  NewQuadElement(root, -150, -100, -50, -50, tint, material);
  Update(root);
  root->GetBatchOutput().WaitForBuild();
  ASSERT_EQ(root->GetBatchOutput().groups.size, 1u);

  GLSLGpuProgram program(gl, kVertexColorProgram, GLSLProgramDescription{});
  ASSERT_TRUE(program.IsValid());
  const std::vector<uint32_t> pixels = DrawFirstGroup(root, program);
  const uint32_t expectedQuad = 0x20u | 0xC0u << 8 | 0x60u << 16 | 0xFFu << 24;
  EXPECT_EQ(CountWrongPixels(pixels, {{10, 109, 20, 69, expectedQuad}}), 0);
}

// Each batch's sheet carries its element's texture: applied after the pass, it must reach the
// program the pass bound, or both quads sample whatever the pass left bound.
TEST_F(UiOverlayGLTest, ElementsOfOneMaterialDrawInTheirOwnTextures) {
  UiRoot* root = NewRoot();
  root->SetRenderMode(kUiRenderModeScreenOverlay);
  root->DriveRectTransform(false);
  Object* material = NewTexture2D();
  loadedMaterials.insert(material->GetObjectId());
  const uint8_t red[4] = {0xE0, 0x30, 0x10, 0xFF};
  const uint8_t blue[4] = {0x10, 0x50, 0xF0, 0xFF};
  const FloatColor white{1, 1, 1, 1};
  NewQuadElement(root, -150, -100, -50, -50, white, material)->SetTexture(NewTexelTexture(red));
  NewQuadElement(root, 0, 0, 60, 40, white, material)->SetTexture(NewTexelTexture(blue));
  Update(root);
  UiBatchOutput& output = root->GetBatchOutput();
  output.WaitForBuild();
  ASSERT_EQ(output.groups.size, 1u);
  ASSERT_EQ(output.groups[0].batchCount, 2);

  GLSLGpuProgram program(gl, kTexturedProgram, GLSLProgramDescription{});
  ASSERT_TRUE(program.IsValid());
  const std::vector<uint32_t> pixels = DrawFirstGroup(root, program);
  auto packed = [](const uint8_t (&c)[4]) {
    return uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 | uint32_t{c[3]} << 24;
  };
  // Root-local (0, 0) is the centre pixel (160, 120) of the 320 x 240 root.
  EXPECT_EQ(CountWrongPixels(pixels, {{10, 109, 20, 69, packed(red)}, {160, 219, 120, 159, packed(blue)}}), 0);
}

}  // namespace
