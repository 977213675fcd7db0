// The skinning shader table every Direct3D 12 device keeps: one vertex shader per bone group (1, 2
// or 4 bones per vertex) and channel combination (position; with the normal; with normal and
// tangent; with the tangent), each with the stride of the vertices it writes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kD3D12SkinningBoneGroups = 3;
constexpr int32_t kD3D12SkinningCombinations = 4;
constexpr int32_t kD3D12SkinningShaderCount = kD3D12SkinningBoneGroups * kD3D12SkinningCombinations;

struct D3D12SkinningShader {
  const void* bytecode;  // null while the built-in shader is absent
  size_t size;
  uint32_t stride;  // bytes of one skinned vertex
};

// Entry 4 x group + combination: the built-in shader 3 x combination + group and the stride of
// 12 bytes for the position, 12 more with a normal and 16 more with a tangent.
void FillD3D12SkinningShaderTable(D3D12SkinningShader table[kD3D12SkinningShaderCount]);
