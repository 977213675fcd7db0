/*
 * Rewrites packed pixels in place, one at a time and without allocating. The normal map path works
 * on four plain bytes per pixel, while the RGBM path takes its channel positions from the layout
 * descriptor of the format and refuses bad input before it touches a pixel.
 */
#include "graphics/pixel_formats/pixel_decoding.h"

#include <cmath>
#include <cstring>

#include "graphics/pixel_formats/pixel_layout_descriptor.h"

void DecodeNormalMapXYPixels(uint8_t* pixels, int64_t count) {
  for (int64_t i = 0; i < count; ++i, pixels += 4) {
    const float x = pixels[3] / 255.0f * 2.0f - 1.0f;
    const float y = pixels[1] / 255.0f * 2.0f - 1.0f;
    const float radicand = 1.0f - x * x - y * y;
    const float z = radicand > 0.0f ? std::sqrt(radicand) : 0.0f;
    // With b3 = b1 = 128, x and y are about 0.0039, z x 255 is about 254.996 and the stored byte
    // is 254.
    const float scaled = z * 255.0f;
    const uint8_t zb = scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
    // Has to come before byte 3 is overwritten with 255, since byte 3 still holds x.
    pixels[0] = pixels[3];
    pixels[2] = zb;
    pixels[3] = 255;
  }
}

bool DecodeRGBMPixels(int32_t width, int32_t height, uint8_t* pixels, int32_t rowBytes, TextureFormat format,
                      int32_t range) {
  const PixelLayoutDescriptor& layout = GetPixelLayoutDescriptor(format);
  // RGHalf and RFloat also take 4 bytes but fail on their alpha mask of 0.
  if (pixels == nullptr || layout.bytesPerPixel != 4 || layout.alphaMask != 0xFF || layout.redMask != 0xFF ||
      layout.greenMask != 0xFF || layout.blueMask != 0xFF || range < 0) {
    return false;
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* pixel = pixels + static_cast<int64_t>(y) * rowBytes;
    for (int32_t x = 0; x < width; ++x, pixel += 4) {
      uint32_t value;
      std::memcpy(&value, pixel, 4);
      const uint64_t alpha = (value >> layout.alphaShift) & 0xFF;
      const auto expand = [&](uint8_t shift) {
        const uint64_t channel = (value >> shift) & 0xFF;
        // Computed in 64 bits because 255 x 255 x range can exceed 32. With range 5, 200 x 255 x 5
        // / 510 = 500 becomes 255.
        const uint64_t expanded = channel * alpha * static_cast<uint64_t>(range) / 510;
        return static_cast<uint32_t>(expanded > 255 ? 255 : expanded) << shift;
      };
      const uint32_t result = expand(layout.redShift) | expand(layout.greenShift) | expand(layout.blueShift) |
                              (0xFFu << layout.alphaShift);
      std::memcpy(pixel, &result, 4);
    }
  }
  return true;
}
