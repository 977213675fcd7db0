// VulkanFramebufferCache: the framebuffers of the back-end, keyed by everything that defines them
// (render pass, attachment views, extent, layers) and built on first use. An image tells the cache
// before one of its attachment views is destroyed, and every framebuffer made with that view goes
// with it, so no framebuffer outlives its attachments. Shared by the device, its images and the
// swap chain; a mutex serialises lookups, insertions and removals.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/mutex.h"
#include "graphics/vulkan/vulkan_headers.h"

struct RenderTargetSetup;

constexpr int kFramebufferKeyMaxViews = 17;

// Zeroed whole before it is filled, so unused views and the fillers are zero.
struct VulkanFramebufferKey {
  uint32_t attachmentCount;
  uint32_t width;   // at the bound mip level
  uint32_t height;
  uint32_t filler;
  VkRenderPass renderPass;
  VkImageView views[kFramebufferKeyMaxViews];  // colour views each followed by its resolve view, then depth
  uint32_t layers;
  uint32_t filler2;
};

// Attachment count, width, height, render pass, the used views one by one, layers.
int CompareVulkanFramebufferKeys(const VulkanFramebufferKey& a, const VulkanFramebufferKey& b);

struct VulkanFramebuffer {
  VkFramebuffer framebuffer;
  uint32_t width;
  uint32_t height;
};

// The key of the setup's targets for the render pass; views are asked of the surfaces (which may
// record layout changes into commandBuffer) for the swap-chain image at imageIndex.
VulkanFramebufferKey BuildVulkanFramebufferKey(VkCommandBuffer commandBuffer, const RenderTargetSetup& setup,
                                   VkRenderPass renderPass, int32_t imageIndex);

class VulkanFramebufferCache {
 public:
  explicit VulkanFramebufferCache(VkDevice cacheDevice);
  ~VulkanFramebufferCache();
  VulkanFramebufferCache(const VulkanFramebufferCache&) = delete;
  VulkanFramebufferCache& operator=(const VulkanFramebufferCache&) = delete;

  VulkanFramebuffer GetFramebuffer(VkCommandBuffer commandBuffer, const RenderTargetSetup& setup,
                                   VkRenderPass renderPass, int32_t imageIndex);
  // A framebuffer the driver refused stays null in its entry and is tried again next time; a key
  // the cache cannot hold gives a null framebuffer (reported).
  VulkanFramebuffer GetFramebuffer(const VulkanFramebufferKey& key);
  // Destroys every framebuffer whose attachments include the view.
  void ForgetView(VkImageView view);
  size_t Size();

 private:
  struct Entry {
    VulkanFramebufferKey key;
    VulkanFramebuffer value;
  };
  VkDevice device_;
  Mutex mutex_;
  DynamicArray<Entry> entries_;  // in key order
};
