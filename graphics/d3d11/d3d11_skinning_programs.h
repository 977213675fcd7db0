// The built-in skinning programs: one vertex program per channel set and bone count that deforms
// the position (and the normal and tangent when the set has them) by the weighted bone matrices
// read from a buffer of three float4 rows per bone. Its outputs are streamed out as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/device/skin_channels.h"
// The semantics of the streamed outputs: the position, then the normal (index 0) and the tangent
// (index 1 after a normal, else 0) under the second name.
constexpr const char* kSkinnedPositionSemantic = "POSITION";
constexpr const char* kSkinnedVectorSemantic = "NORMAL";

// True for the channel sets 1, 3, 129 and 131 and the bone counts 1, 2 and 4.
bool HasSkinningProgram(uint32_t channels, int32_t bones);

// The program's container; empty for a set or count without a program.
std::vector<uint8_t> MakeSkinningProgram(uint32_t channels, int32_t bones);
