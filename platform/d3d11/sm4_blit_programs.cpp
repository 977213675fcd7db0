#include "platform/d3d11/sm4_blit_programs.h"

std::vector<uint8_t> MakeBlitPixelProgram() {
  Sm4ProgramWriter w(kSm4PixelProgram);
  w.DeclareSampler(0);
  w.DeclareResource(0, kSm4ResourceTexture2D);
  w.DeclarePixelInput(1, "xy");
  w.DeclareOutput(0, "xyzw");
  w.Instruction(kSm4Sample, {Sm4Destination(kSm4Output, 0, "xyzw"), Sm4Source(kSm4Input, 1, "xyxx"),
                             Sm4Source(kSm4Resource, 0, "xyzw"), Sm4Source(kSm4Sampler, 0, "")});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container({kSm4BlitPositionOutput, {"TEXCOORD", 0, 0, 1, 0x3, 0x3}},
                          {{"SV_TARGET", 0, 0, 0, 0xF, 0}}, w.Finish());
}
