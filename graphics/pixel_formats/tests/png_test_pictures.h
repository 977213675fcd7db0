// Reference PNG pictures for tests, written by plain libpng without colour-space chunks (whose gamma
// the engine's decoder would apply).
#pragma once

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

// Returns an empty vector if libpng refuses the picture. The stride of 0 makes it take rows as
// tightly packed in the given format.
inline std::vector<uint8_t> MakeTestPng(int width, int height, uint32_t format, const std::vector<uint8_t>& rows) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr) == 0) return {};
  // The call with a null buffer only asked for the size; the next one writes and reports the bytes
  // used.
  std::vector<uint8_t> bytes(size);
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, rows.data(), 0, nullptr) == 0) return {};
  bytes.resize(size);
  // Chunks start after the 8-byte signature; 12 covers length, type and CRC. After an erase the
  // next chunk already sits at the same offset.
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const size_t length = static_cast<size_t>(bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]);
    const std::string type(bytes.begin() + at + 4, bytes.begin() + at + 8);
    if (type == "gAMA" || type == "sRGB" || type == "cHRM")
      bytes.erase(bytes.begin() + at, bytes.begin() + at + 12 + length);
    else
      at += 12 + length;
  }
  return bytes;
}
