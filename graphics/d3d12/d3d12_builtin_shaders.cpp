#include "graphics/d3d12/d3d12_builtin_shaders.h"

#include <vector>

#include "platform/d3d11/sm4_blit_programs.h"
#include "platform/d3d11/sm4_skin_deform.h"

namespace {

std::vector<uint8_t> MakeQuadVertexProgram() {
  // The quad's positions are given in clip space: o0 = (x, y, z, 1), o1 = texture set 0.
  Sm4ProgramWriter w(kSm4VertexProgram);
  w.DeclareInput(0, "xyz");
  w.DeclareInput(1, "xy");
  w.DeclareOutput(0, "xyzw", kSm4SystemPosition);
  w.DeclareOutput(1, "xy");
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyz"), Sm4Source(kSm4Input, 0, "xyzz")});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 1, "xy"), Sm4Source(kSm4Input, 1, "xyxx")});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container({{"POSITION", 0, 0, 0, 0x7, 0x7}, {"TEXCOORD", 0, 0, 1, 0x3, 0x3}},
                          {kSm4BlitPositionOutput, {"TEXCOORD", 0, 0, 1, 0x3, 0}}, w.Finish());
}

std::vector<uint8_t> MakeSolidPixelProgram() {
  Sm4ProgramWriter w(kSm4PixelProgram);
  w.DeclareConstantBuffer(0, 1);
  w.DeclareOutput(0, "xyzw");
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyzw"), Sm4ConstantSource(0, 0, "xyzw")});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container({kSm4BlitPositionOutput}, {{"SV_TARGET", 0, 0, 0, 0xF, 0}}, w.Finish());
}

// A skinning vertex program: the vertex deformed by its bones' palette rows (a structured buffer of
// 48 bytes per bone in t0) is written into u0 (elements of the vertices' stride) at its vertex id.
// Nothing is rasterised: the position it passes on lies outside the clip volume.
std::vector<uint8_t> MakeSkinningProgram(bool normal, bool tangent, int32_t bones) {
  const Sm4SkinInputs inputs = MakeSm4SkinInputs(normal, tangent, bones);
  const uint32_t stride = 12u + (normal ? 12u : 0u) + (tangent ? 16u : 0u);
  const uint32_t vertexId = inputs.nextRegister;
  std::vector<Sm4SignatureElement> signature = inputs.signature;
  signature.push_back({"SV_VertexID", 0, kSm4SystemVertexId, vertexId, 0x1, 0x1, kSm4ComponentUint});
  Sm4ProgramWriter w(kSm4VertexProgram, 5);
  w.DeclareStructuredResource(0, 48);
  w.DeclareStructuredUnorderedAccess(0, stride, false);
  DeclareSm4SkinInputs(w, inputs);
  w.DeclareVertexIdInput(vertexId);
  w.DeclareOutput(0, "xyzw", kSm4SystemPosition);
  w.DeclareTemps(10);
  WriteSm4SkinDeform(w, inputs, Sm4BonePalette::kStructuredRows);
  const Sm4Operand id = Sm4Source(kSm4Input, vertexId, "xxxx");
  const Sm4Operand u0Vector = Sm4Destination(kSm5UnorderedAccess, 0, "xyz");
  w.Instruction(kSm5StoreStructured, {u0Vector, id, Sm4IntegerLiteral(0), Sm4Source(kSm4Temp, 0, "xyzx")});
  if (normal) w.Instruction(kSm5StoreStructured, {u0Vector, id, Sm4IntegerLiteral(12), Sm4Source(kSm4Temp, 1, "xyzx")});
  if (tangent) {
    w.Instruction(kSm5StoreStructured, {Sm4Destination(kSm5UnorderedAccess, 0, "xyzw"), id,
                                        Sm4IntegerLiteral(normal ? 24 : 12), Sm4Source(kSm4Temp, 2, "xyzw")});
  }
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "xyz"), Sm4Literal(2.0f)});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container(signature, {{"SV_POSITION", 0, kSm4SystemPosition, 0, 0xF, 0}}, w.Finish());
}

struct BuiltinTable {
  std::vector<uint8_t> programs[kD3D12BuiltinShaderCount];
  D3D12ShaderBytecode entries[kD3D12BuiltinShaderCount] = {};

  BuiltinTable() {
    constexpr int32_t kBones[3] = {1, 2, 4};
    for (int32_t combination = 0; combination < 4; ++combination) {
      for (int32_t group = 0; group < 3; ++group) {
        programs[kD3D12BuiltinSkinningFirst + 3 * combination + group] = MakeSkinningProgram(
            combination == 1 || combination == 2, combination == 2 || combination == 3, kBones[group]);
      }
    }
    programs[kD3D12BuiltinBlitVertex] = MakeQuadVertexProgram();
    programs[kD3D12BuiltinBlitPixel] = MakeBlitPixelProgram();
    // Each mip pixel covers 2 x 2 texels of the level above; bilinear filtering at its centre
    // averages them, which is the blit's sampling with a linear sampler.
    programs[kD3D12BuiltinMipPixel] = MakeBlitPixelProgram();
    programs[kD3D12BuiltinSolidPixel] = MakeSolidPixelProgram();
    programs[kD3D12BuiltinMipArrayPixel] = MakeBlitArrayPixelProgram();
    for (int32_t i = 0; i < kD3D12BuiltinShaderCount; ++i) {
      entries[i] = D3D12ShaderBytecode{programs[i].empty() ? nullptr : programs[i].data(), programs[i].size()};
    }
  }
};

// Assembled on first use (any thread; the table never changes after).
const BuiltinTable& GetTable() {
  static const BuiltinTable table;
  return table;
}

}  // namespace

const D3D12ShaderBytecode* GetBuiltinShaderBytecode(int32_t index) {
  if (index < 0 || index >= kD3D12BuiltinShaderCount) return nullptr;
  const D3D12ShaderBytecode& entry = GetTable().entries[index];
  return entry.bytecode != nullptr ? &entry : nullptr;
}
