// What screenshot capture does with the images it reads back (RGBA32 image views, pixel memory under
// tag 8): dropping alpha before the PNG encoding of the image library.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/pixel_formats/image_view.h"

constexpr MemoryTag kMemoryTagEncodedImage = 1;

// Drops alpha: the pixels of an RGBA32 image become tightly packed RGB24 in place.
void ConvertToRgbInPlace(ImageView& image);

