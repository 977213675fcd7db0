// The device layer's fixed-function enumerations as Vulkan values of the same meaning: topologies,
// patch sizes, blend factors and operations, logic operations, compare functions and stencil
// operations. A value outside a table gives its neutral entry (first topology, factor one, add,
// always, keep), so bad content draws something plain instead of reading past a table.
#pragma once

#include <cstdint>

#include "graphics/vulkan/vulkan_headers.h"

constexpr int kVulkanTopologyCount = 6;
constexpr int kVulkanBlendFactorCount = 11;
constexpr int kVulkanArithmeticBlendOpCount = 5;
constexpr int kVulkanFirstLogicBlendOp = 5;
constexpr int kVulkanLastLogicBlendOp = 20;
constexpr int kVulkanCompareFunctionCount = 9;
constexpr int kVulkanStencilOpCount = 8;

VkPrimitiveTopology VulkanTopology(int32_t topology);
uint32_t VulkanPatchControlPoints(int32_t topology);
VkBlendFactor VulkanBlendFactor(int32_t factor);
VkBlendOp VulkanBlendOp(int32_t operation);
// Operations 5 to 20.
VkLogicOp VulkanLogicOp(int32_t operation);
bool IsLogicBlendOp(int32_t operation);
// Depth is reversed on Vulkan (clears store 1 - d), so less and greater trade places here.
VkCompareOp VulkanDepthCompare(int32_t function);
VkCompareOp VulkanStencilCompare(int32_t function);
VkStencilOp VulkanStencilOp(int32_t operation);
