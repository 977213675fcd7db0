// The image engine's floating-point family: 32-bit float layouts (formats 18, 19, 23, 20 R, G, B, A
// and 6 A, R, G, B) and half layouts (15, 16, 17). Channels map by name between layouts (a missing
// channel is 1); the byte family is reached through format 5. Floating-point resizing is always
// bilinear.
#pragma once

#include <cstdint>

#include "graphics/pixel_formats/image_row_functions.h"
#include "graphics/pixel_formats/image_view.h"

// Called by ImageBlit when either format is floating point (both images non-empty).
void ImageBlitFloat(const ImageView& source, ImageView& destination, int32_t mode);
// Between two floating-point formats: the direct converter, or a copy for equal formats.
RowConverter FindFloatRowConverter(TextureFormat from, TextureFormat to);
// Between the byte family (or a packer format) and the floating-point family, through format 5.
RowConverter FindByteToFloatConverter(TextureFormat from, TextureFormat to);
RowConverter FindFloatToByteConverter(TextureFormat from, TextureFormat to);
// Bilinear resize between two images of the same floating-point format; different formats are
// reported and nothing is written.
void ScaleFloatImage(const ImageView& source, ImageView& destination);
