#include "graphics/d3d11/d3d11_blit_programs.h"

std::vector<uint8_t> MakeBlitVertexProgram() {
  // o0 = (2 x - 1, 2 y - 1, z, 1): position (0, 0) is the target's lower-left corner, the origin
  // the blit's rectangles use; o1 = texture set 0.
  Sm4ProgramWriter w(kSm4VertexProgram);
  w.DeclareInput(0, "xyz");
  w.DeclareInput(1, "xy");
  w.DeclareOutput(0, "xyzw", kSm4SystemPosition);
  w.DeclareOutput(1, "xy");
  w.Instruction(kSm4Mad, {Sm4Destination(kSm4Output, 0, "xy"), Sm4Source(kSm4Input, 0, "xyxx"), Sm4Literal(2.0f),
                          Sm4Literal(-1.0f)});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "z"), Sm4Source(kSm4Input, 0, "zzzz")});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 1, "xy"), Sm4Source(kSm4Input, 1, "xyxx")});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container({{"POSITION", 0, 0, 0, 0x7, 0x7}, {"TEXCOORD", 0, 0, 1, 0x3, 0x3}},
                          {kSm4BlitPositionOutput, {"TEXCOORD", 0, 0, 1, 0x3, 0}}, w.Finish());
}
