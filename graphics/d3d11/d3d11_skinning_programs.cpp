#include "graphics/d3d11/d3d11_skinning_programs.h"

#include "platform/d3d11/sm4_program_writer.h"

namespace {

constexpr const char* kComponents[4] = {"xxxx", "yyyy", "zzzz", "wwww"};

}  // namespace

bool HasSkinningProgram(uint32_t channels, int32_t bones) {
  const bool set = channels == 1 || channels == 3 || channels == 129 || channels == 131;
  return set && (bones == 1 || bones == 2 || bones == 4);
}

std::vector<uint8_t> MakeSkinningProgram(uint32_t channels, int32_t bones) {
  if (!HasSkinningProgram(channels, bones)) return {};
  const bool normal = (channels & kSkinChannelNormal) != 0;
  const bool tangent = (channels & kSkinChannelTangent) != 0;
  // Inputs: position, normal, tangent as present, then the weights (two or four bones) and the
  // bone indices; outputs: position, normal, tangent.
  std::vector<Sm4SignatureElement> inputs = {{"POSITION", 0, 0, 0, 0x7, 0x7}};
  std::vector<Sm4SignatureElement> outputs = {{kSkinnedPositionSemantic, 0, 0, 0, 0x7, 0}};
  const uint32_t normalIn = 1;
  const uint32_t tangentIn = normal ? 2u : 1u;
  if (normal) {
    inputs.push_back({"NORMAL", 0, 0, normalIn, 0x7, 0x7});
    outputs.push_back({kSkinnedVectorSemantic, 0, 0, 1, 0x7, 0});
  }
  if (tangent) {
    inputs.push_back({"TANGENT", 0, 0, tangentIn, 0xF, 0xF});
    outputs.push_back({kSkinnedVectorSemantic, normal ? 1u : 0u, 0, tangentIn, 0xF, 0});
  }
  const uint32_t boneMask = bones == 4 ? 0xF : bones == 2 ? 0x3 : 0x1;
  const uint32_t weightsIn = static_cast<uint32_t>(inputs.size());
  const uint32_t indicesIn = bones > 1 ? weightsIn + 1 : weightsIn;
  if (bones > 1) inputs.push_back({"BLENDWEIGHT", 0, 0, weightsIn, boneMask, boneMask});
  inputs.push_back({"BLENDINDICES", 0, 0, indicesIn, boneMask, boneMask, kSm4ComponentUint});
  const char* boneComponents = bones == 4 ? "xyzw" : bones == 2 ? "xy" : "x";

  Sm4ProgramWriter w(kSm4VertexProgram);
  w.DeclareResource(0, kSm4ResourceBuffer);
  w.DeclareInput(0, "xyz");
  if (normal) w.DeclareInput(normalIn, "xyz");
  if (tangent) w.DeclareInput(tangentIn, "xyzw");
  if (bones > 1) w.DeclareInput(weightsIn, boneComponents);
  w.DeclareInput(indicesIn, boneComponents);
  w.DeclareOutput(0, "xyz");
  if (normal) w.DeclareOutput(1, "xyz");
  if (tangent) w.DeclareOutput(tangentIn, "xyzw");
  w.DeclareTemps(10);
  auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  auto v = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Input, index, swizzle); };
  // r0 position, r1 normal, r2 tangent sums; r9 the position with w 1.
  for (uint32_t sum = 0; sum < 3; ++sum) w.Instruction(kSm4Mov, {r(sum, "xyzw"), Sm4Literal(0.0f)});
  w.Instruction(kSm4Mov, {r(9, "xyz"), v(0, "xyzx")});
  w.Instruction(kSm4Mov, {r(9, "w"), Sm4Literal(1.0f)});
  for (int32_t b = 0; b < bones; ++b) {
    const char* index = kComponents[b];
    // Rows of bone i at elements 3i, 3i + 1 and 3i + 2.
    w.Instruction(kSm4IShl, {r(3, "y"), v(indicesIn, index), Sm4IntegerLiteral(1)});
    w.Instruction(kSm4IAdd, {r(3, "x"), t(3, "yyyy"), v(indicesIn, index)});
    w.Instruction(kSm4IAdd, {r(3, "y"), t(3, "xxxx"), Sm4IntegerLiteral(1)});
    w.Instruction(kSm4IAdd, {r(3, "z"), t(3, "xxxx"), Sm4IntegerLiteral(2)});
    for (uint32_t row = 0; row < 3; ++row) {
      w.Instruction(kSm4Load, {r(4 + row, "xyzw"), t(3, kComponents[row]), Sm4Source(kSm4Resource, 0, "xyzw")});
    }
    const Sm4Operand weight = bones > 1 ? v(weightsIn, index) : Sm4Literal(1.0f);
    w.Instruction(kSm4Dp4, {r(7, "x"), t(4, "xyzw"), t(9, "xyzw")});
    w.Instruction(kSm4Dp4, {r(7, "y"), t(5, "xyzw"), t(9, "xyzw")});
    w.Instruction(kSm4Dp4, {r(7, "z"), t(6, "xyzw"), t(9, "xyzw")});
    w.Instruction(kSm4Mad, {r(0, "xyz"), t(7, "xyzx"), weight, t(0, "xyzx")});
    const uint32_t vectors[2] = {normal ? normalIn : 0u, tangent ? tangentIn : 0u};
    for (uint32_t k = 0; k < 2; ++k) {
      if (vectors[k] == 0) continue;
      for (uint32_t row = 0; row < 3; ++row) {
        const char* mask = row == 0 ? "x" : row == 1 ? "y" : "z";
        w.Instruction(kSm4Dp3, {r(8, mask), t(4 + row, "xyzx"), v(vectors[k], "xyzx")});
      }
      w.Instruction(kSm4Mad, {r(1 + k, "xyz"), t(8, "xyzx"), weight, t(1 + k, "xyzx")});
    }
  }
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyz"), t(0, "xyzx")});
  if (normal) w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 1, "xyz"), t(1, "xyzx")});
  if (tangent) {
    w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, tangentIn, "xyz"), t(2, "xyzx")});
    w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, tangentIn, "w"), v(tangentIn, "wwww")});
  }
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container(inputs, outputs, w.Finish());
}
