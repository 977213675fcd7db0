// The load-time check of what the lightmap solve kernels trust in a transfer blob: block counts and
// arrays inside its bytes, texel and copy coordinates inside the system's image, directional counts
// within their blocks, the quads and neighbour flags the upsampler reads, and a weight shift the
// kernel reads its rows with (0 for the byte-weight kernel, 0 or 1 for the compact one). The
// kernels stay unchecked: a blob that passes here cannot lead them outside its bytes. Input element
// indices depend on the buffers bound at solve time and are checked when the solve is bound.
#pragma once

#include <cstdint>

// A system's blob shorter than this holds no transfer: the system is kept and never solved.
constexpr int64_t kGiTransferBlobLeastBytes = 64;

// True when the blob passes; otherwise one severity-16 report at the first fault.
bool GiCheckTransferContents(const void* blob, int64_t byteSize, bool byteWeights);
