/*
 * Builds the skinning vertex shader in memory as a shader model 4 container, for a given channel
 * set and bone count. The declarations, the shared deform code and the final moves are written in
 * that order, and the signatures are added around them at the end.
 */
#include "graphics/d3d11/d3d11_skinning_programs.h"

#include "platform/d3d11/sm4_skin_deform.h"

bool HasSkinningProgram(uint32_t channels, int32_t bones) {
  // Bit 1 is in all four sets; 2 and 128 may each be added, giving 3, 129 and 131.
  const bool set = channels == 1 || channels == 3 || channels == 129 || channels == 131;
  return set && (bones == 1 || bones == 2 || bones == 4);
}

std::vector<uint8_t> MakeSkinningProgram(uint32_t channels, int32_t bones) {
  if (!HasSkinningProgram(channels, bones)) return {};
  const Sm4SkinInputs inputs = MakeSm4SkinInputs((channels & kSkinChannelNormal) != 0,
                                                 (channels & kSkinChannelTangent) != 0, bones);
  // Outputs: position, normal, tangent, in the registers of their inputs.
  std::vector<Sm4SignatureElement> outputs = {{kSkinnedPositionSemantic, 0, 0, 0, 0x7, 0}};
  if (inputs.normal) outputs.push_back({kSkinnedVectorSemantic, 0, 0, 1, 0x7, 0});
  if (inputs.tangent) {
    outputs.push_back({kSkinnedVectorSemantic, inputs.normal ? 1u : 0u, 0, inputs.tangentRegister, 0xF, 0});
  }
  Sm4ProgramWriter w(kSm4VertexProgram);
  // Resource slot 0 is where SkinMesh binds the bone matrices.
  w.DeclareResource(0, kSm4ResourceBuffer);
  DeclareSm4SkinInputs(w, inputs);
  w.DeclareOutput(0, "xyz");
  if (inputs.normal) w.DeclareOutput(1, "xyz");
  if (inputs.tangent) w.DeclareOutput(inputs.tangentRegister, "xyzw");
  w.DeclareTemps(10);
  WriteSm4SkinDeform(w, inputs, Sm4BonePalette::kTypedRows);
  auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  // The deform code leaves position, normal and tangent in temporaries 0, 1 and 2.
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyz"), t(0, "xyzx")});
  if (inputs.normal) w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 1, "xyz"), t(1, "xyzx")});
  if (inputs.tangent) w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, inputs.tangentRegister, "xyzw"), t(2, "xyzw")});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container(inputs.signature, outputs, w.Finish());
}
