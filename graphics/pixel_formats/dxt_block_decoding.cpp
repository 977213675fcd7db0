// DXT colour blocks and the interpolated 8-bit blocks of DXT5 alpha, BC4 and BC5.
#include "graphics/pixel_formats/block_decoding.h"

namespace {

// Copies the top bits of a field into its low bits, so 31 becomes 248 | 7 = 255 and 0 stays 0.
ColorRGBA32 Expand565(uint16_t word) {
  const uint32_t r = word >> 11, g = (word >> 5) & 0x3F, b = word & 0x1F;
  return {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
          static_cast<uint8_t>(b << 3 | b >> 2), 255};
}

// Truncates. The weights passed in add up to the divisor, so the result can't exceed the larger
// input.
uint8_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t divisor) {
  return static_cast<uint8_t>((a * wa + b * wb) / divisor);
}

}  // namespace

void DecodeDXTColorPalette(const uint8_t* block, ColorRGBA32 palette[4]) {
  const uint16_t c0 = static_cast<uint16_t>(block[0] | block[1] << 8);
  const uint16_t c1 = static_cast<uint16_t>(block[2] | block[3] << 8);
  palette[0] = Expand565(c0);
  palette[1] = Expand565(c1);
  const ColorRGBA32& a = palette[0];
  const ColorRGBA32& b = palette[1];
  // The packed words are compared, not the expanded colours. Equal words take the other branch,
  // where index 3 is transparent black.
  if (c0 > c1) {
    palette[2] = {Mix(a.r, b.r, 2, 1, 3), Mix(a.g, b.g, 2, 1, 3), Mix(a.b, b.b, 2, 1, 3), 255};
    palette[3] = {Mix(a.r, b.r, 1, 2, 3), Mix(a.g, b.g, 1, 2, 3), Mix(a.b, b.b, 1, 2, 3), 255};
  } else {
    palette[2] = {Mix(a.r, b.r, 1, 1, 2), Mix(a.g, b.g, 1, 1, 2), Mix(a.b, b.b, 1, 1, 2), 255};
    palette[3] = {0, 0, 0, 0};
  }
}

void DecodeDXTColorBlock(const uint8_t* block, ColorRGBA32 out[16]) {
  ColorRGBA32 palette[4];
  DecodeDXTColorPalette(block, palette);
  for (int row = 0; row < 4; ++row) {
    // One byte holds a row, leftmost pixel in the low bits: 0xE4 selects palette entries 0, 1, 2,
    // 3.
    const uint8_t indices = block[4 + row];
    for (int column = 0; column < 4; ++column) out[row * 4 + column] = palette[(indices >> (2 * column)) & 3];
  }
}

void DecodeAlphaPalette(const uint8_t* block, uint8_t values[8]) {
  const uint32_t a0 = block[0], a1 = block[1];
  values[0] = static_cast<uint8_t>(a0);
  values[1] = static_cast<uint8_t>(a1);
  if (a0 > a1) {
    // Adding 3 before the division rounds to nearest: endpoints 255 and 0 give values[2] = 1533 /
    // 7 = 219.
    for (uint32_t i = 1; i < 7; ++i) values[i + 1] = static_cast<uint8_t>(((7 - i) * a0 + i * a1 + 3) / 7);
  } else {
    // Equal endpoints land here too. Four steps leave the last two entries for exact 0 and 255.
    for (uint32_t i = 1; i < 5; ++i) values[i + 1] = static_cast<uint8_t>(((5 - i) * a0 + i * a1 + 2) / 5);
    values[6] = 0;
    values[7] = 255;
  }
}

uint64_t AlphaIndexBits(const uint8_t* block) {
  uint64_t bits = 0;
  // Built from single bytes, so host byte order and alignment don't matter. An index may straddle
  // bytes: pixel 2 uses bits 6-8.
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  return bits;  // pixel k at bits 3k
}

void DecodeAlphaBlock(const uint8_t* block, uint8_t out[16]) {
  uint8_t values[8];
  DecodeAlphaPalette(block, values);
  const uint64_t bits = AlphaIndexBits(block);
  for (int k = 0; k < 16; ++k) out[k] = values[(bits >> (3 * k)) & 7];
}
