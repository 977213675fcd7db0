/*
 * Makes pipeline states from their keys and serves them, together with root signatures, through
 * caches that own what they return. Each getter passes its cache the key, a creation function and
 * a matching release function, so the device is asked only through the creation functions. New
 * entries have to pass through MergePending before the two removal functions can find them, as
 * those search the main maps alone. Callers receive plain pointers without an added reference,
 * which stop being valid once a removal or ReleasePipelines drops the entry.
 */
#include "graphics/d3d12/d3d12_object_caches.h"

#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d12/d3d12_loading.h"

namespace {

// Null is a normal value here: a key whose creation failed stays cached as null and reaches this
// through the removal and drain callbacks.
void ReleasePipelineState(ID3D12PipelineState* state) {
  if (state != nullptr) state->Release();
}

}  // namespace

ID3D12PipelineState* CreateD3D12GraphicsPipelineState(const D3D12GraphicsPipelineKey& key) {
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr) return nullptr;
  // A program whose blob held no bytecode cannot be drawn with: refused here (and kept as a null
  // state), since a device may build a state from empty bytecode and fail only at the draw.
  for (int32_t stage = 0; stage < kD3D12StageCount; ++stage) {
    const D3D12ShaderBytecode* program = key.stages[stage];
    // A null slot just means the pipeline does not use that stage; only a record that is present
    // but empty is refused.
    if (program != nullptr && (program->bytecode == nullptr || program->size == 0)) {
      ReportMessageOnce(FormatString("Direct3D 12: a graphics pipeline state is not made: the program %p of stage "
                                     "%d has no bytecode",
                                     static_cast<const void*>(program), stage)
                            .CStr(),
                        kReportError, 0, __FILE__, __LINE__);
      return nullptr;
    }
  }
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc;
  // The description starts uninitialised, so this call has to write every field the device reads.
  FillGraphicsPipelineDesc(key, &desc);
  ID3D12PipelineState* state = nullptr;
  const HRESULT result =
      device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState, reinterpret_cast<void**>(&state));
  if (!D3D12Succeeded(result)) {
    // A program the device refuses fails in every state it is drawn with: said once for its stages.
    ReportMessageOnce(FormatString("Direct3D 12: a graphics pipeline state could not be created (0x%08X) for the "
                                   "vertex program %p and the pixel program %p",
                                   static_cast<uint32_t>(result), static_cast<const void*>(key.stages[0]),
                                   static_cast<const void*>(key.stages[1]))
                          .CStr(),
                      kReportError, 0, __FILE__, __LINE__);
    return nullptr;
  }
  return state;
}

ID3D12PipelineState* CreateD3D12ComputePipelineState(const ComputePipelineKey& key) {
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr) return nullptr;
  ID3D12PipelineState* state = nullptr;
  // The key is itself the Direct3D 12 compute description and goes to the device unconverted, so
  // the bytecode it points to must still be alive here.
  const HRESULT result =
      device->CreateComputePipelineState(&key, IID_ID3D12PipelineState, reinterpret_cast<void**>(&state));
  if (!D3D12Succeeded(result)) {
    LogFormatted("Direct3D 12: a compute pipeline state could not be created (0x%08X)\n",
                 static_cast<uint32_t>(result));
    return nullptr;
  }
  return state;
}

D3D12ObjectCaches::D3D12ObjectCaches()
    : rootSignatures(kMemoryTagHashMapBuckets),
      graphicsPipelines(kMemoryTagHashMapBuckets),
      computePipelines(kMemoryTagHashMapBuckets) {}

D3D12RootSignatureRecord* D3D12ObjectCaches::GetRootSignature(const RootSignatureKey& key) {
  return rootSignatures.GetOrCreate(key, CreateD3D12RootSignature, DestroyD3D12RootSignature);
}

ID3D12PipelineState* D3D12ObjectCaches::GetGraphicsPipelineState(const D3D12GraphicsPipelineKey& key) {
  return graphicsPipelines.GetOrCreate(key, CreateD3D12GraphicsPipelineState, ReleasePipelineState);
}

ID3D12PipelineState* D3D12ObjectCaches::GetComputePipelineState(const ComputePipelineKey& key) {
  return computePipelines.GetOrCreate(key, CreateD3D12ComputePipelineState, ReleasePipelineState);
}

void D3D12ObjectCaches::MergePending() {
  states.FoldSideMaps();
  rootSignatures.FoldSideMap();
  graphicsPipelines.FoldSideMap();
  computePipelines.FoldSideMap();
}

// Matches by the record's address, not by its bytecode. Null is turned away first because it would
// equal every unused stage slot: a key holding only a vertex and a pixel program would match and
// lose its state.
uint32_t D3D12ObjectCaches::RemovePipelineStatesOfProgram(const D3D12ShaderBytecode* stage) {
  uint32_t removed = 0;
  if (stage == nullptr) return 0;
  graphicsPipelines.EraseMainEntries(
      [stage](const D3D12GraphicsPipelineKey& key) {
        for (const D3D12ShaderBytecode* bound : key.stages) {
          if (bound == stage) return true;
        }
        return false;
      },
      [&removed](const D3D12GraphicsPipelineKey&, ID3D12PipelineState* state) {
        // The reference is dropped at once, so the GPU must have finished with the state. Entries
        // cached as null are counted too.
        ReleasePipelineState(state);
        ++removed;
      });
  return removed;
}

uint32_t D3D12ObjectCaches::RemovePipelineStatesOfComputeShader(const void* bytecode) {
  uint32_t removed = 0;
  if (bytecode == nullptr) return 0;
  // Compute keys hold no stage record, so the bytecode address identifies the shader; equal bytes
  // at another address do not match.
  computePipelines.EraseMainEntries(
      [bytecode](const ComputePipelineKey& key) { return key.CS.pShaderBytecode == bytecode; },
      [&removed](const ComputePipelineKey&, ID3D12PipelineState* state) {
        ReleasePipelineState(state);
        ++removed;
      });
  return removed;
}

void D3D12ObjectCaches::ReleasePipelines() {
  computePipelines.DrainAll([](const ComputePipelineKey&, ID3D12PipelineState* state) { ReleasePipelineState(state); });
  graphicsPipelines.DrainAll(
      [](const D3D12GraphicsPipelineKey&, ID3D12PipelineState* state) { ReleasePipelineState(state); });
  // Root signatures made since the last merge are still in the side map; folding them in first
  // lets the walk over the values destroy them as well.
  rootSignatures.FoldSideMap();
  rootSignatures.ForEachValue(DestroyD3D12RootSignature);
  // The callback is empty because the records were destroyed by the walk above; this only empties
  // the map, and destroying here would do it twice.
  rootSignatures.DrainAll([](const RootSignatureKey&, D3D12RootSignatureRecord*) {});
}

void D3D12ObjectCaches::ReleaseStates() { states.ReleaseAll(); }
