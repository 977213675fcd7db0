// The back-end's built-in shaders (GPU skinning, blits, mip generation and solid fills), by index,
// as shader-model-4 and -5 containers with their checksums; the users of an absent built-in shader
// skip their work.
#pragma once

#include <cstddef>
#include <cstdint>

struct D3D12ShaderBytecode {
  const void* bytecode;
  size_t size;
};

// The first of the twelve skinning vertex shaders, ordered by channel combination (position; with
// the normal; with normal and tangent; with the tangent) and then by bone group (1, 2 and 4 bones):
// index first + 3 x combination + group. Each writes its vertices into u0 from the palette in t0.
constexpr int32_t kD3D12BuiltinSkinningFirst = 0;
// The blit quad's vertex program: position xyz (already in clip space) and texture set 0 passed on.
constexpr int32_t kD3D12BuiltinBlitVertex = 12;
// The texel of texture set 0 from t0 with s0.
constexpr int32_t kD3D12BuiltinBlitPixel = 13;
// A mip level from the level above: one filtered sample at the texel's centre from t0 with s0.
constexpr int32_t kD3D12BuiltinMipPixel = 14;
// The colour in the first vector of constant buffer b0.
constexpr int32_t kD3D12BuiltinSolidPixel = 15;
// kD3D12BuiltinMipPixel for a level of a cube face or array slice, given as a one-slice 2D-array view.
constexpr int32_t kD3D12BuiltinMipArrayPixel = 16;
constexpr int32_t kD3D12BuiltinShaderCount = 17;

// The entry of the index; null for an index outside the table or an entry without bytecode.
const D3D12ShaderBytecode* GetBuiltinShaderBytecode(int32_t index);
