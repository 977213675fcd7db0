#include "objects/capture/screen_image.h"

#include <cstring>

void ConvertToRgbInPlace(ImageView& image) {
  if (image.format != kPixelFormatRGBA32 || image.pixels == nullptr) return;
  // Front to back: each 3-byte pixel lands at or before the 4-byte pixel it came from.
  uint8_t* out = image.pixels;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x, out += 3) std::memmove(out, row + static_cast<size_t>(x) * 4, 3);
  }
  image.format = kPixelFormatRGB24;
  image.rowBytes = GetRowBytes(image.width, kPixelFormatRGB24);
}
