// The draw and compute state of a device as the engine asked for it (the desired copy in the
// binding state) and as it was last recorded into a command context (the applied copy): a draw,
// dispatch or clear records only where the two differ.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_pipeline_descriptions.h"
#include "graphics/d3d12/d3d12_root_signatures.h"
#include "platform/d3d12/d3d12_api.h"

class D3D12ColorSurface;
class D3D12DepthSurface;

constexpr int32_t kD3D12MaxColorTargets = 8;

struct D3D12RenderTargetSet {
  D3D12ColorSurface* colors[kD3D12MaxColorTargets];
  D3D12DepthSurface* depth;
  int32_t colorCount;
  int32_t mipLevel;
  int32_t cubeFace;    // -1: none
  int32_t depthSlice;  // -1: none
};

// Flags of a draw state.
constexpr uint32_t kD3D12DrawScissorSet = 0x1;  // the scissor was set on its own, not by the viewport
constexpr uint32_t kD3D12DrawSrgbWrite = 0x2;   // colour views use the surfaces' sRGB formats
constexpr uint32_t kD3D12DrawUserState = 0x4;   // the device's user draw-state flag at the draw
// The incomplete-targets byte.
constexpr uint8_t kD3D12DrawTargetsIncomplete = 0x1;

struct D3D12DrawState {
  RootSignatureKey rootKey;
  D3D12GraphicsPipelineKey pipelineKey;
  D3D12RenderTargetSet targets;
  float viewport[4];  // x, y, width, height
  RectInt scissor;
  int32_t stencilReference;
  uint32_t flags;
  D3D12RootSignatureRecord* rootSignature;  // applied copy only
  ID3D12PipelineState* pipelineState;       // applied copy only
  ID3D12DescriptorHeap* boundHeaps[2];      // CBV/SRV/UAV, sampler
  uint8_t incompleteTargets;
};

struct D3D12ComputeState {
  RootSignatureKey rootKey;
  const D3D12ShaderBytecode* program;
  const void* parameters;
  D3D12RootSignatureRecord* rootSignature;
  ID3D12PipelineState* pipelineState;
  ID3D12DescriptorHeap* boundHeaps[2];
};

// Root-signature key zero, targets zero unless kept, no shaders, layout or records, no cull override,
// viewport, scissor and flags zero, stencil reference -1, nothing bound.
void ResetD3D12DrawState(D3D12DrawState* state, bool keepTargets);
void ResetD3D12ComputeState(D3D12ComputeState* state);
