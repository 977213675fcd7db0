#include "graphics/vulkan/vulkan_descriptor_pool_list.h"

#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_entry_points.h"

VulkanDescriptorPoolList::VulkanDescriptorPoolList(VkDevice poolDevice) : device(poolDevice) {
  pools.tag = kMemoryTagDeviceObject;
}

VulkanDescriptorPoolList::~VulkanDescriptorPoolList() {
  for (VkDescriptorPool pool : pools) gVulkan.vkDestroyDescriptorPool(device, pool, nullptr);
  pools.FreeStorage();
}

bool VulkanDescriptorPoolList::Add(VkDescriptorPool pool) {
  if (pools.PushBack(pool) != nullptr) return true;
  ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a descriptor pool list");
  return false;
}

void VulkanDescriptorPoolList::Reset() {
  for (VkDescriptorPool pool : pools) gVulkan.vkResetDescriptorPool(device, pool, 0);
}
