// VulkanImage: a VkImage with its memory, its views and the layout and access mask it is in as
// recorded so far. Every texture, render target, depth buffer, multisample buffer and swap-chain
// image of the back-end is one. Images are made by the image manager; the release queue decides
// when one is destroyed.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/vulkan/vulkan_headers.h"
#include "graphics/vulkan/vulkan_memory.h"
#include "graphics/vulkan/vulkan_resource.h"

class VulkanFramebufferCache;

// Dimension codes of images and their views.
constexpr int32_t kVulkanImage2D = 2;
constexpr int32_t kVulkanImage3D = 3;
constexpr int32_t kVulkanImageCube = 4;
constexpr int32_t kVulkanImage2DArray = 5;
constexpr int32_t kVulkanImageCubeArray = 6;  // faces of several cubes, six layers each

// Every barrier waits for all earlier work: transfers and compute included, so that a copy is never
// overtaken by the barrier meant to order it.
constexpr VkPipelineStageFlags kVulkanBarrierStages = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;

class VulkanImage : public VulkanResource {
 public:
  VulkanImage(ReleaseQueue* queue, VulkanFramebufferCache* cache, VulkanMemoryAllocator* memoryAllocator);
  ~VulkanImage() override;

  // defaultView (all mips and layers), depthView for combined depth-stencil formats and, for
  // attachment images of several layers or mips, the per-subresource attachment views: first one
  // view per mip over all layers (when both counts exceed 1), then one 2D view per layer and mip.
  void CreateViews(VkDevice viewDevice, int32_t dimension, const VkComponentMapping& components);
  // depthView for depth sampling; the attachment view of (face or slice, mip) where one exists; else
  // defaultView. A layer of -1 means all layers.
  VkImageView GetView(bool depthSampling, int32_t face, int32_t slice, int32_t mip) const;
  // A barrier from the recorded layout and access; records the new ones.
  void TransitionTo(VkCommandBuffer commandBuffer, VkImageLayout newLayout,
                    VkPipelineStageFlags destinationStage = kVulkanBarrierStages);
  // Object names reach no driver call in this system.
  void SetDebugName(const char*) {}

  VkImage image = VK_NULL_HANDLE;  // not owned for swap-chain images (cleared before destruction)
  VulkanMemoryAllocation memory;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  uint32_t aspectMask = 0;
  uint32_t usage = 0;
  uint32_t accessMask = 0;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkExtent3D extent = {0, 0, 0};
  int32_t layers = 1;
  int32_t mips = 1;
  VkImageView defaultView = VK_NULL_HANDLE;
  VkImageView depthView = VK_NULL_HANDLE;
  int32_t viewKind = -1;
  DynamicArray<VkImageView> attachmentViews;
  VulkanFramebufferCache* framebufferCache;
  VulkanMemoryAllocator* allocator;  // null for swap-chain images
  VkDevice device = VK_NULL_HANDLE;  // the views and the image are destroyed on it
};

// The aspect of a format: DEPTH and/or STENCIL for depth and stencil formats, else COLOR.
uint32_t GetImageAspect(VkFormat format);
// The access a barrier into layout gives its destination (0 for layouts that allow no access).
VkAccessFlags GetLayoutAccess(VkImageLayout layout);
// The accesses the pipeline stages can perform.
VkAccessFlags GetStageAccess(VkPipelineStageFlags stages);
// Records one barrier of the whole image and returns its destination access (the layout's, less what
// the destination stage cannot perform); the image's recorded
// state is left as it is.
VkAccessFlags TransitionImage(VkCommandBuffer commandBuffer, const VulkanImage& image, VkAccessFlags sourceAccess,
                              VkImageLayout oldLayout, VkImageLayout newLayout,
                              VkPipelineStageFlags destinationStage = kVulkanBarrierStages);
// Width and height no smaller than the format's block, depth at least 1.
VkExtent3D GetMipExtent(const VkExtent3D& extent, VkFormat format, int32_t mip);

// Puts the image in a layout for a few commands and back into the recorded one at the end. An image
// whose recorded layout holds no contents (UNDEFINED, PREINITIALIZED) cannot be returned to it, so it
// stays in the new layout, which then becomes its recorded one.
class ScopedLayout {
 public:
  ScopedLayout(VkCommandBuffer commandBuffer, VulkanImage& image, VkImageLayout layout);
  ~ScopedLayout();
  ScopedLayout(const ScopedLayout&) = delete;
  ScopedLayout& operator=(const ScopedLayout&) = delete;

 private:
  VkCommandBuffer commandBuffer_;
  VulkanImage& image_;
  VkImageLayout savedLayout_;
  VkAccessFlags savedAccess_;
  VkImageLayout newLayout_;
  VkAccessFlags newAccess_;
};
