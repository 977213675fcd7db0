// Text drawn on the OpenGL device over Mesa's software rasteriser: a font of the system's DejaVu Sans
// at 32 pixels, its glyphs in the dynamic atlas on the device, the text mesh from the cache, drawn at
// a pixel-correct position with the font program and alpha blending. The expected picture is the
// test's own: FreeType's bitmaps of the same face, unhinted, at the pen positions (advances rounded
// to whole pixels as the layout rounds them) blended over the clear colour by a plain loop.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/device/device_selection.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/device/view/device_view.h"
#include "graphics/gl/gl_device_state_cache.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/gl/tests/gl_test_cache_folder.h"
#include "graphics/gl/tests/gl_test_targets.h"
#include "graphics/gl/tests/headless_gl_render_device.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "platform/gl/os_gl.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/shaders/engine_shader_programs.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture2d.h"
#include "ui/tests/text/text_test_support.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_names.h"
#include "ui/text/glyph_rendering.h"
#include "ui/text/text_mesh_cache.h"

namespace {

constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 80;
constexpr int32_t kPixelSize = 32;
constexpr const char* kFontFolder = DEJAVU_FONT_FOLDER;

int32_t gFrame = 1;
int32_t Frame() { return gFrame; }

// FreeType's unhinted bitmaps of text, white over clear, with the pen's first baseline point at
// (penX, baseline) in rows from the top: RGBA bytes per pixel, rows from the bottom (as read back).
std::vector<uint8_t> ComposeReference(const std::string& fontFile, const char* text, int32_t penX, int32_t baseline, const uint8_t clear[3]) {
  std::vector<uint8_t> coverage(static_cast<size_t>(kWidth) * kHeight, 0);
  FT_Library library = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  EXPECT_EQ(FT_New_Face(library, fontFile.c_str(), 0, &face), 0);
  EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, kPixelSize), 0);
  int32_t pen = penX;
  for (const char* c = text; *c != 0; ++c) {
    if (FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) {
      ADD_FAILURE() << "FreeType could not render " << *c;
      break;
    }
    const FT_GlyphSlot glyph = face->glyph;
    for (unsigned row = 0; row < glyph->bitmap.rows; ++row) {
      for (unsigned column = 0; column < glyph->bitmap.width; ++column) {
        const int32_t x = pen + glyph->bitmap_left + static_cast<int32_t>(column);
        const int32_t y = baseline - glyph->bitmap_top + static_cast<int32_t>(row);
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
        uint8_t& cell = coverage[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
        cell = std::max(cell, glyph->bitmap.buffer[static_cast<long>(row) * glyph->bitmap.pitch + column]);
      }
    }
    pen += static_cast<int32_t>(std::floor(static_cast<double>(glyph->advance.x) / 64.0 + 0.5));
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const int32_t a = coverage[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
      uint8_t* out = &picture[(static_cast<size_t>(kHeight - 1 - y) * kWidth + static_cast<size_t>(x)) * 4];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((255 * a + clear[c] * (255 - a) + 127) / 255);
      out[3] = 255;
    }
  }
  return picture;
}

// The font file of the folder whose face has the family and style given; empty when none has.
std::string FindFaceFile(const char* family, const char* style) {
  std::string found;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return found;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(kFontFolder, error)) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, item.path().c_str(), 0, &face) != 0) continue;
    if (std::strcmp(face->family_name, family) == 0 && std::strcmp(face->style_name, style) == 0) found = item.path();
    FT_Done_Face(face);
    if (!found.empty()) break;
  }
  FT_Done_FreeType(library);
  return found;
}

class TextGLPixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineFontMaterialClasses());
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(StartObjectSystem(&RegisterFontClass));
    previous = GetMainRenderDevice();
    gl = OpenHeadlessRenderDevice();
    ASSERT_NE(gl, nullptr);
    SetTextMeshFrameSource(&Frame);
  }
  void TearDown() override {
    DestroyTextMeshCache();
    SetTextMeshFrameSource(nullptr);
    DestroyObjectsOfClasses({&FontAsset::typeInfo, &Material::typeInfo, &Texture::typeInfo});
    CloseHeadlessRenderDevice(gl, previous);
    StopObjectSystem();
    UndefineMeshClass();
    UndefineFontMaterialClasses();
  }
  TestCacheFolder cacheFolder;
  OpenGLRenderDevice* gl = nullptr;
  RenderDevice* previous = nullptr;
};

TEST_F(TextGLPixelTest, TextEqualsFreeTypesBitmapsComposedAtThePenPositions) {
  DynamicArray<CoreString> names;
  names.tag = kMemoryTagDefault;
  names.PushBack(CoreString("DejaVu Sans"));
  FontAsset* font = CreateFontFromSystemFontNames(names, kPixelSize);
  for (CoreString& name : names) name.~CoreString();
  names.FreeStorage();
  ASSERT_NE(font, nullptr);
  FontData& data = *font->fontData;
  data.renderMode = kGlyphRenderAntialiased;
  // The reference renders the file of the face the family name found (the family has several
  // weights, and the system's lookup decides which comes first).
  const FT_Face used = data.FindFaceForCharacter(0, 'g');
  ASSERT_NE(used, nullptr);
  const std::string file = FindFaceFile(used->family_name, used->style_name);
  ASSERT_FALSE(file.empty()) << used->family_name << " " << used->style_name;
  ASSERT_TRUE(data.ResetAtlas());
  auto* atlas = dynamic_cast<Texture2D*>(ResolveObjectReference(&font->texture));
  ASSERT_NE(atlas, nullptr);

  const std::u16string text = u"game";
  WideBuffer buffer{};
  buffer.units = const_cast<char16_t*>(text.data());
  buffer.length = static_cast<uint32_t>(text.size());
  TextMeshCacheEntry* entry =
      GetOrCreateTextMesh(buffer, &data, 0, 0, 0, 4, 1, false, true, Rgba8Color{255, 255, 255, 255}, 1, kPixelSize, 0);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->mesh, nullptr);
  ASSERT_TRUE(atlas->uploaded);

  GLSLGpuProgram program(gl, kEngineFontProgram, GLSLProgramDescription{});
  ASSERT_TRUE(program.IsValid());
  RenderSurface* target = nullptr;
  ASSERT_TRUE(gl->CreateColorSurface(&target, NextTextureId(), kWidth, kHeight, 1, 1, kGLTexture2D, 0, 0));
  gl->BeginFrame();
  const RasterStateDesc raster = {0, 0, 0.0f};
  const DepthStateDesc depth = {0, 8};
  BlendStateDesc blend = GetDefaultBlendDesc();
  blend.targets[0] = {15, 5, 10, 5, 10, 0, 0, 0};  // source alpha over one minus source alpha
  gl->SetRasterState(gl->CreateRasterState(&raster));
  gl->SetDepthState(gl->CreateDepthState(&depth));
  gl->SetBlendState(gl->CreateBlendState(&blend));
  gl->SetRenderTargets(ColorTargetSetup(target));
  gl->SetViewport({0, 0, kWidth, kHeight});
  const uint8_t clear[3] = {0x40, 0x20, 0x80};
  const float clearColor[4] = {clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, 1};
  gl->Clear(1, clearColor, 1.0f, 0);
  GpuProgramBindings* programs[6] = {&program};
  gl->SetGpuPrograms(programs, nullptr, 0);
  const TextureBinding binding = {0, 0, atlas->textureId};
  gl->SetTextures(2, 1, &binding);
  // Pixel-correct placement: the text's origin (its first line's top left) at whole pixels, layout
  // rows downwards, as screen text places it.
  constexpr int32_t kOriginX = 12, kOriginTop = 14;
  SetRectOrthoMatrices({0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight)}, *gl, true);
  Matrix44 world;
  world.SetTranslate({static_cast<float>(kOriginX), static_cast<float>(kHeight - kOriginTop), 0});
  world.Scale({1, -1, 1});
  gl->SetWorldMatrix(world);
  const MeshSharedData* shared = entry->mesh->GetSharedData();
  ASSERT_NE(shared, nullptr);
  const MeshDrawLayout layout{kTextMeshChannels, GetVertexLayoutCache()->GetEntry(shared->vertexData.GetLayoutKey())};
  DrawMeshNow(kTextMeshChannels, *entry->mesh, layout);

  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  ASSERT_TRUE(gl->ReadPixelsRGBA32(0, 0, kWidth, kHeight, reinterpret_cast<uint32_t*>(pixels.data())));
  // The first line's baseline lies the font's ascent at this size, rounded, below the origin.
  const int32_t ascent = static_cast<int32_t>(std::floor(data.ascent * kPixelSize / font->fontSize + 0.5f));
  const std::vector<uint8_t> expected = ComposeReference(file, "game", kOriginX, kOriginTop + ascent, clear);
  int32_t wrong = 0, inked = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && std::abs(pixels[at + c] - expected[at + c]) <= 1;
      if (expected[at] != clear[0]) ++inked;
      if (!same && wrong++ < 4) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int{pixels[at]} << " " << int{pixels[at + 1]} << " "
                      << int{pixels[at + 2]} << ", expected " << int{expected[at]} << " " << int{expected[at + 1]}
                      << " " << int{expected[at + 2]};
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(inked, 300);  // the glyphs are there to compare
  gl->SetRenderTargets(ColorTargetSetup(gl->backBufferColor));
  gl->EndFrame();
  gl->ReleaseRenderSurface(&target);
}

}  // namespace
