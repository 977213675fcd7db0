// The pixel program every blit of the DXBC back-ends draws with: the texel of texture set 0,
// sampled from t0 with s0, written to the first target. Its input signature starts with the
// position the blit vertex programs write (kSm4BlitPositionOutput).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d11/sm4_program_writer.h"

inline const Sm4SignatureElement kSm4BlitPositionOutput{"SV_POSITION", 0, kSm4SystemPosition, 0, 0xF, 0};

std::vector<uint8_t> MakeBlitPixelProgram();
// The same from slice 0 of a 2D-array view in t0 (a view of one layer of a cube or array).
std::vector<uint8_t> MakeBlitArrayPixelProgram();
