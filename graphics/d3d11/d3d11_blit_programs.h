// The built-in programs of the shader blit: a vertex program that places positions of the unit
// square over the whole target and passes texture set 0 on, and a pixel program that writes the
// texel of slot 0 sampled there.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> MakeBlitVertexProgram();
std::vector<uint8_t> MakeBlitPixelProgram();
