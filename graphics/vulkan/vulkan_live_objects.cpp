#include "graphics/vulkan/vulkan_live_objects.h"

#include <atomic>

#include "graphics/vulkan/vulkan_entry_points.h"

namespace {

std::atomic<int64_t> gImages{0};
std::atomic<int64_t> gBuffers{0};
std::atomic<int64_t> gPipelines{0};
std::atomic<int64_t> gFramebuffers{0};
bool gInstalled = false;

// The counted commands: each vk<Name> of the entry table is replaced by Count<Name>, which calls the
// driver's entry saved in g<Name>.
#define VULKAN_COUNTED_COMMANDS(X)                                                                  \
  X(CreateImage) X(DestroyImage) X(CreateBuffer) X(DestroyBuffer) X(CreateGraphicsPipelines)        \
  X(CreateComputePipelines) X(DestroyPipeline) X(CreateFramebuffer) X(DestroyFramebuffer)
#define VULKAN_SAVED_COMMAND(Name) PFN_vk##Name g##Name = nullptr;
VULKAN_COUNTED_COMMANDS(VULKAN_SAVED_COMMAND)
#undef VULKAN_SAVED_COMMAND

// The create and destroy commands of one object kind, counted in front of the driver's.
#define VULKAN_COUNTED_KIND(Kind, Handle, counter)                                                           \
  VkResult VKAPI_CALL CountCreate##Kind(VkDevice device, const Vk##Kind##CreateInfo* info,                  \
                                        const VkAllocationCallbacks* allocator, Handle* object) {           \
    const VkResult result = gCreate##Kind(device, info, allocator, object);                                  \
    if (result == VK_SUCCESS && *object != VK_NULL_HANDLE) ++counter;                                        \
    return result;                                                                                           \
  }                                                                                                          \
  void VKAPI_CALL CountDestroy##Kind(VkDevice device, Handle object, const VkAllocationCallbacks* allocator) { \
    if (object != VK_NULL_HANDLE) --counter;                                                                 \
    gDestroy##Kind(device, object, allocator);                                                               \
  }
VULKAN_COUNTED_KIND(Image, VkImage, gImages)
VULKAN_COUNTED_KIND(Buffer, VkBuffer, gBuffers)
VULKAN_COUNTED_KIND(Framebuffer, VkFramebuffer, gFramebuffers)
#undef VULKAN_COUNTED_KIND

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
#define VULKAN_SWAP_COMMAND(Name) Swap(gVulkan.vk##Name, g##Name, &Count##Name);
  VULKAN_COUNTED_COMMANDS(VULKAN_SWAP_COMMAND)
#undef VULKAN_SWAP_COMMAND
}

void RemoveVulkanLiveObjectCounting() {
  if (!gInstalled) return;
  gInstalled = false;
#define VULKAN_RESTORE_COMMAND(Name) Restore(gVulkan.vk##Name, g##Name, &Count##Name);
  VULKAN_COUNTED_COMMANDS(VULKAN_RESTORE_COMMAND)
#undef VULKAN_RESTORE_COMMAND
}
