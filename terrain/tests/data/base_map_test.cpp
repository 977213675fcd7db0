// The base and surface maps built on the CPU: nearest-texel tiling in 16.16 fixed point, the byte
// blend that saturates per channel, the linear blend, the scalar alpha, the map sizes and the
// rebuild on a colour-space change.
#include <cmath>

#include "foundation/math/gradient.h"
#include "terrain/tests/data/splat_test_support.h"

namespace {

int gColorSpace = 0;
int CurrentColorSpace() { return gColorSpace; }

class BaseMapTest : public SplatTest {
 protected:
  void SetUp() override {
    SplatTest::SetUp();
    gColorSpace = 0;
    SetColorSpaceSettingSource(&CurrentColorSpace);
  }
  void TearDown() override {
    SetColorSpaceSettingSource(nullptr);
    SplatTest::TearDown();
  }
  // Every alpha-map texel gets the same weights (bytes) for the layers.
  void SetUniformWeights(const std::vector<int>& bytes) {
    const int32_t size = Splat().alphaMapSize;
    std::vector<float> weights;
    for (int32_t p = 0; p < size * size; ++p) {
      for (int b : bytes) weights.push_back(b / 255.0f);
    }
    Splat().WriteAlphaRect(0, 0, size, size, weights.data());
  }
  void Configure(int32_t alphaSize, int32_t baseSize) {
    Splat().alphaMapSize = alphaSize;
    Splat().baseMapSize = baseSize;
  }
};

ColorRGBA32 CheckerTexel(int i, int j) {
  return {static_cast<uint8_t>(10 + 60 * i), static_cast<uint8_t>(20 + 60 * j), static_cast<uint8_t>(5 + 25 * (i + j)),
          static_cast<uint8_t>(255 - 10 * i - j)};
}

TEST_F(BaseMapTest, OneFullLayerRepeatsItsTextureNearestTexelAtItsTiling) {
  Configure(64, 64);
  std::vector<ColorRGBA32> texels;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) texels.push_back(CheckerTexel(i, j));
  }
  Texture2D* checker = MakeTexture(4, 4, 4, texels);
  ASSERT_NE(checker, nullptr);
  const SplatLayer layer = Layer(checker, kTerrainSide / 4);
  Splat().SetSplatLayers(&layer, 1);
  Texture2D* base = Splat().GetBaseMap();
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(base->GetDataWidth(), 64);
  EXPECT_EQ(base->GetFormat(), 4);
  const std::vector<ColorRGBA32> pixels = Pixels(base);

  // The formulas as a plain loop: 4 tiles of a 4-texel mip 0 over 64 pixels, full weight 255.
  const int32_t stepX = static_cast<int32_t>(65536.0 * 4 * 4 / 64);
  const int32_t mask = 4 * 65536 - 1;
  int32_t positionZ = (stepX / 2) & mask;
  for (int y = 0; y < 64; ++y, positionZ = (positionZ + stepX) & mask) {
    int32_t positionX = (stepX / 2) & mask;
    for (int x = 0; x < 64; ++x, positionX = (positionX + stepX) & mask) {
      const ColorRGBA32 formula = texels[(positionZ >> 16) * 4 + (positionX >> 16)];
      const ColorRGBA32 expectedTexel = CheckerTexel(x / 4 % 4, y / 4 % 4);
      ASSERT_EQ(std::memcmp(&formula, &expectedTexel, 4), 0) << x << "," << y;
      const ColorRGBA32& got = pixels[static_cast<size_t>(y) * 64 + x];
      ASSERT_EQ(got.r, expectedTexel.r * 255 / 256) << x << "," << y;
      ASSERT_EQ(got.g, expectedTexel.g * 255 / 256) << x << "," << y;
      ASSERT_EQ(got.b, expectedTexel.b * 255 / 256) << x << "," << y;
      ASSERT_EQ(got.a, expectedTexel.a * 255 / 256) << x << "," << y;
    }
  }
  EXPECT_EQ(Splat().baseMapStale, 0);
  EXPECT_EQ(CountReports(kReportError), 0u);
}

// A tile offset moves the texture along x and along z the same way as the splat passes'
// scale-offset moves it (texture coordinate times scale plus offset): a 4 x 4 texture of distinct
// texels, one tile over the map, offset by half a tile along x and a quarter tile along z, gives
// at pixel (x, y) the texel at (x + 32, y + 16) of the unshifted tile (64 pixels a tile); moved the
// other way along z, it would be the texel at y - 16.
TEST_F(BaseMapTest, ATileOffsetMovesTheTextureAlongBothAxesAsTheSplatPassesDo) {
  Configure(64, 64);
  std::vector<ColorRGBA32> texels;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) texels.push_back(CheckerTexel(i, j));
  }
  Texture2D* checker = MakeTexture(4, 4, 4, texels);
  ASSERT_NE(checker, nullptr);
  SplatLayer layer = Layer(checker, kTerrainSide);
  layer.tileOffset = {0.5f * kTerrainSide, 0.25f * kTerrainSide};
  Splat().SetSplatLayers(&layer, 1);
  const std::vector<ColorRGBA32> pixels = Pixels(Splat().GetBaseMap());
  ASSERT_EQ(pixels.size(), 64u * 64u);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const ColorRGBA32 texel = CheckerTexel((x + 32) % 64 / 16, (y + 16) % 64 / 16);
      const ColorRGBA32& got = pixels[static_cast<size_t>(y) * 64 + x];
      ASSERT_EQ(got.r, texel.r * 255 / 256) << x << "," << y;
      ASSERT_EQ(got.g, texel.g * 255 / 256) << x << "," << y;
    }
  }
}

TEST_F(BaseMapTest, ALayerWithoutAlphaTakesItsScalarAsAlpha) {
  Configure(16, 16);
  Texture2D* rgb = MakeTexture(2, 2, 3, std::vector<ColorRGBA32>(4, ColorRGBA32{255, 255, 255, 255}));
  ASSERT_NE(rgb, nullptr);
  SplatLayer layer = Layer(rgb, 10.0f);
  layer.scalar = 0.5f;
  Splat().SetSplatLayers(&layer, 1);
  for (const ColorRGBA32& pixel : Pixels(Splat().GetBaseMap())) {
    ASSERT_EQ(pixel.a, 126);  // texel alpha 127, weight 255
    ASSERT_EQ(pixel.r, 254);
  }
  // Taking the alpha from the texture instead is a change that marks the map stale.
  Splat().SetBaseMapAlphaFromLayerScalar(false);
  EXPECT_EQ(Splat().baseMapStale, 1);
  Splat().RebuildBaseMapIfDirty();
  EXPECT_EQ(Pixels(Splat().GetBaseMap())[0].a, 254);
}

TEST_F(BaseMapTest, TheSurfaceMapIsAQuarterOfTheBaseMapAtMostTheAlphaMapSize) {
  Texture2D* texture = MakeTexture(2, 2, 4, std::vector<ColorRGBA32>(4, ColorRGBA32{1, 2, 3, 4}));
  SplatLayer layer = Layer(texture, 10.0f);
  layer.color = {0.2f, 0.4f, 0.6f, 0.8f};
  const struct {
    int32_t base;
    int32_t surface;
  } cases[] = {{64, 16}, {4096, 512}};
  Configure(512, 64);
  Splat().SetSplatLayers(&layer, 1);
  for (const auto& c : cases) {
    Splat().SetBaseMapSize(c.base);
    ASSERT_NE(Splat().GetSurfaceMap(), nullptr);
    EXPECT_EQ(Splat().GetBaseMap()->GetDataWidth(), c.base);
    EXPECT_EQ(Splat().GetSurfaceMap()->GetDataWidth(), c.surface);
    EXPECT_EQ(Splat().GetSurfaceMap()->GetDataHeight(), c.surface);
  }
  // Grey from color.w, alpha forced opaque, weight 255: trunc(204 * 255 / 256) = 203.
  const ColorRGBA32 grey = Pixels(Splat().GetSurfaceMap())[0];
  EXPECT_EQ(grey.r, 203);
  EXPECT_EQ(grey.g, 203);
  EXPECT_EQ(grey.b, 203);
  EXPECT_EQ(grey.a, 254);
  Splat().SetBaseMapFromLayerW(false);
  Splat().SetBaseMapSize(64);
  const ColorRGBA32 colour = Pixels(Splat().GetSurfaceMap())[0];
  EXPECT_EQ(colour.r, 51 * 255 / 256);
  EXPECT_EQ(colour.g, 102 * 255 / 256);
  EXPECT_EQ(colour.b, 153 * 255 / 256);
}

TEST_F(BaseMapTest, NoLayersGiveOpaqueWhite) {
  Configure(16, 32);
  Splat().SetSplatLayers(nullptr, 0);
  Texture2D* base = Splat().GetBaseMap();
  ASSERT_NE(base, nullptr);
  for (const ColorRGBA32& pixel : Pixels(base)) ASSERT_EQ(pixel.r & pixel.g & pixel.b & pixel.a, 255);
}

TEST_F(BaseMapTest, AColourSpaceChangeMakesTheNextRequestRebuildOnce) {
  Configure(16, 16);
  Texture2D* white = MakeTexture(2, 2, 4, std::vector<ColorRGBA32>(4, ColorRGBA32{255, 255, 255, 255}));
  white->SetColorSpaceFlagNoApply(1);
  const SplatLayer layer = Layer(white, 10.0f);
  Splat().SetSplatLayers(&layer, 1);
  EXPECT_EQ(Pixels(Splat().GetBaseMap())[0].r, 254);  // byte blend: 255 * 255 / 256

  gColorSpace = 1;
  EXPECT_EQ(Pixels(Splat().GetBaseMap())[0].r, 255);  // linear: sqrt(1 * 1^2) * 255
  EXPECT_EQ(Splat().GetBaseMap()->colorSpace, 1);

  // No further rebuild: a texture change that nothing announced does not show.
  const std::vector<ColorRGBAf> black(4, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f});
  white->SetPixels(0, 0, 2, 2, 4, black.data(), 0, 0);
  EXPECT_EQ(Pixels(Splat().GetBaseMap())[0].r, 255);
}

TEST_F(BaseMapTest, WeightsAboveFullSaturateEachChannelWithoutCarryingIntoTheNext) {
  Configure(8, 16);
  Texture2D* texture = MakeTexture(2, 2, 4, std::vector<ColorRGBA32>(4, ColorRGBA32{255, 0, 255, 0}));
  const SplatLayer layers[2] = {Layer(texture, 10.0f), Layer(texture, 10.0f)};
  Splat().SetSplatLayers(layers, 2);
  SetUniformWeights({200, 200});
  Splat().RebuildBaseMapIfDirty();
  for (const ColorRGBA32& pixel : Pixels(Splat().GetBaseMap())) {
    ASSERT_EQ(pixel.r, 255);
    ASSERT_EQ(pixel.g, 0);
    ASSERT_EQ(pixel.b, 255);
    ASSERT_EQ(pixel.a, 0);
  }
  // The linear blend saturates too: sqrt(2 * 200/255) > 1.
  texture->SetColorSpaceFlagNoApply(1);
  gColorSpace = 1;
  for (const ColorRGBA32& pixel : Pixels(Splat().GetBaseMap())) {
    ASSERT_EQ(pixel.r, 255);
    ASSERT_EQ(pixel.g, 0);
  }
}

TEST_F(BaseMapTest, ZeroTileSizesTinyTexturesAndMissingTexturesBuildWithoutUndefinedConversions) {
  Configure(8, 32);
  Texture2D* single = MakeTexture(1, 1, 4, {ColorRGBA32{100, 150, 200, 250}});
  SplatLayer layers[3] = {Layer(single, 0.0f), Layer(single, -5.0f), Layer(nullptr, 10.0f)};
  layers[0].tileOffset = {1e30f, -1e30f};
  Splat().SetSplatLayers(layers, 3);
  SetUniformWeights({128, 0, 0});
  Splat().RebuildBaseMapIfDirty();
  EXPECT_EQ(CountReports(kReportError), 2u);  // the missing texture, once per build
  for (const ColorRGBA32& pixel : Pixels(Splat().GetBaseMap())) {
    ASSERT_EQ(pixel.r, 100 * 128 / 256);
    ASSERT_EQ(pixel.g, 150 * 128 / 256);
    ASSERT_EQ(pixel.b, 200 * 128 / 256);
    ASSERT_EQ(pixel.a, 250 * 128 / 256);
  }
  // A terrain without size tiles nothing and still builds.
  asset->heightmap.SetSize({0.0f, 0.0f, 0.0f});
  EXPECT_TRUE(Splat().BuildBaseMap(false));
  // Sizes no map can have are refused with a report, and the map stays stale.
  for (const auto& sizes : {std::pair{0, 32}, std::pair{8, -4}}) {
    Splat().alphaMapSize = sizes.first;
    Splat().baseMapSize = sizes.second;
    Splat().baseMapStale = 1;
    reports().clear();
    EXPECT_FALSE(Splat().BuildBaseMap(false));
    EXPECT_EQ(CountReports(kReportError), 1u);
    EXPECT_EQ(Splat().baseMapStale, 1);
  }
}

TEST_F(BaseMapTest, TheAssetDestroysItsMapsAndAMapAlreadyGoneIsSkipped) {
  Configure(8, 16);
  Splat().SetSplatLayers(nullptr, 0);
  const GlobalObjectId baseId = Splat().baseMap;
  const GlobalObjectId surfaceId = Splat().surfaceMap;
  ASSERT_NE(FindRegisteredObjectById(baseId), nullptr);
  DestroyObjectNow(FindRegisteredObjectById(surfaceId));  // as a shutdown sweep may do first
  DestroyObjectNow(asset);
  asset = nullptr;
  EXPECT_EQ(FindRegisteredObjectById(baseId), nullptr);
}

}  // namespace
