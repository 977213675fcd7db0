// How one pixel of a format sits in memory, for the generic blitter and the RGBM decoder: its size,
// the unit it is copied in, and where each channel is. The records are constant tables.
#pragma once

#include <cstdint>

#include "graphics/pixel_formats/texture_format.h"

// A channel is the bits (pixel >> shift) & mask, the pixel read as a little-endian number; shift is
// the channel's bit offset (for float formats a multiple of 32 naming the channel's float).
struct PixelLayoutDescriptor {
  uint8_t copyBytewise;     // copied byte by byte, bytesPerPixel bytes
  uint8_t copyIn4Bytes;     // copied in 4-byte units
  uint8_t copyIn2Bytes;     // copied in 2-byte units
  int32_t bytesPerPixel;
  int32_t singleChannel;    // one-channel format: intensityMask and the alpha channel describe it
  uint32_t intensityMask;
  uint8_t alphaShift;
  uint32_t alphaMask;
  uint8_t redShift;
  uint32_t redMask;
  uint8_t greenShift;
  uint32_t greenMask;
  uint8_t blueShift;
  uint32_t blueMask;
};

// The descriptor of formats 1, 2, 3, 5, 6, 7, 8, 13-20, 23 and 1000; every other number (RGBA32 and
// the block formats among them) shares one default descriptor of size 0.
const PixelLayoutDescriptor& GetPixelLayoutDescriptor(TextureFormat format);
