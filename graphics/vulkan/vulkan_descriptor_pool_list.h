// The descriptor pools of one command-buffer set. Descriptor sets live for one frame: they are
// allocated while the set records and the pools are reset together when the set is reused, after
// its frame has completed. A pool that runs out is followed by a larger one sized from what it
// handed out.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/vulkan/vulkan_headers.h"

constexpr int kVulkanPoolDescriptorTypeCount = 11;

struct VulkanDescriptorPool {
  VkDescriptorPool pool;
  uint32_t used[kVulkanPoolDescriptorTypeCount];
  uint32_t setsUsed;
  uint32_t capacity[kVulkanPoolDescriptorTypeCount];
  uint32_t maxSets;
};

class VulkanDescriptorPoolList {
 public:
  // Makes the first pool with the default sizes (none without a device).
  explicit VulkanDescriptorPoolList(VkDevice device);
  ~VulkanDescriptorPoolList();
  VulkanDescriptorPoolList(const VulkanDescriptorPoolList&) = delete;
  VulkanDescriptorPoolList& operator=(const VulkanDescriptorPoolList&) = delete;

  // A pool sized from previous (null: the default sizes) for setCount more sets of request; null
  // (reported) when it cannot be made.
  VulkanDescriptorPool* CreatePool(const VulkanDescriptorPool* previous, const uint32_t* request, uint32_t setCount);
  bool TryAllocate(VulkanDescriptorPool* pool, VkDescriptorSetLayout layout, uint32_t count, const uint32_t* request,
                   VkDescriptorSet* sets);
  // A set of layout with request descriptors per type; VK_NULL_HANDLE when the current pool and the
  // next (made when there is none) both refuse.
  VkDescriptorSet AllocateSet(VkDescriptorSetLayout layout, const uint32_t* request);
  // As AllocateSet, and when that gives nothing, once more from a fresh pool.
  VkDescriptorSet AllocateSetOrFreshPool(VkDescriptorSetLayout layout, const uint32_t* request);
  void ResetPools();
  void DestroyPools();

  VkDevice device;
  DynamicArray<VulkanDescriptorPool*> pools;
  uint32_t current = 0;
};
