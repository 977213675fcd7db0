// What screenshot capture does with the images it reads back (RGBA32 image views, pixel memory under
// tag 8): dropping alpha and the PNG encoding.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "render/textures/image/image_view.h"

constexpr MemoryTag kMemoryTagEncodedImage = 1;

// Drops alpha: the pixels of an RGBA32 image become tightly packed RGB24 in place.
void ConvertToRgbInPlace(ImageView& image);

// PNG bytes of an RGB or RGBA image into out (memory tag 1); false on failure.
bool EncodePng(const ImageView& image, DynamicArray<uint8_t>& out);
// Reads a PNG file back into an RGBA image (used to check what was written).
bool DecodePngFile(const char* path, ImageView& image);
