/*
 * Pairs each bone group and channel combination with its built-in vertex shader and output stride;
 * a missing shader leaves a null entry that still has its stride.
 */
#include "graphics/d3d12/d3d12_skinning_shaders.h"

#include "graphics/d3d12/d3d12_builtin_shaders.h"

void FillD3D12SkinningShaderTable(D3D12SkinningShader table[kD3D12SkinningShaderCount]) {
  for (int32_t group = 0; group < kD3D12SkinningBoneGroups; ++group) {
    for (int32_t combination = 0; combination < kD3D12SkinningCombinations; ++combination) {
      const bool normal = combination == 1 || combination == 2;
      const bool tangent = combination == 2 || combination == 3;
      D3D12SkinningShader& entry = table[kD3D12SkinningCombinations * group + combination];
      // The table runs through combinations first, the built-in shaders through groups first:
      // group 1 with combination 2 is entry 6 but shader 7 from the first.
      const D3D12ShaderBytecode* shader =
          GetBuiltinShaderBytecode(kD3D12BuiltinSkinningFirst + kD3D12SkinningBoneGroups * combination + group);
      entry.bytecode = shader != nullptr ? shader->bytecode : nullptr;
      entry.size = shader != nullptr ? shader->size : 0;
      // Combinations 0 to 3 give 12, 24, 40 and 28 bytes.
      entry.stride = 12u + (normal ? 12u : 0u) + (tangent ? 16u : 0u);
    }
  }
}
