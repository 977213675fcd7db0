// The size rules, classifications and block copy helpers of the pixel formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/pixel_formats/texture_format.h"

namespace {

// Each row pins one size rule at an edge. ETC1 at 5 x 5 is (4 * 25 + 7) / 8 = 13 bytes, where
// whole blocks would give 32; ASTC 5x5 at 13 x 13 is 3 x 3 blocks of 16, so 144. Mip chains add up
// these numbers, so a changed expectation here also moves the offset of every later level in
// stored data.
TEST(TextureFormatSizes, ImageSizesFollowEachRule) {
  struct Case {
    int32_t width, height;
    TextureFormat format;
    uint32_t bytes;
  };
  const Case cases[] = {
      {0, 7, kPixelFormatRGBA32, 0},       {7, -1, kPixelFormatRGBA32, 0},        // empty
      {1, 1, kPixelFormatDXT1, 8},          {5, 5, kPixelFormatDXT5, 64},           // whole 4x4 blocks
      {5, 3, kPixelFormatPackedGRGB, 30},                                          // 2 bytes a pixel
      {1, 1, kPixelFormatPVRTC2RGB, 32},    {1, 1, kPixelFormatPVRTC4RGBA, 32},     // PVRTC minimums
      {32, 16, kPixelFormatPVRTC2RGBA, 128}, {16, 16, kPixelFormatPVRTC4RGB, 128},
      {5, 5, kPixelFormatETC1RGB, 13},      {1, 1, kPixelFormatAltBlockRGB4, 8},    // not whole blocks
      {2, 2, kPixelFormatETC2RGBA8, 16},    {5, 5, kPixelFormatEACRG11, 25},
      {65536, 16384, kPixelFormatETC2RGBA8, 0},                                    // 2^30 kept to 29 bits
      {13, 13, kPixelFormatASTCRGB5x5, 144}, {13, 13, kPixelFormatASTCRGBA12x12, 64},
      {4, 4, kPixelFormatASTCRGB4x4, 16},
      {3, 2, kPixelFormatRGB24, 18},        {2, 2, kPixelFormatRGBAFloat, 64},     // pixel formats
      {2, 2, kPixelFormatDXT1Crunched, 0},  {2, 2, kPixelFormatReserved22, 0},     // no bytes per pixel
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CalculateImageSize(c.width, c.height, c.format), c.bytes)
        << c.width << " x " << c.height << " format " << c.format;
  }
}

// The largest of the three sizes decides the count: 256 has bit 8 set, so 9 levels, and 300 gives
// the same because only its highest bit counts. Depth takes part too: 70000 lies above 65536, bit
// 16, so 17 levels.
TEST(TextureFormatSizes, MipCountsAndChains) {
  EXPECT_EQ(CalculateMipCount(1, 1, 1), 1);
  EXPECT_EQ(CalculateMipCount(256, 64, 1), 9);
  EXPECT_EQ(CalculateMipCount(300, 1, 1), 9);
  EXPECT_EQ(CalculateMipCount(1, 1, 70000), 17);
  EXPECT_EQ(CalculateMipCount(0, 0, 0), 0);
  EXPECT_EQ(CalculateMipCount(-1, 1, 1), 32);  // read as unsigned

  EXPECT_EQ(CalculateMipChainSize(4, 4, kPixelFormatRGBA32, 3), 64u + 16u + 4u);
  // An empty size has to give 0 for the whole chain, although a single level would raise the 0 to
  // 1.
  EXPECT_EQ(CalculateMipChainSize(0, 4, kPixelFormatRGBA32, 3), 0u);
  EXPECT_EQ(CalculateMipChainSize(4, 4, kPixelFormatRGBA32, 0), 0u);
  // Levels are 8 x 2, 4 x 1, 2 x 1 and 1 x 1: the height stops at 1 while the width goes on
  // halving.
  EXPECT_EQ(CalculateFullMipChainSize(8, 2, kPixelFormatRGBA32), 64u + 16u + 8u + 4u);
  // Block formats: every level takes at least one block; ETC1 levels follow its unrounded rule.
  EXPECT_EQ(CalculateFullMipChainSize(8, 8, kPixelFormatDXT1), 32u + 8u + 8u + 8u);
  // The sizes are 10, 5 and 2. The last is raised to the 4 x 4 minimum, which gives 8 bytes.
  EXPECT_EQ(CalculateMipChainSize(10, 10, kPixelFormatETC1RGB, 3), 50u + 13u + 8u);
  // 16 >> 3 is 2 and 4 >> 3 is 0, raised to 1, so 2 pixels of 4 bytes.
  EXPECT_EQ(CalculateMipLevelSize(16, 4, kPixelFormatRGBA32, 3), 8u);
  // Levels beyond the 32nd are 1 x 1 rather than an undefined shift.
  EXPECT_EQ(CalculateMipChainSize(2, 2, kPixelFormatRGBA32, 40), 16u + 39u * 4u);
}

// Spells out the members of every class as plain numbers, independent of the predicates' own range
// tests, so that a new or moved format has to be entered in both places.
TEST(TextureFormatClasses, GroupsAndFootprints) {
  struct Group {
    const char* name;
    bool (*predicate)(TextureFormat);
    std::vector<TextureFormat> members;
  };
  // Adds first to last, both included, to the list passed as the third argument. Calls nest for
  // that reason: the inner range becomes the starting list of the outer one.
  const auto range = [](TextureFormat first, TextureFormat last, std::vector<TextureFormat> more = {}) {
    for (TextureFormat f = first; f <= last; ++f) more.push_back(f);
    return more;
  };
  const Group groups[] = {
      {"valid", IsValidTextureFormat, range(41, 61, range(1, 36))},
      {"pixel", IsPixelFormat, range(13, 21, range(1, 8, {23, 1000}))},
      {"compressed", IsCompressedTextureFormat, range(41, 59, range(24, 36, {10, 11, 12}))},
      {"bc4/bc5", IsBC4OrBC5Format, {26, 27}},
      {"bc6h/bc7", IsBC6HOrBC7Format, {24, 25}},
      {"crunched", IsCrunchedFormat, {28, 29}},
      {"atc", IsATCFormat, {35, 36}},
      {"alt block", IsAltBlockTextureFormat, {60, 61}},
      {"decodable", IsSoftwareDecodableFormat, {10, 11, 12, 24, 25, 26, 27}},
      {"half", IsHalfFloatFormat, {15, 16, 17}},
      {"float", IsFloatFormat, {6, 18, 19, 20, 23}},
      {"high range", IsHighRangeTextureFormat, {6, 15, 16, 17, 18, 19, 20, 23, 24}},
      {"alpha", TextureFormatHasAlpha,
       range(54, 59, {1, 2, 4, 5, 6, 9, 11, 12, 13, 14, 17, 20, 25, 29, 31, 33, 36, 46, 47, 61})},
  };
  for (const Group& group : groups) {
    // The sweep also checks what must answer false: negative numbers, 0, the unused 37 to 40, the
    // wide gap above 61, and the neighbours of 1000.
    for (TextureFormat format = -2; format <= 1001; ++format) {
      const bool member = std::find(group.members.begin(), group.members.end(), format) != group.members.end();
      EXPECT_EQ(group.predicate(format), member) << group.name << " " << format;
    }
  }
  EXPECT_FALSE(IsPixelFormat(kPixelFormatR16));  // two bytes a pixel, but image views hold none

  struct Footprint {
    TextureFormat format;
    int32_t bytesPerPixel, blockSize, granularity;
  };
  // The three columns are separate rules and may disagree for one format: the crunched formats 28
  // and 29 have block size 4 but granularity 1, and PVRTC 30 has block size 1 but granularity 16.
  const Footprint footprints[] = {
      {1, 1, 1, 1},  {2, 2, 1, 1},  {3, 3, 1, 1},  {4, 4, 1, 1},   {6, 16, 1, 1},   {9, 2, 1, 1},    {10, 0, 4, 4},
      {17, 8, 1, 1}, {19, 8, 1, 1}, {21, 2, 1, 1}, {23, 12, 1, 1}, {1000, 4, 1, 1}, {28, 0, 4, 1},   {29, 0, 4, 1},
      {30, 0, 1, 16}, {33, 0, 1, 8}, {34, 0, 4, 4}, {47, 0, 4, 4}, {48, 0, 1, 1},   {59, 0, 1, 1},   {60, 0, 1, 8},
  };
  for (const Footprint& f : footprints) {
    EXPECT_EQ(GetBytesPerPixel(f.format), f.bytesPerPixel) << f.format;
    EXPECT_EQ(GetTextureFormatBlockSize(f.format), f.blockSize) << f.format;
    EXPECT_EQ(GetTextureSizeGranularity(f.format), f.granularity) << f.format;
  }
  EXPECT_EQ(GetRowBytes(7, kPixelFormatRGB24), 21);

  // These numbers belong to render targets, so 1 and 3 here have nothing to do with Alpha8 and
  // RGB24.
  for (int32_t target = 0; target < 24; ++target) {
    EXPECT_EQ(IsDepthRenderTargetFormat(target), target == 1 || target == 3) << target;
    EXPECT_EQ(IsHalfFilterRenderTargetFormat(target), target == 1 || target == 2 || target == 3 || target == 13 || target == 15);
    EXPECT_EQ(IsFloatFilterRenderTargetFormat(target), target == 11 || target == 12 || target == 14);
  }
}

TEST(CompressedRows, CopiesBlockRowsIntoALargerImageAndZeroesTheRest) {
  // A 5 x 5 DXT5 image (2 x 2 blocks of 16 bytes) into a 12 x 12 one (3 x 3 blocks).
  std::vector<uint8_t> source(64);
  // Values run from 1 to 64 and are never 0, so a copied byte cannot be mistaken for a zero-filled
  // one.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i + 1);
  std::vector<uint8_t> destination(144, 0xEE);
  CopyCompressedRows(kPixelFormatDXT5, source.data(), 5, 5, destination.data(), 12, 12, true);
  for (size_t row = 0; row < 3; ++row) {
    for (size_t byte = 0; byte < 48; ++byte) {
      // Source block rows are 32 bytes and destination rows 48. Bytes 32 to 47 of the first two
      // rows and the whole third row must therefore be zero.
      const uint8_t expected = row < 2 && byte < 32 ? source[row * 32 + byte] : 0;
      ASSERT_EQ(destination[row * 48 + byte], expected) << row << " " << byte;
    }
  }
  // Without zero fill the padding keeps what it had; ASTC 6x6 blocks use their own footprint.
  std::vector<uint8_t> kept(144, 0xEE);
  // With 6 x 6 blocks, 7 x 7 pixels are 2 x 2 blocks and 18 x 12 pixels are 3 x 2, so rows are
  // again 32 and 48 bytes. The destination image ends at byte 96; the bytes after it only show
  // that nothing is written beyond.
  CopyCompressedRows(kPixelFormatASTCRGB6x6, source.data(), 7, 7, kept.data(), 18, 12, false);
  EXPECT_EQ(std::memcmp(kept.data(), source.data(), 32), 0);
  EXPECT_EQ(kept[32], 0xEE);
  EXPECT_EQ(std::memcmp(kept.data() + 48, source.data() + 32, 32), 0);
  EXPECT_EQ(kept[96], 0xEE);
}

TEST(CompressedRows, DXT1BlocksWidenToOpaqueDXT5Blocks) {
  std::vector<uint8_t> source(8 * 2 * 2);  // 8 x 5 pixels: 2 x 2 blocks
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> destination(48 * 2, 0x55);
  // The returned pitch follows the destination width, not the source: 12 pixels are 3 blocks of 16
  // bytes, so 48.
  EXPECT_EQ(ExpandDXT1ToDXT5Blocks(source.data(), 8, 5, destination.data(), 12), 48);
  for (int row = 0; row < 2; ++row) {
    for (int block = 0; block < 2; ++block) {
      const uint8_t* out = destination.data() + row * 48 + block * 16;
      for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 0xFF);
      // The colour half must arrive unchanged behind the 8 alpha bytes. Source blocks are numbered
      // across tightly packed rows of two.
      EXPECT_EQ(std::memcmp(out + 8, source.data() + (row * 2 + block) * 8, 8), 0);
    }
    EXPECT_EQ(destination[row * 48 + 32], 0x55);  // the third block of the wider row is not written
  }
}

}  // namespace
