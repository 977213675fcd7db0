/*
 * Records the difference between the state the engine wants and the state a command context last
 * received, so that draws, clears and dispatches emit few redundant commands. Targets come first,
 * because their views fill the device's fixed descriptor slots that clears use afterwards and
 * their formats feed the pipeline key. Scissor, viewport and stencil reference follow, then the
 * root signature, the pipeline state and the descriptor tables. Tables are rebuilt on each call by
 * copying descriptors to the end of the context's heaps, and constant blocks are uploaded on the
 * way. A root signature or pipeline state that can't be had is reported, and its record in the
 * applied copy is set to null.
 */
#include "graphics/d3d12/d3d12_draw_state.h"

#include <cstring>

#include "graphics/d3d12/d3d12_binding_state.h"
#include "graphics/d3d12/d3d12_command_list.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "foundation/reporting/report_once.h"
#include "foundation/text/string_utilities.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"

void ResetD3D12DrawState(D3D12DrawState* state, bool keepTargets) {
  // Copied out before the memset, which would otherwise wipe the targets the caller asked to keep.
  const D3D12RenderTargetSet targets = state->targets;
  memset(state, 0, sizeof(*state));
  ResetD3D12GraphicsPipelineKey(&state->pipelineKey);
  state->pipelineKey.cullOverride = kD3D12NoCullOverride;
  // Zero is a valid stencil reference, so -1 stands for "none yet"; the first real reference then
  // differs from the applied copy and gets recorded.
  state->stencilReference = -1;
  if (keepTargets) {
    state->targets = targets;
  } else {
    // Face 0 and slice 0 are real subresources, so the zeros left by the memset would select them;
    // -1 means the whole surface is meant.
    state->targets.cubeFace = -1;
    state->targets.depthSlice = -1;
  }
}

void ResetD3D12ComputeState(D3D12ComputeState* state) { memset(state, 0, sizeof(*state)); }

namespace {

// A surface object may exist without its resource, for instance when creating it failed, so both
// are tested before a view is made.
bool HasDepth(const D3D12RenderTargetSet& set) { return set.depth != nullptr && set.depth->resource != nullptr; }

// Counts the usable colour targets from slot 0 up to the first gap, never past the array. With
// colorCount 3 and surfaces A, null, B the result is 1, and B is not bound. Binding, clearing,
// transitions and pipeline formats all take their count from here, so they agree on which slots
// are live.
int32_t BoundColorCount(const D3D12RenderTargetSet& set) {
  int32_t count = 0;
  const int32_t limit = set.colorCount < kD3D12MaxColorTargets ? set.colorCount : kD3D12MaxColorTargets;
  while (count < limit && set.colors[count] != nullptr && set.colors[count]->resource != nullptr) ++count;
  return count;
}

// Slot i of the device's render-target heap belongs to colour target i. The slots are overwritten
// at each bind, which is allowed because Direct3D 12 reads render-target descriptors when the
// command is recorded, not when it executes.
D3D12_CPU_DESCRIPTOR_HANDLE RtvSlot(const D3D12ContextDevice* device, int32_t index) {
  D3D12_CPU_DESCRIPTOR_HANDLE handle = device->renderTargetHeap.cpuStart;
  handle.ptr += static_cast<size_t>(index) * device->renderTargetHeap.descriptorSize;
  return handle;
}

// Narrows a view to the mip, cube face or depth slice of the target set; the caller has already
// filled in format and dimension. A cube face takes precedence over a depth slice, so with
// cubeFace 2 and depthSlice 7 an array view starts at slice 2. Dimensions not listed, such as
// plain multisampled textures, have nothing to select.
void FillRtvDescForTarget(D3D12_RENDER_TARGET_VIEW_DESC* desc, const D3D12RenderTargetSet& set) {
  // Faces above 5 are clamped to 5, as a cube has six. The lower clamp only gives the variable a
  // value; the cases below test cubeFace itself before using it.
  const int32_t face = set.cubeFace < 0 ? 0 : (set.cubeFace > 5 ? 5 : set.cubeFace);
  const bool mips = GetGraphicsCapabilities()->renderTargets.mipmappedRenderTargets != 0;
  // Without support for mipmapped render targets, or with a negative level, the view falls back to
  // the top mip.
  const UINT mip = mips && set.mipLevel > 0 ? static_cast<UINT>(set.mipLevel) : 0;
  switch (desc->ViewDimension) {
    case D3D12_RTV_DIMENSION_TEXTURE2D:
      desc->Texture2D.MipSlice = mip;
      break;
    case D3D12_RTV_DIMENSION_TEXTURE2DARRAY:
      desc->Texture2DArray.MipSlice = mip;
      if (set.cubeFace >= 0) {
        desc->Texture2DArray.FirstArraySlice = static_cast<UINT>(face);
        desc->Texture2DArray.ArraySize = 1;
      } else if (set.depthSlice >= 0) {
        desc->Texture2DArray.FirstArraySlice = static_cast<UINT>(set.depthSlice);
        desc->Texture2DArray.ArraySize = 1;
      }
      break;
    case D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY:
      if (set.cubeFace >= 0) {
        desc->Texture2DMSArray.FirstArraySlice = static_cast<UINT>(face);
        desc->Texture2DMSArray.ArraySize = 1;
      } else if (set.depthSlice >= 0) {
        desc->Texture2DMSArray.FirstArraySlice = static_cast<UINT>(set.depthSlice);
        desc->Texture2DMSArray.ArraySize = 1;
      }
      break;
    case D3D12_RTV_DIMENSION_TEXTURE3D:
      desc->Texture3D.MipSlice = mip;
      if (set.depthSlice >= 0) {
        desc->Texture3D.FirstWSlice = static_cast<UINT>(set.depthSlice);
        desc->Texture3D.WSize = 1;
      } else {
        // In a 3D view a width of -1 means all slices from the first one on, which binds the whole
        // volume.
        desc->Texture3D.WSize = static_cast<UINT>(-1);
      }
      break;
    default:
      break;
  }
}

// Views in the device's slots and one OMSetRenderTargets; true when every requested target was bound.
bool BindRenderTargets(D3D12ContextDevice* device, D3D12CommandContext* context, const D3D12RenderTargetSet& set,
                       bool srgb) {
  // With no device or no open list nothing is bound and the result is false, so ApplyGraphicsState
  // marks the targets incomplete and tries again next time.
  ID3D12Device* d3d = GetD3D12Device();
  ID3D12GraphicsCommandList* list = context->GetList();
  if (d3d == nullptr || list == nullptr) return false;
  const bool depth = HasDepth(set);
  const int32_t count = BoundColorCount(set);
  const D3D12_CPU_DESCRIPTOR_HANDLE dsv = device->depthStencilHeap.cpuStart;
  if (depth) {
    D3D12_DEPTH_STENCIL_VIEW_DESC view{};
    view.Format = set.depth->format;
    view.ViewDimension = static_cast<D3D12_DSV_DIMENSION>(set.depth->viewDimension);
    d3d->CreateDepthStencilView(set.depth->resource, &view, dsv);
    // The barrier has to precede any draw or clear that writes the surface; the same holds for the
    // colour targets below.
    context->TransitionResource(set.depth->resource, D3D12_RESOURCE_STATE_DEPTH_WRITE);
  }
  for (int32_t i = 0; i < count; ++i) {
    const D3D12ColorSurface* surface = set.colors[i];
    D3D12_RENDER_TARGET_VIEW_DESC view{};
    view.Format = srgb ? surface->srgbFormat : surface->linearFormat;
    view.ViewDimension = static_cast<D3D12_RTV_DIMENSION>(surface->viewDimension);
    // All colour targets of a set share one mip, face and slice; only format, dimension and
    // resource differ between them.
    FillRtvDescForTarget(&view, set);
    d3d->CreateRenderTargetView(surface->resource, &view, RtvSlot(device, i));
    context->TransitionResource(surface->resource, D3D12_RESOURCE_STATE_RENDER_TARGET);
  }
  const D3D12_CPU_DESCRIPTOR_HANDLE rtv = RtvSlot(device, 0);
  // TRUE says that the handle starts a contiguous range, so one handle is enough for all colours.
  // This relies on RtvSlot placing target i directly after target i - 1.
  list->OMSetRenderTargets(static_cast<UINT>(count), count > 0 ? &rtv : nullptr, TRUE, depth ? &dsv : nullptr);
  RenderDevice* backend = GetBackendRenderDevice();
  if (backend != nullptr && backend->currentStatistics.timerRunning) ++backend->currentStatistics.renderTargetChanges;
  // A gap or a missing resource makes the count fall short: 2 bound out of 3 requested gives
  // false.
  if (set.colorCount > 0) return count == set.colorCount;
  // Without colours, a depth surface that lacks its resource makes the set incomplete, whereas a
  // set with neither colour nor depth counts as complete.
  return depth || set.depth == nullptr;
}

// Used when the views are still bound. A target may have been read as a texture since the last
// draw, which moved it to another state, so it is brought back to a writable one without setting
// the targets again.
void TransitionBoundTargets(D3D12CommandContext* context, const D3D12RenderTargetSet& set) {
  if (HasDepth(set)) context->TransitionResource(set.depth->resource, D3D12_RESOURCE_STATE_DEPTH_WRITE);
  const int32_t count = BoundColorCount(set);
  for (int32_t i = 0; i < count; ++i) {
    context->TransitionResource(set.colors[i]->resource, D3D12_RESOURCE_STATE_RENDER_TARGET);
  }
}

// Clears the part of the bound targets that the viewport covers. It uses the views that
// BindRenderTargets left in the device's slots, so it must run after the targets were applied, and
// on the applied state. The result says whether a clear was recorded.
bool ClearBoundTargets(D3D12ContextDevice* device, D3D12CommandContext* context, const D3D12DrawState& state,
                       uint32_t flags, const float* color, float depth, int32_t stencil) {
  const float* v = state.viewport;
  // An all-zero viewport is what a reset state holds: none has been set yet, so there is no area
  // to clear.
  if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f && v[3] == 0.0f) return false;
  ID3D12GraphicsCommandList* list = context->GetList();
  if (list == nullptr) return false;
  // The viewport is x, y, width, height while the rectangle wants edges: {10, 20, 100, 50} becomes
  // left 10, top 20, right 110, bottom 70.
  const D3D12_RECT rect{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
                        static_cast<LONG>(v[1] + v[3])};
  bool recorded = false;
  // Bit 1 of the flags asks for depth and bit 2 for stencil. Shifted down by one they match
  // Direct3D's own clear flags: 2 becomes 1 (depth), 4 becomes 2 (stencil) and 6 becomes 3 (both).
  // Bit 0 asks for colour and is handled below.
  if ((flags & 6) != 0 && HasDepth(state.targets)) {
    context->TransitionResource(state.targets.depth->resource, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    list->ClearDepthStencilView(device->depthStencilHeap.cpuStart, static_cast<D3D12_CLEAR_FLAGS>((flags >> 1) & 3),
                                depth, static_cast<UINT8>(stencil), 1, &rect);
    recorded = true;
  }
  if ((flags & 1) != 0 && color != nullptr) {
    const int32_t count = BoundColorCount(state.targets);
    for (int32_t i = 0; i < count; ++i) {
      context->TransitionResource(state.targets.colors[i]->resource, D3D12_RESOURCE_STATE_RENDER_TARGET);
      list->ClearRenderTargetView(RtvSlot(device, i), color, 1, &rect);
      recorded = true;
    }
  }
  return recorded;
}

// A bytewise comparison, so the mip, face and slice count as well as the surfaces, and so do
// pointers in slots beyond colorCount. A leftover pointer there costs at most one needless rebind.
bool SameTargets(const D3D12RenderTargetSet& a, const D3D12RenderTargetSet& b) {
  return memcmp(&a, &b, sizeof(a)) == 0;
}

// Completes the pipeline key with what depends on the targets. Unused slots get format 0, which is
// DXGI_FORMAT_UNKNOWN, so that equal target layouts yield equal keys.
void FillRenderTargetFormats(D3D12DrawState* state) {
  const D3D12RenderTargetSet& set = state->targets;
  const int32_t count = BoundColorCount(set);
  const bool srgb = (state->flags & kD3D12DrawSrgbWrite) != 0;
  for (int32_t i = 0; i < kD3D12MaxColorTargets; ++i) {
    state->pipelineKey.renderTargetFormats[i] =
        i < count ? static_cast<uint32_t>(srgb ? set.colors[i]->srgbFormat : set.colors[i]->linearFormat) : 0;
  }
  state->pipelineKey.depthStencilFormat = HasDepth(set) ? static_cast<uint32_t>(set.depth->format) : 0;
  // One sample unless a colour target says otherwise. Its resource is asked, and the first one
  // speaks for all, since targets bound together must have the same sample count.
  state->pipelineKey.sampleCount = 1;
  if (count > 0) {
    D3D12_RESOURCE_DESC desc{};
    set.colors[0]->resource->GetDesc(&desc);
    state->pipelineKey.sampleCount = desc.SampleDesc.Count;
  }
}

// The heap is filled linearly: `used` is the index of the next free descriptor. With 10 used and a
// descriptor size of 32 the handle lies 320 bytes past the start. NextGpu gives the same position
// as the GPU sees it.
D3D12_CPU_DESCRIPTOR_HANDLE NextCpu(const D3D12DescriptorHeap* heap) {
  D3D12_CPU_DESCRIPTOR_HANDLE handle = heap->cpuStart;
  handle.ptr += static_cast<size_t>(heap->used) * heap->descriptorSize;
  return handle;
}

D3D12_GPU_DESCRIPTOR_HANDLE NextGpu(const D3D12DescriptorHeap* heap) {
  D3D12_GPU_DESCRIPTOR_HANDLE handle = heap->gpuStart;
  handle.ptr += static_cast<uint64_t>(heap->used) * heap->descriptorSize;
  return handle;
}

// Appends the descriptors one by one, so a table stays contiguous even though its sources are
// scattered. The caller must have reserved the room and must take the table's GPU start before
// calling, because `used` moves here. Transitions are gathered in barriers rather than recorded at
// once; a null resource needs none.
void CopyDescriptorsToTable(D3D12DescriptorHeap* heap, D3D12CommandContext* context, uint32_t count,
                            const D3D12_CPU_DESCRIPTOR_HANDLE* handles, ID3D12Resource* const* resources,
                            uint32_t state, DynamicArray<D3D12_RESOURCE_BARRIER>* barriers) {
  ID3D12Device* d3d = GetD3D12Device();
  for (uint32_t i = 0; i < count; ++i) {
    d3d->CopyDescriptorsSimple(1, NextCpu(heap), handles[i], D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    ++heap->used;
    if (resources[i] != nullptr) context->TransitionResourceBatched(resources[i], state, barriers);
  }
}

// Uploads a block the frame has not seen yet (or that changed) into 256-aligned upload memory.
void BindConstantBufferViews(D3D12CommandContext* context, D3D12DescriptorHeap* heap, uint32_t count,
                             D3D12ConstantBlock* const* blocks) {
  ID3D12Device* d3d = GetD3D12Device();
  const D3D12RenderDevice* main = GetD3D12RenderDevice();
  for (uint32_t i = 0; i < count; ++i) {
    D3D12ConstantBlock* block = blocks[i];
    // The slot is claimed whether or not there is a block for it; skipping one would shift the
    // views after it to the wrong registers.
    const D3D12_CPU_DESCRIPTOR_HANDLE destination = NextCpu(heap);
    ++heap->used;
    if (block != nullptr) {
      // Constant buffer views must have a size that is a multiple of 256, so 300 bytes become 512
      // and 256 stay 256. Only the block's own bytes are copied; the rest is padding.
      const uint32_t rounded = (block->size + 255u) & ~255u;
      if (block->dirty != 0 || block->gpuAddress == 0) {
        const D3D12UploadAllocation upload = context->AllocateUpload(rounded, 256);
        if (upload.cpuAddress != nullptr) {
          memcpy(upload.cpuAddress, block->data, block->size);
          // The address is kept in the block, so another stage or a later draw that uses it
          // unchanged shares this upload. A changed block gets new memory, which leaves the
          // contents seen by draws already recorded as they were.
          block->gpuAddress = upload.resource->GetGPUVirtualAddress() + upload.offset;
          block->dirty = 0;
        }
      }
      if (block->gpuAddress != 0) {
        const D3D12_CONSTANT_BUFFER_VIEW_DESC view{block->gpuAddress, rounded};
        d3d->CreateConstantBufferView(&view, destination);
        continue;
      }
    }
    // No block, or one that never got an address: a null descriptor fills the slot, so the table
    // doesn't expose whatever the heap held there before.
    if (main != nullptr) {
      d3d->CopyDescriptorsSimple(1, destination, main->GetNullDescriptor(0).handle,
                                 D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    }
  }
}

// Builds one table per stage, shader resources first and constant buffers directly after them, all
// counted by the root signature's key. Kind 0 is graphics, any other value compute; the two have
// separate root arguments in Direct3D 12.
void BindSrvCbvTables(D3D12DescriptorHeap* heap, int32_t kind, D3D12CommandContext* context,
                      const D3D12BindingState& binding, const D3D12RootSignatureRecord& record,
                      DynamicArray<D3D12_RESOURCE_BARRIER>* barriers) {
  ID3D12GraphicsCommandList* list = context->GetList();
  for (int32_t stage = 0; stage < kD3D12StageCount; ++stage) {
    if (record.tableIndices[stage] == kD3D12NoRootParameter) continue;
    // Taken before anything is copied, since this position is where the stage's table begins.
    const D3D12_GPU_DESCRIPTOR_HANDLE start = NextGpu(heap);
    if (kind == 0) {
      list->SetGraphicsRootDescriptorTable(record.tableIndices[stage], start);
    } else {
      list->SetComputeRootDescriptorTable(record.tableIndices[stage], start);
    }
    // The root signature counts stages from 0, the binding state keeps the same stage one index
    // higher; hence the + 1 here and in the sampler tables.
    CopyDescriptorsToTable(heap, context, record.key.srvCounts[stage], binding.srvHandles[stage + 1],
                           binding.srvResources[stage + 1], D3D12_RESOURCE_STATE_GENERIC_READ, barriers);
    BindConstantBufferViews(context, heap, record.key.cbvCounts[stage], binding.constantBlocks[stage + 1]);
  }
}

// Samplers have to live in a heap type of their own, so they get separate tables. They refer to no
// resource and need no transitions.
void BindSamplerTables(D3D12DescriptorHeap* heap, int32_t kind, D3D12CommandContext* context,
                       const D3D12BindingState& binding, const D3D12RootSignatureRecord& record) {
  ID3D12Device* d3d = GetD3D12Device();
  ID3D12GraphicsCommandList* list = context->GetList();
  for (int32_t stage = 0; stage < kD3D12StageCount; ++stage) {
    if (record.samplerIndices[stage] == kD3D12NoRootParameter) continue;
    const D3D12_GPU_DESCRIPTOR_HANDLE start = NextGpu(heap);
    for (uint32_t i = 0; i < record.key.samplerCounts[stage]; ++i) {
      d3d->CopyDescriptorsSimple(1, NextCpu(heap), binding.samplerHandles[stage + 1][i],
                                 D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
      ++heap->used;
    }
    if (kind == 0) {
      list->SetGraphicsRootDescriptorTable(record.samplerIndices[stage], start);
    } else {
      list->SetComputeRootDescriptorTable(record.samplerIndices[stage], start);
    }
  }
}

// The most view descriptors that one BindTables call can append. The UAV count shares a word with
// flags and must be masked out.
uint32_t ViewCount(const RootSignatureKey& key) {
  uint32_t count = key.uavCountAndFlags & kD3D12RootKeyUavMask;
  for (int32_t stage = 0; stage < kD3D12StageCount; ++stage) count += key.srvCounts[stage] + key.cbvCounts[stage];
  return count;
}

uint32_t SamplerCount(const RootSignatureKey& key) {
  uint32_t count = 0;
  for (int32_t stage = 0; stage < kD3D12StageCount; ++stage) count += key.samplerCounts[stage];
  return count;
}

void ReportMissingPipeline(const char* what, const void* key) {
  ReportMessageOnce(FormatString("Direct3D 12: no %s for the draw state %p; its draws are skipped", what, key).CStr(),
                    kReportWarning, 0, __FILE__, __LINE__);
}

}  // namespace

bool D3D12CommandContext::ApplyGraphicsState(D3D12ContextDevice* device, const D3D12DrawState& desired,
                                             const D3D12BindingState* binding) {
  bool recorded = false;
  const bool srgbSame = ((applied.flags ^ desired.flags) & kD3D12DrawSrgbWrite) == 0;
  // An incomplete set is bound again each time even if it is unchanged, because a missing resource
  // may have appeared since. A change of the sRGB flag also forces a rebind, as the views were
  // made with the other format.
  if (SameTargets(applied.targets, desired.targets) && applied.incompleteTargets == 0 &&
      desired.incompleteTargets == 0 && srgbSame) {
    TransitionBoundTargets(this, applied.targets);
  } else {
    const bool complete = BindRenderTargets(device, this, desired.targets, (desired.flags & kD3D12DrawSrgbWrite) != 0);
    applied.incompleteTargets = complete ? 0 : kD3D12DrawTargetsIncomplete;
    // Stored even when the bind was incomplete; the byte set above keeps it from being taken as
    // done.
    applied.targets = desired.targets;
    recorded = true;
  }
  applied.flags = (applied.flags & ~kD3D12DrawScissorSet) | (desired.flags & kD3D12DrawScissorSet);
  ID3D12GraphicsCommandList* list = GetList();
  if (list == nullptr) return recorded;
  if (!(applied.scissor == desired.scissor)) {
    const RectInt& s = desired.scissor;
    // Direct3D wants the right and bottom edges rather than a size: x 8 and width 64 give a right
    // edge of 72.
    const D3D12_RECT rect{s.x, s.y, s.x + s.width, s.y + s.height};
    list->RSSetScissorRects(1, &rect);
    applied.scissor = desired.scissor;
    recorded = true;
  }
  if (memcmp(applied.viewport, desired.viewport, sizeof(applied.viewport)) != 0) {
    const D3D12_VIEWPORT viewport{desired.viewport[0], desired.viewport[1], desired.viewport[2], desired.viewport[3],
                                  0.0f, 1.0f};
    list->RSSetViewports(1, &viewport);
    memcpy(applied.viewport, desired.viewport, sizeof(applied.viewport));
    recorded = true;
  }
  if (applied.stencilReference != desired.stencilReference) {
    list->OMSetStencilRef(static_cast<UINT>(desired.stencilReference));
    applied.stencilReference = desired.stencilReference;
    recorded = true;
  }
  // A clear passes no binding, since it needs neither pipeline nor tables.
  if (binding != nullptr && ApplyPipelineAndTables(device, desired, *binding)) recorded = true;
  applied.flags = (applied.flags & ~kD3D12DrawSrgbWrite) | (desired.flags & kD3D12DrawSrgbWrite);
  return recorded;
}

// Sets the root signature if it changed, looks up the pipeline state and rebuilds the tables. The
// root signature comes first because the pipeline key contains it and the table indices come from
// its record.
bool D3D12CommandContext::ApplyPipelineAndTables(D3D12ContextDevice* device, const D3D12DrawState& desired,
                                                 const D3D12BindingState& binding) {
  ID3D12GraphicsCommandList* list = GetList();
  bool recorded = false;
  bool rootChanged = false;
  if (memcmp(&applied.rootKey, &desired.rootKey, sizeof(RootSignatureKey)) != 0 || applied.rootSignature == nullptr) {
    applied.rootKey = desired.rootKey;
    applied.rootSignature = device->GetRootSignature(desired.rootKey);
    rootChanged = true;
    if (applied.rootSignature == nullptr || applied.rootSignature->rootSignature == nullptr) {
      // A failed root signature is skipped like a missing pipeline state: binding null would
      // remove the device.
      ReportMissingPipeline("root signature", applied.rootSignature);
      // Null makes the next call ask for the root signature again, even if its key hasn't changed.
      applied.rootSignature = nullptr;
      applied.pipelineState = nullptr;
      return recorded;
    }
    list->SetGraphicsRootSignature(applied.rootSignature->rootSignature);
    recorded = true;
  }
  // The desired key knows neither target formats nor root signature, so the applied copy is
  // completed here before the lookup.
  applied.pipelineKey = desired.pipelineKey;
  FillRenderTargetFormats(&applied);
  applied.pipelineKey.rootSignature = applied.rootSignature->rootSignature;
  ID3D12PipelineState* pipeline = device->GetGraphicsPipelineState(applied.pipelineKey);
  if (pipeline == nullptr) {
    ReportMissingPipeline("pipeline state", applied.pipelineKey.stages[kD3D12StageVertex]);
    // With null recorded, the next pipeline state found is certain to differ and gets set.
    applied.pipelineState = nullptr;
    return recorded;
  }
  if (pipeline != applied.pipelineState || rootChanged) {
    list->SetPipelineState(pipeline);
    applied.pipelineState = pipeline;
    recorded = true;
  }

  // BindTables stands on the left of the || so that it runs even when something was already
  // recorded.
  return BindTables(device, 0, *applied.rootSignature, binding) || recorded;
}

bool D3D12CommandContext::ApplyTargetsAndClear(D3D12ContextDevice* device, const D3D12DrawState& desired,
                                               uint32_t flags, const float* color, float depth, int32_t stencil) {
  // Both results are kept in locals so that the clear runs whatever the first call returned. This
  // local hides the member of the same name, hence this->applied on the next line, whose targets
  // and viewport are up to date by then.
  const bool applied = ApplyGraphicsState(device, desired, nullptr);
  const bool cleared = ClearBoundTargets(device, this, this->applied, flags, color, depth, stencil);
  return applied || cleared;
}

// The engine's depth runs the other way: its far plane (1) is the cleared 0 of the reversed range.
void D3D12ContextDevice::Clear(uint32_t flags, const float* color, float depth, int32_t stencil) {
  if (constantBlocks != nullptr) binding.BindConstantBlocks(*constantBlocks);
  if (currentContext == nullptr) return;
  currentContext->ApplyTargetsAndClear(this, binding.desired, flags, color, 1.0f - depth, stencil);
}

// The compute counterpart of the graphics path: same order of root signature, pipeline state and
// tables, with its own applied copy and no fixed-function state. Without a list or a program
// nothing is recorded.
bool D3D12CommandContext::ApplyComputeState(D3D12ContextDevice* device, const D3D12ComputeState& desired,
                                            const D3D12BindingState& binding) {
  ID3D12GraphicsCommandList* list = GetList();
  if (list == nullptr || desired.program == nullptr) return false;
  bool recorded = false;
  bool rootChanged = false;
  if (memcmp(&appliedCompute.rootKey, &desired.rootKey, sizeof(RootSignatureKey)) != 0 ||
      appliedCompute.rootSignature == nullptr) {
    appliedCompute.rootKey = desired.rootKey;
    appliedCompute.rootSignature = device->GetRootSignature(desired.rootKey);
    rootChanged = true;
    if (appliedCompute.rootSignature == nullptr || appliedCompute.rootSignature->rootSignature == nullptr) {
      ReportMissingPipeline("compute root signature", appliedCompute.rootSignature);
      appliedCompute.rootSignature = nullptr;
      appliedCompute.pipelineState = nullptr;
      return false;
    }
    list->SetComputeRootSignature(appliedCompute.rootSignature->rootSignature);
    recorded = true;
  }
  // A compute pipeline depends on nothing but the root signature and the shader's bytecode, so the
  // key is built here instead of being kept in the desired state.
  ComputePipelineKey key;
  ResetD3D12ComputePipelineKey(&key, appliedCompute.rootSignature->rootSignature, desired.program->bytecode,
                               desired.program->size);
  ID3D12PipelineState* pipeline = device->GetComputePipelineState(key);
  appliedCompute.program = desired.program;
  appliedCompute.parameters = desired.parameters;
  if (pipeline == nullptr) {
    ReportMissingPipeline("compute pipeline state", desired.program);
    appliedCompute.pipelineState = nullptr;
    return recorded;
  }
  if (pipeline != appliedCompute.pipelineState || rootChanged) {
    list->SetPipelineState(pipeline);
    appliedCompute.pipelineState = pipeline;
    recorded = true;
  }
  return BindTables(device, 1, *appliedCompute.rootSignature, binding) || recorded;
}

// Fills and sets the tables for one draw or dispatch. The matching root signature must already be
// set on the list, because the parameter indices in the record refer to it.
bool D3D12CommandContext::BindTables(D3D12ContextDevice* device, int32_t kind, const D3D12RootSignatureRecord& record,
                                     const D3D12BindingState& binding) {
  ID3D12GraphicsCommandList* list = GetList();
  DynamicArray<D3D12_RESOURCE_BARRIER>& barriers = device->scratchBarriers;
  barriers.Clear();
  // Comes before any table is started: the heaps must be bound with room for the whole set, as a
  // table can't continue in another heap. The upper bounds from the key are requested, and a
  // failure leaves the tables unset.
  if (!BindDescriptorHeaps(ViewCount(record.key), SamplerCount(record.key))) return false;
  BindSrvCbvTables(cbvSrvUavHeap, kind, this, binding, record, &barriers);
  BindSamplerTables(samplerHeap, kind, this, binding, record);
  if (record.uavIndex != kD3D12NoRootParameter) {
    // The unordered-access views follow the stages' views in the same heap and form a single table
    // shared by all stages.
    const D3D12_GPU_DESCRIPTOR_HANDLE start = NextGpu(cbvSrvUavHeap);
    CopyDescriptorsToTable(cbvSrvUavHeap, this, record.key.uavCountAndFlags & kD3D12RootKeyUavMask,
                           binding.uavHandles, binding.uavResources, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, &barriers);
    if (kind == 0) {
      list->SetGraphicsRootDescriptorTable(record.uavIndex, start);
    } else {
      list->SetComputeRootDescriptorTable(record.uavIndex, start);
    }
  }
  // The collected transitions go out in one call. They still take effect in time, because the draw
  // or dispatch is recorded only after this returns.
  if (barriers.size > 0) list->ResourceBarrier(static_cast<UINT>(barriers.size), barriers.data);
  return true;
}
