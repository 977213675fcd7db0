#include "graphics/d3d12/d3d12_builtin_shaders.h"

namespace {

D3D12ShaderBytecode gBuiltinShaders[kD3D12BuiltinShaderCount] = {};

}  // namespace

const D3D12ShaderBytecode* GetBuiltinShaderBytecode(int32_t index) {
  if (index < 0 || index >= kD3D12BuiltinShaderCount) return nullptr;
  const D3D12ShaderBytecode& entry = gBuiltinShaders[index];
  return entry.bytecode != nullptr ? &entry : nullptr;
}
