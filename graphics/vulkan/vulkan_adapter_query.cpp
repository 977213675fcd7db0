/*
 * Both queries read the physical device of the current context afresh on each call and keep no
 * state, so they follow a context that is created later. The installed object is a file-level
 * static, so its address holds until the program exits.
 */
#include "graphics/vulkan/vulkan_adapter_query.h"

#include "foundation/text/string_utilities.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_entry_points.h"

namespace {
VulkanAdapterQuery gQuery;
}  // namespace

bool VulkanAdapterQuery::QueryAdapterMemory(AdapterMemory& out) {
  // Reset before the check, so a failed query leaves default values here, while QueryDriverVersion
  // leaves its output untouched on failure.
  out = AdapterMemory{};
  const VulkanContext* context = GetVulkanContext();
  if (context == nullptr || context->physicalDevice == VK_NULL_HANDLE) return false;
  VkPhysicalDeviceMemoryProperties memory = {};
  gVulkan.vkGetPhysicalDeviceMemoryProperties(context->physicalDevice, &memory);
  for (uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i) {
    const VkMemoryHeap& heap = memory.memoryHeaps[i];
    ((heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0 ? out.dedicatedVideoBytes : out.sharedSystemBytes) += heap.size;
  }
  return true;
}

bool VulkanAdapterQuery::QueryDriverVersion(CoreString& out) {
  const VulkanContext* context = GetVulkanContext();
  if (context == nullptr || context->physicalDevice == VK_NULL_HANDLE) return false;
  VkPhysicalDeviceProperties properties = {};
  gVulkan.vkGetPhysicalDeviceProperties(context->physicalDevice, &properties);
  // The packed number is printed as one decimal, not split into major and minor parts.
  out = FormatString("%u", properties.driverVersion);
  return true;
}

void InstallVulkanAdapterQuery() { SetVulkanAdapterQuery(&gQuery); }
