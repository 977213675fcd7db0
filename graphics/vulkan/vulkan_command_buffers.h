// Command pools and command-buffer sets. A set is what one frame records into: a primary command
// buffer, secondary buffers for the inside of render passes, and the per-set uniform ring and
// descriptor pools. Sets are recorded, submitted, parked until their frame has completed and then
// reset and reused. Command buffers are never freed one by one: a pool hands them out and takes all
// of them back when it is reset.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/vulkan/vulkan_descriptor_pool_list.h"
#include "graphics/vulkan/vulkan_headers.h"
#include "graphics/vulkan/vulkan_uniform_ring.h"

class VulkanCommandPool {
 public:
  VulkanCommandPool(VkDevice poolDevice, uint32_t queueFamilyIndex, VkCommandBufferLevel bufferLevel);
  ~VulkanCommandPool();
  VulkanCommandPool(const VulkanCommandPool&) = delete;
  VulkanCommandPool& operator=(const VulkanCommandPool&) = delete;

  // The last free buffer, else a new one; null (reported) when the used list cannot grow.
  VkCommandBuffer Get();
  // Resets the pool; every buffer handed out becomes free again.
  void Reset();

  VkDevice device;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBufferLevel level;
  DynamicArray<VkCommandBuffer> freeBuffers;
  DynamicArray<VkCommandBuffer> usedBuffers;
};

constexpr uint32_t kVulkanSetRingCapacity = 0x40000;

class VulkanCommandBufferSet {
 public:
  // factory: of the set's ring; null for the current main device's.
  VulkanCommandBufferSet(VkDevice setDevice, uint32_t queueFamilyIndex, bool secondaryOnly,
                         VulkanBufferFactory* factory = nullptr);
  ~VulkanCommandBufferSet();
  VulkanCommandBufferSet(const VulkanCommandBufferSet&) = delete;
  VulkanCommandBufferSet& operator=(const VulkanCommandBufferSet&) = delete;

  void ResetAndBegin(VkRenderPass renderPass, VkFramebuffer framebuffer);
  void BeginSecondary(VkRenderPass renderPass, VkFramebuffer framebuffer);
  // Ends the secondary buffer and returns it; recording goes back to the primary.
  VkCommandBuffer EndSecondary();
  void EndForSubmit();

  VkCommandBuffer current = VK_NULL_HANDLE;
  UniformBufferRing uniformRing;
  VulkanDescriptorPoolList descriptorPools;
  VkCommandBuffer primary = VK_NULL_HANDLE;
  VkDevice device;
  VulkanCommandPool primaryPool;
  VulkanCommandPool secondaryPool;
};
