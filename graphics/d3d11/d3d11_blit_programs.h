// The vertex program of the shader blit: it places positions of the unit square over the whole
// target and passes texture set 0 on, for the shared blit pixel program (MakeBlitPixelProgram).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d11/sm4_blit_programs.h"

std::vector<uint8_t> MakeBlitVertexProgram();
