// A compute shader of the Direct3D 12 back-end: its own copy of the bytecode, whose address names the
// shader in the compute pipeline-state cache. The device releases it only once the GPU is done with
// the frames that used it (D3D12RenderDevice::DestroyComputeShaderWhenRetired).
#pragma once

#include <cstdint>

struct D3D12ComputeShader {
  uint8_t* bytecode;
  uint32_t length;
};

// A shader holding a copy of the bytecode; null (reported) for empty bytecode or when no memory can
// be had.
D3D12ComputeShader* CreateD3D12ComputeShader(const void* bytecode, uint32_t length);
// Frees the copy and the shader; nothing for null.
void FreeD3D12ComputeShader(D3D12ComputeShader* shader);
// How many shaders are made and not yet freed (any thread).
// Entry point for tests' checks: shaders made and not yet freed; game has no reader.
int32_t CountLiveD3D12ComputeShaders();
