#include "graphics/vulkan/vulkan_live_objects.h"

#include <atomic>

#include "graphics/vulkan/vulkan_entry_points.h"

namespace {

std::atomic<int64_t> gImages{0};
std::atomic<int64_t> gBuffers{0};
std::atomic<int64_t> gPipelines{0};
std::atomic<int64_t> gFramebuffers{0};
bool gInstalled = false;

PFN_vkCreateImage gCreateImage = nullptr;
PFN_vkDestroyImage gDestroyImage = nullptr;
PFN_vkCreateBuffer gCreateBuffer = nullptr;
PFN_vkDestroyBuffer gDestroyBuffer = nullptr;
PFN_vkCreateGraphicsPipelines gCreateGraphicsPipelines = nullptr;
PFN_vkCreateComputePipelines gCreateComputePipelines = nullptr;
PFN_vkDestroyPipeline gDestroyPipeline = nullptr;
PFN_vkCreateFramebuffer gCreateFramebuffer = nullptr;
PFN_vkDestroyFramebuffer gDestroyFramebuffer = nullptr;

VkResult VKAPI_CALL CountCreateImage(VkDevice device, const VkImageCreateInfo* info,
                                     const VkAllocationCallbacks* allocator, VkImage* image) {
  const VkResult result = gCreateImage(device, info, allocator, image);
  if (result == VK_SUCCESS && *image != VK_NULL_HANDLE) ++gImages;
  return result;
}
void VKAPI_CALL CountDestroyImage(VkDevice device, VkImage image, const VkAllocationCallbacks* allocator) {
  if (image != VK_NULL_HANDLE) --gImages;
  gDestroyImage(device, image, allocator);
}
VkResult VKAPI_CALL CountCreateBuffer(VkDevice device, const VkBufferCreateInfo* info,
                                      const VkAllocationCallbacks* allocator, VkBuffer* buffer) {
  const VkResult result = gCreateBuffer(device, info, allocator, buffer);
  if (result == VK_SUCCESS && *buffer != VK_NULL_HANDLE) ++gBuffers;
  return result;
}
void VKAPI_CALL CountDestroyBuffer(VkDevice device, VkBuffer buffer, const VkAllocationCallbacks* allocator) {
  if (buffer != VK_NULL_HANDLE) --gBuffers;
  gDestroyBuffer(device, buffer, allocator);
}
void CountPipelines(uint32_t count, const VkPipeline* pipelines) {
  for (uint32_t i = 0; i < count; ++i) {
    if (pipelines[i] != VK_NULL_HANDLE) ++gPipelines;
  }
}
VkResult VKAPI_CALL CountCreateGraphicsPipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                 const VkGraphicsPipelineCreateInfo* infos,
                                                 const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
  const VkResult result = gCreateGraphicsPipelines(device, cache, count, infos, allocator, pipelines);
  CountPipelines(count, pipelines);
  return result;
}
VkResult VKAPI_CALL CountCreateComputePipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                const VkComputePipelineCreateInfo* infos,
                                                const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
  const VkResult result = gCreateComputePipelines(device, cache, count, infos, allocator, pipelines);
  CountPipelines(count, pipelines);
  return result;
}
void VKAPI_CALL CountDestroyPipeline(VkDevice device, VkPipeline pipeline, const VkAllocationCallbacks* allocator) {
  if (pipeline != VK_NULL_HANDLE) --gPipelines;
  gDestroyPipeline(device, pipeline, allocator);
}
VkResult VKAPI_CALL CountCreateFramebuffer(VkDevice device, const VkFramebufferCreateInfo* info,
                                           const VkAllocationCallbacks* allocator, VkFramebuffer* framebuffer) {
  const VkResult result = gCreateFramebuffer(device, info, allocator, framebuffer);
  if (result == VK_SUCCESS && *framebuffer != VK_NULL_HANDLE) ++gFramebuffers;
  return result;
}
void VKAPI_CALL CountDestroyFramebuffer(VkDevice device, VkFramebuffer framebuffer,
                                        const VkAllocationCallbacks* allocator) {
  if (framebuffer != VK_NULL_HANDLE) --gFramebuffers;
  gDestroyFramebuffer(device, framebuffer, allocator);
}

template <typename Pointer>
void Swap(Pointer& entry, Pointer& saved, Pointer counting) {
  saved = entry;
  if (entry != nullptr) entry = counting;
}
template <typename Pointer>
void Restore(Pointer& entry, Pointer saved, Pointer counting) {
  // A table changed behind the counting (a test's wrapper still installed) is left as it is.
  if (entry == counting) entry = saved;
}

}  // namespace

VulkanLiveObjectCounts GetVulkanLiveObjectCounts() {
  return {gImages.load(), gBuffers.load(), gPipelines.load(), gFramebuffers.load()};
}

void InstallVulkanLiveObjectCounting() {
  if (gInstalled) return;
  gInstalled = true;
  gImages = gBuffers = gPipelines = gFramebuffers = 0;
  Swap(gVulkan.vkCreateImage, gCreateImage, &CountCreateImage);
  Swap(gVulkan.vkDestroyImage, gDestroyImage, &CountDestroyImage);
  Swap(gVulkan.vkCreateBuffer, gCreateBuffer, &CountCreateBuffer);
  Swap(gVulkan.vkDestroyBuffer, gDestroyBuffer, &CountDestroyBuffer);
  Swap(gVulkan.vkCreateGraphicsPipelines, gCreateGraphicsPipelines, &CountCreateGraphicsPipelines);
  Swap(gVulkan.vkCreateComputePipelines, gCreateComputePipelines, &CountCreateComputePipelines);
  Swap(gVulkan.vkDestroyPipeline, gDestroyPipeline, &CountDestroyPipeline);
  Swap(gVulkan.vkCreateFramebuffer, gCreateFramebuffer, &CountCreateFramebuffer);
  Swap(gVulkan.vkDestroyFramebuffer, gDestroyFramebuffer, &CountDestroyFramebuffer);
}

void RemoveVulkanLiveObjectCounting() {
  if (!gInstalled) return;
  gInstalled = false;
  Restore(gVulkan.vkCreateImage, gCreateImage, &CountCreateImage);
  Restore(gVulkan.vkDestroyImage, gDestroyImage, &CountDestroyImage);
  Restore(gVulkan.vkCreateBuffer, gCreateBuffer, &CountCreateBuffer);
  Restore(gVulkan.vkDestroyBuffer, gDestroyBuffer, &CountDestroyBuffer);
  Restore(gVulkan.vkCreateGraphicsPipelines, gCreateGraphicsPipelines, &CountCreateGraphicsPipelines);
  Restore(gVulkan.vkCreateComputePipelines, gCreateComputePipelines, &CountCreateComputePipelines);
  Restore(gVulkan.vkDestroyPipeline, gDestroyPipeline, &CountDestroyPipeline);
  Restore(gVulkan.vkCreateFramebuffer, gCreateFramebuffer, &CountCreateFramebuffer);
  Restore(gVulkan.vkDestroyFramebuffer, gDestroyFramebuffer, &CountDestroyFramebuffer);
}
