// Copies, fills and flips between image views of any uncompressed formats. Views without pixels or
// with a zero size make every operation do nothing.
#pragma once

#include <cstdint>

#include "render/textures/image/image_view.h"

// Copies or converts source into destination, resampling when the sizes differ: mode 0 nearest
// pixel (16.16 fixed-point steps starting half a step in); 1 bilinear at pixel centres; 2 bilinear
// at the middle of each destination pixel's source span when shrinking (the exact 2x2 average of a
// halving) and with the ends aligned when enlarging. Rows are copied when format and size match.
void BlitImage(const ImageView& source, ImageView& destination, int32_t mode);
// Places the source's first pixel at (x, y) of the destination, clipped to both; a negative x or y
// crops the source.
void CopyImageAt(const ImageView& source, ImageView& destination, int32_t x, int32_t y);
// Writes the colour into every pixel (flags bit 0 colour, bit 1 alpha); half and float formats are
// refused with an error report (false).
bool FillImage(ImageView& view, ColorRGBA32 color, uint32_t channelFlags);
// Swaps row i with row height - 1 - i.
void FlipImageVertically(ImageView& view);
