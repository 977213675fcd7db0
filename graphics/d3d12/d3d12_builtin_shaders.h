// The back-end's built-in shaders (blits, mip generation and GPU skinning), by index. The table's
// bytecode joins with the pipeline-state descriptions; until then every index answers null, and the
// users of a built-in shader skip their work.
#pragma once

#include <cstddef>
#include <cstdint>

struct D3D12ShaderBytecode {
  const void* bytecode;
  size_t size;
};

// The first of the twelve skinning vertex shaders, ordered by channel combination and then by bone
// group (index first + 3 x combination + group).
constexpr int32_t kD3D12BuiltinSkinningFirst = 0;
constexpr int32_t kD3D12BuiltinShaderCount = 12;

// The entry of the index; null for an index outside the table or an entry without bytecode.
const D3D12ShaderBytecode* GetBuiltinShaderBytecode(int32_t index);
