// What the Vulkan benchmarks share: the back-end's device over a context of their own, with a
// release queue of its own (there is no frame loop to drain the device's shared one).
#pragma once

#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_resource.h"

class VulkanBenchDevice : public VulkanRenderDevice {
 public:
  explicit VulkanBenchDevice(VulkanContext* vulkanContext) : VulkanRenderDevice(vulkanContext), queue(vulkanContext->device) {}
  ReleaseQueue* GetReleaseQueue() override { return &queue; }
  ReleaseQueue queue;
};
