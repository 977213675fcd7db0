// The alpha maps: four layer weights per texel of 32-bit textures, read and written as floats and
// as bytes, kept in step with the layer list and the resolution; bad references read as zero.
#include "terrain/tests/data/splat_test_support.h"

#include "graphics/pixel_formats/image_view.h"

namespace {

// Keeps both maps tiny, so whole maps can be compared texel by texel. The sizes go straight into
// the fields after the base fixture has made the asset and before layers exist, so no texture has
// to be resized for them.
class SplatDatabaseTest : public SplatTest {
 protected:
  void SetUp() override {
    SplatTest::SetUp();
    Splat().alphaMapSize = 8;
    Splat().baseMapSize = 16;
    layerTexture = MakeTexture(2, 2, 4, std::vector<ColorRGBA32>(4, ColorRGBA32{90, 60, 30, 255}));
    ASSERT_NE(layerTexture, nullptr);
  }
  // Every layer is the same copy, since these tests depend on how many layers there are and not on
  // what the layers show.
  std::vector<SplatLayer> Layers(int count) const {
    return std::vector<SplatLayer>(static_cast<size_t>(count), Layer(layerTexture, 10.0f));
  }
  Texture2D* layerTexture = nullptr;
};

TEST_F(SplatDatabaseTest, FiveLayersPutTheFifthInTheRedOfASecondTextureAndClearItsOtherChannels) {
  const std::vector<SplatLayer> layers = Layers(5);
  Splat().SetSplatLayers(layers.data(), layers.size());
  ASSERT_EQ(Splat().GetAlphaMapCount(), 2);
  Texture2D* second = Splat().GetAlphaMapTexture(1);
  ASSERT_NE(second, nullptr);
  // Ones in all channels make leftovers visible: a zero found later in green, blue or alpha can
  // only have come from the write.
  ASSERT_TRUE(FillTextureWithColor({1.0f, 1.0f, 1.0f, 1.0f}, second));

  // Two pixels, five weights each, all distinct bytes.
  std::vector<float> in(10);
  // The bytes run 10, 30, 50 up to 190, five to a pixel, so the fifth weight is 90 for the first
  // pixel and 190 for the second.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(10 + 20 * i) / 255.0f;
  // Cleared by hand so that the 1 expected below can only come from the write.
  Splat().baseMapStale = 0;
  Splat().WriteAlphaRect(3, 5, 2, 1, in.data());
  EXPECT_EQ(Splat().baseMapStale, 1);

  // No weight is negative, so an entry the read skips would stay at -1 and fail.
  std::vector<float> out(10, -1.0f);
  Splat().ReadAlphaRect(3, 5, 2, 1, out.data());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], in[i], 0.5f / 255.0f) << i;

  for (int column = 0; column < 2; ++column) {
    // Weights are interleaved by pixel, so column * 5 + 4 is the fifth weight of each. Layer index
    // 4 divided by four gives texture 1 and channel 0, which is red; x starts at 3 because the
    // rectangle does.
    const ColorRGBAf texel = second->GetPixel(0, 3 + column, 5);
    EXPECT_NEAR(texel.r, in[column * 5 + 4], 0.5f / 255.0f);
    EXPECT_EQ(texel.g, 0.0f);
    EXPECT_EQ(texel.b, 0.0f);
    EXPECT_EQ(texel.a, 0.0f);
  }
  // Outside the written rectangle the fill is kept.
  EXPECT_EQ(second->GetPixel(0, 0, 0).g, 1.0f);
}

TEST_F(SplatDatabaseTest, NewLayersGetTexturesOfFullFirstWeightAndFewerLayersDestroyTheSurplusAtOnce) {
  const std::vector<SplatLayer> three = Layers(3);
  Splat().SetSplatLayers(three.data(), three.size());
  ASSERT_EQ(Splat().GetAlphaMapCount(), 1);
  Texture2D* first = Splat().GetAlphaMapTexture(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetFormat(), 5);
  EXPECT_EQ(first->GetDataWidth(), 8);
  // In memory the texel is alpha, red, green, blue; read as colours it is red.
  ImageView view;
  ASSERT_TRUE(first->GetWritableImage(view, 0, 0));
  EXPECT_EQ(view.pixels[0], 0);
  EXPECT_EQ(view.pixels[1], 255);
  EXPECT_EQ(view.pixels[2], 0);
  EXPECT_EQ(view.pixels[3], 0);
  for (const ColorRGBA32& texel : Pixels(first)) {
    ASSERT_EQ(texel.r, 255);
    // The OR of the channels is zero only if each of them is zero.
    ASSERT_EQ(texel.g | texel.b | texel.a, 0);
  }

  const std::vector<SplatLayer> eight = Layers(8);
  Splat().SetSplatLayers(eight.data(), eight.size());
  ASSERT_EQ(Splat().GetAlphaMapCount(), 2);
  // The second texture must start empty: layer 0 already holds full weight in the first, and
  // another 255 here would make a texel's weights add up to two.
  for (const ColorRGBA32& texel : Pixels(Splat().GetAlphaMapTexture(1))) ASSERT_EQ(texel.r | texel.g | texel.b | texel.a, 0);
  // The ids are noted before the list shrinks, because a pointer to the surplus texture could not
  // be used afterwards, while an id can still be looked up.
  const GlobalObjectId secondId = Splat().alphaTextures[1];
  const GlobalObjectId firstId = Splat().alphaTextures[0];

  const std::vector<SplatLayer> two = Layers(2);
  Splat().SetSplatLayers(two.data(), two.size());
  EXPECT_EQ(Splat().GetAlphaMapCount(), 1);
  // The same id shows that the surviving texture was kept and not made again.
  EXPECT_EQ(Splat().alphaTextures[0], firstId);
  EXPECT_EQ(FindRegisteredObjectById(secondId), nullptr);
  EXPECT_EQ(Splat().GetLayerCount(), 2);
}

TEST_F(SplatDatabaseTest, ANewAlphaMapSizeResetsEveryWeightToTheFirstLayer) {
  const std::vector<SplatLayer> six = Layers(6);
  Splat().SetSplatLayers(six.data(), six.size());
  // Half weight in all six layers disturbs both textures, so a reset that missed one of them would
  // show.
  std::vector<float> weights(6 * 4, 0.5f);
  Splat().WriteAlphaRect(0, 0, 2, 2, weights.data());

  Splat().SetAlphaMapSize(16);
  for (int k = 0; k < 2; ++k) {
    Texture2D* texture = Splat().GetAlphaMapTexture(k);
    ASSERT_EQ(texture->GetDataWidth(), 16);
    ASSERT_EQ(texture->GetDataHeight(), 16);
  }
  std::vector<float> out(static_cast<size_t>(16) * 16 * 6, -1.0f);
  Splat().ReadAlphaRect(0, 0, 16, 16, out.data());
  // A step of six moves one pixel on, as each pixel has six weights side by side.
  for (size_t p = 0; p < out.size(); p += 6) {
    ASSERT_EQ(out[p], 1.0f) << p;
    for (int layer = 1; layer < 6; ++layer) ASSERT_EQ(out[p + layer], 0.0f) << p;
  }
  EXPECT_EQ(CountReports(kReportError), 0u);
}

TEST_F(SplatDatabaseTest, BytesReadFromATextureOfAnotherWidthAdoptItWithOneWarning) {
  const std::vector<SplatLayer> five = Layers(5);
  Splat().SetSplatLayers(five.data(), five.size());
  std::vector<float> weights(5, 0.0f);
  // One weight goes into each texture, at the last column of an 8-wide map. A 4-wide map has no
  // column 7, so a read that believed the stale size could not return these values in their place.
  weights[4] = 100.0f / 255.0f;
  weights[1] = 30.0f / 255.0f;
  Splat().WriteAlphaRect(7, 2, 1, 1, weights.data());
  Splat().alphaMapSize = 4;  // as a file with a stale size would give
  // Reports made so far are dropped, so the counts below belong to the byte read alone.
  reports().clear();

  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  ASSERT_TRUE(Splat().GetAlphaMapBytes(bytes, false));
  EXPECT_EQ(Splat().alphaMapSize, 8);
  EXPECT_EQ(CountReports(kReportWarning), 1u);
  EXPECT_EQ(CountReports(kReportError), 0u);
  // The adopted width gives 320 bytes; the stale size of 4 would have given 80.
  ASSERT_EQ(bytes.size, static_cast<size_t>(8 * 8 * 5));
  // Row 2, column 7 is pixel 23, and with five bytes a pixel its weights start at byte 115.
  const uint8_t* written = bytes.begin() + (2 * 8 + 7) * 5;
  EXPECT_EQ(written[0], 0);
  EXPECT_EQ(written[1], 30);
  EXPECT_EQ(written[4], 100);
  EXPECT_EQ(bytes[0], 255);  // untouched pixels keep full weight for layer 0
  bytes.FreeStorage();
}

TEST_F(SplatDatabaseTest, ReferencesThatAreMissingOrNotTexturesReadAsZeroWeightWithOneErrorEach) {
  const std::vector<SplatLayer> six = Layers(6);
  Splat().SetSplatLayers(six.data(), six.size());
  Splat().alphaTextures[0] = 987654;               // never registered
  Splat().alphaTextures[1] = asset->GetObjectId();  // resolves, but not to a texture
  reports().clear();
  // Starting at -1 proves that the zeros are written and that the buffer is not merely left alone.
  std::vector<float> out(static_cast<size_t>(2) * 2 * 6, -1.0f);
  Splat().ReadAlphaRect(0, 0, 2, 2, out.data());
  for (float weight : out) EXPECT_EQ(weight, 0.0f);
  // Four pixels and six layers still give two errors, one for each bad reference and not one for
  // each weight.
  EXPECT_EQ(CountReports(kReportError), 2u);
  EXPECT_FALSE(Splat().ValidateTextures());

  std::vector<float> in(out.size(), 1.0f);
  // Writing through the same bad references has to be harmless, and the bytes read next must show
  // none of the ones passed in.
  Splat().WriteAlphaRect(0, 0, 2, 2, in.data());
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  ASSERT_TRUE(Splat().GetAlphaMapBytes(bytes, false));
  for (uint8_t byte : bytes) ASSERT_EQ(byte, 0);
  bytes.FreeStorage();

  // After load the missing ones are made anew.
  Splat().AwakeFromLoad();
  EXPECT_TRUE(Splat().ValidateTextures());
  // A texture made by the repair starts like one made for new layers, with full weight in red.
  EXPECT_EQ(Splat().GetAlphaMapTexture(0)->GetPixel(0, 0, 0).r, 1.0f);
}

TEST_F(SplatDatabaseTest, ALoadedListShorterThanTheLayersIsGrownAndInvalidStoredSizesFallBack) {
  const SplatLayer layer = Layer(layerTexture, 10.0f);
  // Growing the array directly bypasses SetSplatLayers, so nine layers exist without alpha
  // textures, as a loaded file might leave them. At four layers a texture the repair has to make
  // three.
  ASSERT_TRUE(ResizeArrayElements(Splat().splatLayers, 9, kMemoryTagDefault, &layer));
  Splat().alphaMapSize = -3;
  // One size is below the valid range and the other, 1048576, is far above the 16384 texture limit
  // the fixture sets, so both ends of the check are used.
  Splat().baseMapSize = 1 << 20;
  Splat().AwakeFromLoad();
  EXPECT_EQ(Splat().alphaMapSize, kSplatDefaultMapSize);
  EXPECT_EQ(Splat().baseMapSize, kSplatDefaultMapSize);
  ASSERT_EQ(Splat().GetAlphaMapCount(), 3);
  EXPECT_TRUE(Splat().ValidateTextures());
  EXPECT_NE(Splat().GetBaseMap(), nullptr);
}

}  // namespace
