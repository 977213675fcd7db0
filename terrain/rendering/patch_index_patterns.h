// The 16 index patterns of a terrain patch. Every patch is drawn from one 17 x 17 vertex grid
// (vertex (x, z) is index x * 17 + z). Bit 0 of a stitch mask stands for edge x = 0, bit 1 for
// x = 16, bit 2 for z = 16 and bit 3 for z = 0; a set bit draws that edge at full resolution, a clear
// bit uses only its even vertices so that it meets a patch one level coarser without cracks.
// Each pattern is built once per process, on first request, as one strip of 16-bit indices.
#pragma once

#include <cstdint>

#include "terrain/data/heightmap.h"

constexpr int32_t kPatchMaxTriangleListIndices = 1536;
constexpr int32_t kPatchFullResolutionMask = 15;

// The strip of mask & 15 and its index count; null (count 0) when memory runs out. Strips are kept
// until ReleasePatchIndexStrips. Built without a lock: call first from one thread.
const uint16_t* GetPatchIndexStrip(int32_t mask, int32_t* outCount);
// The triangle list of mask & 15 as 32-bit indices (tag 14, at most 1536 indices; the caller frees
// it with FreeTagged under tag 14); null when memory runs out.
uint32_t* BuildPatchTriangleList(int32_t mask, int32_t* outCount);
// Frees every strip built so far (shutdown).
void ReleasePatchIndexStrips();
