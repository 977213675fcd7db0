// VulkanContext: the Vulkan side of the program that every part of the back-end reads: the instance,
// the physical device (the first one the instance enumerates, whatever its type), the device with
// one queue of the first graphics family, and the layers, extensions and features it was made with.
// CreateVulkanContext brings it up once per device creation; the instance and the device live for
// the rest of the run.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/vulkan/vulkan_headers.h"

constexpr uint32_t kVulkanNoQueueFamily = 0xFFFFFFFFu;

struct VulkanContext {
  VkInstance instance;
  VkPhysicalDevice physicalDevice;
  VkDevice device;
  VkQueue graphicsQueue;
  VkQueue presentQueue;  // the same queue as graphicsQueue
  uint32_t queueFamilyIndex;  // kVulkanNoQueueFamily when no family draws
  // Pointers to the constant wanted names below, never to driver texts. No layer is ever enabled.
  DynamicArray<const char*> enabledLayerNames;
  DynamicArray<const char*> enabledInstanceExtensions;
  DynamicArray<const char*> enabledDeviceExtensions;
  VkPhysicalDeviceFeatures enabledFeatures;
};

// The swap chain's surface extensions, and the headless surface that presents nowhere (for machines
// without a display).
constexpr int kWantedInstanceExtensionCount = 3;
extern const char* const kWantedInstanceExtensions[kWantedInstanceExtensionCount];
// The swap chain, and the negative viewport heights that put clip-space +y at the top row.
constexpr int kWantedDeviceExtensionCount = 2;
extern const char* const kWantedDeviceExtensions[kWantedDeviceExtensionCount];
// Whether the last context's device takes negative viewport heights.
bool VulkanFlipsViewports();

// Loads the loader, creates the instance, binds the commands, creates the device with its queue and
// the frame fences, and fills the format-property table. Null when the loader cannot be loaded, the
// instance or the device cannot be created, no physical device exists, no queue family draws, or
// memory runs out; nothing it made is kept then. Each call goes through every step again.
VulkanContext* CreateVulkanContext();
// The record of the last successful CreateVulkanContext, or null.
VulkanContext* GetVulkanContext();
// Frees the record's arrays. The instance and the device are not destroyed: the back-end never does.
// Tests replace the context here between cases; `game` keeps it for the run.
void DestroyVulkanContext(VulkanContext* context);

// The steps of CreateVulkanContext.
VkInstance CreateVulkanInstance(VulkanContext& context);
// False when no physical device exists, no family has the graphics bit, or the device cannot be made.
bool CreateVulkanLogicalDevice(VulkanContext& context);
// Appends what the implementation (layer null) or the layer reports. False when memory runs out.
bool AppendInstanceExtensions(const char* layerName, DynamicArray<VkExtensionProperties>& extensions);
// Enables each wanted name the driver offers once, in the driver's order, with a log line for each
// available name (1 enabled, 0 not). False when memory runs out.
bool SelectExtensions(const DynamicArray<VkExtensionProperties>& available, const char* const* wanted,
                      int wantedCount, DynamicArray<const char*>& enabled);
bool SelectInstanceExtensions(const DynamicArray<VkExtensionProperties>& available, DynamicArray<const char*>& enabled);
bool SelectDeviceExtensions(const DynamicArray<VkExtensionProperties>& available, DynamicArray<const char*>& enabled);
bool IsNameInList(const DynamicArray<const char*>& names, const char* name);
// Enables each of the features the back-end uses exactly when the device supports it.
void CopyEnabledFeatures(const VkPhysicalDeviceFeatures& supported, VkPhysicalDeviceFeatures& enabled);
