// Capability discovery of the Vulkan back-end: fills the process-wide GraphicsCapabilities from the
// physical device's properties, limits, features, memory heaps and per-format support, once per
// device creation, between context creation and device construction. Vulkan-only values go into the
// record's Vulkan area.
#pragma once

#include "graphics/device/graphics_capabilities.h"
#include "graphics/vulkan/vulkan_context.h"

void FillVulkanCapabilities(GraphicsCapabilities& capabilities, const VulkanContext& context);

// A Vulkan sample-count mask (the bit of value n for n samples) in the record's form (bit 1 << n);
// counts above 16 do not fit the record's 32-bit masks and are dropped.
int32_t ConvertVulkanSampleCounts(VkSampleCountFlags counts);
