// What the layer knows of each format: its element size, whether it is stored in 4x4 blocks, its
// family (the typeless member every view format of a resource must share), and the sizes of a
// subresource in that format. Internal to the layer.
#pragma once

#include <cstdint>

#include "platform/d3d11/d3d11_api.h"

struct LayerFormatInfo {
  uint32_t elementBytes;  // bytes of a pixel, or of a 4x4 block; 0 for an unknown format
  bool block;
  uint32_t family;  // the typeless format of the family (the format itself when it has none)
  bool typeless;
  bool depth;  // a depth-stencil format
};

LayerFormatInfo GetLayerFormatInfo(DXGI_FORMAT format);

// Packed sizes of one mip of width x height: the bytes of a row (of blocks) and the number of rows.
struct LayerSubresourceShape {
  uint32_t rowPitch;
  uint32_t rows;
};
LayerSubresourceShape GetLayerSubresourceShape(DXGI_FORMAT format, uint32_t width, uint32_t height);

// The levels of a full mip chain for the largest of the sizes.
uint32_t GetLayerFullMipCount(uint32_t width, uint32_t height, uint32_t depth);

// The sRGB transfer function and its inverse on [0, 1] (values outside are clamped).
float EncodeLayerSrgb(float linear);
float DecodeLayerSrgb(float encoded);
