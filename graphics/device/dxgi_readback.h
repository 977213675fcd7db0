// What the DXGI back-ends share when they read pixels back: the check that a read rectangle lies
// inside its target, and the conversion of read rows (top row first) into engine images, whose rows
// run from the bottom.
#pragma once

#include <cstdint>

#include "graphics/pixel_formats/image_view.h"

// Whether x, y, width, height lies inside a target of targetWidth x targetHeight (64-bit sums);
// reports the requested and the available rectangle when not.
bool CheckReadRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t targetWidth,
                        int32_t targetHeight);

// Source row i (top-down) goes to image row dy + h - 1 - i from column dx. bgra: 8-bit data in
// B, G, R, A order; half: 4 x 16-bit floats (else 4 x 32-bit floats when not 8-bit).
void ConvertReadbackRows(ImageView& image, int32_t width, int32_t height, int32_t dx, int32_t dy, const uint8_t* data,
                         uint32_t rowPitch, bool eightBit, bool bgra, bool half);
