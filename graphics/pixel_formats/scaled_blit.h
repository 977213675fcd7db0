// Scaled copies between image views through the resampling library, in a working format that both
// sides convert to without loss where they can.
#pragma once

#include "graphics/pixel_formats/image_view.h"

// The format the resampling runs in: the first of 1, 3, 8, 4, 14, 5, 23, 6, 20 that is the source
// format, or the destination format when taking it loses no alpha; else 5 when either is ARGB4444,
// 4 when either is RGBA4444, 3 when either is RGB565, otherwise 0 (none).
TextureFormat ChooseWorkingFormat(TextureFormat sourceFormat, TextureFormat destinationFormat);
// A plain ImageBlit (mode 0) for equal sizes; otherwise converts into the working format, resamples
// and converts out. Nothing is written without a working format.
void ScaledBlit(const ImageView& source, ImageView& destination, bool sRGB);
// The resampling itself, between two views of one working format: clamped edges, channels filtered
// one by one (alpha counts as premultiplied), the cubic B-spline on enlarging axes and Mitchell on
// shrinking ones (the high-range filter for high-range formats). False when the library refused.
bool ResizeImage(const ImageView& source, ImageView& destination, bool sRGB);
