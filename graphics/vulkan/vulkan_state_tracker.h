// VulkanStateTracker: the device's requested state: the viewport and scissor as the engine gave
// them, the bound program with its parameter block, and the requested DrawStateRecord whose key and
// dynamic state the next draw applies. The setters only store; nothing is recorded here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_draw_state.h"

class GpuProgramParameters;
class VulkanConstantBufferManager;
class VulkanImageManager;
class VulkanRenderDevice;
struct VulkanChannelLayout;
struct VulkanConstantBuffer;

constexpr int kVulkanBuiltinMatrixCount = 6;

// Where the program keeps one built-in matrix: a byte offset in a constant buffer (negative: the
// program does not use it).
struct VulkanBuiltinMatrixSlot {
  int32_t offset;
  VulkanConstantBuffer* buffer;
};

struct VulkanConstantBufferBinding {
  uint32_t word;
  VulkanConstantBuffer* buffer;
};

// What SetProgram applies and binds: the value stream for the program's description, the built-in
// matrix table BeforeDraw serves, and the constant buffers bound with the program.
struct VulkanProgramParameterBlock {
  const GpuProgramParameters* parameters = nullptr;
  const uint8_t* stream = nullptr;
  size_t streamSize = 0;
  VulkanBuiltinMatrixSlot builtinMatrices[kVulkanBuiltinMatrixCount] = {{-1, nullptr}, {-1, nullptr}, {-1, nullptr},
                                                                        {-1, nullptr}, {-1, nullptr}, {-1, nullptr}};
  const VulkanConstantBufferBinding* constantBuffers = nullptr;
  uint32_t constantBufferCount = 0;
};

struct VulkanTextureBindingEntry {
  uint32_t location;  // a binding word
  TextureId texture;
};

class VulkanStateTracker {
 public:
  VulkanStateTracker();
  ~VulkanStateTracker();
  VulkanStateTracker(const VulkanStateTracker&) = delete;
  VulkanStateTracker& operator=(const VulkanStateTracker&) = delete;

  void SetBlendState(const BlendState* state) { requested.pipelineKey.blendState = state; }
  void SetRasterState(const RasterState* state) { requested.pipelineKey.rasterState = state; }
  void SetDepthState(const DepthState* state) { requested.pipelineKey.depthState = state; }
  void SetStencilState(const StencilState* state, int32_t reference);
  void SetDepthBias(float bias, float slope);
  void SetCullOverride(int32_t mode) { requested.pipelineKey.cullOverride = static_cast<int8_t>(mode); }
  void SetWindingInversion0(bool flag) { SetKeyFlag(kPipelineKeyInvertWinding0, flag); }
  void SetWindingInversion1(bool flag) { SetKeyFlag(kPipelineKeyCounterClockwise, flag); }
  void SetFlippedRendering(bool flag) { SetKeyFlag(kPipelineKeyFlipped, flag); }
  void SetWireframe(bool flag) { SetKeyFlag(kPipelineKeyWireframe, flag); }
  void SetTopology(int32_t topology) { requested.pipelineKey.topology = static_cast<int8_t>(topology); }
  // At most eight streams; the strides of the rest are 0.
  void SetVertexStreams(const VertexStream* streams, int32_t count, const VulkanChannelLayout* layout);
  void SetRecordFlag1(bool flag);

  void SetViewport(const RectInt& rect);
  void SetScissor(const RectInt& rect);
  void DisableScissor();
  // After the window changed: the user rectangles flipped against the back buffer's new height.
  void ReapplyViewportAndScissor();
  void SetRenderTargets(const RenderTargetSetup& setup);

  // False (reported) when the parameter block does not fit the program's description.
  bool SetProgram(VulkanGpuProgram* newProgram, const VulkanProgramParameterBlock* block, VulkanRenderDevice& device,
                  VulkanConstantBufferManager& constantBuffers);
  void BindTextures(int32_t count, const VulkanTextureBindingEntry* entries, const VulkanImageManager& manager);
  void SetExtraTexture(int32_t index, TextureId texture, const VulkanImageManager& manager);
  void SetExtraBuffer(int32_t index, int32_t bufferId, const VulkanImageManager& manager);
  void ClearExtraBindings() { ::ClearExtraBindings(requested); }
  uint8_t GetRecordFlags() const { return static_cast<uint8_t>(requested.recordFlags & 0xFF); }
  // Engine stages 1 vertex, 2 fragment, 3 geometry, 4 tessellation control, 5 tessellation
  // evaluation; any other stage is none the program has.
  bool ProgramHasStage(int32_t stage) const;

  RectInt userViewport;
  RectInt userScissor;
  VulkanGpuProgram* program = nullptr;
  const VulkanProgramParameterBlock* parameters = nullptr;
  DrawStateRecord& requested;

 private:
  void SetKeyFlag(uint32_t bit, bool flag);
  // The back-buffer surface the rectangles are flipped against; null for other targets.
  const RenderSurface* BackBufferTarget(bool depthWithoutColor) const;
  DrawStateRecord* record_;
};
