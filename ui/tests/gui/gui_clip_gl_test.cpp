// The GUI's texture program on the OpenGL device over Mesa's software rasteriser, cut at the clip
// stack's top rectangle: the clip stack sets the GUI pass's projection and publishes the clip matrix,
// the GUI's own clip texture is made and set as a global texture, and a quad far larger than the clip
// is drawn in the clip's local coordinates. The expected picture is worked out here from the
// rectangles alone: a plain loop gives the quad's colour inside the physical clip rectangle (rows
// from the top, as the GUI counts them) and the clear colour everywhere else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "foundation/input/input_event.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/device/view/device_view.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/gl/tests/gl_test_cache_folder.h"
#include "graphics/gl/tests/gl_test_targets.h"
#include "graphics/gl/tests/headless_gl_render_device.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "platform/gl/os_gl.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/shaders/engine_shader_programs.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "serialization/shader/shader.h"
#include "ui/gui/gui_clip_stack.h"
#include "ui/gui/gui_drawing_resources.h"
#include "ui/gui/gui_state.h"

namespace {

constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 100;
constexpr uint8_t kClear[3] = {0x40, 0x20, 0x80};
constexpr uint8_t kQuad[3] = {0xF0, 0x90, 0x10};

// The display the clip stack sizes the GUI pass's projection by when no target is active.
bool TargetSize(int32_t* width, int32_t* height) {
  *width = kWidth;
  *height = kHeight;
  return true;
}

struct PixelRect {
  int32_t x, y, width, height;  // rows from the top
};

class GuiClipGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept for the whole run: the GUI looks its property ids up once per process.
    if (!ShaderPropertyName::IsRegistryStarted()) ShaderPropertyName::InitializeRegistry();
    ASSERT_TRUE(DefineTextureClasses());
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(StartObjectSystem());
    ASSERT_TRUE(CreateGlobalShaderRenderState());
    previous = GetMainRenderDevice();
    gl = OpenHeadlessRenderDevice();
    ASSERT_NE(gl, nullptr);
    SetDisplaySizeSource(&TargetSize);
    ASSERT_TRUE(CreateGuiStates());
  }
  void TearDown() override {
    DestroyGuiStates();
    SetDisplaySizeSource(nullptr);
    ReleaseGuiDrawingResources();
    for (Object* object : loose) DestroyObjectNow(object);
    DynamicArray<Object*> textures;
    textures.tag = kMemoryTagDefault;
    CollectObjectsOfClass(&Texture::typeInfo, textures, 0);
    for (Object* object : textures) DestroyObjectNow(object);
    textures.FreeStorage();
    if (gl != nullptr) {
      if (white != 0) gl->DeleteTexture(white);
      gl->SetShaderValues(nullptr);
    }
    CloseHeadlessRenderDevice(gl, previous);
    DestroyGlobalShaderRenderState();
    StopObjectSystem();
    UndefineMeshClass();
    UndefineMaterialClass();
    UndefineTextureClasses();
  }

  // A quad of the one colour with corners (x0, y0) and (x1, y1) in the clip's local coordinates.
  Mesh* NewQuad(float x0, float y0, float x1, float y1) {
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    mesh->ResetToDefaults();
    loose.push_back(mesh);
    const Float3 corners[4] = {{x0, y0, 0}, {x1, y0, 0}, {x0, y1, 0}, {x1, y1, 0}};
    const FloatColor tint{kQuad[0] / 255.0f, kQuad[1] / 255.0f, kQuad[2] / 255.0f, 1.0f};
    const FloatColor colors[4] = {tint, tint, tint, tint};
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    EXPECT_TRUE(mesh->SetVertices(corners, 4));
    EXPECT_TRUE(mesh->SetColors(colors, 4));
    EXPECT_TRUE(mesh->SetUV(0, uv, 2, 4));
    EXPECT_TRUE(mesh->SetSubMeshCount(1, false));
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    EXPECT_TRUE(mesh->SetIndices16(quad, 6, 0, 0, true));
    mesh->RecalculateBounds();
    return mesh;
  }

  // Draws the quad through the GUI's texture program on a cleared target after the clip pushes of
  // the repaint event, and reads the picture back (rows from the bottom).
  std::vector<uint8_t> Draw(const std::vector<FloatRect>& clips, float x0, float y0, float x1, float y1) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    RenderSurface* target = nullptr;
    EXPECT_TRUE(gl->CreateColorSurface(&target, NextTextureId(), kWidth, kHeight, 1, 1, kGLTexture2D, 0, 0));
    gl->BeginFrame();
    const RasterStateDesc raster = {0, 0, 0.0f};
    const DepthStateDesc depth = {0, 8};
    BlendStateDesc blend = GetDefaultBlendDesc();
    blend.targets[0] = {15, 5, 10, 5, 10, 0, 0, 0};  // source alpha over one minus source alpha, as the GUI's
    gl->SetRasterState(gl->CreateRasterState(&raster));
    gl->SetDepthState(gl->CreateDepthState(&depth));
    gl->SetBlendState(gl->CreateBlendState(&blend));
    gl->SetRenderTargets(ColorTargetSetup(target));
    gl->SetViewport({0, 0, kWidth, kHeight});
    const float clear[4] = {kClear[0] / 255.0f, kClear[1] / 255.0f, kClear[2] / 255.0f, 1};
    gl->Clear(1, clear, 1.0f, 0);

    GuiState* state = GetGuiState(0);
    InputEvent repaint(0);
    repaint.type = kInputEventRepaintPass;
    state->BeginEvent(repaint);
    state->clipStack.Reset(*state->currentEvent);
    for (const FloatRect& clip : clips) state->clipStack.Push(*state->currentEvent, clip, 0, 0, Float2{0, 0}, false);
    gl->SetWorldMatrix(Matrix44().SetIdentity());

    Texture2D* clipTexture = EnsureGuiClipTexture();
    EXPECT_NE(clipTexture, nullptr);
    ShaderRenderState* global = GetGlobalShaderRenderState();
    const uint8_t opaque[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (white == 0) {
      white = NextTextureId();
      gl->UploadTexture2D(white, kGLTexture2D, opaque, 4, 1, 1, kPixelFormatRGBA32, 1, 0, 0, 0);
    }
    global->globalValues.SetTextureRaw(ShaderPropertyName::IdFromString("_MainTex"), static_cast<uint32_t>(white), 2, 0);
    GLSLGpuProgram program(gl, kEngineGuiTextureProgram, GLSLProgramDescription{});
    EXPECT_TRUE(program.IsValid());
    gl->SetShaderValues(&global->globalValues);
    GpuProgramBindings* programs[6] = {&program};
    gl->SetGpuPrograms(programs, nullptr, 0);
    Mesh* quad = NewQuad(x0, y0, x1, y1);
    const MeshSharedData* shared = quad->GetSharedData();
    EXPECT_NE(shared, nullptr);
    if (shared != nullptr) {
      const MeshDrawLayout layout{kQuadChannels, GetVertexLayoutCache()->GetEntry(shared->vertexData.GetLayoutKey())};
      DrawMeshNow(kQuadChannels, *quad, layout);
    }
    EXPECT_TRUE(gl->ReadPixelsRGBA32(0, 0, kWidth, kHeight, reinterpret_cast<uint32_t*>(pixels.data())));
    GpuProgramBindings* none[6] = {};
    gl->SetGpuPrograms(none, nullptr, 0);
    gl->SetShaderValues(nullptr);
    gl->SetRenderTargets(ColorTargetSetup(gl->backBufferColor));
    gl->EndFrame();
    gl->ReleaseRenderSurface(&target);
    return pixels;
  }

  // Pixels that differ from the quad's colour inside the rectangle and the clear colour outside it.
  static int32_t CountWrongPixels(const std::vector<uint8_t>& pixels, const PixelRect& inside) {
    int32_t wrong = 0;
    for (int32_t row = 0; row < kHeight; ++row) {
      const int32_t y = kHeight - 1 - row;  // rows from the top
      for (int32_t x = 0; x < kWidth; ++x) {
        const bool in = x >= inside.x && x < inside.x + inside.width && y >= inside.y && y < inside.y + inside.height;
        const uint8_t* want = in ? kQuad : kClear;
        const uint8_t* got = &pixels[(static_cast<size_t>(row) * kWidth + static_cast<size_t>(x)) * 4];
        bool same = true;
        for (int c = 0; c < 3; ++c) same = same && std::abs(got[c] - want[c]) <= 1;
        if (!same && wrong++ < 4) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << " from the top) is " << int{got[0]} << " " << int{got[1]}
                        << " " << int{got[2]} << ", expected " << int{want[0]} << " " << int{want[1]} << " "
                        << int{want[2]};
        }
      }
    }
    return wrong;
  }

  static constexpr uint32_t kQuadChannels = 13;  // position, colour, first texture set
  TestCacheFolder cacheFolder;
  OpenGLRenderDevice* gl = nullptr;
  RenderDevice* previous = nullptr;
  TextureId white = 0;
  std::vector<Object*> loose;
};

TEST_F(GuiClipGLTest, AQuadLargerThanTheClipCoversExactlyTheClipRectangle) {
  // Local (0, 0) is the clip's corner: the quad reaches 40 units past every edge.
  const std::vector<uint8_t> pixels = Draw({FloatRect{30, 20, 100, 50}}, -40, -40, 140, 90);
  EXPECT_EQ(CountWrongPixels(pixels, {30, 20, 100, 50}), 0);
}

TEST_F(GuiClipGLTest, ANestedClipCutsTheQuadToTheIntersectionWithItsParent) {
  // The child at (-10, 5) of the parent at (50, 10): cut to the parent's left edge, so the physical
  // rectangle starts at x 50, 30 wide (40 less the 10 outside), and the local origin lies 10 units
  // left of it (the scroll), so the quad's local (10, 0) is the physical corner.
  const std::vector<uint8_t> pixels =
      Draw({FloatRect{50, 10, 120, 80}, FloatRect{-10, 5, 40, 30}}, -100, -100, 300, 300);
  EXPECT_EQ(CountWrongPixels(pixels, {50, 15, 30, 30}), 0);
}

TEST_F(GuiClipGLTest, AQuadInsideTheClipIsDrawnWhole) {
  const std::vector<uint8_t> pixels = Draw({FloatRect{20, 10, 160, 80}}, 15, 12, 55, 42);
  EXPECT_EQ(CountWrongPixels(pixels, {35, 22, 40, 30}), 0);
}

}  // namespace
