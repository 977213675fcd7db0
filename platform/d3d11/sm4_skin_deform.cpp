/*
 * Emits the shader instructions that blend a skinned position, and the normal and tangent when
 * present, over one, two or four bones. MakeSm4SkinInputs fixes the register layout and the
 * signature; the other two functions read the same struct, so signature, declarations and
 * instructions agree on registers. For each bone the matrix rows go to r4 to r6 and the
 * transformed vectors to r7 and r8, and the weighted results add up in r0 to r2.
 */
#include "platform/d3d11/sm4_skin_deform.h"

namespace {

constexpr const char* kComponents[4] = {"xxxx", "yyyy", "zzzz", "wwww"};

}  // namespace

Sm4SkinInputs MakeSm4SkinInputs(bool normal, bool tangent, int32_t bones) {
  Sm4SkinInputs inputs{};
  inputs.normal = normal;
  inputs.tangent = tangent;
  inputs.bones = bones;
  inputs.signature = {{"POSITION", 0, 0, 0, 0x7, 0x7}};
  inputs.normalRegister = 1;
  // Registers are packed, so without a normal the tangent moves down to v1. Both numbers are set
  // even for an absent input; test the flags before using them.
  inputs.tangentRegister = normal ? 2u : 1u;
  if (normal) inputs.signature.push_back({"NORMAL", 0, 0, inputs.normalRegister, 0x7, 0x7});
  if (tangent) inputs.signature.push_back({"TANGENT", 0, 0, inputs.tangentRegister, 0xF, 0xF});
  const uint32_t boneMask = bones == 4 ? 0xF : bones == 2 ? 0x3 : 0x1;
  // Each element so far took one register in order, so the signature's size is the next free one.
  // With a normal, no tangent and four bones: weights v2, indices v3, next 4; with one bone:
  // indices v2, next 3.
  inputs.weightsRegister = static_cast<uint32_t>(inputs.signature.size());
  inputs.indicesRegister = bones > 1 ? inputs.weightsRegister + 1 : inputs.weightsRegister;
  if (bones > 1) inputs.signature.push_back({"BLENDWEIGHT", 0, 0, inputs.weightsRegister, boneMask, boneMask});
  inputs.signature.push_back(
      {"BLENDINDICES", 0, 0, inputs.indicesRegister, boneMask, boneMask, kSm4ComponentUint});
  inputs.nextRegister = inputs.indicesRegister + 1;
  return inputs;
}

void DeclareSm4SkinInputs(Sm4ProgramWriter& w, const Sm4SkinInputs& inputs) {
  const char* boneComponents = inputs.bones == 4 ? "xyzw" : inputs.bones == 2 ? "xy" : "x";
  w.DeclareInput(0, "xyz");
  if (inputs.normal) w.DeclareInput(inputs.normalRegister, "xyz");
  if (inputs.tangent) w.DeclareInput(inputs.tangentRegister, "xyzw");
  if (inputs.bones > 1) w.DeclareInput(inputs.weightsRegister, boneComponents);
  w.DeclareInput(inputs.indicesRegister, boneComponents);
}

void WriteSm4SkinDeform(Sm4ProgramWriter& w, const Sm4SkinInputs& inputs, Sm4BonePalette palette) {
  auto r = [](uint32_t index, const char* mask) { return Sm4Destination(kSm4Temp, index, mask); };
  auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  auto v = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Input, index, swizzle); };
  const uint32_t indices = inputs.indicesRegister;
  // r0 position, r1 normal, r2 tangent sums; r9 the position with w 1.
  for (uint32_t sum = 0; sum < 3; ++sum) w.Instruction(kSm4Mov, {r(sum, "xyzw"), Sm4Literal(0.0f)});
  w.Instruction(kSm4Mov, {r(9, "xyz"), v(0, "xyzx")});
  // With w at 1 the dp4 below adds each row's fourth component, the translation.
  w.Instruction(kSm4Mov, {r(9, "w"), Sm4Literal(1.0f)});
  // The loop runs while the program is written: the shader gets these instructions repeated for
  // each bone, with no loop of its own.
  for (int32_t b = 0; b < inputs.bones; ++b) {
    const char* index = kComponents[b];
    if (palette == Sm4BonePalette::kTypedRows) {
      // Rows of bone i at elements 3i, 3i + 1 and 3i + 2.
      w.Instruction(kSm4IShl, {r(3, "y"), v(indices, index), Sm4IntegerLiteral(1)});
      w.Instruction(kSm4IAdd, {r(3, "x"), t(3, "yyyy"), v(indices, index)});
      // r3.y may lose 2i only now that r3.x has used it: bone 5 gives 10, then 15, then rows 15,
      // 16 and 17.
      w.Instruction(kSm4IAdd, {r(3, "y"), t(3, "xxxx"), Sm4IntegerLiteral(1)});
      w.Instruction(kSm4IAdd, {r(3, "z"), t(3, "xxxx"), Sm4IntegerLiteral(2)});
      for (uint32_t row = 0; row < 3; ++row) {
        w.Instruction(kSm4Load, {r(4 + row, "xyzw"), t(3, kComponents[row]), Sm4Source(kSm4Resource, 0, "xyzw")});
      }
    } else {
      // Bone i is element i; its rows lie at bytes 0, 16 and 32.
      for (uint32_t row = 0; row < 3; ++row) {
        w.Instruction(kSm5LoadStructured, {r(4 + row, "xyzw"), v(indices, index), Sm4IntegerLiteral(16 * row),
                                           Sm4Source(kSm4Resource, 0, "xyzw")});
      }
    }
    const Sm4Operand weight = inputs.bones > 1 ? v(inputs.weightsRegister, index) : Sm4Literal(1.0f);
    w.Instruction(kSm4Dp4, {r(7, "x"), t(4, "xyzw"), t(9, "xyzw")});
    w.Instruction(kSm4Dp4, {r(7, "y"), t(5, "xyzw"), t(9, "xyzw")});
    w.Instruction(kSm4Dp4, {r(7, "z"), t(6, "xyzw"), t(9, "xyzw")});
    w.Instruction(kSm4Mad, {r(0, "xyz"), t(7, "xyzx"), weight, t(0, "xyzx")});
    // 0 can mark an absent vector because v0 is the position.
    const uint32_t vectors[2] = {inputs.normal ? inputs.normalRegister : 0u,
                                 inputs.tangent ? inputs.tangentRegister : 0u};
    for (uint32_t k = 0; k < 2; ++k) {
      if (vectors[k] == 0) continue;
      for (uint32_t row = 0; row < 3; ++row) {
        const char* mask = row == 0 ? "x" : row == 1 ? "y" : "z";
        // dp3 leaves out the row's fourth component, so directions are not translated.
        w.Instruction(kSm4Dp3, {r(8, mask), t(4 + row, "xyzx"), v(vectors[k], "xyzx")});
      }
      w.Instruction(kSm4Mad, {r(1 + k, "xyz"), t(8, "xyzx"), weight, t(1 + k, "xyzx")});
    }
  }
  if (inputs.tangent) w.Instruction(kSm4Mov, {r(2, "w"), v(inputs.tangentRegister, "wwww")});
}
