#include "graphics/d3d12/d3d12_builtin_shaders.h"

#include <vector>

#include "platform/d3d11/sm4_blit_programs.h"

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

struct BuiltinTable {
  std::vector<uint8_t> programs[kD3D12BuiltinShaderCount];
  D3D12ShaderBytecode entries[kD3D12BuiltinShaderCount] = {};

  BuiltinTable() {
    programs[kD3D12BuiltinBlitVertex] = MakeQuadVertexProgram();
    programs[kD3D12BuiltinBlitPixel] = MakeBlitPixelProgram();
    // Each mip pixel covers 2 x 2 texels of the level above; bilinear filtering at its centre
    // averages them, which is the blit's sampling with a linear sampler.
    programs[kD3D12BuiltinMipPixel] = MakeBlitPixelProgram();
    programs[kD3D12BuiltinSolidPixel] = MakeSolidPixelProgram();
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
