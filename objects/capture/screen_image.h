// Images that screenshot capture reads back and writes: width x height pixels in format 4 (RGBA, 4
// bytes a pixel) or 3 (RGB, 3 bytes), pixel memory under tag 8; and their PNG encoding.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"

constexpr int32_t kPixelFormatRgb24 = 3;
constexpr int32_t kPixelFormatRgba32 = 4;
constexpr MemoryTag kMemoryTagImagePixels = 8;
constexpr MemoryTag kMemoryTagEncodedImage = 1;

struct ImageView {
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  uint8_t* pixels = nullptr;

  static int32_t BytesPerPixel(int32_t format) { return format == kPixelFormatRgb24 ? 3 : 4; }
  // Sizes in 64 bits: a super-sized screen passes 4 GiB easily.
  uint64_t ByteSize() const {
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(BytesPerPixel(format));
  }
  // Zeroed pixels; false (reported, image empty) when they cannot be had.
  bool Allocate(int32_t width, int32_t height, int32_t format);
  void Free();
  // Converts the pixels in place to RGB, dropping alpha.
  void ConvertToRgb();
};

// PNG bytes of an RGB or RGBA image into out (memory tag 1); false on failure.
bool EncodePng(const ImageView& image, DynamicArray<uint8_t>& out);
// Reads a PNG file back into an RGBA image (used to check what was written).
bool DecodePngFile(const char* path, ImageView& image);
