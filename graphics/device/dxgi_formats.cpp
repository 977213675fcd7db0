/*
 * Answers format questions from constant tables and holds no state, so its functions can be called
 * in any order. The lookups by engine number check their range first and answer 0, or 7 for a
 * feature level, when the number lies outside. The typeless lookup chains two others: engine
 * format to linear DXGI format, then to its family. The upload choice is the one answer that
 * depends on the device, through its capabilities, and the adapter name conversion stands apart
 * from the tables.
 */
#include "graphics/device/dxgi_formats.h"

#include "foundation/text/utf8_conversion.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

// Render-texture formats 0 to 22: colour, depth, half colour, shadow map, 565, 4444, 1555, the
// default colour, 2101010, the default HDR, 16-bit colour, float colour, two floats, two halves,
// one float, one half, 8-bit red, four, two and one signed integers, BGRA colour, (none), 11-11-10.
constexpr uint32_t kRenderTextureFormats[kDxgiRenderTextureFormatCount] = {
    28, 41, 10, 56, 85, 115, 86, 28, 24, 10, 11, 2, 16, 34, 41, 54, 61, 4, 18, 43, 87, 0, 26,
};
// Indexed in step with the linear table. Only entries 0 and 7 (28 becomes 29) and 20 (87 becomes
// 91) differ; the others repeat their linear number, so asking for sRGB there changes nothing.
constexpr uint32_t kSrgbRenderTextureFormats[kDxgiRenderTextureFormatCount] = {
    29, 41, 10, 56, 85, 115, 86, 29, 24, 10, 11, 2, 16, 34, 41, 54, 61, 4, 18, 43, 91, 0, 26,
};
// Entry 21, which has no format in either table above, holds 7: one past the highest level index,
// so a test of level against minimum fails on any device.
constexpr int32_t kRenderTextureMinimumLevels[kDxgiRenderTextureFormatCount] = {
    0, 3, 1, 3, 6, 6, 6, 0, 3, 0, 1, 3, 3, 1, 3, 3, 3, 3, 3, 3, 0, 7, 3,
};

// A8, RGBA8 (the 32-bit RGBA texel formats), RGBA32F, R16, BC1 to BC3, half and float channels,
// RGB32F, BC6H, BC7, BC4 and BC5.
constexpr DxgiTextureFormatRow kTextureFormatRows[] = {
    {1, 65, 65},  {2, 28, 29},  {3, 28, 29},  {4, 28, 29},  {5, 28, 29},  {7, 28, 29},  {8, 28, 29},
    {13, 28, 29}, {6, 2, 2},    {9, 56, 56},  {10, 71, 72}, {11, 74, 75}, {12, 77, 78}, {15, 54, 54},
    {16, 34, 34}, {17, 10, 10}, {18, 41, 41}, {19, 16, 16}, {20, 2, 2},   {23, 6, 6},   {24, 95, 95},
    {25, 98, 99}, {26, 80, 80}, {27, 83, 83},
};

}  // namespace

const DxgiTextureFormatRow* GetDxgiTextureFormatRows(int32_t* count) {
  *count = static_cast<int32_t>(sizeof(kTextureFormatRows) / sizeof(kTextureFormatRows[0]));
  return kTextureFormatRows;
}

// An entry can itself be 0 (format 21), so a caller has to treat 0 as no format even for a number
// inside the range.
uint32_t GetDxgiRenderTextureFormat(int32_t renderTextureFormat, bool srgb) {
  if (renderTextureFormat < 0 || renderTextureFormat >= kDxgiRenderTextureFormatCount) return 0;
  return srgb ? kSrgbRenderTextureFormats[renderTextureFormat] : kRenderTextureFormats[renderTextureFormat];
}

uint32_t GetDxgiRenderTextureTypelessFormat(int32_t renderTextureFormat) {
  // The linear entry is enough, as the sRGB variants share its family: format 0 gives 28 and then
  // 27, and 29 would give 27 too. An outside number gives 0, which matches no range and stays 0.
  return GetTypelessFormat(GetDxgiRenderTextureFormat(renderTextureFormat, false));
}

int32_t GetDxgiRenderTextureMinimumLevel(int32_t renderTextureFormat) {
  if (renderTextureFormat < 0 || renderTextureFormat >= kDxgiRenderTextureFormatCount) return 7;
  return kRenderTextureMinimumLevels[renderTextureFormat];
}

DxgiDepthFormats GetDxgiDepthFormats(int32_t depthKind) {
  // R16_TYPELESS, D16_UNORM, R16_UNORM; R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT, R32_FLOAT_X8X24_TYPELESS.
  if (depthKind == 1) return DxgiDepthFormats{53, 55, 56};
  if (depthKind == 2) return DxgiDepthFormats{19, 20, 21};
  return DxgiDepthFormats{0, 0, 0};
}

// The ranges are inclusive and do not overlap, so their order does not affect the result. Format
// 71 falls in 70 to 72 and gives 4 bits; 0, the gap from 100 to 114 and anything above 115 give 0.
uint32_t GetDxgiFormatBitsPerPixel(uint32_t format) {
  struct Range {
    uint32_t first, last, bits;
  };
  static constexpr Range kRanges[] = {{1, 4, 128},  {5, 8, 96},   {9, 22, 64},  {23, 47, 32}, {48, 59, 16},
                                      {60, 65, 8},  {66, 66, 1},  {67, 69, 32}, {70, 72, 4},  {73, 78, 8},
                                      {79, 81, 4},  {82, 84, 8},  {85, 86, 16}, {87, 93, 32}, {94, 99, 8},
                                      {115, 115, 16}};
  for (const Range& range : kRanges) {
    if (format >= range.first && format <= range.last) return range.bits;
  }
  return 0;
}

// The table has static storage, so the pointer stays valid after the return. It is shared and
// constant: a channel's real format and offset have to go into a copy.
const DxgiInputElement* GetDxgiVertexChannelElements() {
  // R8G8B8A8_UNORM (28) until a channel's own format is filled in.
  static constexpr DxgiInputElement kChannels[8] = {
      {"POSITION", 0, 28, 0}, {"NORMAL", 0, 28, 0},   {"COLOR", 0, 28, 0},    {"TEXCOORD", 0, 28, 0},
      {"TEXCOORD", 1, 28, 0}, {"TEXCOORD", 2, 28, 0}, {"TEXCOORD", 3, 28, 0}, {"TANGENT", 0, 28, 0},
  };
  return kChannels;
}

const DxgiInputElement* GetDxgiSkinStreamElements(int32_t bones, uint32_t* count) {
  // R32_UINT (42); R32G32_FLOAT (16) with R32G32_UINT (17); R32G32B32A32_FLOAT (2) with _UINT (3).
  static constexpr DxgiInputElement kOne[1] = {{"BLENDINDICES", 0, 42, 0}};
  // The offsets follow from the weights in front: two 32-bit floats take 8 bytes, four take 16.
  // Changing a weight format means moving the indices behind it.
  static constexpr DxgiInputElement kTwo[2] = {{"BLENDWEIGHT", 0, 16, 0}, {"BLENDINDICES", 0, 17, 8}};
  static constexpr DxgiInputElement kFour[2] = {{"BLENDWEIGHT", 0, 2, 0}, {"BLENDINDICES", 0, 3, 16}};
  *count = bones == 2 || bones == 4 ? 2 : 1;
  return bones == 2 ? kTwo : bones == 4 ? kFour : kOne;
}

uint32_t GetDxgiVertexChannelFormat(uint32_t format, uint32_t dimension) {
  switch (format) {
    case 0: {
      // R32_FLOAT, R32G32_FLOAT, R32G32B32_FLOAT, R32G32B32A32_FLOAT.
      constexpr uint32_t kFloats[5] = {0, 41, 16, 6, 2};
      // Dimension 0 reads the leading 0 of the table, and the unsigned comparison sends larger
      // values to 0 as well.
      return dimension <= 4 ? kFloats[dimension] : 0;
    }
    case 1:
      // R16G16_FLOAT, R16G16B16A16_FLOAT.
      return dimension == 2 ? 34 : dimension == 4 ? 10 : 0;
    case 2:
      return 28;  // R8G8B8A8_UNORM
    case 3:
      return 31;  // R8G8B8A8_SNORM
    default:
      return 0;
  }
}

DxgiTextureUpload GetTextureUploadFormat(int32_t textureFormat, int32_t uploadMode,
                                         const GraphicsCapabilities& capabilities) {
  const auto format = static_cast<TextureFormat>(textureFormat);
  DxgiTextureUpload upload{textureFormat, IsCompressedTextureFormat(format), false};
  if (!upload.compressed) return upload;
  // The range tests come first so that the short circuit keeps an outside number from indexing the
  // capability table.
  const bool unsupported = textureFormat < 0 || textureFormat >= kTextureFormatCount ||
                           capabilities.textureFormatSupported[textureFormat] == 0;
  const bool modeAsks = uploadMode == 2 && !SupportsUploadMode2(capabilities);
  // A format the engine cannot decode keeps its own number even when the device lacks it, so the
  // result does not promise support. When decoding is chosen, compressed stays true, because it
  // describes the stored data and not the texture made from it.
  if ((unsupported || modeAsks) && IsSoftwareDecodableFormat(format)) {
    upload.format = kPixelFormatRGBA32;
    upload.decode = true;
  }
  return upload;
}

uint32_t GetTypelessFormat(uint32_t format) {
  struct Range {
    uint32_t first;
    uint32_t last;
    uint32_t typeless;
  };
  static constexpr Range kRanges[] = {
      {1, 4, 1},    {5, 8, 5},    {9, 14, 9},   {15, 18, 15}, {20, 22, 21}, {23, 25, 23}, {27, 32, 27}, {33, 38, 33},
      {39, 43, 39}, {44, 47, 44}, {48, 52, 48}, {53, 59, 53}, {60, 65, 60}, {70, 72, 70}, {73, 75, 73}, {76, 78, 76},
      {79, 81, 79}, {82, 84, 82}, {87, 88, 90}, {90, 93, 90}, {94, 96, 94}, {97, 99, 97},
  };
  for (const Range& range : kRanges) {
    if (format >= range.first && format <= range.last) return range.typeless;
  }
  return format;
}

// Less (2) swaps with greater (5), and less-equal (4) with greater-equal (7). A nearer 0.2 against
// 0.5 passes less; reversed, the same pair is 0.8 against 0.5 and needs greater. Never, equal,
// not-equal and always do not depend on direction. Applying the swap twice restores the input.
uint8_t SwapReversedDepthComparison(uint8_t comparison) {
  switch (comparison) {
    case 2:
      return 5;
    case 4:
      return 7;
    case 5:
      return 2;
    case 7:
      return 4;
    default:
      return comparison;
  }
}

// The scan stops at the unit count as well as at a 0, so a name that fills its whole array needs
// no terminator.
CoreString ConvertAdapterName(const char16_t* name, size_t units) {
  size_t length = 0;
  while (length < units && name[length] != 0) ++length;
  uint8_t buffer[1024];
  const char16_t* source = name;
  uint8_t* target = buffer;
  // The encoder moves target forward, and the distance from buffer becomes the text's length, so
  // no terminator is written.
  EncodeUtf16ToUtf8(&source, name + length, &target, buffer + sizeof(buffer) - 1, kUtf16ConversionLenient);
  CoreString text;
  text.Assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(target - buffer));
  return text;
}
