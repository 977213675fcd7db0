// The descriptor pools of one command-buffer set: reset together when the set is reset and
// destroyed with it. Pools are added by the descriptor-set code; a set starts with none.
#pragma once

#include "foundation/containers/dynamic_array.h"
#include "graphics/vulkan/vulkan_headers.h"

class VulkanDescriptorPoolList {
 public:
  explicit VulkanDescriptorPoolList(VkDevice device);
  ~VulkanDescriptorPoolList();
  VulkanDescriptorPoolList(const VulkanDescriptorPoolList&) = delete;
  VulkanDescriptorPoolList& operator=(const VulkanDescriptorPoolList&) = delete;

  // False (reported, the pool not taken) when the list cannot grow.
  bool Add(VkDescriptorPool pool);
  void Reset();

  VkDevice device;
  DynamicArray<VkDescriptorPool> pools;
};
