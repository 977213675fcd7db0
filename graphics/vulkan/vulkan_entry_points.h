// VulkanEntryPoints: the one process-wide table of the 157 Vulkan commands the back-end may call,
// filled at run time from the system loader. The six loader-level commands come from the loader's
// exports (LoadVulkanLibrary); the 151 others, the Vulkan 1.0 core in header order and the surface,
// swap-chain, display, display swap-chain and Xlib-surface extensions, come through
// vkGetInstanceProcAddr once the instance exists (LoadVulkanEntryPoints). The lists below are the
// only place the commands are named; the table, its loading and the tests' recording wrapper are
// expansions of them.
//
// The table is written on the thread that creates the device before any other thread uses it, and
// only read afterwards.
#pragma once

#include <cstdint>

#include "graphics/vulkan/vulkan_headers.h"
#include "platform/vulkan/os_vulkan_loader.h"

#define VULKAN_LOADER_ENTRY_POINTS(X) \
  X(vkGetInstanceProcAddr) \
  X(vkCreateInstance) \
  X(vkGetDeviceProcAddr) \
  X(vkEnumerateInstanceExtensionProperties) \
  X(vkEnumerateInstanceLayerProperties) \
  X(vkEnumeratePhysicalDevices)

#define VULKAN_INSTANCE_ENTRY_POINTS(X) \
  X(vkDestroyInstance) \
  X(vkGetPhysicalDeviceFeatures) \
  X(vkGetPhysicalDeviceFormatProperties) \
  X(vkGetPhysicalDeviceImageFormatProperties) \
  X(vkGetPhysicalDeviceProperties) \
  X(vkGetPhysicalDeviceQueueFamilyProperties) \
  X(vkGetPhysicalDeviceMemoryProperties) \
  X(vkCreateDevice) \
  X(vkDestroyDevice) \
  X(vkEnumerateDeviceExtensionProperties) \
  X(vkEnumerateDeviceLayerProperties) \
  X(vkGetDeviceQueue) \
  X(vkQueueSubmit) \
  X(vkQueueWaitIdle) \
  X(vkDeviceWaitIdle) \
  X(vkAllocateMemory) \
  X(vkFreeMemory) \
  X(vkMapMemory) \
  X(vkUnmapMemory) \
  X(vkFlushMappedMemoryRanges) \
  X(vkInvalidateMappedMemoryRanges) \
  X(vkGetDeviceMemoryCommitment) \
  X(vkBindBufferMemory) \
  X(vkBindImageMemory) \
  X(vkGetBufferMemoryRequirements) \
  X(vkGetImageMemoryRequirements) \
  X(vkGetImageSparseMemoryRequirements) \
  X(vkGetPhysicalDeviceSparseImageFormatProperties) \
  X(vkQueueBindSparse) \
  X(vkCreateFence) \
  X(vkDestroyFence) \
  X(vkResetFences) \
  X(vkGetFenceStatus) \
  X(vkWaitForFences) \
  X(vkCreateSemaphore) \
  X(vkDestroySemaphore) \
  X(vkCreateEvent) \
  X(vkDestroyEvent) \
  X(vkGetEventStatus) \
  X(vkSetEvent) \
  X(vkResetEvent) \
  X(vkCreateQueryPool) \
  X(vkDestroyQueryPool) \
  X(vkGetQueryPoolResults) \
  X(vkCreateBuffer) \
  X(vkDestroyBuffer) \
  X(vkCreateBufferView) \
  X(vkDestroyBufferView) \
  X(vkCreateImage) \
  X(vkDestroyImage) \
  X(vkGetImageSubresourceLayout) \
  X(vkCreateImageView) \
  X(vkDestroyImageView) \
  X(vkCreateShaderModule) \
  X(vkDestroyShaderModule) \
  X(vkCreatePipelineCache) \
  X(vkDestroyPipelineCache) \
  X(vkGetPipelineCacheData) \
  X(vkMergePipelineCaches) \
  X(vkCreateGraphicsPipelines) \
  X(vkCreateComputePipelines) \
  X(vkDestroyPipeline) \
  X(vkCreatePipelineLayout) \
  X(vkDestroyPipelineLayout) \
  X(vkCreateSampler) \
  X(vkDestroySampler) \
  X(vkCreateDescriptorSetLayout) \
  X(vkDestroyDescriptorSetLayout) \
  X(vkCreateDescriptorPool) \
  X(vkDestroyDescriptorPool) \
  X(vkResetDescriptorPool) \
  X(vkAllocateDescriptorSets) \
  X(vkFreeDescriptorSets) \
  X(vkUpdateDescriptorSets) \
  X(vkCreateFramebuffer) \
  X(vkDestroyFramebuffer) \
  X(vkCreateRenderPass) \
  X(vkDestroyRenderPass) \
  X(vkGetRenderAreaGranularity) \
  X(vkCreateCommandPool) \
  X(vkDestroyCommandPool) \
  X(vkResetCommandPool) \
  X(vkAllocateCommandBuffers) \
  X(vkFreeCommandBuffers) \
  X(vkBeginCommandBuffer) \
  X(vkEndCommandBuffer) \
  X(vkResetCommandBuffer) \
  X(vkCmdBindPipeline) \
  X(vkCmdSetViewport) \
  X(vkCmdSetScissor) \
  X(vkCmdSetLineWidth) \
  X(vkCmdSetDepthBias) \
  X(vkCmdSetBlendConstants) \
  X(vkCmdSetDepthBounds) \
  X(vkCmdSetStencilCompareMask) \
  X(vkCmdSetStencilWriteMask) \
  X(vkCmdSetStencilReference) \
  X(vkCmdBindDescriptorSets) \
  X(vkCmdBindIndexBuffer) \
  X(vkCmdBindVertexBuffers) \
  X(vkCmdDraw) \
  X(vkCmdDrawIndexed) \
  X(vkCmdDrawIndirect) \
  X(vkCmdDrawIndexedIndirect) \
  X(vkCmdDispatch) \
  X(vkCmdDispatchIndirect) \
  X(vkCmdCopyBuffer) \
  X(vkCmdCopyImage) \
  X(vkCmdBlitImage) \
  X(vkCmdCopyBufferToImage) \
  X(vkCmdCopyImageToBuffer) \
  X(vkCmdUpdateBuffer) \
  X(vkCmdFillBuffer) \
  X(vkCmdClearColorImage) \
  X(vkCmdClearDepthStencilImage) \
  X(vkCmdClearAttachments) \
  X(vkCmdResolveImage) \
  X(vkCmdSetEvent) \
  X(vkCmdResetEvent) \
  X(vkCmdWaitEvents) \
  X(vkCmdPipelineBarrier) \
  X(vkCmdBeginQuery) \
  X(vkCmdEndQuery) \
  X(vkCmdResetQueryPool) \
  X(vkCmdWriteTimestamp) \
  X(vkCmdCopyQueryPoolResults) \
  X(vkCmdPushConstants) \
  X(vkCmdBeginRenderPass) \
  X(vkCmdNextSubpass) \
  X(vkCmdEndRenderPass) \
  X(vkCmdExecuteCommands) \
  X(vkDestroySurfaceKHR) \
  X(vkGetPhysicalDeviceSurfaceSupportKHR) \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR) \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR) \
  X(vkCreateSwapchainKHR) \
  X(vkDestroySwapchainKHR) \
  X(vkGetSwapchainImagesKHR) \
  X(vkAcquireNextImageKHR) \
  X(vkQueuePresentKHR) \
  X(vkGetPhysicalDeviceDisplayPropertiesKHR) \
  X(vkGetPhysicalDeviceDisplayPlanePropertiesKHR) \
  X(vkGetDisplayPlaneSupportedDisplaysKHR) \
  X(vkGetDisplayModePropertiesKHR) \
  X(vkCreateDisplayModeKHR) \
  X(vkGetDisplayPlaneCapabilitiesKHR) \
  X(vkCreateDisplayPlaneSurfaceKHR) \
  X(vkCreateSharedSwapchainsKHR) \
  X(vkCreateXlibSurfaceKHR) \
  X(vkGetPhysicalDeviceXlibPresentationSupportKHR)


constexpr int kVulkanLoaderEntryPointCount = 6;
constexpr int kVulkanInstanceEntryPointCount = 151;
constexpr int kVulkanEntryPointCount = kVulkanLoaderEntryPointCount + kVulkanInstanceEntryPointCount;

struct VulkanEntryPoints {
#define VULKAN_ENTRY_POINT_MEMBER(name) PFN_##name name;
  VULKAN_LOADER_ENTRY_POINTS(VULKAN_ENTRY_POINT_MEMBER)
  VULKAN_INSTANCE_ENTRY_POINTS(VULKAN_ENTRY_POINT_MEMBER)
#undef VULKAN_ENTRY_POINT_MEMBER
  // The loader library; null while it is not loaded.
  OsVulkanLoader loader;
};

// The process-wide table. Members are named after the commands; the table keeps them out of the
// program's global names, where they would interpose on the loader's own exports.
extern VulkanEntryPoints gVulkan;

// The commands' names in table order (loader-level group first).
extern const char* const kVulkanEntryPointNames[kVulkanEntryPointCount];

// Loads the loader and binds the loader-level group. True at once when the loader is loaded already
// (the table is left as it is); false, with the loader released and every pointer null, when it
// cannot be loaded (silently) or lacks one of the six commands (one log line).
bool LoadVulkanLibrary();
// Binds the instance-level group through vkGetInstanceProcAddr; a command the driver lacks stays null.
void LoadVulkanEntryPoints(VkInstance instance);
// Clears the table and releases the loader; what releasing answered, or 0 when nothing was loaded.
int UnloadVulkanLibrary();

// The enumerant's name for the results the back-end knows, else one fixed text for unknown results.
const char* GetVulkanResultName(VkResult result);
constexpr char kVulkanUnknownResultName[] = "unknown VkResult";

// The failure report of a Vulkan call: one log line with the result's name, its number and the
// source position. The caller goes on.
void ReportVulkanResult(VkResult result, const char* call, const char* file, int line);
#define VULKAN_REPORT_FAILURE(result, call) ReportVulkanResult((result), (call), __FILE__, __LINE__)
