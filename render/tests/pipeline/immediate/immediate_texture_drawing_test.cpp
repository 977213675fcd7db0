// Immediate texture drawing: edges snapped to pixels, the quad and the nine-slice grid with their
// texture coordinates, every pass or one, refused passes and textures, and the colour byte order.
#include "render/tests/pipeline/immediate/texture_drawing_test_support.h"

#include <cmath>

#include "graphics/device/graphics_capabilities.h"

namespace {

// Draws quads and nine-slice grids through the immediate calls and compares the vertices, decoded
// from the recording device's draw calls, with worked-out numbers. DrawnVertices returns the draws
// recorded so far in the test, so its counts add up from call to call. Tests that change a
// graphics capability set it back before they end.
const uint8_t kWhite[4] = {255, 255, 255, 255};

TEST(TextureDrawingSnap, EdgesSnapToTheNearestPixelWithHalvesUp) {
  struct Case {
    float value;
    int32_t expected;
  };
  // 1e30 lies outside int32_t, and converting such a float, or a NaN, is undefined in C++, so
  // SnapToPixel has to settle these inputs before it converts. 2147483520 is 2^31 - 128, the
  // largest float below 2^31.
  const Case cases[] = {{10.5f, 11}, {10.4f, 10}, {-0.5f, 0}, {-0.6f, -1}, {-1.5f, -2}, {0.0f, 0}, {1e30f, 2147483520}, {-1e30f, -2147483520}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(SnapToPixel(c.value), c.expected) << c.value;
}

TEST_F(TextureDrawingTest, AQuadCoversTheSnappedRectangleWithTheSourceArea) {
  Texture2D* texture = NewTexture(64, 32);
  // Edges are snapped, not the size: 10.4 and 10.4 + 30 = 40.4 give 10 and 40, 20.6 and 60.6 give
  // 21 and 61. Zero borders keep the draw at four vertices.
  DrawTextureNow({10.4f, 20.6f, 30, 40}, texture, {0.25f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}, 1.0f, kWhite, nullptr, -1);
  const auto draws = DrawnVertices();
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].size(), 4u);
  // Row by row from the y + height edge, which takes the source's lower v.
  const float expected[4][4] = {{10, 61, 0.25f, 0.5f}, {40, 61, 0.75f, 0.5f}, {10, 21, 0.25f, 1.0f},
                                {40, 21, 0.75f, 1.0f}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(draws[0][i].x, expected[i][0]) << i;
    EXPECT_EQ(draws[0][i].y, expected[i][1]) << i;
    EXPECT_FLOAT_EQ(draws[0][i].u, expected[i][2]) << i;
    EXPECT_FLOAT_EQ(draws[0][i].v, expected[i][3]) << i;
    EXPECT_EQ(draws[0][i].z, 0.0f);
  }
}

TEST_F(TextureDrawingTest, AnyBorderMakesTheSixteenVertexGrid) {
  Texture2D* texture = NewTexture(64, 64);
  DrawTextureWithBorders({0, 0, 100, 100}, texture, {0, 0, 1, 1}, {8, 0, 0, 0}, kWhite, nullptr, -1);
  const auto draws = DrawnVertices();
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].size(), 16u);
  // The second column is the left border in, in pixels and in texels.
  EXPECT_EQ(draws[0][1].x, 8.0f);
  EXPECT_FLOAT_EQ(draws[0][1].u, 8.0f / 64.0f);
  // The right border is 0, so the third and fourth columns coincide at x 100, yet both are still
  // emitted.
  EXPECT_EQ(draws[0][2].x, 100.0f);
  EXPECT_EQ(draws[0][15].x, 100.0f);
  EXPECT_EQ(draws[0][15].y, 0.0f);
}

TEST_F(TextureDrawingTest, EveryPassOrOneAndRefusalsDrawNothing) {
  Texture2D* texture = NewTexture(16, 16);
  Material* twoPasses = NewMaterial(MakeShader(TextureShaderData({MakePass(), MakePass()})));
  DrawTextureSimple({0, 0, 16, 16}, texture, kWhite, twoPasses, -1);
  EXPECT_EQ(DrawnVertices().size(), 2u);
  // Pass -1 drew both passes; an index draws that pass alone, so the count rises from 2 to 3.
  DrawTextureSimple({0, 0, 16, 16}, texture, kWhite, twoPasses, 1);
  EXPECT_EQ(DrawnVertices().size(), 3u);
  const size_t errors = ErrorReports();
  // Index 2 is past the last of two passes. This call and the one with a null texture each report
  // one error.
  DrawTextureSimple({0, 0, 16, 16}, texture, kWhite, twoPasses, 2);
  DrawTextureSimple({0, 0, 16, 16}, nullptr, kWhite, twoPasses, -1);
  EXPECT_EQ(DrawnVertices().size(), 3u);
  EXPECT_EQ(ErrorReports(), errors + 2);
}

TEST_F(TextureDrawingTest, ColoursFollowTheDevicesByteOrder) {
  Texture2D* texture = NewTexture(16, 16);
  const uint8_t red[4] = {255, 0, 0, 255};
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  for (uint8_t swaps : {0, 1}) {
    caps->swapsColorBytes = swaps;
    DrawTextureSimple({0, 0, 16, 16}, texture, red, nullptr, -1);
  }
  // Reset ahead of the ASSERT, which leaves the test when it fails and would skip a later reset.
  caps->swapsColorBytes = 0;
  const auto draws = DrawnVertices();
  ASSERT_EQ(draws.size(), 2u);
  // Red and blue change places and alpha stays: 255, 0, 0, 255 becomes 0, 0, 255, 255.
  const uint8_t asGiven[4] = {255, 0, 0, 255}, swapped[4] = {0, 0, 255, 255};
  EXPECT_EQ(std::memcmp(draws[0][0].color, asGiven, 4), 0);
  EXPECT_EQ(std::memcmp(draws[1][0].color, swapped, 4), 0);
}

TEST_F(TextureDrawingTest, APaddedTextureIsScaledToTheShareItsDataCovers) {
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const int32_t support = caps->nonPowerOfTwoSupport;
  // Switched off before the texture is made, so that its device size is chosen without that
  // support.
  caps->nonPowerOfTwoSupport = 0;
  Texture2D* texture = NewTexture(48, 16);
  Material* material = NewMaterial(MakeShader(TextureShaderData()));
  SetMainTextureWithScale(*material, *texture);
  const int32_t mainTexture = ShaderPropertyName::IdFromString("_MainTex");
  EXPECT_EQ(material->GetTexture(mainTexture), texture);
  const ShaderVector scale = material->GetTextureScaleOffset(mainTexture);
  // With a device width of 64, the next power of two, this is 48 / 64 = 0.75. The height of 16 is
  // a power of two already, so its scale stays 1.
  EXPECT_FLOAT_EQ(scale.x, 48.0f / static_cast<float>(texture->GetDeviceWidth()));
  EXPECT_FLOAT_EQ(scale.y, 1.0f);
  caps->nonPowerOfTwoSupport = support;
}

}  // namespace
