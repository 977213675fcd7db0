// DrawStateRecord: everything that affects a draw, in one record. The device keeps two: the
// requested state the state setters write, and the applied state, a copy of what was last recorded
// into the current command buffer. ApplyDynamicState records only the viewport, scissor, stencil
// reference and pipeline that differ between the two, and the buffer binders only the vertex and
// index buffers that differ from those the applied record holds.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_descriptor_binding.h"
#include "graphics/vulkan/vulkan_graphics_pipeline.h"

class GraphicsPipelineCache;
class VulkanComputeBuffer;
class VulkanImage;
class VulkanTexture;

constexpr int32_t kVulkanExtraBindingNone = 0;
constexpr int32_t kVulkanExtraBindingBuffer = 1;
constexpr int32_t kVulkanExtraBindingTexture = 2;
constexpr int32_t kVulkanExtraBindingImage = 3;  // a random-write image, bound for storage
// recordFlags bit 0: the scissor is enabled.
constexpr uint32_t kVulkanRecordScissorEnabled = 1;
constexpr uint32_t kVulkanRecordFlag1 = 2;

struct VulkanExtraBinding {
  int32_t kind;
  VulkanComputeBuffer* buffer;
  VulkanTexture* texture;
  VulkanImage* image;
};

constexpr int kVulkanRecentPipelineCount = 4;
struct VulkanRecentPipeline {
  GraphicsPipelineKey key;
  VkPipeline pipeline;  // null: an empty entry
};

struct DrawStateRecord {
  GraphicsPipelineKey pipelineKey;
  RenderTargetSetup renderTargets;
  uint32_t reserved;
  DescriptorBindingState bindings;
  VulkanExtraBinding extraBindings[kVulkanExtraBindingCount];
  uint8_t hasExtraBindings;
  RectInt viewport;
  RectInt scissor;
  int32_t stencilRef;  // -1: not recorded yet
  uint32_t recordFlags;
  VkPipeline boundPipeline;
  // In the applied record: the last pipelines found and their keys, under the pipeline cache's
  // generation then, so that a draw with one of those keys binds it without a look-up.
  VulkanRecentPipeline recentPipelines[kVulkanRecentPipelineCount];
  uint32_t nextRecentPipeline;
  uint64_t pipelineGeneration;
  // In the applied record: the vertex buffers (and offsets) recorded at the bindings of
  // vertexBufferMask, and the index buffer recorded (null: none known).
  VkBuffer vertexBuffers[kVulkanPipelineBindingCount];
  VkDeviceSize vertexOffsets[kVulkanPipelineBindingCount];
  uint32_t vertexBufferMask;
  VkBuffer indexBuffer;
  // In the applied record: the command buffer the state above was recorded into.
  VkCommandBuffer recordedInto;
};

void ResetDrawStateRecord(DrawStateRecord& record);
void ResetPipelineKeyState(DrawStateRecord& record);
// The command buffer's dynamic state can no longer be trusted (new buffer, a pass begun).
void ForgetAppliedDynamicState(DrawStateRecord& record);
// The cached sets are dropped without marking them dirty.
void ForgetDescriptorSets(DescriptorBindingState& bindings);
// index < 0: every set.
void InvalidateDescriptorSet(DescriptorBindingState& bindings, int32_t index);

void SetExtraBuffer(DrawStateRecord& record, int32_t index, VulkanComputeBuffer* buffer);
void SetExtraTexture(DrawStateRecord& record, int32_t index, VulkanTexture* texture);
// The image must be in the GENERAL layout when the draw runs.
void SetExtraImage(DrawStateRecord& record, int32_t index, VulkanImage* image);
void ClearExtraBindings(DrawStateRecord& record);
// Binds the extra resources at the program's slots (0: the program has none there).
void ApplyExtraBindings(DrawStateRecord& record, const int32_t (&slots)[kVulkanExtraBindingCount]);

// Records what differs and returns whether the pipeline was bound. A pipeline of 0 (one that cannot
// be made) is never bound: boundPipeline becomes 0 and the caller skips the draw.
bool ApplyDynamicState(DrawStateRecord& applied, VkCommandBuffer commandBuffer, const DrawStateRecord& requested,
                       GraphicsPipelineCache& pipelines);
// Record the binding (16-bit indices at offset 0 for the index buffer) unless the applied record
// holds it already.
void BindVertexBuffer(DrawStateRecord& applied, VkCommandBuffer commandBuffer, uint32_t binding, VkBuffer buffer,
                      VkDeviceSize offset);
void BindIndexBuffer(DrawStateRecord& applied, VkCommandBuffer commandBuffer, VkBuffer buffer);
