/*
 * Ties a Vulkan image to its views, memory, current layout and access mask, and records the
 * barriers that move it between layouts. CreateViews makes the views once the image's format,
 * counts, usage and aspect are set, and GetView finds them again by the same index order.
 * TransitionImage only records a barrier; TransitionTo also stores the new state on the image,
 * while ScopedLayout switches layout for the length of a scope. The stored state describes the
 * image after the commands recorded so far, so recording order must match execution order.
 */
#include "graphics/vulkan/vulkan_image.h"

#include "foundation/reporting/report.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_formats.h"
#include "graphics/vulkan/vulkan_framebuffer_cache.h"

namespace {
// Either bit means that views of the image can end up in framebuffers. CreateViews makes the
// single-mip views on this condition, and the destructor uses it to decide whether to notify the
// framebuffer cache.
constexpr uint32_t kAttachmentUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;

VkImageViewType GetViewType(int32_t dimension) {
  switch (dimension) {
    case kVulkanImage3D: return VK_IMAGE_VIEW_TYPE_3D;
    case kVulkanImageCube: return VK_IMAGE_VIEW_TYPE_CUBE;
    case kVulkanImageCubeArray: return VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    case kVulkanImage2DArray: return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    default: return VK_IMAGE_VIEW_TYPE_2D;
  }
}

// Failure is reported and comes back as a null handle, which callers store like any other; the
// destructor skips nulls.
VkImageView MakeView(VkDevice device, const VulkanImage& image, VkImageViewType type,
                     const VkComponentMapping& components, uint32_t aspect, uint32_t mip, uint32_t mipCount,
                     uint32_t layer, uint32_t layerCount) {
  VkImageViewCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image.image;
  info.viewType = type;
  info.format = image.format;
  info.components = components;
  info.subresourceRange = {aspect, mip, mipCount, layer, layerCount};
  VkImageView view = VK_NULL_HANDLE;
  const VkResult result = gVulkan.vkCreateImageView(device, &info, nullptr, &view);
  if (result != VK_SUCCESS) {
    ENGINE_ERROR("Vulkan: an image view cannot be created (%s)", GetVulkanResultName(result));
    return VK_NULL_HANDLE;
  }
  return view;
}
}  // namespace

VulkanImage::VulkanImage(ReleaseQueue* queue, VulkanFramebufferCache* cache, VulkanMemoryAllocator* memoryAllocator)
    : VulkanResource(queue), memory(kEmptyVulkanMemoryAllocation), framebufferCache(cache), allocator(memoryAllocator) {
  attachmentViews.tag = kMemoryTagDeviceObject;
}

// Takes things down in order of dependence: views, then the image, then the memory behind it.
// Vulkan requires that no pending GPU work still uses them by then.
VulkanImage::~VulkanImage() {
  const bool attachment = (usage & kAttachmentUsage) != 0;
  const auto destroyView = [&](VkImageView view, bool tellCache) {
    if (view == VK_NULL_HANDLE) return;
    // The cache is told before the view goes away. Vulkan may give the same handle value to a
    // later view, which an entry still filed under the old one would match.
    if (tellCache && framebufferCache != nullptr) framebufferCache->ForgetView(view);
    gVulkan.vkDestroyImageView(device, view, nullptr);
  };
  destroyView(defaultView, attachment);
  // GetView hands this view out only for depth sampling, so the cache is not told about it.
  destroyView(depthView, false);
  for (VkImageView view : attachmentViews) destroyView(view, attachment);
  attachmentViews.FreeStorage();
  if (image != VK_NULL_HANDLE) gVulkan.vkDestroyImage(device, image, nullptr);
  if (!IsEmptyAllocation(memory) && allocator != nullptr) allocator->Free(device, memory);
}

// Meant to run once per image, after format, mips, layers, usage and aspectMask are filled in; a
// second call would overwrite handles that only this object knows.
void VulkanImage::CreateViews(VkDevice viewDevice, int32_t dimension, const VkComponentMapping& components) {
  device = viewDevice;
  viewKind = dimension;
  const VkImageViewType type = GetViewType(dimension);
  const uint32_t allMips = static_cast<uint32_t>(mips);
  const uint32_t allLayers = static_cast<uint32_t>(layers);
  defaultView = MakeView(device, *this, type, components, aspectMask, 0, allMips, 0, allLayers);
  // A view sampled in a shader may name only one of depth and stencil, so combined formats get a
  // second view with depth alone beside the full one.
  if (format == VK_FORMAT_D16_UNORM_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT ||
      format == VK_FORMAT_D32_SFLOAT_S8_UINT) {
    depthView = MakeView(device, *this, type, components, VK_IMAGE_ASPECT_DEPTH_BIT, 0, allMips, 0, allLayers);
  }
  // With one layer and one mip the default view already covers exactly what an attachment needs.
  if ((usage & kAttachmentUsage) == 0 || (layers <= 1 && mips <= 1)) return;
  const bool both = layers > 1 && mips > 1;
  // One view per layer and mip, plus one per mip across all layers when both counts exceed one: 6
  // layers with 4 mips need 6 * 4 + 4 = 28 views, 1 layer with 4 mips needs 4.
  const size_t count = static_cast<size_t>(layers) * static_cast<size_t>(mips) + (both ? static_cast<size_t>(mips) : 0);
  if (!attachmentViews.ReserveElements(count)) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for %zu attachment views", count);
    // The image stays usable: the list is empty, so GetView falls back to the default view.
    return;
  }
  // The views across all layers go first, so the one for mip m sits at index m. GetView depends on
  // this.
  if (both) {
    for (uint32_t m = 0; m < allMips; ++m) {
      attachmentViews.PushBack(MakeView(device, *this, type, components, aspectMask, m, 1, 0, allLayers));
    }
  }
  // Layers outside, mips inside: GetView computes its index from this order. A view that failed is
  // still pushed as null, which keeps the later ones in their places.
  for (uint32_t l = 0; l < allLayers; ++l) {
    for (uint32_t m = 0; m < allMips; ++m) {
      attachmentViews.PushBack(MakeView(device, *this, VK_IMAGE_VIEW_TYPE_2D, components, aspectMask, m, 1, l, 1));
    }
  }
}

// Never creates a view. Depth sampling ignores face, slice and mip, and a request that matches no
// separate view gets the default one.
VkImageView VulkanImage::GetView(bool depthSampling, int32_t face, int32_t slice, int32_t mip) const {
  if (depthSampling && depthView != VK_NULL_HANDLE) return depthView;
  if ((mips > 1 || layers > 1) && mip >= 0 && mip < mips) {
    const int32_t layer =
        viewKind == kVulkanImage3D || viewKind == kVulkanImage2DArray ? slice : (viewKind == kVulkanImageCube ? face : 0);
    int64_t index = -1;
    if (layers > 1 && mips > 1) {
      // Layer -1 asks for the view across all layers. Otherwise the first block of mips is
      // skipped: with 6 layers and 4 mips, face 2 and mip 1 give 4 * (2 + 1) + 1 = 13.
      index = layer == -1 ? mip : static_cast<int64_t>(mips) * (layer + 1) + mip;
    } else if (layer != -1) {
      // With only one layer or only one mip there is no leading block to skip. Layer -1 leaves the
      // index at -1 here and so ends at the default view.
      index = static_cast<int64_t>(mips) * layer + mip;
    }
    // Layers past the image's (and a negative one other than -1) find no view of their own.
    if (layer >= -1 && layer < layers && index >= 0 && static_cast<size_t>(index) < attachmentViews.size) {
      return attachmentViews[static_cast<size_t>(index)];
    }
  }
  return defaultView;
}

void VulkanImage::TransitionTo(VkCommandBuffer commandBuffer, VkImageLayout newLayout,
                               VkPipelineStageFlags destinationStage) {
  // The barrier needs the old layout and access, so layout may be replaced only after this call.
  // The returned mask becomes the source access of the next transition.
  accessMask = TransitionImage(commandBuffer, *this, accessMask, layout, newLayout, destinationStage);
  layout = newLayout;
}

// Formats with both depth and stencil yield both bits; colour is the answer only when neither is
// present.
uint32_t GetImageAspect(VkFormat format) {
  uint32_t aspect = 0;
  if (IsDepthFormat(format)) aspect |= static_cast<uint32_t>(VK_IMAGE_ASPECT_DEPTH_BIT);
  if (HasStencil(format)) aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
  return aspect != 0 ? aspect : static_cast<uint32_t>(VK_IMAGE_ASPECT_COLOR_BIT);
}

// The accesses a layout is meant for, regardless of stage; TransitionImage removes those its
// destination stage cannot perform. Layouts not listed, such as VK_IMAGE_LAYOUT_UNDEFINED, give 0.
VkAccessFlags GetLayoutAccess(VkImageLayout layout) {
  switch (layout) {
    case VK_IMAGE_LAYOUT_GENERAL: return 0x19E0;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL: return 0x180;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL: return 0x600;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL: return 0x200;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL: return 0x20;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return 0x800;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return 0x1000;
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR: return 0x8000;
    default: return 0;
  }
}

// An upper limit on what the given stages may access, not a statement of what they do. Several
// stage bits add up, each contributing its own accesses.
VkAccessFlags GetStageAccess(VkPipelineStageFlags stages) {
  constexpr VkAccessFlags kShader = VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
  constexpr VkAccessFlags kDepth =
      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  constexpr VkAccessFlags kColor = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  constexpr VkAccessFlags kGraphics = VK_ACCESS_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_INDEX_READ_BIT |
                                      VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_INPUT_ATTACHMENT_READ_BIT |
                                      kShader | kDepth | kColor;
  // With every bit set, masking leaves the layout's access as it is.
  if ((stages & VK_PIPELINE_STAGE_ALL_COMMANDS_BIT) != 0) return ~0u;
  // Vulkan allows the general memory accesses with any stage, so they are the starting point.
  VkAccessFlags access = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  if ((stages & VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT) != 0) access |= kGraphics;
  if ((stages & VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT) != 0) access |= VK_ACCESS_INDIRECT_COMMAND_READ_BIT;
  if ((stages & VK_PIPELINE_STAGE_VERTEX_INPUT_BIT) != 0) {
    access |= VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
  }
  if ((stages & (VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_TESSELLATION_CONTROL_SHADER_BIT |
                 VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT | VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT |
                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT)) != 0) {
    access |= kShader;
  }
  // Input attachments can be read only in fragment shaders, hence the extra bit compared with the
  // other shader stages.
  if ((stages & VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT) != 0) access |= kShader | VK_ACCESS_INPUT_ATTACHMENT_READ_BIT;
  if ((stages & (VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT)) != 0) {
    access |= kDepth;
  }
  if ((stages & VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT) != 0) access |= kColor;
  if ((stages & VK_PIPELINE_STAGE_TRANSFER_BIT) != 0) {
    access |= VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  }
  if ((stages & VK_PIPELINE_STAGE_HOST_BIT) != 0) access |= VK_ACCESS_HOST_READ_BIT | VK_ACCESS_HOST_WRITE_BIT;
  return access;
}

// Leaves the image's own layout and accessMask alone; the caller has to store the returned access
// if the change is to last.
VkAccessFlags TransitionImage(VkCommandBuffer commandBuffer, const VulkanImage& image, VkAccessFlags sourceAccess,
                              VkImageLayout oldLayout, VkImageLayout newLayout, VkPipelineStageFlags destinationStage) {
  // The layout's access, less what the destination stage cannot perform (a barrier may name no more).
  const VkAccessFlags destinationAccess = GetLayoutAccess(newLayout) & GetStageAccess(destinationStage);
  VkImageMemoryBarrier barrier = {};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = sourceAccess;
  barrier.dstAccessMask = destinationAccess;
  barrier.oldLayout = oldLayout;
  barrier.newLayout = newLayout;
  // Equal family indices mean that no queue ownership is transferred.
  barrier.srcQueueFamilyIndex = 0;
  barrier.dstQueueFamilyIndex = 0;
  barrier.image = image.image;
  // Covers all mips and layers, because the image tracks a single layout for the whole of itself.
  barrier.subresourceRange = {image.aspectMask, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
  // The source stages are the same for every transition, since the image remembers its last access
  // but not the stage that made it.
  gVulkan.vkCmdPipelineBarrier(commandBuffer, kVulkanBarrierStages, destinationStage, 0, 0, nullptr, 0, nullptr, 1,
                               &barrier);
  return destinationAccess;
}

// Halves the size per mip but never goes below one block. For 256 x 64 with 4 x 4 blocks, mip 7
// shifts to 2 x 0 and is raised to 4 x 4.
VkExtent3D GetMipExtent(const VkExtent3D& extent, VkFormat format, int32_t mip) {
  uint32_t blockWidth = 1;
  uint32_t blockHeight = 1;
  GetBlockExtent(format, &blockWidth, &blockHeight);
  if (blockWidth == 0) blockWidth = 1;
  if (blockHeight == 0) blockHeight = 1;
  // Shifting a 32-bit value by 32 or more is undefined in C++, so the mip is capped at 31; a
  // negative one counts as mip 0.
  const uint32_t shift = mip < 0 ? 0u : (mip > 31 ? 31u : static_cast<uint32_t>(mip));
  const auto atLeast = [](uint32_t value, uint32_t minimum) { return value > minimum ? value : minimum; };
  return {atLeast(extent.width >> shift, blockWidth), atLeast(extent.height >> shift, blockHeight),
          atLeast(extent.depth >> shift, 1)};
}

// During the scope the image's fields still show the old layout, so it must not be transitioned by
// other means meanwhile. The image must outlive this object, and the command buffer must still be
// recording when the scope ends.
ScopedLayout::ScopedLayout(VkCommandBuffer commandBuffer, VulkanImage& image, VkImageLayout layout)
    : commandBuffer_(commandBuffer),
      image_(image),
      savedLayout_(image.layout),
      savedAccess_(image.accessMask),
      newLayout_(layout) {
  newAccess_ = TransitionImage(commandBuffer_, image_, savedAccess_, savedLayout_, newLayout_);
}

ScopedLayout::~ScopedLayout() {
  // Vulkan does not allow a transition into either of these layouts, so there is no way back: the
  // image stays in the new layout, and its fields are updated to say so.
  if (savedLayout_ == VK_IMAGE_LAYOUT_UNDEFINED || savedLayout_ == VK_IMAGE_LAYOUT_PREINITIALIZED) {
    image_.layout = newLayout_;
    image_.accessMask = newAccess_;
    return;
  }
  // The image's fields were not touched by this object, so after the return barrier they name the
  // actual layout again and the result can be dropped.
  TransitionImage(commandBuffer_, image_, newAccess_, newLayout_, savedLayout_);
}
