// The CPU image engine: copies one image into another with pixel-format conversion, optionally
// resizing with point or bilinear sampling; copies at an offset with clipping; fills under a
// channel mask; flips vertically. Views without pixels or with a zero size make every operation do
// nothing. Nothing here touches the graphics device.
#pragma once

#include <cstdint>

#include "graphics/pixel_formats/image_view.h"

// Mode 0 copies or converts the overlapping top-left region; mode 1 resizes with point sampling,
// mode 2 with bilinear sampling (16.16 fixed point; float formats always bilinear). Modes 1 and 2
// act like mode 0 for equal sizes.
void ImageBlit(const ImageView& source, ImageView& destination, int32_t mode);
// Mode 0 with the source's top-left corner at (x, y), clipped to the destination; a negative x or y
// skips the source's left columns or top rows.
void ImageBlitAt(const ImageView& source, ImageView& destination, int32_t x, int32_t y);
// colour bytes R, G, B, A; channelMask bit 0 writes the colour channels, bit 1 alpha. Half and
// float formats are refused with an error report (false) and left unchanged.
bool ImageFill(ImageView& image, ColorRGBA32 colour, uint32_t channelMask);
// Swaps row i with row height - 1 - i; block formats are left unchanged.
void ImageFlipVertical(ImageView& image);
