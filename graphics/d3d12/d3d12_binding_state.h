// What the engine asked of a Direct3D 12 device since the last draw: the programs of the five
// stages, the desired draw state, and per stage the descriptor slots the tables are filled from
// (shader-resource views, samplers, constant blocks) and the unordered-access slots. The device's
// setters only write here; applying the state compares it with the command context and records
// the differences. Stages are numbered 1 (vertex) to 5 (domain); entry 0 of each stage array is
// never used. Empty slots hold the device's null descriptors and the default sampler.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_constant_blocks.h"
#include "graphics/d3d12/d3d12_draw_state.h"
#include "graphics/device/device_types.h"
#include "platform/d3d12/d3d12_api.h"

class GpuProgramBindings;
class GpuProgramParameters;

constexpr int32_t kD3D12BindingStages = 6;  // stage numbers 1 to 5
constexpr int32_t kD3D12SrvSlots = 32;
constexpr int32_t kD3D12SamplerSlots = 32;
constexpr int32_t kD3D12ConstantBufferSlots = 16;
constexpr int32_t kD3D12UavSlots = 16;
constexpr int32_t kD3D12UavSources = 8;

class RenderSurface;

// Whether the surface is one of the state's colour targets or its depth target (never when skip is
// set). A bound surface breaks into an attached debugger, since changing it now is a fault of the
// caller; without a debugger nothing happens. Changes no state.
bool CheckSurfaceNotBound(const D3D12DrawState& state, const RenderSurface* surface, bool skip);

// The descriptors an empty slot holds.
struct D3D12EmptySlotDescriptors {
  D3D12_CPU_DESCRIPTOR_HANDLE nullSrv;
  D3D12_CPU_DESCRIPTOR_HANDLE nullUav;
  D3D12_CPU_DESCRIPTOR_HANDLE defaultSampler;
};

class D3D12BindingState {
 public:
  void Construct(const D3D12EmptySlotDescriptors& empty);
  // Everything back to nothing bound; the desired targets stay when keepTargets is set.
  void Reset(bool keepTargets);
  void ResetBindings();
  void ResetStageSrvs(int32_t stage);
  void ResetStageSamplers(int32_t stage);
  void ResetUavSlots();

  // samplerSlot -1: the slot's sampler is left as it is.
  void SetTexture(int32_t stage, int32_t slot, int32_t samplerSlot, TextureId texture);
  // Every slot of every stage that holds the texture (views and samplers) becomes empty.
  void UnbindTexture(TextureId texture);
  // A compute buffer's shader-resource view in the slot; the null view when no buffer has the id.
  void SetBufferSrv(int32_t stage, int32_t slot, int32_t buffer);
  // A texture's or a compute buffer's unordered-access view in one of the first kD3D12UavSources
  // slots (the other source of the slot is cleared); the null view when the source has none.
  void SetTextureUav(int32_t slot, TextureId texture);
  void SetBufferUav(int32_t slot, int32_t buffer);
  // No source in any unordered-access slot, every slot on the null view, nothing changed.
  void ResetUavs();
  // Whether an unordered-access slot was set since the last reset.
  bool AreUavsDirty() const { return uavsChanged != 0; }

  // Stores the programs and parameter objects of stages 1 to 5 (arrays indexed by stage number) and
  // fills the pipeline key's shaders and the root-signature key's counts from them; a stage without
  // a program has no shader, counts 0 and empty slots. Nothing more without a vertex and a pixel
  // program.
  void SetPrograms(GpuProgramBindings* const* stagePrograms, GpuProgramParameters* const* stageParameters);
  bool HasProgram(int32_t stage) const { return stage > 0 && stage < kD3D12BindingStages && programs[stage] != nullptr; }

  // Rectangles in the engine's convention (origin bottom-left on a back buffer).
  void SetViewport(const RectInt& rect);
  void SetScissor(const RectInt& rect);
  void DisableScissor();
  bool IsScissorEnabled() const { return (desired.flags & kD3D12DrawScissorSet) != 0; }
  // The set becomes the desired one; its textures leave every view and sampler slot.
  void SetRenderTargetsAndUnbind(const D3D12RenderTargetSet& set);
  // Each stage's constant-buffer slots from its parameter object's buffers, found in the map.
  void BindConstantBlocks(const ConstantBlockMap& map);

  void SetBlendState(const BlendState* state) { desired.pipelineKey.blendState = state; }
  void SetRasterState(const RasterState* state) { desired.pipelineKey.rasterState = state; }
  void SetDepthState(const DepthState* state) { desired.pipelineKey.depthState = state; }
  void SetStencilState(const StencilState* state, int32_t reference);
  void SetDepthBias(float bias, float slope);
  void SetWireframe(bool on);
  void SetSrgbWrite(bool on);
  // The three winding switches: invert culling, object inversion, projection flip.
  void SetWindingFlag(int32_t index, bool on);
  void SetCullOverride(int32_t mode) { desired.pipelineKey.cullOverride = mode; }

  GpuProgramBindings* programs[kD3D12BindingStages];
  GpuProgramParameters* parameters[kD3D12BindingStages];
  RectInt rawViewport;
  RectInt rawScissor;
  TextureId textureIds[kD3D12BindingStages][kD3D12SrvSlots];           // -1: the null view
  TextureId samplerSourceIds[kD3D12BindingStages][kD3D12SamplerSlots];  // -1: none
  int32_t bufferIds[kD3D12BindingStages][kD3D12SrvSlots];               // 0: none
  int32_t uavTextures[kD3D12UavSources];
  int32_t uavBuffers[kD3D12UavSources];
  uint8_t uavsChanged;
  D3D12DrawState desired;
  D3D12_CPU_DESCRIPTOR_HANDLE srvHandles[kD3D12BindingStages][kD3D12SrvSlots];
  ID3D12Resource* srvResources[kD3D12BindingStages][kD3D12SrvSlots];
  D3D12_CPU_DESCRIPTOR_HANDLE samplerHandles[kD3D12BindingStages][kD3D12SamplerSlots];
  D3D12ConstantBlock* constantBlocks[kD3D12BindingStages][kD3D12ConstantBufferSlots];
  D3D12_CPU_DESCRIPTOR_HANDLE uavHandles[kD3D12UavSlots];
  ID3D12Resource* uavResources[kD3D12UavSlots];

 private:
  // The target's height when colour target 0 is a back buffer, else 0 (no flip).
  int32_t BackBufferHeight() const;
  void ResetStageSlots(int32_t stage);
  // The slot's source (the other 0) and its view; a handle of 0 gives the null view.
  void SetUav(int32_t slot, TextureId texture, int32_t buffer, D3D12_CPU_DESCRIPTOR_HANDLE view,
              ID3D12Resource* resource);

  D3D12EmptySlotDescriptors empty_{};
};
