// The script of the fake Vulkan loader the tests build as a shared library: what it reports (physical
// devices, queue families, extension and layer lists, features, properties, memory heaps, format
// support) and what it saw (create infos, live objects, calls). The test program defines
// GetFakeVulkanScript; the library finds it in the program when it is loaded. Plain fixed-size data:
// the fake allocates nothing, so leak checks see only the engine's own memory.
#pragma once

#include <cstdint>

#include "graphics/vulkan/vulkan_headers.h"

constexpr int kFakeVulkanMaxNames = 16;
constexpr int kFakeVulkanMaxLayers = 4;
constexpr int kFakeVulkanMaxFamilies = 8;
constexpr int kFakeVulkanMaxDevices = 4;
constexpr int kFakeVulkanFormatCount = 185;

struct FakeVulkanNameList {
  int count;
  char names[kFakeVulkanMaxNames][VK_MAX_EXTENSION_NAME_SIZE];
};

struct FakeVulkanScript {
  // What the driver reports.
  VkResult createInstanceResult;
  VkResult createDeviceResult;
  VkResult layerFillResult;  // of the filling vkEnumerateInstanceLayerProperties call
  int physicalDeviceCount;
  int familyCount;
  VkQueueFamilyProperties families[kFakeVulkanMaxFamilies];
  FakeVulkanNameList instanceExtensions;  // of the implementation
  uint32_t reportedInstanceExtensionCount;  // when not 0, the count the driver claims (it fills only the list)
  int layerCount;
  char layerNames[kFakeVulkanMaxLayers][VK_MAX_EXTENSION_NAME_SIZE];
  FakeVulkanNameList layerExtensions[kFakeVulkanMaxLayers];
  FakeVulkanNameList deviceExtensions;
  VkPhysicalDeviceFeatures features;
  VkPhysicalDeviceProperties properties;
  VkPhysicalDeviceMemoryProperties memory;
  VkFormatProperties formats[kFakeVulkanFormatCount];
  VkSampleCountFlags sampleCounts[kFakeVulkanFormatCount];  // of vkGetPhysicalDeviceImageFormatProperties

  // What the driver saw.
  int instancesAlive;
  int devicesAlive;
  int fencesAlive;
  int deviceWaitIdleCalls;
  int fenceWaits;
  FakeVulkanNameList enabledInstanceExtensions;
  FakeVulkanNameList enabledDeviceExtensions;
  VkPhysicalDevice enumeratedDevices[kFakeVulkanMaxDevices];
  VkPhysicalDevice deviceCreatedOn;
  uint32_t queueFamilyIndex;
  uint32_t queueCount;
  float queuePriority;
  VkPhysicalDeviceFeatures enabledFeatures;
  int formatPropertyQueries[kFakeVulkanFormatCount];
};

extern "C" FakeVulkanScript* GetFakeVulkanScript();
