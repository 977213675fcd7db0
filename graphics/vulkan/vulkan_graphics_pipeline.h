// Graphics pipelines made from one GraphicsPipelineKey. Everything the pipeline needs is filled into
// one zeroed block on the stack (no heap allocation), then the pipeline is created; viewport,
// scissor and stencil reference stay dynamic. No driver pipeline cache and no derivatives are used.
#pragma once

#include <cstdint>

#include "graphics/vulkan/vulkan_graphics_pipeline_key.h"
#include "graphics/vulkan/vulkan_headers.h"
#include "graphics/vulkan/vulkan_stage_code.h"

class RenderPassCache;

constexpr int kVulkanPipelineBindingCount = kVulkanPipelineStreamCount + 1;  // the streams and the default values
constexpr int kVulkanPipelineAttributeCount = 8;
constexpr int kVulkanPipelineDynamicStateCount = 3;
// Program flag bits that keep the fragment stage without colour targets.
constexpr uint32_t kVulkanProgramNeedsFragmentBits = 3;
// Key flag bits.
constexpr uint32_t kPipelineKeyInvertWinding0 = 1;
constexpr uint32_t kPipelineKeyCounterClockwise = 2;
constexpr uint32_t kPipelineKeyFlipped = 4;
constexpr uint32_t kPipelineKeyWireframe = 8;
constexpr uint32_t kPipelineKeyResetBitsMask = 0x70;

struct GraphicsPipelineBlock {
  VkPipelineShaderStageCreateInfo stages[kVulkanStageCount];
  VkVertexInputBindingDescription bindings[kVulkanPipelineBindingCount];
  VkVertexInputAttributeDescription attributes[kVulkanPipelineAttributeCount];
  VkPipelineVertexInputStateCreateInfo vertexInput;
  VkPipelineInputAssemblyStateCreateInfo inputAssembly;
  VkPipelineTessellationStateCreateInfo tessellation;
  VkPipelineViewportStateCreateInfo viewport;
  VkPipelineRasterizationStateCreateInfo rasterization;
  VkPipelineMultisampleStateCreateInfo multisample;
  VkPipelineDepthStencilStateCreateInfo depthStencil;
  VkPipelineColorBlendAttachmentState blendAttachments[kMaxColorSurfaces];
  VkPipelineColorBlendStateCreateInfo colorBlend;
  VkDynamicState dynamicStates[kVulkanPipelineDynamicStateCount];
  VkPipelineDynamicStateCreateInfo dynamic;
  VkGraphicsPipelineCreateInfo info;
};

// The format of one vertex channel; VK_FORMAT_UNDEFINED (reported with channel, format and
// dimension) when Vulkan has none for it.
VkFormat VertexFormatToVkFormat(uint32_t dimension, uint32_t format, int32_t channel);
// Fills the zeroed block from the key. False when a channel the program reads has no Vulkan format:
// such a pipeline is not made.
bool BuildGraphicsPipelineInfo(GraphicsPipelineBlock& block, const GraphicsPipelineKey& key,
                               RenderPassCache* renderPassCache);
// The pipeline of the key, or 0 (reported) when it cannot be made; nothing is retried here.
VkPipeline CreateGraphicsPipeline(VkDevice device, RenderPassCache* renderPassCache, const GraphicsPipelineKey& key);
