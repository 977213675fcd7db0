// Draw recording of the Vulkan device: every draw prepares its state (PrepareDraw: the flip flag,
// BeforeDraw, the streams and topology into the key, the dynamic state that changed, the extra
// bindings and the descriptor sets), then binds the buffers that differ from those bound and records
// the draw. A draw whose
// pipeline cannot be made, or whose descriptor sets cannot be had, is skipped. Indices are 16-bit.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_draw_state.h"
#include "graphics/vulkan/vulkan_headers.h"

class GraphicsPipelineCache;
class VulkanBuffer;
class VulkanConstantBufferManager;
class VulkanRenderDevice;
class VulkanStateTracker;
struct VulkanChannelLayout;

class VulkanDrawRecorder {
 public:
  // defaultValues: the device's buffer of (1, 1, 1, 1) bound for channels a mesh lacks.
  VulkanDrawRecorder(VulkanRenderDevice& device, VulkanStateTracker& tracker, GraphicsPipelineCache& pipelines,
                     VulkanConstantBufferManager& constantBuffers, VulkanBuffer* defaultValues);
  virtual ~VulkanDrawRecorder();
  VulkanDrawRecorder(const VulkanDrawRecorder&) = delete;
  VulkanDrawRecorder& operator=(const VulkanDrawRecorder&) = delete;

  // Begins a pending render pass (then nothing recorded before can be trusted) and writes the
  // program's built-in matrices.
  virtual void BeforeDraw();

  void DrawBuffers(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount, const DrawRange* ranges,
                   int32_t rangeCount, const VulkanChannelLayout* layout, uint32_t requiredChannels);
  void DrawProcedural(int32_t topology, uint32_t vertexCount, uint32_t instanceCount);
  void DrawProceduralIndirect(int32_t topology, int32_t argsBufferId, uint32_t offset);
  void DrawIndexedProcedural(int32_t topology, DeviceBuffer* indexBuffer, uint32_t indexCount, uint32_t instanceCount,
                             uint32_t firstIndex);
  void DrawIndexedProceduralIndirect(int32_t topology, DeviceBuffer* indexBuffer, int32_t argsBufferId,
                                     uint32_t offset);
  // The device's clear; true when it recorded (or folded) a clear.
  bool Clear(uint32_t clearMask, const float color[4], float depth, uint32_t stencil);
  // A new command-buffer set is being recorded.
  void ResetApplied() { ResetPipelineKeyState(applied); }

  DrawStateRecord& applied;  // the device's applied state
  uint64_t skippedDraws = 0;  // draws without pipeline or descriptor sets

 private:
  // The command buffer to record the draw into, or null when the draw is skipped.
  VkCommandBuffer PrepareDraw(const VertexStream* streams, int32_t streamCount, const VulkanChannelLayout* layout,
                              int32_t topology);
  // The streams at their bindings from 0, offset by base vertices; a binding the command buffer
  // holds already is not recorded again.
  void BindVertexStreams(VkCommandBuffer commandBuffer, const VertexStream* streams, int32_t count, int32_t base);
  VulkanRenderDevice& device_;
  VulkanStateTracker& tracker_;
  GraphicsPipelineCache& pipelines_;
  VulkanConstantBufferManager& constantBuffers_;
  VulkanBuffer* defaultValues_;
};
