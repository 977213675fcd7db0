// The process-wide compute binding tables: the descriptor slots of a dispatch kept in the layout of
// the binding state's tables (compute uses the first stage's shader-resource, sampler and
// constant-buffer slots and the unordered-access slots), ahead of them the four counts a dispatch
// declares (shader-resource, constant-buffer, sampler, unordered-access: each the highest bound
// slot + 1), and the desired compute state. The constant-buffer count is never lowered: a later
// dispatch declares as many constant buffers as any earlier one, the slots it leaves empty getting
// the null view. Used by the thread that records compute work.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_binding_state.h"
#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/d3d12/d3d12_draw_state.h"

struct D3D12ComputeBindings {
  uint8_t srvCount;
  uint8_t cbvCount;
  uint8_t samplerCount;
  uint8_t uavCount;
  D3D12BindingState slots;
  // The append counters of the views in the unordered-access slots (moved to UNORDERED_ACCESS with
  // them).
  ID3D12Resource* uavCounters[kD3D12UavSlots];
  D3D12ComputeState desired;
  D3D12ShaderBytecode program;  // the shader of the dispatch being recorded
  bool constructed;
};

// The tables, constructed on the main device's empty-slot descriptors at first use after one exists.
D3D12ComputeBindings& GetD3D12ComputeBindings();
// Back to nothing bound and every count 0 (the device's construction and shutdown).
void ResetD3D12ComputeBindings();
// The compute part of a root-signature key: shader-resource count in byte 0, constant-buffer count
// in byte 5, sampler count in byte 10, unordered-access count with the visible-to-all flag in byte
// 15.
RootSignatureKey MakeD3D12ComputeRootKey(const D3D12ComputeBindings& bindings);
