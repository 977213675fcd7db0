/*
 * Keeps, in plain tables, what the next draw should have bound: for each stage the descriptor
 * handles, the resources behind them and the ids they came from, plus one desired draw state
 * holding the pipeline and root keys. The device's setters at the end mostly forward to these
 * tables. An empty slot holds a null or default descriptor rather than nothing, so Construct must
 * supply those before any reset. Order matters in two places: render targets come before viewport
 * and scissor, whose flip depends on the target, and programs come before constant blocks and
 * shader values, which are looked up through them.
 */
#include "graphics/d3d12/d3d12_binding_state.h"

#include <csignal>
#include <cstring>

#include "graphics/d3d12/d3d12_device_services.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/d3d12_samplers.h"
#include "graphics/d3d12/d3d12_texture_record.h"
#include "app/diagnostics/command_line_split.h"
#include "foundation/reporting/report.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "graphics/device/programs/gpu_programs.h"

// Returns true when the surface is bound, as depth or in any colour slot, including slots past the
// colour count. With a debugger attached it also stops there; a caller that passes skip gets false
// without a check.
bool CheckSurfaceNotBound(const D3D12DrawState& state, const RenderSurface* surface, bool skip) {
  if (skip || surface == nullptr) return false;
  bool bound = state.targets.depth != nullptr && state.targets.depth == surface;
  for (int32_t i = 0; i < kD3D12MaxColorTargets && !bound; ++i) bound = state.targets.colors[i] == surface;
  if (bound && IsDebuggerAttached()) raise(SIGTRAP);
  return bound;
}

namespace {

const D3D12TextureRecord* FindTextureRecord(TextureId texture) {
  return static_cast<const D3D12TextureRecord*>(TextureHandleMap::Find(texture));
}

// The compute buffer's views, all empty when no buffer has the id (or none can be asked yet).
D3D12ComputeBufferViews FindComputeBufferViews(int32_t buffer) {
  D3D12ComputeBufferViews views{};
  const D3D12DeviceServices& services = GetD3D12DeviceServices();
  if (buffer == 0 || services.findComputeBuffer == nullptr || !services.findComputeBuffer(services.owner, buffer, &views)) {
    // A fresh empty set rather than views, which the failed lookup was given to write into.
    return D3D12ComputeBufferViews{};
  }
  return views;
}

}  // namespace

// The empty descriptors are stored first because Reset copies them into every slot. They are kept
// by value, so handles that change later need another Construct.
void D3D12BindingState::Construct(const D3D12EmptySlotDescriptors& empty) {
  empty_ = empty;
  memset(&desired, 0, sizeof(desired));
  Reset(false);
}

// keepTargets concerns only the draw state; programs, slots, unordered-access views and constant
// blocks are cleared either way.
void D3D12BindingState::Reset(bool keepTargets) {
  for (int32_t stage = 0; stage < kD3D12BindingStages; ++stage) {
    programs[stage] = nullptr;
    parameters[stage] = nullptr;
  }
  ResetBindings();
  rawViewport = {0, 0, 0, 0};
  rawScissor = {0, 0, 0, 0};
  ResetUavs();
  memset(constantBlocks, 0, sizeof(constantBlocks));
  ResetD3D12DrawState(&desired, keepTargets);
}

// An empty slot has texture id -1 and buffer id 0, and its resource is null whenever its handle is
// the null view. The setters below keep handle and resource paired in the same way.
void D3D12BindingState::ResetStageSrvs(int32_t stage) {
  for (int32_t slot = 0; slot < kD3D12SrvSlots; ++slot) {
    textureIds[stage][slot] = -1;
    bufferIds[stage][slot] = 0;
    srvHandles[stage][slot] = empty_.nullSrv;
    srvResources[stage][slot] = nullptr;
  }
}

void D3D12BindingState::ResetStageSamplers(int32_t stage) {
  for (int32_t slot = 0; slot < kD3D12SamplerSlots; ++slot) {
    samplerSourceIds[stage][slot] = -1;
    samplerHandles[stage][slot] = empty_.defaultSampler;
  }
}

void D3D12BindingState::ResetStageSlots(int32_t stage) {
  ResetStageSrvs(stage);
  ResetStageSamplers(stage);
}

void D3D12BindingState::ResetBindings() {
  // Entry 0 is never bound, but it holds the empty descriptors all the same.
  for (int32_t stage = 0; stage < kD3D12BindingStages; ++stage) ResetStageSlots(stage);
}

void D3D12BindingState::ResetUavs() {
  for (int32_t i = 0; i < kD3D12UavSources; ++i) {
    uavTextures[i] = 0;
    uavBuffers[i] = 0;
  }
  // Cleared slots count as unchanged: only SetUav raises this flag.
  uavsChanged = 0;
  ResetUavSlots();
}

void D3D12BindingState::ResetUavSlots() {
  for (int32_t slot = 0; slot < kD3D12UavSlots; ++slot) {
    uavHandles[slot] = empty_.nullUav;
    uavResources[slot] = nullptr;
  }
}

// Stage 0 and slots outside the table are ignored without a report. The texture slot and the
// sampler slot are independent, and a sampler slot out of range, such as -1, leaves the samplers
// alone.
void D3D12BindingState::SetTexture(int32_t stage, int32_t slot, int32_t samplerSlot, TextureId texture) {
  if (stage <= 0 || stage >= kD3D12BindingStages || slot < 0 || slot >= kD3D12SrvSlots) return;
  const D3D12TextureRecord* record = FindTextureRecord(texture);
  const D3D12ColorSurface* target = desired.targets.colorCount > 0 ? desired.targets.colors[0] : nullptr;
  // The sampler part further down still runs for such a texture; only its view is replaced by the
  // null one.
  if (target != nullptr && target->textureId != 0 && target->textureId == texture) {
    // A target is never sampled while it is bound.
    textureIds[stage][slot] = -1;
    srvHandles[stage][slot] = empty_.nullSrv;
    srvResources[stage][slot] = nullptr;
  } else {
    // The id is recorded even when the texture has no view yet, so UnbindTexture can still find
    // the slot.
    textureIds[stage][slot] = texture;
    const bool hasView = record != nullptr && record->shaderView.record != nullptr;
    srvHandles[stage][slot] = hasView ? record->shaderView.handle : empty_.nullSrv;
    srvResources[stage][slot] = hasView ? record->resource : nullptr;
  }
  if (samplerSlot >= 0 && samplerSlot < kD3D12SamplerSlots) {
    samplerSourceIds[stage][samplerSlot] = texture;
    samplerHandles[stage][samplerSlot] =
        record != nullptr && record->sampler.record != nullptr ? record->sampler.handle : empty_.defaultSampler;
  }
  // Textures and buffers share these slots, so setting one forgets the id of the other;
  // SetBufferSrv does the reverse.
  bufferIds[stage][slot] = 0;
}

// Views and samplers are searched separately because a texture may sit in view slot 2 and sampler
// slot 0, or keep its sampler after a buffer has taken its view slot.
void D3D12BindingState::UnbindTexture(TextureId texture) {
  for (int32_t stage = 1; stage < kD3D12BindingStages; ++stage) {
    for (int32_t slot = 0; slot < kD3D12SrvSlots; ++slot) {
      if (textureIds[stage][slot] != texture) continue;
      textureIds[stage][slot] = -1;
      srvHandles[stage][slot] = empty_.nullSrv;
      srvResources[stage][slot] = nullptr;
    }
    for (int32_t slot = 0; slot < kD3D12SamplerSlots; ++slot) {
      if (samplerSourceIds[stage][slot] != texture) continue;
      samplerSourceIds[stage][slot] = -1;
      samplerHandles[stage][slot] = empty_.defaultSampler;
    }
  }
}

void D3D12BindingState::SetBufferSrv(int32_t stage, int32_t slot, int32_t buffer) {
  if (stage <= 0 || stage >= kD3D12BindingStages || slot < 0 || slot >= kD3D12SrvSlots) {
    ENGINE_ERROR("Direct3D 12: buffer view for stage %d slot %d, outside the tables", stage, slot);
    return;
  }
  const D3D12ComputeBufferViews views = FindComputeBufferViews(buffer);
  bufferIds[stage][slot] = buffer;
  // With the texture id gone, a later UnbindTexture of the former texture leaves this buffer's
  // view in place.
  textureIds[stage][slot] = -1;
  // A zero pointer means there is no view, as for buffer 0 or an unknown id. The slot then gets
  // the null view and no resource, but keeps the id asked for.
  const bool hasView = views.shaderView.ptr != 0;
  srvHandles[stage][slot] = hasView ? views.shaderView : empty_.nullSrv;
  srvResources[stage][slot] = hasView ? views.resource : nullptr;
}

// Both kinds of unordered-access view end here, with 0 for the id that does not apply. A view
// without a pointer drops the resource too, so a resource is never listed beside the null
// descriptor.
void D3D12BindingState::SetUav(int32_t slot, TextureId texture, int32_t buffer, D3D12_CPU_DESCRIPTOR_HANDLE view,
                               ID3D12Resource* resource) {
  if (slot < 0 || slot >= kD3D12UavSources) {
    ENGINE_ERROR("Direct3D 12: unordered-access slot %d, outside 0 to %d", slot, kD3D12UavSources - 1);
    return;
  }
  uavTextures[slot] = texture;
  uavBuffers[slot] = buffer;
  // Raised on every call, even when the same view is set again.
  uavsChanged = 1;
  uavHandles[slot] = view.ptr != 0 ? view : empty_.nullUav;
  uavResources[slot] = view.ptr != 0 ? resource : nullptr;
}

void D3D12BindingState::SetTextureUav(int32_t slot, TextureId texture) {
  const D3D12TextureRecord* record = FindTextureRecord(texture);
  const bool hasView = record != nullptr && record->unorderedView.record != nullptr;
  SetUav(slot, texture, 0, hasView ? record->unorderedView.handle : D3D12_CPU_DESCRIPTOR_HANDLE{0},
         hasView ? record->resource : nullptr);
}

void D3D12BindingState::SetBufferUav(int32_t slot, int32_t buffer) {
  const D3D12ComputeBufferViews views = FindComputeBufferViews(buffer);
  SetUav(slot, 0, buffer, views.unorderedView, views.resource);
}

// Takes one program and one parameter set per stage, indexed from 1, and rebuilds the shader part
// of both keys. Either array may be null, which clears that half for every stage.
void D3D12BindingState::SetPrograms(GpuProgramBindings* const* stagePrograms,
                                    GpuProgramParameters* const* stageParameters) {
  for (int32_t stage = 1; stage < kD3D12BindingStages; ++stage) {
    programs[stage] = stagePrograms != nullptr ? stagePrograms[stage] : nullptr;
    parameters[stage] = stageParameters != nullptr ? stageParameters[stage] : nullptr;
  }
  // Starts from zero because the loop below adds each stage's unordered-access count to the sum so
  // far.
  memset(&desired.rootKey, 0, sizeof(desired.rootKey));
  // The programs stay recorded although the keys are emptied, so HasProgram and the value setters
  // still see what was given.
  if (programs[1] == nullptr || programs[2] == nullptr) {
    // No shaders of earlier programs stay in the key: they may be gone by the next draw.
    for (const D3D12ShaderBytecode*& stage : desired.pipelineKey.stages) stage = nullptr;
    return;
  }
  for (int32_t stage = 1; stage < kD3D12BindingStages; ++stage) {
    // Stages count from 1 but the key arrays from 0, so the vertex program of stage 1 lands in
    // entry 0.
    const int32_t index = stage - 1;
    const auto* program = static_cast<const D3D12GpuProgram*>(programs[stage]);
    if (program == nullptr) {
      desired.pipelineKey.stages[index] = nullptr;
      // A stage that lost its program also loses its textures and samplers, so they must be set
      // again when a program returns.
      ResetStageSlots(stage);
      continue;
    }
    // The key points into the program rather than copying its bytecode, so the program must
    // outlive its place in the key.
    desired.pipelineKey.stages[index] = &program->bytecode;
    desired.rootKey.srvCounts[index] = program->srvCount;
    desired.rootKey.cbvCounts[index] = program->cbvCount;
    desired.rootKey.samplerCounts[index] = program->samplerCount;
    // Stages share one set of unordered-access slots, so their counts add up: 1 in the vertex and
    // 2 in the pixel program give 3. The sum is cut to the mask so that it cannot spill into the
    // flag bits of the same byte.
    const uint32_t uavs = (desired.rootKey.uavCountAndFlags & kD3D12RootKeyUavMask) + program->uavCount;
    desired.rootKey.uavCountAndFlags = static_cast<uint8_t>((desired.rootKey.uavCountAndFlags & ~kD3D12RootKeyUavMask) |
                                                            (uavs & kD3D12RootKeyUavMask));
  }
}

// Zero means no flip: there is no colour target, or the first one is not the back buffer.
int32_t D3D12BindingState::BackBufferHeight() const {
  const D3D12ColorSurface* target = desired.targets.colorCount > 0 ? desired.targets.colors[0] : nullptr;
  return target != nullptr && target->backBuffer != 0 ? target->height : 0;
}

// The caller's rectangle is kept as given for GetViewport, while the flipped one goes to the draw
// state. The flip uses the target bound at this moment; a later change of target does not redo it,
// so the viewport has to be set again.
void D3D12BindingState::SetViewport(const RectInt& rect) {
  rawViewport = rect;
  RectInt flipped = rect;
  if (const int32_t height = BackBufferHeight(); height > 0) FlipRectVertically(flipped, height);
  desired.viewport[0] = static_cast<float>(flipped.x);
  desired.viewport[1] = static_cast<float>(flipped.y);
  desired.viewport[2] = static_cast<float>(flipped.width);
  desired.viewport[3] = static_cast<float>(flipped.height);
  // While no scissor is set, the scissor rectangle follows the viewport; one set explicitly stays
  // as it is.
  if ((desired.flags & kD3D12DrawScissorSet) == 0) desired.scissor = flipped;
}

void D3D12BindingState::SetScissor(const RectInt& rect) {
  rawScissor = rect;
  RectInt flipped = rect;
  if (const int32_t height = BackBufferHeight(); height > 0) FlipRectVertically(flipped, height);
  desired.scissor = flipped;
  desired.flags |= kD3D12DrawScissorSet;
}

void D3D12BindingState::DisableScissor() {
  desired.flags &= ~kD3D12DrawScissorSet;
  // The viewport stored here is already flipped, so it is copied without a second flip. rawScissor
  // is untouched, and GetScissorRect goes on returning the last rectangle set.
  desired.scissor = {static_cast<int32_t>(desired.viewport[0]), static_cast<int32_t>(desired.viewport[1]),
                     static_cast<int32_t>(desired.viewport[2]), static_cast<int32_t>(desired.viewport[3])};
}

// Every surface that becomes a target is removed from the shader slots, since a resource cannot be
// written as a target and sampled in the same draw. Surfaces with texture id 0 have no texture to
// unbind.
void D3D12BindingState::SetRenderTargetsAndUnbind(const D3D12RenderTargetSet& set) {
  desired.targets = set;
  for (int32_t i = 0; i < kD3D12MaxColorTargets; ++i) {
    if (set.colors[i] != nullptr && set.colors[i]->textureId != 0) UnbindTexture(set.colors[i]->textureId);
  }
  if (set.depth != nullptr && set.depth->textureId != 0) UnbindTexture(set.depth->textureId);
}

// Resolves each stage's constant buffers to blocks by name and size, using the parameters of the
// last SetPrograms. Call it again after a change of programs, or the table still points at the
// earlier blocks.
void D3D12BindingState::BindConstantBlocks(const ConstantBlockMap& map) {
  for (int32_t stage = 1; stage < kD3D12BindingStages; ++stage) {
    // Cleared before the parameters are checked, so a stage without any ends up with no blocks
    // rather than old ones.
    for (D3D12ConstantBlock*& block : constantBlocks[stage]) block = nullptr;
    const GpuProgramParameters* stageParameters = parameters[stage];
    if (stageParameters == nullptr) continue;
    for (int32_t i = 0; i < stageParameters->GetConstantBufferCount(); ++i) {
      const ConstantBufferParameters& buffer = stageParameters->GetConstantBuffer(i);
      // A buffer whose bind index is outside the table, a negative one included, gets no slot and
      // is passed over.
      if (buffer.bindIndex < 0 || buffer.bindIndex >= kD3D12ConstantBufferSlots) continue;
      constantBlocks[stage][buffer.bindIndex] =
          map.Find(static_cast<uint32_t>(buffer.name), static_cast<uint32_t>(buffer.size));
    }
  }
}

void D3D12BindingState::SetStencilState(const StencilState* state, int32_t reference) {
  // Only the pointer is kept, so the state must stay alive while it is in the key. The reference
  // value stays outside the key because Direct3D 12 sets it on the command list, and a new value
  // needs no new pipeline.
  desired.pipelineKey.stencilState = state;
  desired.stencilReference = reference;
}

// Both biases are part of the key because Direct3D 12 takes them from the pipeline state's
// rasterizer description.
void D3D12BindingState::SetDepthBias(float bias, float slope) {
  desired.pipelineKey.depthBias = bias;
  desired.pipelineKey.slopeBias = slope;
}

void D3D12BindingState::SetWireframe(bool on) {
  if (on) {
    desired.pipelineKey.flags |= kD3D12KeyWireframe;
  } else {
    desired.pipelineKey.flags &= ~kD3D12KeyWireframe;
  }
}

void D3D12BindingState::SetSrgbWrite(bool on) {
  if (on) {
    // This bit lives in the draw flags, not in the pipeline key's flags where wireframe is kept.
    desired.flags |= kD3D12DrawSrgbWrite;
  } else {
    desired.flags &= ~kD3D12DrawSrgbWrite;
  }
}

// Index 0 is inverted culling and index 2 the inverted projection. Each has its own bit, 0x1 and
// 0x4, so switching one leaves the other alone.
void D3D12BindingState::SetWindingFlag(int32_t index, bool on) {
  if (index < 0 || index > 2) return;
  const uint32_t bit = 1u << index;
  if (on) {
    desired.pipelineKey.flags |= bit;
  } else {
    desired.pipelineKey.flags &= ~bit;
  }
}

// ---- The device's setters -----------------------------------------------------------------------

D3D12EmptySlotDescriptors D3D12ContextDevice::GetEmptySlotDescriptors() const {
  // Before a main device is published the two null views stay zero handles; the default sampler
  // does not depend on it.
  D3D12EmptySlotDescriptors empty{};
  // The main device is published before it makes its null descriptors.
  if (const D3D12RenderDevice* main = GetD3D12RenderDevice()) {
    empty.nullSrv = main->GetNullDescriptor(1).handle;
    empty.nullUav = main->GetNullDescriptor(3).handle;
  }
  empty.defaultSampler = GetD3D12DefaultSamplerHandle();
  return empty;
}

void D3D12ContextDevice::SetBlendState(const BlendState* state) { binding.SetBlendState(state); }
void D3D12ContextDevice::SetRasterState(const RasterState* state) { binding.SetRasterState(state); }
void D3D12ContextDevice::SetDepthState(const DepthState* state) { binding.SetDepthState(state); }
void D3D12ContextDevice::SetStencilState(const StencilState* state, int32_t stencilRef) {
  binding.SetStencilState(state, stencilRef);
}
void D3D12ContextDevice::SetSRGBWrite(bool enable) { binding.SetSrgbWrite(enable); }
bool D3D12ContextDevice::GetSRGBWrite() { return (binding.desired.flags & kD3D12DrawSrgbWrite) != 0; }

void D3D12ContextDevice::SetGlobalDepthBias(float bias, float slopeBias) {
  RenderDevice::SetGlobalDepthBias(bias, slopeBias);
  binding.SetDepthBias(bias, slopeBias);
}

void D3D12ContextDevice::SetInvertCulling(bool invert) {
  RenderDevice::SetInvertCulling(invert);
  binding.SetWindingFlag(0, invert);
}

void D3D12ContextDevice::SetForcedCullMode(int32_t mode) {
  RenderDevice::SetForcedCullMode(mode);
  binding.SetCullOverride(mode);
}

void D3D12ContextDevice::SetWireframe(bool enable) { binding.SetWireframe(enable); }

bool D3D12ContextDevice::GetWireframe() { return (binding.desired.pipelineKey.flags & kD3D12KeyWireframe) != 0; }

void D3D12ContextDevice::SetInvertProjectionMatrix(bool invert) {
  // A repeated value returns early, so the projection is marked dirty only on a real change.
  if (invert == invertProjection) return;
  RenderDevice::SetInvertProjectionMatrix(invert);
  transformDirty |= kTransformProjectionDirty;
  binding.SetWindingFlag(2, invert);
}

void D3D12ContextDevice::SetViewport(const RectInt& rect) { binding.SetViewport(rect); }
RectInt* D3D12ContextDevice::GetViewport(RectInt* out) {
  // Gives back the rectangle as the caller set it, not the flipped one used for drawing.
  if (out != nullptr) *out = binding.rawViewport;
  return out;
}
void D3D12ContextDevice::SetScissorRect(const RectInt& rect) { binding.SetScissor(rect); }
void D3D12ContextDevice::DisableScissor() { binding.DisableScissor(); }
bool D3D12ContextDevice::IsScissorEnabled() { return binding.IsScissorEnabled(); }
RectInt* D3D12ContextDevice::GetScissorRect(RectInt* out) {
  if (out != nullptr) *out = binding.rawScissor;
  return out;
}

void D3D12ContextDevice::SetTextures(int32_t stage, int32_t count, const TextureBinding* entries) {
  // Tested before the stage, so an empty list for a bad stage passes without a report.
  if (entries == nullptr || count <= 0) return;
  if (stage < 1 || stage >= kD3D12BindingStages) {
    ENGINE_ERROR("Direct3D 12: textures for stage %d, outside 1 to 5", stage);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    // An entry with a slot outside the table is dropped by SetTexture alone; the rest of the list
    // is still bound.
    binding.SetTexture(stage, entries[i].textureSlot, entries[i].samplerSlot, entries[i].texture);
  }
}

void D3D12ContextDevice::SetGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                                        uint32_t) {
  binding.SetPrograms(programs, parameters);
}

void D3D12ContextDevice::ApplyGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                                          const uint8_t* const* valueBlocks) {
  // Comes first because the loop below reads programs and parameters back from the binding tables,
  // not from the arguments.
  binding.SetPrograms(programs, parameters);
  // Without a vertex and a pixel program nothing is drawn: their values wait for a complete set.
  if (valueBlocks == nullptr || constantBlocks == nullptr || !binding.HasProgram(1) || !binding.HasProgram(2)) return;
  for (int32_t stage = 1; stage < kD3D12BindingStages; ++stage) {
    const auto* program = static_cast<const D3D12GpuProgram*>(binding.programs[stage]);
    const GpuProgramParameters* stageParameters = binding.parameters[stage];
    const uint8_t* values = valueBlocks[stage];
    // Value blocks are indexed by stage like the programs; a stage lacking any of the three is
    // skipped and the others go on.
    if (program == nullptr || stageParameters == nullptr || values == nullptr) continue;
    // The render worker hands streams over without their lengths: the parameters measure them.
    program->ApplyParameters(values, MeasureProgramValueStream(*stageParameters, values), *stageParameters,
                             *constantBlocks, *this);
  }
}

// Writes the sheet's values into a stream for each stage, then applies that stream to the constant
// blocks as ApplyGpuPrograms does. It works on the programs already set and does not require both
// a vertex and a pixel program.
void D3D12ContextDevice::SetShaderValues(const ShaderValueSheet* values) {
  if (values == nullptr || constantBlocks == nullptr) return;
  for (int32_t stage = 1; stage < kD3D12BindingStages; ++stage) {
    const auto* program = static_cast<const D3D12GpuProgram*>(binding.programs[stage]);
    const GpuProgramParameters* stageParameters = binding.parameters[stage];
    if (program == nullptr || stageParameters == nullptr) continue;
    // One stream serves all stages and keeps nothing between them, so each stage's values must be
    // applied before the next turn clears it.
    sheetStream.Clear();
    if (!WriteProgramValueStream(stageParameters, values, sheetStream) || sheetStream.size == 0) continue;
    program->ApplyParameters(sheetStream.data, sheetStream.size, *stageParameters, *constantBlocks, *this);
  }
}

void D3D12ContextDevice::SetBufferSrv(int32_t stage, int32_t slot, int32_t buffer) {
  binding.SetBufferSrv(stage, slot, buffer);
}
void D3D12ContextDevice::SetTextureUav(int32_t slot, TextureId texture) { binding.SetTextureUav(slot, texture); }
void D3D12ContextDevice::SetBufferUav(int32_t slot, int32_t buffer) { binding.SetBufferUav(slot, buffer); }
void D3D12ContextDevice::ResetUavs() { binding.ResetUavs(); }
bool D3D12ContextDevice::AreUavsDirty() const { return binding.AreUavsDirty(); }

bool D3D12ContextDevice::HasProgramForStage(int32_t stage) { return binding.HasProgram(stage); }

void D3D12ContextDevice::SetTextureParameters(TextureId texture, int32_t, int32_t filter, int32_t wrapU, int32_t,
                                              int32_t, int32_t anisotropy, float mipBias, int32_t comparison) {
  // Slots hold a copy of the sampler handle, which would go on naming the old sampling. Unbinding
  // resets them to the default sampler, and the texture must be set again to be used with its new
  // state.
  binding.UnbindTexture(texture);
  // One wrap mode serves all three axes; the comparison word is the sampler's comparison mode.
  SetTextureSampling(texture, filter, wrapU, anisotropy, mipBias, false, comparison);
}

// Changes only the texture's record; slots that already copied the handle are not touched. An
// unknown texture is ignored.
void D3D12ContextDevice::SetTextureSampling(TextureId texture, int32_t filter, int32_t wrap, int32_t anisotropy,
                                            float mipBias, bool flag, int32_t mode) {
  auto* record = static_cast<D3D12TextureRecord*>(TextureHandleMap::Find(texture));
  if (record == nullptr) return;
  record->sampler.SetState(filter, wrap, anisotropy, mipBias, flag, mode);
}
