// Texture2D pixel access: readability reports, texel reads and writes through the wrap mode,
// read-back of the active surface with its clipping, raw loads and RGBA32 decoding of block levels.
#include <cstring>
#include <vector>

#include "files/tests/textures/crunch_test_encoder.h"
#include "foundation/reporting/report_once.h"
#include "render/textures/tests/texture_test_support.h"

namespace {

class Texture2DPixelAccessTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    // Messages reported once are remembered in a set that outlives a single test, so it is emptied
    // here. Otherwise a message already seen in an earlier test would stay silent and the error
    // counts below would depend on test order.
    ClearReportedMessageSet();
  }
};

TEST_F(Texture2DPixelAccessTest, UnreadableTextureReportsOnceAndGivesTheDefaultTexel) {
  Texture2D* texture = NewTexture2D();
  texture->readable = false;
  // With the pixel store gone as well as the flag cleared, the reads below have no texels to fall
  // back on and must give opaque white.
  texture->DropImageData();
  const ColorRGBAf first = texture->GetPixel(0, 0, 0);
  EXPECT_EQ(first.r, 1.0f);
  EXPECT_EQ(first.a, 1.0f);
  EXPECT_EQ(ErrorCount(), 1u);
  EXPECT_NE(reports.back().text.find("not readable"), std::string::npos);
  // A different accessor on the same texture still gives the default texel, but the count stays at
  // 1: both accessors share the report made once.
  const ColorRGBAf second = texture->GetPixelBilinear(0, 0.5f, 0.5f);
  EXPECT_EQ(second.g, 1.0f);
  EXPECT_EQ(ErrorCount(), 1u);
}

TEST_F(Texture2DPixelAccessTest, TexelsFollowTheWrapModeAndRectanglesRoundTrip) {
  Texture2D* texture = NewTexture2D();
  // The chain of a 4 x 4 texture is 4, 2, 1, so valid levels are 0 to 2 and the request for level
  // 3 further down is the first one past the end.
  ASSERT_TRUE(texture->InitTexture(4, 4, kPixelFormatRGBA32, kTextureCreateMipChain, 1, -1, nullptr));
  texture->SetPixel(0, -1, 0, {1.0f, 0.0f, 0.0f, 1.0f});  // repeat: lands on (3, 0)
  EXPECT_EQ(texture->GetPixel(0, 3, 0).r, 1.0f);
  // Wrapping is looked up at each access, so changing the setting takes effect without
  // initialising the texture again.
  texture->settings.wrapMode = kWrapClamp;
  texture->SetPixel(0, 9, 9, {0.0f, 1.0f, 0.0f, 1.0f});  // clamp: lands on (3, 3)
  EXPECT_EQ(texture->GetPixel(0, 3, 3).g, 1.0f);

  const std::vector<ColorRGBAf> colors(4, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f});
  texture->SetPixels(0, 0, 2, 2, 4, colors.data(), 1, 0);  // level 1 is 2 x 2
  std::vector<ColorRGBA32> level1(4);
  ASSERT_TRUE(texture->GetPixelsRGBA32(0, 0, 2, 2, 1, level1.data(), 0));
  // Entry 3 is texel (1, 1), the last of the rectangle, so the whole block was written and read
  // back. Blue goes in as 1.0f and comes out as 255.
  EXPECT_EQ(level1[3].b, 255);
  EXPECT_TRUE(texture->GetPixels(0, 0, 0, 5, 0, nullptr, 0));  // empty: nothing to do

  // Starting from an empty list makes the indexes meaningful: reports[1] below belongs to the
  // second refused call, the one asking for image 1.
  reports.clear();
  std::vector<ColorRGBAf> out(4);
  EXPECT_FALSE(texture->GetPixels(0, 0, 2, 2, 3, out.data(), 0));   // no level 3
  EXPECT_FALSE(texture->GetPixels(0, 0, 2, 2, 0, out.data(), 1));   // no image 1
  // Rectangles are not wrapped as single texels are: 3 + 2 = 5 passes the width of 4, and the call
  // is refused although the wrap mode is clamp.
  EXPECT_FALSE(texture->GetPixels(3, 3, 2, 2, 0, out.data(), 0));   // outside the level
  EXPECT_EQ(ErrorCount(), 3u);
  EXPECT_NE(reports[1].text.find("highest is 0"), std::string::npos);
}

TEST_F(Texture2DPixelAccessTest, RGBA32WritesNeedTheExactCountAndAnInsideRectangle) {
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->InitTexture(2, 2, kPixelFormatRGB24, 0, 1, -1, nullptr));
  const std::vector<ColorRGBA32> colors(4, ColorRGBA32{9, 8, 7, 6});
  // A known first byte other than 9, so the final check can tell that the full write really
  // reached texel 0.
  texture->imageData->pixels.data[0] = 1;
  const std::vector<uint8_t> before(texture->imageData->pixels.data, texture->imageData->pixels.data + 12);
  reports.clear();
  // Three colours for four texels: a short array is refused as a whole, not written as far as it
  // goes.
  texture->SetPixelsRGBA32(0, colors.data(), 3);
  // Starting at x = 1 with width 2 ends at 3, past the width of 2. Like the short array, this
  // changes no byte and, unlike the failed reads in the test above, reports nothing.
  texture->SetPixelsRGBA32Block(1, 1, 2, 1, 0, colors.data());
  EXPECT_EQ(std::vector<uint8_t>(texture->imageData->pixels.data, texture->imageData->pixels.data + 12), before);
  EXPECT_TRUE(reports.empty());
  texture->SetPixelsRGBA32Block(1, 1, 1, 1, 0, colors.data());
  // Texel (1, 1) in a 2 x 2 image of 3 bytes a texel starts at byte (1 * 2 + 1) * 3 = 9. Its red
  // is the 9 of the source colour; the alpha of 6 has no place in RGB24.
  EXPECT_EQ(texture->imageData->pixels.data[(1 * 2 + 1) * 3], 9);
  texture->SetPixelsRGBA32(0, colors.data(), 4);
  EXPECT_EQ(texture->imageData->pixels.data[0], 9);
}

TEST_F(Texture2DPixelAccessTest, ReadPixelsClipsTheRectangleBeforeAskingTheDevice) {
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->InitTexture(64, 4, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  device->inFrame = true;
  // First case: source x -10 cuts 100 to 90, then the 64-wide texture cuts that to 64. Second: 40
  // - 10 = 30 fits. Third: starting at column 32 leaves 64 - 32 = 32. Fourth: nothing is cut.
  struct Case {
    int32_t sx, w, dx;
    double expectedX, expectedWidth;
  } cases[] = {{-10, 100, 0, 0, 64}, {-10, 40, 0, 0, 30}, {0, 64, 32, 0, 32}, {5, 10, 3, 5, 10}};
  for (const Case& c : cases) {
    device->calls.clear();
    texture->ReadPixels(0, c.sx, 0, c.w, 4, c.dx, 0, false, false);
    const std::vector<RecordedCall> reads = device->Only(kRenderDeviceOperationReadPixels);
    ASSERT_EQ(reads.size(), 1u) << c.sx << " " << c.w;
    EXPECT_EQ(reads[0].numbers[0], c.expectedX);
    EXPECT_EQ(reads[0].numbers[2], c.expectedWidth) << c.sx << " " << c.w;
    // The destination column is passed on as given. Pixels cut at the left of the surface do not
    // shift it: a source x of -10 still writes from column 0.
    EXPECT_EQ(reads[0].numbers[4], c.dx);
  }
  // On a texture wide enough only the part left of the surface is cut: 90 pixels from source x 0.
  Texture2D* wide = NewTexture2D();
  ASSERT_TRUE(wide->InitTexture(128, 4, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  device->calls.clear();
  wide->ReadPixels(0, -10, 0, 100, 4, 0, 0, false, false);
  ASSERT_EQ(device->Count(kRenderDeviceOperationReadPixels), 1u);
  EXPECT_EQ(device->Only(kRenderDeviceOperationReadPixels)[0].numbers[0], 0.0);
  EXPECT_EQ(device->Only(kRenderDeviceOperationReadPixels)[0].numbers[2], 90.0);
  // The device's pixels land in the texture, flipped when asked.
  device->inspect = [](RecordedCall& call) {
    if (call.operation != kRenderDeviceOperationReadPixels) return;
    // The recorder keeps pointers as const, yet for this operation the view is the device's
    // output, so the hook casts the const away to act as the device and write the pixels.
    auto* view = const_cast<ImageView*>(static_cast<const ImageView*>(call.pointers[0]));
    for (int32_t y = 0; y < view->height; ++y) view->Row(y)[0] = static_cast<uint8_t>(10 + y);
  };
  // The hook fills rows 0 to 3 with 10 to 13. After the flip the last row comes first, so the
  // first byte is 13.
  texture->ReadPixels(0, 0, 0, 1, 4, 0, 0, true, false);
  EXPECT_EQ(texture->imageData->pixels.data[0], 13);
  device->inspect = nullptr;

  reports.clear();
  device->calls.clear();
  // Three requests that must stop before the device: a destination at column 64 of a 64-wide
  // texture leaves no width, a width of -1 is invalid, and image 1 does not exist. Each adds one
  // report.
  texture->ReadPixels(0, 0, 0, 4, 4, 64, 0, false, false);
  texture->ReadPixels(0, 0, 0, -1, 4, 0, 0, false, false);
  texture->ReadPixels(1, 0, 0, 4, 4, 0, 0, false, false);
  EXPECT_EQ(device->Count(kRenderDeviceOperationReadPixels), 0u);
  EXPECT_EQ(ErrorCount(), 3u);
  Texture2D* alpha = NewTexture2D();
  ASSERT_TRUE(alpha->InitTexture(4, 4, kPixelFormatAlpha8, 0, 1, -1, nullptr));
  // Alpha8 cannot receive surface pixels. The reports were not cleared, so this refusal is the
  // fourth.
  alpha->ReadPixels(0, 0, 0, 4, 4, 0, 0, false, false);
  EXPECT_EQ(device->Count(kRenderDeviceOperationReadPixels), 0u);
  EXPECT_EQ(ErrorCount(), 4u);
}

TEST_F(Texture2DPixelAccessTest, BlockLevelsDecodeToWholeBlockSizes) {
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->InitTexture(64, 64, kPixelFormatDXT1, kTextureCreateMipChain, 1, -1, nullptr));
  // Every block: colour 0 = colour 1 = pure red, all indices 0.
  TextureImageData& data = *texture->imageData;
  for (size_t offset = 0; offset + 8 <= data.pixels.size; offset += 8) {
    // The end points are little-endian 5:6:5 values: bytes 00 F8 make 0xF800, whose top five bits,
    // the red, are all set and expand to 255.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    std::memcpy(data.pixels.data + offset, block, 8);
  }
  // Level 4 is 4 x 4 and level 5 is 2 x 2, but each is stored as one block, so both need room for
  // 16 texels and fill all of it.
  for (int32_t mip : {4, 5}) {
    std::vector<ColorRGBA32> pixels(16, ColorRGBA32{0, 0, 0, 0});
    ASSERT_TRUE(texture->GetImageRGBA32(mip, pixels.data(), 16)) << mip;
    for (const ColorRGBA32& p : pixels) EXPECT_EQ(p.r, 255) << mip;
  }
  std::vector<ColorRGBA32> small(15);
  reports.clear();
  // Room for 15 texels would hold the 2 x 2 level itself but not its decoded block, so the call
  // fails with one report.
  EXPECT_FALSE(texture->GetImageRGBA32(5, small.data(), 15));
  EXPECT_EQ(ErrorCount(), 1u);
}

TEST_F(Texture2DPixelAccessTest, RawDataNeedsAWholeImage) {
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->InitTexture(2, 2, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  std::vector<uint8_t> bytes(16, 0x5A);
  const uint8_t first = texture->imageData->pixels.data[0];
  // A 2 x 2 RGBA32 image takes 2 * 2 * 4 = 16 bytes. One byte less is refused before anything is
  // copied.
  EXPECT_FALSE(texture->LoadRawData(bytes.data(), 15));
  EXPECT_EQ(texture->imageData->pixels.data[0], first);
  EXPECT_TRUE(texture->LoadRawData(bytes.data(), 16));
  EXPECT_EQ(texture->imageData->pixels.data[15], 0x5A);
}

// DXT5 by the format's definition: an interpolated alpha block, then a colour block of two 5:6:5
// end points whose two middle entries are thirds between them (halves and black when c0 <= c1).
std::vector<ColorRGBA32> DecodeDxt5ByHand(const std::vector<uint8_t>& blocks, int32_t width, int32_t height) {
  const int32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
  // The result is padded to whole blocks, so its rows are blocksX * 4 texels long. For a width of
  // 6 that is 8, and callers must step by 8 rather than 6.
  std::vector<ColorRGBA32> image(static_cast<size_t>(blocksX * 4 * blocksY * 4));
  auto expand = [](uint16_t c) {
    // The top bits are repeated in the low ones so the full range is reached: red 31 gives 248 | 7
    // = 255, where a plain shift would stop at 248.
    const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return ColorRGBA32{uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2), 255};
  };
  for (int32_t by = 0; by < blocksY; ++by) {
    for (int32_t bx = 0; bx < blocksX; ++bx) {
      const uint8_t* block = blocks.data() + 16 * (by * blocksX + bx);
      uint8_t alpha[8] = {block[0], block[1]};
      // Entries 0 and 1 are the stored end points; this fills 2 to 7. With 255 and 0 the first
      // step is (6 * 255 + 3) / 7 = 219. When the first end point is not the larger, four steps
      // are fifths and the last two entries are fixed at 0 and 255.
      for (int i = 1; i < 7; ++i) {
        alpha[i + 1] = block[0] > block[1] ? uint8_t(((7 - i) * block[0] + i * block[1] + 3) / 7)
                       : i < 5         ? uint8_t(((5 - i) * block[0] + i * block[1] + 2) / 5)
                       : i == 5        ? 0
                                       : 255;
      }
      uint64_t alphaBits = 0;
      // Six bytes hold sixteen 3-bit indices, lowest byte first. The widening comes before the
      // shift because the last byte moves up by 40 bits.
      for (int i = 0; i < 6; ++i) alphaBits |= uint64_t{block[2 + i]} << (8 * i);
      const uint8_t* colour = block + 8;
      const uint16_t c0 = uint16_t(colour[0] | colour[1] << 8), c1 = uint16_t(colour[2] | colour[3] << 8);
      ColorRGBA32 palette[4] = {expand(c0), expand(c1)};
      // Red, green and blue are mixed here and alpha is left out. The alpha given to the palette
      // is replaced for each texel from the alpha block below.
      for (int k = 0; k < 3; ++k) {
        const uint32_t a = (&palette[0].r)[k], b = (&palette[1].r)[k];
        (&palette[2].r)[k] = uint8_t(c0 > c1 ? (2 * a + b) / 3 : (a + b) / 2);
        (&palette[3].r)[k] = uint8_t(c0 > c1 ? (a + 2 * b) / 3 : 0);
      }
      palette[2].a = 255;
      palette[3].a = c0 > c1 ? 255 : 0;
      for (int p = 0; p < 16; ++p) {
        // Each row of the block has one byte, with the leftmost texel in the low two bits: texel 6
        // is row 1, column 2, read from colour[5] shifted by 4.
        ColorRGBA32 texel = palette[(colour[4 + p / 4] >> (2 * (p % 4))) & 3];
        texel.a = alpha[(alphaBits >> (3 * p)) & 7];
        image[static_cast<size_t>((by * 4 + p / 4) * blocksX * 4 + bx * 4 + p % 4)] = texel;
      }
    }
  }
  return image;
}

// A texture holding crunched DXT5 data made by our test encoder from known blocks, one level per
// entry of levelBlocks (blocks across and down).
Texture2D* MakeCrunchedDxt5(TextureTest& test, Texture2D* texture, uint32_t width, uint32_t height, int32_t mips,
                            std::vector<std::vector<uint8_t>>& levels) {
  CrunchSource source;
  source.width = width;
  source.height = height;
  source.format = 2;
  for (int32_t level = 0; level < mips; ++level) {
    // A side never drops below 1, so the smallest levels of a chain still get one block.
    const uint32_t w = std::max(width >> level, 1u), h = std::max(height >> level, 1u);
    // Blocks are appended, so the vector must come in empty for levels[n] to be level n. The last
    // argument changes with the level, which gives each level its own blocks.
    levels.push_back(MakeTestBlocks((w + 3) / 4, (h + 3) / 4, 16, 11 + level));
    source.levels.push_back({levels.back()});
  }
  const std::vector<uint8_t> file = EncodeCrunchedTexture(source);
  // EXPECT is used because ASSERT returns without a value and cannot appear in a function that
  // returns a pointer.
  EXPECT_TRUE(texture->InitTexture(static_cast<int32_t>(width), static_cast<int32_t>(height), kPixelFormatDXT5Crunched,
                                   mips > 1 ? kTextureCreateMipChain : 0, 1, -1, nullptr));
  EXPECT_TRUE(texture->LoadRawData(file.data(), static_cast<int64_t>(file.size())));
  (void)test;
  return texture;
}

TEST_F(Texture2DPixelAccessTest, CrunchedLevelsReadAsTheirDecodedBlocks) {
  std::vector<std::vector<uint8_t>> levels;
  Texture2D* texture = MakeCrunchedDxt5(*this, NewTexture2D(), 64, 64, 7, levels);
  ASSERT_EQ(texture->GetMipCount(), 7);
  // These sides, 64, 32 and 8, are multiples of 4, so the hand-decoded image has no padding and
  // can be compared as one run of bytes.
  for (int32_t mip : {0, 1, 3}) {
    SCOPED_TRACE(mip);
    const int32_t side = 64 >> mip;
    std::vector<ColorRGBA32> pixels(static_cast<size_t>(side * side));
    ASSERT_TRUE(texture->GetImageRGBA32(mip, pixels.data(), static_cast<int64_t>(pixels.size())));
    const std::vector<ColorRGBA32> expected = DecodeDxt5ByHand(levels[static_cast<size_t>(mip)], side, side);
    ASSERT_EQ(pixels.size(), expected.size());
    EXPECT_EQ(0, std::memcmp(pixels.data(), expected.data(), pixels.size() * sizeof(ColorRGBA32)));
  }
  EXPECT_EQ(ErrorCount(), 0u);

  // A level that is not whole blocks: 6 x 6 is decoded as 8 x 8 and its 6 x 6 part kept.
  levels.clear();
  Texture2D* odd = MakeCrunchedDxt5(*this, NewTexture2D(), 6, 6, 1, levels);
  std::vector<ColorRGBA32> pixels(36);
  ASSERT_TRUE(odd->GetImageRGBA32(0, pixels.data(), 36));
  const std::vector<ColorRGBA32> padded = DecodeDxt5ByHand(levels[0], 6, 6);
  for (int32_t y = 0; y < 6; ++y) {
    // The two images have different row lengths: row y starts at texel y * 6 in the texture's
    // output and at y * 8 in the padded one.
    EXPECT_EQ(0, std::memcmp(&pixels[static_cast<size_t>(y * 6)], &padded[static_cast<size_t>(y * 8)],
                             6 * sizeof(ColorRGBA32)))
        << y;
  }
  // Damaged crunched data reads as nothing, with the decoder's report.
  odd->imageData->pixels.data[0] ^= 0xFF;
  // Inverting the first byte is certain to change it, so the decoder cannot accept the data as it
  // was.
  EXPECT_FALSE(odd->GetImageRGBA32(0, pixels.data(), 36));
}

}  // namespace
