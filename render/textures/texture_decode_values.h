// The four decode values a shader applies to a texture's samples, by the texture's decode kind:
// kinds 1 and 7 (range-scaled), 2 and 5 (double range), 4 (alpha-weighted) differ, every other kind
// samples as stored. The last value is always 0.
#pragma once

#include <cstdint>

void GetTextureDecodeVector(float out[4], int32_t decodeKind, int32_t colorSpaceFlag);
