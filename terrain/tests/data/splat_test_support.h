// What the splat-map and base-map tests share: the terrain fixture with the texture classes, a
// report recorder, and small texture and layer makers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/pixel_formats/color_types.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "terrain/tests/data/terrain_test_support.h"

// Holds its own copy of the text, so a report can be examined after the handler has returned.
struct SplatReport {
  std::string text;
  uint32_t flags;
};

// The order matters at both ends: texture classes are defined before the base set-up and undefined
// after the base teardown, so they exist for as long as any texture object may.
class SplatTest : public TerrainTest {
 protected:
  void SetUp() override {
    reports().clear();
    ASSERT_TRUE(DefineTextureClasses());
    TerrainTest::SetUp();
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    // Marks every format as supported, so results do not depend on the machine's graphics device.
    std::memset(caps->textureFormatSupported, 1, sizeof caps->textureFormatSupported);
    caps->maxTextureSize = 16384;
    caps->nonPowerOfTwoSupport = 2;
    asset = NewAsset();
    ASSERT_NE(asset, nullptr);
    asset->heightmap.SetResolution(33);
    asset->heightmap.SetSize({kTerrainSide, 40.0f, kTerrainSide});
    // Installed last, so reports from building the asset stay out of the list.
    SetReportHandler(&Record);
  }
  void TearDown() override {
    // Unhooked first, so nothing reported during teardown is recorded.
    SetReportHandler(nullptr);
    // The asset destroys its maps: it goes before the fixture's sweep collects them.
    DestroyObjectNow(asset);
    TerrainTest::TearDown();
    UndefineTextureClasses();
  }

  static void Record(const char* text, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t, intptr_t) {
    reports().push_back({text, flags});
  }
  // One list serves all tests because the static handler has no fixture object to write to. It
  // keeps its contents from test to test until SetUp clears it.
  static std::vector<SplatReport>& reports() {
    static std::vector<SplatReport> list;
    return list;
  }
  static size_t CountReports(uint32_t flag) {
    size_t count = 0;
    // A report counts if it shares any bit with flag, so one with several flags is counted under
    // each of them.
    for (const SplatReport& report : reports()) count += (report.flags & flag) != 0 ? 1 : 0;
    return count;
  }

  // A registered texture of the format holding texels (row-major), without mipmaps.
  static Texture2D* MakeTexture(int32_t w, int32_t h, int32_t format, const std::vector<ColorRGBA32>& texels) {
    auto* texture = static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    if (texture == nullptr) return nullptr;
    // Defaults and set-up come before InitTexture, which gives the new object its size and format.
    texture->ResetToDefaults();
    texture->CompleteSetup(kSetupCreatedAtRunTime);
    if (!texture->InitTexture(w, h, format, 0, 1, 1, nullptr)) return nullptr;
    std::vector<ColorRGBAf> colours;
    // SetPixels takes floats, so each byte is scaled to the range 0 to 1: 90 becomes about 0.353.
    for (const ColorRGBA32& t : texels) colours.push_back({t.r / 255.0f, t.g / 255.0f, t.b / 255.0f, t.a / 255.0f});
    texture->SetPixels(0, 0, w, h, static_cast<int64_t>(colours.size()), colours.data(), 0, 0);
    return texture;
  }
  static std::vector<ColorRGBA32> Pixels(Texture2D* texture) {
    std::vector<ColorRGBA32> out(static_cast<size_t>(texture->GetDataWidth()) * texture->GetDataHeight());
    // EXPECT is used because a failing ASSERT returns without a value, which this function cannot
    // do.
    EXPECT_TRUE(texture->GetPixelsRGBA32(0, 0, texture->GetDataWidth(), texture->GetDataHeight(), 0, out.data(), 0));
    return out;
  }
  static SplatLayer Layer(const Texture2D* texture, float tileSize) {
    SplatLayer layer;
    // A null texture becomes reference 0.
    layer.texture = texture != nullptr ? texture->GetObjectId() : 0;
    layer.tileSize = {tileSize, tileSize};
    return layer;
  }
  SplatDatabase& Splat() { return asset->splatDatabase; }

  static constexpr float kTerrainSide = 100.0f;
  TerrainAsset* asset = nullptr;
};
