// The DXGI tables the two DXGI back-ends share, against the format numbers of vkd3d's list by name:
// each render-texture format's linear, sRGB and typeless formats, the depth kinds, the rows both
// back-ends map alike, the reversed-depth comparisons and the bits per pixel.
#define COM_NO_WINDOWS_H
#include <vkd3d/vkd3d_dxgiformat.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/device/dxgi_formats.h"
#include "graphics/device/graphics_capabilities.h"

namespace {

// Only formats 0 and 20 have a separate sRGB twin; the other mapped ones answer the linear format
// for both requests. Formats 4, 5 and 22 belong to no typeless family in DXGI, so their typeless
// answer is the format itself. Unmapped numbers, -1 included, give DXGI_FORMAT_UNKNOWN and level
// 7, which is above the level of every mapped row.
TEST(DxgiFormats, RenderTextureFormatsHaveTheirLinearSrgbAndTypelessFormats) {
  struct Row {
    int32_t format;
    uint32_t linear;
    uint32_t srgb;
    uint32_t typeless;
    int32_t minimumLevel;
  };
  const Row kRows[] = {
      {0, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_TYPELESS, 0},
      {1, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_TYPELESS, 3},
      {2, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_TYPELESS, 1},
      {4, DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G6R5_UNORM, 6},
      {5, DXGI_FORMAT_B4G4R4A4_UNORM, DXGI_FORMAT_B4G4R4A4_UNORM, DXGI_FORMAT_B4G4R4A4_UNORM, 6},
      {8, DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R10G10B10A2_TYPELESS, 3},
      {16, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_TYPELESS, 3},
      {17, DXGI_FORMAT_R32G32B32A32_SINT, DXGI_FORMAT_R32G32B32A32_SINT, DXGI_FORMAT_R32G32B32A32_TYPELESS, 3},
      {18, DXGI_FORMAT_R32G32_SINT, DXGI_FORMAT_R32G32_SINT, DXGI_FORMAT_R32G32_TYPELESS, 3},
      {19, DXGI_FORMAT_R32_SINT, DXGI_FORMAT_R32_SINT, DXGI_FORMAT_R32_TYPELESS, 3},
      {20, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, DXGI_FORMAT_B8G8R8A8_TYPELESS, 0},
      {21, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN, 7},
      {22, DXGI_FORMAT_R11G11B10_FLOAT, DXGI_FORMAT_R11G11B10_FLOAT, DXGI_FORMAT_R11G11B10_FLOAT, 3},
      {23, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN, 7},
      {-1, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN, 7},
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(GetDxgiRenderTextureFormat(row.format, false), row.linear) << row.format;
    EXPECT_EQ(GetDxgiRenderTextureFormat(row.format, true), row.srgb) << row.format;
    EXPECT_EQ(GetDxgiRenderTextureTypelessFormat(row.format), row.typeless) << row.format;
    EXPECT_EQ(GetDxgiRenderTextureMinimumLevel(row.format), row.minimumLevel) << row.format;
  }
}

// A depth texture is created typeless so that one resource can be written through a depth view and
// read through a shader view; all three formats must therefore be of the same family. Kind 0 has
// no depth and gives 0, which is DXGI_FORMAT_UNKNOWN.
TEST(DxgiFormats, DepthKindsAndSharedTextureRows) {
  const DxgiDepthFormats sixteen = GetDxgiDepthFormats(1);
  EXPECT_EQ(sixteen.texture, static_cast<uint32_t>(DXGI_FORMAT_R16_TYPELESS));
  EXPECT_EQ(sixteen.depthView, static_cast<uint32_t>(DXGI_FORMAT_D16_UNORM));
  EXPECT_EQ(sixteen.shaderView, static_cast<uint32_t>(DXGI_FORMAT_R16_UNORM));
  const DxgiDepthFormats full = GetDxgiDepthFormats(2);
  EXPECT_EQ(full.texture, static_cast<uint32_t>(DXGI_FORMAT_R32G8X24_TYPELESS));
  EXPECT_EQ(full.depthView, static_cast<uint32_t>(DXGI_FORMAT_D32_FLOAT_S8X24_UINT));
  EXPECT_EQ(full.shaderView, static_cast<uint32_t>(DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS));
  EXPECT_EQ(GetDxgiDepthFormats(0).texture, 0u);

  int32_t count = 0;
  const DxgiTextureFormatRow* rows = GetDxgiTextureFormatRows(&count);
  // Without this check an empty table would pass, since the loop would never run.
  ASSERT_GT(count, 0);
  bool seen[64] = {};
  for (int32_t i = 0; i < count; ++i) {
    // This has to be an ASSERT and come first, because the number is used as an index into the 64
    // entries of seen.
    ASSERT_TRUE(rows[i].textureFormat > 0 && rows[i].textureFormat < 64);
    EXPECT_FALSE(seen[rows[i].textureFormat]) << rows[i].textureFormat;  // each format once
    seen[rows[i].textureFormat] = true;
    // The sRGB format is the linear one or its sRGB twin, of the same family.
    EXPECT_EQ(GetTypelessFormat(rows[i].srgb), GetTypelessFormat(rows[i].linear)) << rows[i].textureFormat;
  }
  EXPECT_FALSE(seen[14] || seen[21] || seen[22]);  // mapped by each back-end itself, or not at all
}

// Reversed depth stores nearer points as larger values, so less trades places with greater, and
// less-equal with greater-equal. Equal, not-equal, never and always do not depend on the direction
// and stay. Applying the swap twice gives the original back, and 0, which is no comparison, passes
// through unchanged.
TEST(DxgiFormats, ReversedDepthSwapsTheOrderedComparisons) {
  // 1 never, 2 less, 3 equal, 4 less-equal, 5 greater, 6 not-equal, 7 greater-equal, 8 always.
  const uint8_t kSwapped[9] = {0, 1, 5, 3, 7, 2, 6, 4, 8};
  for (uint8_t comparison = 0; comparison < 9; ++comparison) {
    // The cast makes a failure print a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(SwapReversedDepthComparison(comparison), kSwapped[comparison]) << int(comparison);
  }
}

}  // namespace

namespace {

// Block-compressed formats are averaged over their 4x4 block: a BC1 block has 8 bytes, so 64 bits
// over 16 pixels give 4, and a BC3 block has 16 bytes, which gives 8. Numbers above 99 answer 0,
// as the unknown format does, even where DXGI defines a format there, such as YUY2.
TEST(DxgiFormats, BitsPerPixelFollowThePublishedSizesAndStopAtFormat99) {
  struct Row {
    uint32_t format;
    uint32_t bits;
  };
  const Row kRows[] = {
      {DXGI_FORMAT_UNKNOWN, 0},
      {DXGI_FORMAT_R32G32B32A32_FLOAT, 128},
      {DXGI_FORMAT_R32G32B32_FLOAT, 96},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, 64},
      {DXGI_FORMAT_R32G32_FLOAT, 64},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 32},
      {DXGI_FORMAT_R32_FLOAT, 32},               // 41
      {DXGI_FORMAT_R16_FLOAT, 16},
      {DXGI_FORMAT_R16_UNORM, 16},               // 56
      {DXGI_FORMAT_R8_UNORM, 8},
      {DXGI_FORMAT_R1_UNORM, 1},
      {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, 32},
      {DXGI_FORMAT_BC1_UNORM, 4},
      {DXGI_FORMAT_BC3_UNORM, 8},                // 77
      {DXGI_FORMAT_BC4_UNORM, 4},                // 80
      {DXGI_FORMAT_BC5_SNORM, 8},
      {DXGI_FORMAT_B5G6R5_UNORM, 16},
      {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, 32},
      {DXGI_FORMAT_BC6H_UF16, 8},
      {DXGI_FORMAT_BC7_UNORM, 8},
      {DXGI_FORMAT_BC7_UNORM_SRGB, 8},           // 99
      {100, 0},
      {DXGI_FORMAT_YUY2, 0},
      {1000, 0},
  };
  // Pins the header's names to their numbers at compile time, so a differing header stops the
  // build instead of shifting the rows unnoticed.
  static_assert(DXGI_FORMAT_R16G16B16A16_FLOAT == 10 && DXGI_FORMAT_R32_FLOAT == 41 &&
                DXGI_FORMAT_R16_UNORM == 56 && DXGI_FORMAT_BC3_UNORM == 77 && DXGI_FORMAT_BC4_UNORM == 80 &&
                DXGI_FORMAT_BC7_UNORM_SRGB == 99);
  for (const Row& row : kRows) EXPECT_EQ(GetDxgiFormatBitsPerPixel(row.format), row.bits) << row.format;
}

}  // namespace

namespace {

// DXGI has no three-channel format with 8 or 16 bits per channel. The signed byte type widens
// three channels to four, while the half-float type answers unknown for three. Full floats exist
// for one to four channels, and a fifth channel or a type of 4 is unknown.
TEST(DxgiFormats, VertexChannelsTakeTheInputFormatOfTheirTypeAndDimension) {
  struct Row {
    uint32_t format, dimension, expected;
  };
  const Row kRows[] = {{1, 2, DXGI_FORMAT_R16G16_FLOAT},        {2, 4, DXGI_FORMAT_R8G8B8A8_UNORM},
                       {3, 3, DXGI_FORMAT_R8G8B8A8_SNORM},      {0, 4, DXGI_FORMAT_R32G32B32A32_FLOAT},
                       {0, 1, DXGI_FORMAT_R32_FLOAT},           {0, 3, DXGI_FORMAT_R32G32B32_FLOAT},
                       {1, 4, DXGI_FORMAT_R16G16B16A16_FLOAT},  {1, 3, DXGI_FORMAT_UNKNOWN},
                       {0, 5, DXGI_FORMAT_UNKNOWN},             {4, 2, DXGI_FORMAT_UNKNOWN}};
  for (const Row& row : kRows) {
    EXPECT_EQ(GetDxgiVertexChannelFormat(row.format, row.dimension), row.expected) << row.format << " " << row.dimension;
  }
}

// Three outcomes are covered. Format 10 is marked as supported and is uploaded as it is; format 12
// is not, so it is decoded and uploaded as format 4. Format 4 itself is not compressed and needs
// no decoding, although the test never marks it as supported.
TEST(DxgiFormats, CompressedDataIsDecodedOnlyWhereTheDeviceCannotTakeIt) {
  GraphicsCapabilities capabilities;
  capabilities.textureFormatSupported[10] = 1;  // DXT1 sampled by the device
  const DxgiTextureUpload direct = GetTextureUploadFormat(10, 0, capabilities);
  EXPECT_TRUE(direct.compressed);
  EXPECT_FALSE(direct.decode);
  EXPECT_EQ(direct.format, 10);
  const DxgiTextureUpload unsupported = GetTextureUploadFormat(12, 0, capabilities);
  EXPECT_TRUE(unsupported.decode);
  EXPECT_EQ(unsupported.format, 4);
  const DxgiTextureUpload plain = GetTextureUploadFormat(4, 2, capabilities);
  EXPECT_FALSE(plain.compressed);
  EXPECT_FALSE(plain.decode);
}

}  // namespace
