// DXT encoding: block layout, edge completion and agreement with the block decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/dxt_compression.h"

#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

namespace {

// A single pixel is compressed and its block decoded again, then a 6 x 6 image is checked block by
// block against blocks built by hand and passed straight to the stb encoder. Sentinel bytes around
// or inside the output buffers show whether anything was written that should not be. The sizes are
// chosen to leave partial blocks, so the expected pixels depend on how columns and rows are
// repeated.
TEST(DxtCompression, OnePixelFillsItsWholeBlock) {
  const ColorRGBA32 pixel = {255, 0, 0, 255};
  uint8_t block[8] = {};
  CompressImageToDXT(1, 1, &pixel, block, false, false);
  ColorRGBA32 decoded[16];
  DecodeDXTColorBlock(block, decoded);
  for (const ColorRGBA32& c : decoded) {
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 0);
  }
  // A width of zero holds no blocks, so the first sentinel byte must survive.
  uint8_t untouched[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  CompressImageToDXT(0, 4, &pixel, untouched, false, false);
  EXPECT_EQ(untouched[0], 7);
}

TEST(DxtCompression, EdgeBlocksRepeatTheLastColumnsAndRows) {
  std::vector<ColorRGBA32> image(36);
  // The largest products are 245, 175, 105 and 210, so no channel wraps and every pixel differs
  // from the others.
  for (int i = 0; i < 36; ++i)
    image[i] = {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i * 5), static_cast<uint8_t>(i * 3),
                static_cast<uint8_t>(i * 6)};
  // Six pixels need two blocks per axis, so four are written; the extra 16 bytes are a guard.
  std::vector<uint8_t> blocks(4 * 16 + 16, 0xEE);
  CompressImageToDXT(6, 6, image.data(), blocks.data(), true, false);
  EXPECT_EQ(blocks[64], 0xEE);  // exactly four 16-byte blocks

  // Block (1, 0): columns 4, 5, 4, 5 of rows 0 to 3.
  ColorRGBA32 right[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) right[r * 4 + c] = image[r * 6 + 4 + (c & 1)];
  uint8_t expected[16];
  stb_compress_dxt_block(expected, reinterpret_cast<const unsigned char*>(right), 1, STB_DXT_NORMAL);
  EXPECT_EQ(std::memcmp(blocks.data() + 16, expected, 16), 0);
  // Block (0, 1): rows 4, 5, 4, 5 of columns 0 to 3.
  ColorRGBA32 bottom[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) bottom[r * 4 + c] = image[(4 + (r & 1)) * 6 + c];
  stb_compress_dxt_block(expected, reinterpret_cast<const unsigned char*>(bottom), 1, STB_DXT_NORMAL);
  // Blocks are stored row by row, two per row, so block (0, 1) is the third and starts at 32.
  EXPECT_EQ(std::memcmp(blocks.data() + 32, expected, 16), 0);

  // The encoder's dither mode does nothing.
  std::vector<uint8_t> dithered(64);
  CompressImageToDXT(6, 6, image.data(), dithered.data(), true, true);
  EXPECT_EQ(std::memcmp(dithered.data(), blocks.data(), 64), 0);
}

}  // namespace
