/*
 * Keeps one global script, reachable through a C-linkage getter, resets it before each test to a
 * plain device that the test can then alter, and tears down context and library afterwards.
 */
#include "graphics/vulkan/tests/fake_vulkan_fixture.h"

#include <cstring>

#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_entry_points.h"

FakeVulkanScript gFakeScript;
extern "C" FakeVulkanScript* GetFakeVulkanScript() { return &gFakeScript; }

void SetNames(FakeVulkanNameList& list, std::initializer_list<const char*> names) {
  list.count = 0;
  // strncpy never writes the last byte of a slot, so a name cut at the limit is terminated only
  // because SetUp zeroed the script.
  for (const char* name : names) std::strncpy(list.names[list.count++], name, VK_MAX_EXTENSION_NAME_SIZE - 1);
}

std::vector<std::string> Names(const DynamicArray<const char*>& names) {
  return std::vector<std::string>(names.begin(), names.end());
}

void FakeVulkan::SetUp() {
  UnloadVulkanLibrary();
  SetOsVulkanLoaderPath(FAKE_VULKAN_LOADER_PATH);
  std::memset(&gFakeScript, 0, sizeof gFakeScript);
  FakeVulkanScript& s = gFakeScript;
  s.physicalDeviceCount = 1;
  s.familyCount = 1;
  s.families[0].queueFlags = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
  s.families[0].queueCount = 1;
  SetNames(s.instanceExtensions, {"VK_KHR_surface", "VK_KHR_xlib_surface"});
  SetNames(s.deviceExtensions, {"VK_KHR_swapchain"});
  // The Vulkan feature struct consists solely of VkBool32 members, so it can be filled as an
  // array.
  VkBool32* features = reinterpret_cast<VkBool32*>(&s.features);
  for (size_t i = 0; i < sizeof s.features / sizeof(VkBool32); ++i) features[i] = VK_TRUE;
  s.properties.vendorID = 0x10DE;
  s.properties.deviceID = 0x1234;
  std::strcpy(s.properties.deviceName, "scripted device");
  s.properties.limits.maxImageDimension2D = 16384;
  s.properties.limits.maxSamplerAnisotropy = 16.0f;
  s.properties.limits.maxPerStageDescriptorStorageBuffers = 16;
  s.memory.memoryHeapCount = 1;
  s.memory.memoryHeaps[0] = {VkDeviceSize{1} << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
  s.memory.memoryTypeCount = 1;
  // The 0 is the index of the heap above; this sole type is not host-visible.
  s.memory.memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
}

void FakeVulkan::TearDown() {
  // Must precede the unload: destroying Vulkan objects calls functions that live in the library.
  DestroyVulkanContext(GetVulkanContext());
  UnloadVulkanLibrary();
  SetOsVulkanLoaderPath(nullptr);
}
