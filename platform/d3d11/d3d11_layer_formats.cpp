/*
 * Looks a format's numeric value up in a table of contiguous value ranges and turns the entry
 * found into packed row sizes for one mip. The size calculation goes through the lookup, so a
 * format outside the table ends up with a row pitch of 0. The mip count and the sRGB curve stand
 * apart from the table, and nothing here keeps state between calls.
 */
#include "platform/d3d11/d3d11_layer_formats.h"

#include <cmath>

namespace {

struct FamilyRange {
  uint32_t first;
  uint32_t last;
  uint32_t elementBytes;
  bool block;
};

// Contiguous runs of the format list that form one family; the first member is the typeless one.
constexpr FamilyRange kFamilies[] = {
    {1, 4, 16, false},  {5, 8, 12, false},  {9, 14, 8, false},  {15, 18, 8, false},   {19, 22, 8, false},
    {23, 25, 4, false}, {26, 26, 4, false}, {27, 32, 4, false}, {33, 38, 4, false},   {39, 43, 4, false},
    {44, 47, 4, false}, {48, 52, 2, false}, {53, 59, 2, false}, {60, 64, 1, false},   {65, 65, 1, false},
    {69, 69, 2, false}, {70, 72, 8, true},  {73, 75, 16, true}, {76, 78, 16, true},   {79, 81, 8, true},
    {82, 84, 16, true}, {85, 85, 2, false}, {86, 86, 2, false}, {87, 87, 4, false},   {88, 88, 4, false},
    {90, 93, 4, false}, {94, 96, 16, true}, {97, 99, 16, true}, {115, 115, 2, false},
};

}  // namespace

LayerFormatInfo GetLayerFormatInfo(DXGI_FORMAT format) {
  const uint32_t value = format;
  for (const FamilyRange& range : kFamilies) {
    // Both ends are inclusive and the runs do not overlap, so the first match is the right one.
    if (value < range.first || value > range.last) continue;
    // A run of one value has no typeless member: value 26 is its own family and is not typeless.
    const bool hasTypeless = range.last > range.first;
    const bool depth = value == DXGI_FORMAT_D32_FLOAT_S8X24_UINT || value == DXGI_FORMAT_D32_FLOAT ||
                       value == DXGI_FORMAT_D24_UNORM_S8_UINT || value == DXGI_FORMAT_D16_UNORM;
    return LayerFormatInfo{range.elementBytes, range.block, range.first, hasTypeless && value == range.first, depth};
  }
  return LayerFormatInfo{0, false, value, false, false};
}

LayerSubresourceShape GetLayerSubresourceShape(DXGI_FORMAT format, uint32_t width, uint32_t height) {
  const LayerFormatInfo info = GetLayerFormatInfo(format);
  if (info.block) {
    // Partial blocks round up: 5x5 texels with 8-byte blocks give a pitch of 16 and 2 rows.
    return LayerSubresourceShape{((width + 3) / 4) * info.elementBytes, (height + 3) / 4};
  }
  return LayerSubresourceShape{width * info.elementBytes, height};
}

uint32_t GetLayerFullMipCount(uint32_t width, uint32_t height, uint32_t depth) {
  uint32_t largest = width > height ? width : height;
  if (depth > largest) largest = depth;
  uint32_t count = 1;
  // 256 halves 8 times before reaching 1, giving 9 levels; a largest size of 0 or 1 gives 1.
  while (largest > 1) {
    largest >>= 1;
    ++count;
  }
  return count;
}

float EncodeLayerSrgb(float linear) {
  // NaN fails the first comparison and so becomes 0.
  const float c = linear > 0.0f ? (linear < 1.0f ? linear : 1.0f) : 0.0f;
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

float DecodeLayerSrgb(float encoded) {
  const float c = encoded > 0.0f ? (encoded < 1.0f ? encoded : 1.0f) : 0.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
