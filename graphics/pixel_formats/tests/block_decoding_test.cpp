// Block decoding: DXT and the interpolated blocks by their rules, BC7 and BC6H modes from hand-built
// blocks, whole images and block-aligned regions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/math/gradient.h"
#include "foundation/tests/report_capture.h"
#include "graphics/pixel_formats/block_decoding.h"

namespace {

// Writes block fields least significant bit first, as the formats read them.
class BitWriter {
 public:
  BitWriter& Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i, ++position_) {
      if ((value >> i) & 1) block_[position_ / 8] |= static_cast<uint8_t>(1u << (position_ % 8));
    }
    return *this;
  }
  int Position() const { return position_; }
  const uint8_t* Block() const { return block_; }

 private:
  uint8_t block_[16] = {};
  int position_ = 0;
};

bool Same(const ColorRGBA32& color, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return color.r == r && color.g == g && color.b == b && color.a == a;
}

std::vector<uint8_t> DxtColorBlock(uint16_t c0, uint16_t c1, uint8_t indexByte) {
  return {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
          static_cast<uint8_t>(c1 >> 8), indexByte, indexByte, indexByte, indexByte};
}

TEST(DxtBlocks, FourAndThreeColourModes) {
  struct Case {
    uint16_t c0, c1;
    uint8_t index;
    ColorRGBA32 expected;
  };
  const Case cases[] = {
      {0xF800, 0x001F, 2, {170, 0, 85, 255}}, {0xF800, 0x001F, 3, {85, 0, 170, 255}},
      {0xF800, 0x001F, 0, {255, 0, 0, 255}},  {0x001F, 0xF800, 2, {127, 0, 127, 255}},
      {0x001F, 0xF800, 3, {0, 0, 0, 0}},      {0x001F, 0xF800, 1, {255, 0, 0, 255}},
      {0x07E0, 0x07E0, 2, {0, 255, 0, 255}},  // equal colours: the three-colour mode
  };
  for (const Case& c : cases) {
    const uint8_t indexByte = static_cast<uint8_t>(c.index * 0x55);
    const std::vector<uint8_t> block = DxtColorBlock(c.c0, c.c1, indexByte);
    ColorRGBA32 pixels[16];
    DecodeDXTColorBlock(block.data(), pixels);
    for (const ColorRGBA32& pixel : pixels) {
      EXPECT_TRUE(Same(pixel, c.expected.r, c.expected.g, c.expected.b, c.expected.a))
          << std::hex << c.c0 << " " << c.c1 << " index " << int(c.index) << ": " << std::dec << int(pixel.r) << ","
          << int(pixel.g) << "," << int(pixel.b) << "," << int(pixel.a);
    }
  }
  // Index bits 2j..2j+1 of byte i are row i, column j.
  std::vector<uint8_t> block = DxtColorBlock(0xF800, 0x001F, 0);
  block[6] = 0x04;  // row 2, column 1: index 1
  ColorRGBA32 pixels[16];
  DecodeDXTColorBlock(block.data(), pixels);
  EXPECT_TRUE(Same(pixels[9], 0, 0, 255, 255));
  EXPECT_TRUE(Same(pixels[8], 255, 0, 0, 255));
}

TEST(DxtBlocks, InterpolatedBlocksAndTheirOutputs) {
  // Indices 0..7 in pixels 0..7 and 7..0 in pixels 8..15.
  const uint32_t low = 0 | 1 << 3 | 2 << 6 | 3 << 9 | 4 << 12 | 5 << 15 | 6 << 18 | 7u << 21;
  const uint32_t high = 7 | 6 << 3 | 5 << 6 | 4 << 9 | 3 << 12 | 2 << 15 | 1 << 18 | 0u << 21;
  const auto alphaBlock = [&](uint8_t a0, uint8_t a1) {
    return std::vector<uint8_t>{a0, a1, static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8),
                                static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(high),
                                static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high >> 16)};
  };
  uint8_t values[16];
  DecodeAlphaBlock(alphaBlock(255, 0).data(), values);
  const uint8_t eight[8] = {255, 0, 219, 182, 146, 109, 73, 36};
  EXPECT_EQ(std::memcmp(values, eight, 8), 0);
  EXPECT_EQ(values[8], 36);
  DecodeAlphaBlock(alphaBlock(0, 255).data(), values);
  const uint8_t six[8] = {0, 255, 51, 102, 153, 204, 0, 255};
  EXPECT_EQ(std::memcmp(values, six, 8), 0);

  // DXT5 keeps the colour and replaces alpha; BC4 is (v, 0, 0, 0); BC5 (r, g, 0, 0); DXT3 v x 17.
  std::vector<uint8_t> dxt5 = alphaBlock(255, 0);
  const std::vector<uint8_t> color = DxtColorBlock(0xF800, 0x001F, 0);
  dxt5.insert(dxt5.end(), color.begin(), color.end());
  ColorRGBA32 out[16];
  ASSERT_TRUE(DecompressBlockImage(kPixelFormatDXT5, 0, 4, 4, dxt5.data(), 4, out));
  EXPECT_TRUE(Same(out[2], 255, 0, 0, 219));
  ASSERT_TRUE(DecompressBlockImage(kPixelFormatBC4, 0, 4, 4, dxt5.data(), 4, out));
  EXPECT_TRUE(Same(out[2], 219, 0, 0, 0));
  ASSERT_TRUE(DecompressBlockImage(kPixelFormatBC5, 0, 4, 4, dxt5.data(), 4, out));
  // Green from the colour block's bytes read as an interpolated block: endpoints 0 and 0xF8 (the
  // six-value mode), indices 7, 3 and 0 in pixels 0, 1 and 2.
  EXPECT_TRUE(Same(out[2], 219, 0, 0, 0));
  EXPECT_TRUE(Same(out[0], 255, 255, 0, 0));
  EXPECT_EQ(out[1].g, 99);
  std::vector<uint8_t> dxt3(16, 0);
  dxt3[0] = 0x3F;  // pixel 0: 15, pixel 1: 3
  std::memcpy(&dxt3[8], color.data(), 8);
  ASSERT_TRUE(DecompressBlockImage(kPixelFormatDXT3, 0, 4, 4, dxt3.data(), 4, out));
  EXPECT_TRUE(Same(out[0], 255, 0, 0, 255));
  EXPECT_EQ(out[1].a, 51);
  EXPECT_EQ(out[2].a, 0);
}

TEST(BlockImages, WholeBlocksPitchAndRefusedFormats) {
  // A 5 x 5 DXT1 image is 2 x 2 blocks and writes an 8 x 8 area of a 10-pixel-wide destination.
  std::vector<uint8_t> blocks;
  for (int i = 0; i < 4; ++i) {
    const std::vector<uint8_t> block = DxtColorBlock(static_cast<uint16_t>(0x0800 * (i + 1)), 0, 0);
    blocks.insert(blocks.end(), block.begin(), block.end());
  }
  std::vector<ColorRGBA32> destination(10 * 10, ColorRGBA32{1, 2, 3, 4});
  ASSERT_TRUE(DecompressBlockImage(kPixelFormatDXT1, 0, 5, 5, blocks.data(), 10, destination.data()));
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const ColorRGBA32& pixel = destination[y * 10 + x];
      if (x < 8 && y < 8) {
        const int block = (y / 4) * 2 + x / 4;
        const uint8_t red = static_cast<uint8_t>((block + 1) << 3 | (block + 1) >> 2);
        EXPECT_TRUE(Same(pixel, red, 0, 0, 255)) << x << "," << y;
      } else {
        EXPECT_TRUE(Same(pixel, 1, 2, 3, 4)) << x << "," << y;
      }
    }
  }
  std::vector<uint8_t> sentinel(256, 0xA5);
  EXPECT_FALSE(DecompressBlockImage(kPixelFormatETC1RGB, 0, 4, 4, blocks.data(), 4, sentinel.data()));
  EXPECT_FALSE(DecompressBlockImage(kPixelFormatRGBA32, 0, 4, 4, blocks.data(), 4, sentinel.data()));
  EXPECT_FALSE(DecompressBlockImage(kPixelFormatDXT1, 0, 8, 4, blocks.data(), 4, sentinel.data()));  // pitch too small
  EXPECT_EQ(sentinel, std::vector<uint8_t>(256, 0xA5));
}

// ---- BC7 ----

// Endpoint channel widened to 8 bits: the value's bits followed by its top bits again.
uint32_t Widen(uint32_t value, int bits) { return (value << (8 - bits)) | (value >> (2 * bits - 8)); }
uint32_t Mix(uint32_t e0, uint32_t e1, uint32_t weight) { return (e0 * (64 - weight) + e1 * weight + 32) >> 6; }
constexpr uint32_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint32_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint32_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

uint8_t ToByte(float value) { return static_cast<uint8_t>(value * 255.0f + 0.5f); }

TEST(Bc7Blocks, ReservedModeAndEveryModeFromHandBuiltBlocks) {
  ColorRGBAf out[16];
  const uint8_t zeros[16] = {};
  DecodeBC7Block(zeros, out);
  for (const ColorRGBAf& pixel : out) EXPECT_TRUE(pixel.r == 0 && pixel.g == 0 && pixel.b == 0 && pixel.a == 0);

  // Per mode: subsets, partition bits, colour and alpha bits, P-bit kind (0 none, 1 per endpoint,
  // 2 per subset), index bits. Each block uses partition 0, endpoint k of channel c = (5 k + 3 c + 1)
  // kept to the channel's bits, all P-bits 1, and index i of pixel p = p mod (max + 1) except that
  // anchors take p mod (max / 2 + 1).
  struct Mode {
    int subsets, partitionBits, colorBits, alphaBits, pBits, indexBits;
  };
  const Mode modes[] = {{3, 4, 4, 0, 1, 3}, {2, 6, 6, 0, 2, 3}, {3, 6, 5, 0, 0, 2}, {2, 6, 7, 0, 1, 2},
                        {1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {1, 0, 7, 7, 1, 4}, {2, 6, 5, 5, 1, 2}};
  const uint8_t kThreeSubsetPartition0[16] = {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2};
  for (int m : {0, 1, 2, 3, 6, 7}) {
    const Mode& mode = modes[m];
    BitWriter writer;
    writer.Put(1u << m, m + 1).Put(0, mode.partitionBits);
    const int ends = 2 * mode.subsets;
    uint32_t raw[6][4] = {};
    for (int c = 0; c < 4; ++c) {
      const int bits = c < 3 ? mode.colorBits : mode.alphaBits;
      for (int e = 0; e < ends; ++e) {
        raw[e][c] = bits ? (5u * e + 3u * c + 1u) & ((1u << bits) - 1) : 0;
        writer.Put(raw[e][c], bits);
      }
    }
    const int pBitCount = mode.pBits == 1 ? ends : (mode.pBits == 2 ? mode.subsets : 0);
    writer.Put((1u << pBitCount) - 1, pBitCount);
    const auto subsetOf = [&](int p) {
      if (mode.subsets == 2) return (0xCCCC >> p) & 1;
      if (mode.subsets == 3) return static_cast<int>(kThreeSubsetPartition0[p]);
      return 0;
    };
    const auto isAnchor = [&](int p) { return p == 0 || (mode.subsets == 2 && p == 15) || (mode.subsets == 3 && (p == 3 || p == 15)); };
    const uint32_t maxIndex = (1u << mode.indexBits) - 1;
    uint32_t index[16];
    for (int p = 0; p < 16; ++p) {
      const int bits = mode.indexBits - (isAnchor(p) ? 1 : 0);
      index[p] = static_cast<uint32_t>(p) % (isAnchor(p) ? maxIndex / 2 + 1 : maxIndex + 1);
      writer.Put(index[p], bits);
    }
    ASSERT_EQ(writer.Position(), 128) << "mode " << m;
    DecodeBC7Block(writer.Block(), out);
    const uint32_t* weights = mode.indexBits == 2 ? kWeights2 : (mode.indexBits == 3 ? kWeights3 : kWeights4);
    for (int p = 0; p < 16; ++p) {
      const int s = subsetOf(p);
      uint32_t expected[4];
      for (int c = 0; c < 4; ++c) {
        const int bits = c < 3 ? mode.colorBits : mode.alphaBits;
        if (bits == 0) {
          expected[c] = 255;
          continue;
        }
        const int total = bits + (mode.pBits ? 1 : 0);
        const uint32_t e0 = Widen(mode.pBits ? raw[2 * s][c] << 1 | 1 : raw[2 * s][c], total);
        const uint32_t e1 = Widen(mode.pBits ? raw[2 * s + 1][c] << 1 | 1 : raw[2 * s + 1][c], total);
        expected[c] = Mix(e0, e1, weights[index[p]]);
      }
      EXPECT_EQ(ToByte(out[p].r), expected[0]) << "mode " << m << " pixel " << p;
      EXPECT_EQ(ToByte(out[p].g), expected[1]) << "mode " << m << " pixel " << p;
      EXPECT_EQ(ToByte(out[p].b), expected[2]) << "mode " << m << " pixel " << p;
      EXPECT_EQ(ToByte(out[p].a), expected[3]) << "mode " << m << " pixel " << p;
    }
  }
}

TEST(Bc7Blocks, RotationAndIndexSelectionOfModesFourAndFive) {
  // Mode 5: rotation 1 swaps red and alpha. Colour endpoints 7 bits, alpha 8; 2-bit indices for both.
  {
    BitWriter writer;
    writer.Put(1u << 5, 6).Put(1, 2);                       // mode 5, rotation 1
    writer.Put(0x7F, 7).Put(0x00, 7);                       // red: 255 .. 0
    writer.Put(0x40, 7).Put(0x40, 7);                       // green 0x81
    writer.Put(0x00, 7).Put(0x7F, 7);                       // blue 0 .. 255
    writer.Put(0x10, 8).Put(0xF0, 8);                       // alpha
    for (int p = 0; p < 16; ++p) writer.Put(p == 0 ? 0 : 3, p == 0 ? 1 : 2);  // colour indices
    for (int p = 0; p < 16; ++p) writer.Put(p == 0 ? 0 : 1, p == 0 ? 1 : 2);  // alpha indices
    ASSERT_EQ(writer.Position(), 128);
    ColorRGBAf out[16];
    DecodeBC7Block(writer.Block(), out);
    // Pixel 0: colour (255, 129, 0), alpha 16; after the swap red holds alpha and alpha red.
    EXPECT_EQ(ToByte(out[0].r), 0x10);
    EXPECT_EQ(ToByte(out[0].g), 0x81);
    EXPECT_EQ(ToByte(out[0].a), 255);
    // Pixel 1: colour index 3 -> (0, 129, 255); alpha index 1 -> mix(16, 240, 21).
    EXPECT_EQ(ToByte(out[1].r), Mix(0x10, 0xF0, 21));
    EXPECT_EQ(ToByte(out[1].b), 255);
    EXPECT_EQ(ToByte(out[1].a), 0);
  }
  // Mode 4 with the index-selection bit: colour takes the 3-bit indices, alpha the 2-bit ones.
  {
    BitWriter writer;
    writer.Put(1u << 4, 5).Put(0, 2).Put(1, 1);             // mode 4, no rotation, selection 1
    for (int c = 0; c < 3; ++c) writer.Put(0, 5).Put(0x1F, 5);  // colour 0 .. 255
    writer.Put(0, 6).Put(0x3F, 6);                          // alpha 0 .. 255
    for (int p = 0; p < 16; ++p) writer.Put(p == 0 ? 0 : 1, p == 0 ? 1 : 2);  // 2-bit set: all 1
    for (int p = 0; p < 16; ++p) writer.Put(p == 0 ? 0 : 5, p == 0 ? 2 : 3);  // 3-bit set: all 5
    ASSERT_EQ(writer.Position(), 128);
    ColorRGBAf out[16];
    DecodeBC7Block(writer.Block(), out);
    EXPECT_EQ(ToByte(out[1].r), Mix(0, 255, 46));  // 3-bit weight of index 5
    EXPECT_EQ(ToByte(out[1].a), Mix(0, 255, 21));  // 2-bit weight of index 1
    EXPECT_EQ(ToByte(out[0].r), 0);
  }
}

// ---- BC6H ----

float HalfOf(uint32_t sixteen) { return HalfToFloat(static_cast<uint16_t>((sixteen * 31) >> 6)); }
uint32_t Unquantize(uint32_t value, int bits) {
  if (value == 0) return 0;
  if (value == (1u << bits) - 1) return 0xFFFF;
  return ((value << 16) + 0x8000) >> bits;
}

TEST(Bc6hBlocks, UntransformedAndTransformedOneRegionModes) {
  // Mode 0x03: ten-bit endpoints w and x stored as they are, then 4-bit indices (pixel 0 has 3).
  const uint32_t w[3] = {100, 512, 1023}, x[3] = {0, 700, 1};
  BitWriter writer;
  writer.Put(0x03, 5);
  for (uint32_t v : w) writer.Put(v, 10);
  for (uint32_t v : x) writer.Put(v, 10);
  for (int p = 0; p < 16; ++p) writer.Put(static_cast<uint32_t>(p == 0 ? 0 : p % 16), p == 0 ? 3 : 4);
  ASSERT_EQ(writer.Position(), 128);
  ColorRGBAf out[16];
  DecodeBC6HBlock(writer.Block(), out);
  for (int p = 0; p < 16; ++p) {
    const uint32_t weight = kWeights4[p];
    EXPECT_EQ(out[p].r, HalfOf(Mix(Unquantize(w[0], 10), Unquantize(x[0], 10), weight))) << p;
    EXPECT_EQ(out[p].g, HalfOf(Mix(Unquantize(w[1], 10), Unquantize(x[1], 10), weight))) << p;
    EXPECT_EQ(out[p].b, HalfOf(Mix(Unquantize(w[2], 10), Unquantize(x[2], 10), weight))) << p;
    EXPECT_EQ(out[p].a, 1.0f);
  }
  EXPECT_EQ(out[0].b, HalfToFloat((0xFFFF * 31) >> 6));  // the largest value: 0x7BFF, 65504

  // Mode 0x0F: 16-bit base, 4-bit signed deltas; the six high bits of w come reversed.
  BitWriter transformed;
  const uint32_t base = 0x8421;  // 16 bits
  transformed.Put(0x0F, 5);
  for (int c = 0; c < 3; ++c) transformed.Put(base & 0x3FF, 10);
  for (int c = 0; c < 3; ++c) {
    transformed.Put(c == 0 ? 0xF : 0x3, 4);  // red delta -1, green and blue +3
    for (int bit = 15; bit >= 10; --bit) transformed.Put((base >> bit) & 1, 1);
  }
  for (int p = 0; p < 16; ++p) transformed.Put(p == 0 ? 0 : 15, p == 0 ? 3 : 4);
  ASSERT_EQ(transformed.Position(), 128);
  DecodeBC6HBlock(transformed.Block(), out);
  EXPECT_EQ(out[0].r, HalfOf(base));
  EXPECT_EQ(out[1].r, HalfOf(base - 1));
  EXPECT_EQ(out[1].g, HalfOf(base + 3));
}

TEST(Bc6hBlocks, TwoRegionModeAndReservedModes) {
  // Mode 0x1E: untransformed 6-bit endpoints in two regions, with its scattered header bits; the
  // block stores w = (1, 2, 3), x = (4, 5, 6), y = (7, 8, 9), z = (10, 11, 12), partition 0.
  struct Bit {
    char field;  // 'w', 'x', 'y', 'z'
    int channel;
    int bit;
  };
  const uint32_t value[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  BitWriter writer;
  writer.Put(0x1E, 5);
  const auto put = [&](char field, int channel, int first, int last) {
    const uint32_t v = value[field - 'w'][channel];
    for (int bit = first; bit <= last; ++bit) writer.Put((v >> bit) & 1, 1);
  };
  put('w', 0, 0, 5); put('z', 1, 4, 4); put('z', 2, 0, 0); put('z', 2, 1, 1); put('y', 2, 4, 4);
  put('w', 1, 0, 5); put('y', 1, 5, 5); put('y', 2, 5, 5); put('z', 2, 2, 2); put('y', 1, 4, 4);
  put('w', 2, 0, 5); put('z', 1, 5, 5); put('z', 2, 3, 3); put('z', 2, 5, 5); put('z', 2, 4, 4);
  put('x', 0, 0, 5); put('y', 1, 0, 3); put('x', 1, 0, 5); put('z', 1, 0, 3); put('x', 2, 0, 5);
  put('y', 2, 0, 3); put('y', 0, 0, 5); put('z', 0, 0, 5);
  writer.Put(0, 5);  // partition 0: pixels 2, 3, 6, 7, 10, 11, 14, 15 in region 1, anchor 15
  ASSERT_EQ(writer.Position(), 82);
  for (int p = 0; p < 16; ++p) writer.Put(p == 0 || p == 15 ? 3 : 7, p == 0 || p == 15 ? 2 : 3);
  ASSERT_EQ(writer.Position(), 128);
  ColorRGBAf out[16];
  DecodeBC6HBlock(writer.Block(), out);
  for (int p = 0; p < 16; ++p) {
    const int region = (0xCCCC >> p) & 1;
    const uint32_t weight = p == 0 || p == 15 ? kWeights3[3] : kWeights3[7];
    for (int c = 0; c < 3; ++c) {
      const float expected = HalfOf(Mix(Unquantize(value[2 * region][c], 6), Unquantize(value[2 * region + 1][c], 6), weight));
      EXPECT_EQ((&out[p].r)[c], expected) << "pixel " << p << " channel " << c;
    }
  }
  // Reserved modes decode to opaque black.
  for (uint32_t reserved : {0x13u, 0x17u, 0x1Bu, 0x1Fu}) {
    BitWriter block;
    block.Put(reserved, 5).Put(0xFFFFFFFF, 32);
    DecodeBC6HBlock(block.Block(), out);
    for (const ColorRGBAf& pixel : out) EXPECT_TRUE(pixel.r == 0 && pixel.g == 0 && pixel.b == 0 && pixel.a == 1);
  }
}

TEST(Bc6hBlocks, EveryModeWithAllItsFieldBitsSet) {
  // Every bit after the mode bits is 1, so whatever the mode scatters where: w is the largest value
  // of its precision, every delta is -1 (transformed modes give x, y, z = w - 1), untransformed
  // endpoints are the largest value too, the partition is 31 (region 1 = pixels 2-4, 7, 8, 11-13;
  // its anchor pixel 2) and every index is its largest: weight 64, or 27 (3-bit) and 30 (4-bit) for
  // the shortened anchors.
  struct Mode {
    uint32_t code;
    int modeBits, endpointBits, regions;
    bool transformed;
  };
  const Mode modes[] = {{0x00, 2, 10, 2, true},  {0x01, 2, 7, 2, true},   {0x02, 5, 11, 2, true},
                        {0x06, 5, 11, 2, true},  {0x0A, 5, 11, 2, true},  {0x0E, 5, 9, 2, true},
                        {0x12, 5, 8, 2, true},   {0x16, 5, 8, 2, true},   {0x1A, 5, 8, 2, true},
                        {0x1E, 5, 6, 2, false},  {0x03, 5, 10, 1, false}, {0x07, 5, 11, 1, true},
                        {0x0B, 5, 12, 1, true},  {0x0F, 5, 16, 1, true}};
  for (const Mode& mode : modes) {
    BitWriter writer;
    writer.Put(mode.code, mode.modeBits);
    while (writer.Position() < 128) writer.Put(1, 1);
    ColorRGBAf out[16];
    DecodeBC6HBlock(writer.Block(), out);
    const uint32_t largest = (1u << mode.endpointBits) - 1;
    const auto scaled = [&](uint32_t v) { return mode.endpointBits >= 15 ? v : Unquantize(v, mode.endpointBits); };
    const uint32_t w = scaled(largest);
    const uint32_t other = scaled(mode.transformed ? largest - 1 : largest);
    const uint16_t region1 = mode.regions == 2 ? 0x399C : 0;
    for (int p = 0; p < 16; ++p) {
      const bool inRegion1 = (region1 >> p) & 1;
      const bool anchor = p == 0 || (mode.regions == 2 && p == 2);
      const uint32_t weight = !anchor ? 64 : (mode.regions == 2 ? 27 : 30);
      const uint32_t e0 = inRegion1 ? other : w;
      const float expected = HalfOf(Mix(e0, other, weight));
      EXPECT_EQ(out[p].r, expected) << "mode 0x" << std::hex << mode.code << std::dec << " pixel " << p;
      EXPECT_EQ(out[p].b, expected) << "mode 0x" << std::hex << mode.code << std::dec << " pixel " << p;
      EXPECT_EQ(out[p].a, 1.0f);
    }
  }
}

TEST(BlockImages, Bc6hOutputsAndRegions) {
  // A 4 x 8 BC6H image of two blocks (mode 0x03 with flat colours 0 and the maximum) decodes into a
  // 4 x 8 float buffer, one block row after the other.
  std::vector<uint8_t> blocks(32, 0);
  for (int b = 0; b < 2; ++b) {
    BitWriter writer;
    writer.Put(0x03, 5);
    for (int i = 0; i < 6; ++i) writer.Put(b == 0 ? 0 : 1023, 10);
    std::memcpy(&blocks[16 * b], writer.Block(), 16);
  }
  DecodedBlockRegion region = DecodeBlockRegion(8, 4, blocks.data(), kPixelFormatBC6H, 1, 5, 2, 3);
  ASSERT_NE(region.buffer, nullptr);
  EXPECT_TRUE(region.isFloat);
  EXPECT_EQ(region.blockSize, 4);
  EXPECT_EQ(region.decodedWidth, 4);
  EXPECT_EQ(region.decodedHeight, 4);  // only the block row that holds rows 5 to 7
  const float* pixels = reinterpret_cast<const float*>(region.buffer);
  EXPECT_EQ(pixels[0], 65504.0f);
  FreeTagged(region.buffer, kMemoryTagThreadTemp);

  region = DecodeBlockRegion(8, 4, blocks.data(), kPixelFormatBC6H, 0, 0, 4, 8);
  ASSERT_NE(region.buffer, nullptr);
  EXPECT_EQ(region.decodedHeight, 8);
  pixels = reinterpret_cast<const float*>(region.buffer);
  EXPECT_EQ(pixels[(3 * 4 + 3) * 4], 0.0f);          // last pixel of the first block row
  EXPECT_EQ(pixels[(4 * 4) * 4], 65504.0f);          // first pixel of the second
  EXPECT_EQ(pixels[(7 * 4 + 3) * 4 + 3], 1.0f);
  FreeTagged(region.buffer, kMemoryTagThreadTemp);

  // The half and byte outputs of the whole image.
  std::vector<uint16_t> halves(4 * 8 * 4);
  ASSERT_TRUE(DecompressBlockImage(kPixelFormatBC6H, kPixelFormatRGBAHalf, 4, 8, blocks.data(), 4, halves.data()));
  EXPECT_EQ(halves[16 * 4], 0x7BFF);
  EXPECT_EQ(halves[3], 0x3C00);
  std::vector<ColorRGBA32> bytes(32);
  ASSERT_TRUE(DecompressBlockImage(kPixelFormatBC6H, kPixelFormatRGBA32, 4, 8, blocks.data(), 4, bytes.data()));
  EXPECT_TRUE(Same(bytes[16], 255, 255, 255, 255));
  EXPECT_TRUE(Same(bytes[0], 0, 0, 0, 255));

  // A region of a DXT1 image that starts inside the second block column.
  std::vector<uint8_t> dxt(8 * 4, 0);  // 8 x 8: 2 x 2 blocks
  for (int b = 0; b < 4; ++b) dxt[8 * b] = static_cast<uint8_t>(b + 1);  // blue 1..4 in colour 0
  region = DecodeBlockRegion(8, 8, dxt.data(), kPixelFormatDXT1, 5, 4, 3, 4);
  ASSERT_NE(region.buffer, nullptr);
  EXPECT_EQ(region.decodedWidth, 4);
  const ColorRGBA32* rgba = reinterpret_cast<const ColorRGBA32*>(region.buffer);
  EXPECT_EQ(rgba[0].b, (4 << 3) | (4 >> 2));  // block 3
  FreeTagged(region.buffer, kMemoryTagThreadTemp);

  ReportCapture reports;
  EXPECT_EQ(DecodeBlockRegion(8, 8, dxt.data(), kPixelFormatETC1RGB, 0, 0, 4, 4).buffer, nullptr);
  EXPECT_EQ(DecodeBlockRegion(8, 8, dxt.data(), kPixelFormatDXT1, 6, 0, 4, 4).buffer, nullptr);
  EXPECT_EQ(reports.Count(), 2u);
}

}  // namespace
