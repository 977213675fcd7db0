// Rebuilds every mip level below level 0 in place, in the one buffer that holds the whole chain
// (level 0 first, each level directly behind the previous one; volume levels hold all their slices).
#pragma once

#include <cstdint>

#include "graphics/pixel_formats/image_view.h"

// data holds level 0 of an uncompressed width x height x depth image followed by room for levels 1
// to CalculateMipCount(width, height, depth) - 1, which are written. 2D levels are exact 2x2 averages
// where sizes halve evenly; a volume level averages source slices 2j and 2j + 1 (an odd last slice
// is not used). A zero width or height is reported as a warning and nothing is written.
void GenerateMipChain(uint8_t* data, int32_t width, int32_t height, int32_t depth, TextureFormat format);
// One 2D level from the one above it: the rounded 2x2 average where the sizes halve evenly and the
// channels are bytes, a bilinear ImageBlit otherwise.
void DownsampleImageByHalf(const ImageView& source, ImageView& destination);
