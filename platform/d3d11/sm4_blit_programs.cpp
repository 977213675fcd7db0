#include "platform/d3d11/sm4_blit_programs.h"

namespace {

// The blit's sampling of t0 (of the dimension) with s0 at texture set 0, into the first target; a
// 2D-array view is read at its first slice.
std::vector<uint8_t> BlitPixelProgram(uint32_t dimension) {
  const bool array = dimension == kSm4ResourceTexture2DArray;
  Sm4ProgramWriter w(kSm4PixelProgram);
  w.DeclareSampler(0);
  w.DeclareResource(0, dimension);
  w.DeclarePixelInput(1, "xy");
  w.DeclareOutput(0, "xyzw");
  if (array) {
    w.DeclareTemps(1);
    w.Instruction(kSm4Mov, {Sm4Destination(kSm4Temp, 0, "xy"), Sm4Source(kSm4Input, 1, "xyxx")});
    w.Instruction(kSm4Mov, {Sm4Destination(kSm4Temp, 0, "z"), Sm4Literal(0.0f)});
  }
  w.Instruction(kSm4Sample, {Sm4Destination(kSm4Output, 0, "xyzw"),
                             array ? Sm4Source(kSm4Temp, 0, "xyzx") : Sm4Source(kSm4Input, 1, "xyxx"),
                             Sm4Source(kSm4Resource, 0, "xyzw"), Sm4Source(kSm4Sampler, 0, "")});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container({kSm4BlitPositionOutput, {"TEXCOORD", 0, 0, 1, 0x3, 0x3}},
                          {{"SV_TARGET", 0, 0, 0, 0xF, 0}}, w.Finish());
}

}  // namespace

std::vector<uint8_t> MakeBlitPixelProgram() { return BlitPixelProgram(kSm4ResourceTexture2D); }

std::vector<uint8_t> MakeBlitArrayPixelProgram() { return BlitPixelProgram(kSm4ResourceTexture2DArray); }
