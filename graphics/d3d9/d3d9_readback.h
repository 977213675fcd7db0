// Reading the bound Direct3D 9 render target back to the CPU: the sample count an adapter takes for
// a format, and the conversion of locked rows into engine pixels (the first locked row is the top of
// the rectangle and becomes the last row of the output, whose origin is bottom-left).
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9_api.h"
#include "graphics/pixel_formats/image_view.h"

// From count down to 2, the first count the adapter accepts for the format (windowed unless the
// display manager is full screen); D3DMULTISAMPLE_NONE when none is.
D3DMULTISAMPLE_TYPE FindSupportedSampleCount(int32_t count, D3DFORMAT format);

// Whether rows of the source format can be converted into the image format.
bool CanConvertD3D9Readback(D3DFORMAT source, TextureFormat destination);
// One row of count pixels from the source format into the destination format (a pairing that
// CanConvertD3D9Readback accepts). Five- and six-bit channels are shifted up, not replicated; the
// one-bit alpha of 1-5-5-5 pixels becomes 0 or 255.
void ConvertD3D9ReadbackRow(D3DFORMAT source, const uint8_t* in, int32_t count, TextureFormat destination,
                            uint8_t* out);

// Reads width x height pixels at (x, y) (rows counted from the bottom) of the bound colour target
// into image at (destinationX, destinationY), bottom row first; what falls outside the image is not
// written. False, with an error for a rectangle outside the target, when it cannot be read.
bool ReadD3D9RenderTarget(ImageView& image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destinationX,
                          int32_t destinationY);
