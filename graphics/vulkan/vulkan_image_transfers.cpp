/*
 * Records image-to-image transfers, clears and mip generation into a command buffer; the GPU does
 * the work once that buffer is submitted. Two-image functions open a TransferLayouts record,
 * describe regions through Subresource and record the command, and the record's destructor then
 * adds the barriers that restore the layouts. Clears use a single ScopedLayout, while GenerateMips
 * issues its own barriers because its image is source and destination at once. Vulkan requires
 * these commands to be recorded outside a render pass. The BlitOrCopy functions choose between a
 * raw copy and a converting blit, with CanBlit as the gate.
 */
#include "graphics/vulkan/vulkan_image_transfers.h"

#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_formats.h"
#include "graphics/vulkan/vulkan_image.h"

namespace {
// For an image of 6 layers, layer -1 at mip 2 gives base layer 0 and count 6, while layer 3 gives
// base 3 and count 1. The aspect is the image's whole mask, so a combined depth-stencil image
// transfers both parts.
VkImageSubresourceLayers Subresource(const VulkanImage& image, int32_t layer, int32_t mip) {
  if (layer == -1) return {image.aspectMask, static_cast<uint32_t>(mip), 0, static_cast<uint32_t>(image.layers)};
  return {image.aspectMask, static_cast<uint32_t>(mip), static_cast<uint32_t>(layer), 1};
}

// Turns an unsigned extent into the far corner of a blit box that starts at the origin.
VkOffset3D ToOffset(const VkExtent3D& extent) {
  return {static_cast<int32_t>(extent.width), static_cast<int32_t>(extent.height), static_cast<int32_t>(extent.depth)};
}

// The two images in their transfer layouts for the life of the record; returned destination first.
struct TransferLayouts {
  // Source and destination must be different images: the barriers cover a whole image, which
  // cannot be in both transfer layouts together. Marking both as used here spares the transfer
  // functions from doing it themselves.
  TransferLayouts(VkCommandBuffer commandBuffer, VulkanImage& source, VulkanImage& destination)
      : sourceLayout(commandBuffer, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL),
        destinationLayout(commandBuffer, destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) {
    source.MarkUsed();
    destination.MarkUsed();
  }
  // Members are built in declaration order and destroyed in reverse, so this order is what returns
  // the destination first.
  ScopedLayout sourceLayout;
  ScopedLayout destinationLayout;
};

// Blits whole mips, scaling where the two images differ in size. It does not test the formats; its
// caller checks CanBlit first.
void BlitMips(VkCommandBuffer commandBuffer, VulkanImage& source, VulkanImage& destination, VkFilter filter) {
  TransferLayouts layouts(commandBuffer, source, destination);
  // Stops at the shorter chain: with 5 source mips and 3 destination mips, levels 0 to 2 are
  // written.
  for (int32_t m = 0; m < source.mips && m < destination.mips; ++m) {
    VkImageBlit region = {};
    region.srcSubresource = Subresource(source, -1, m);
    region.dstSubresource = Subresource(destination, -1, m);
    // A blit needs equal layer counts on both sides, so the source's count is used and the
    // destination must have at least that many layers.
    region.dstSubresource.layerCount = region.srcSubresource.layerCount;
    // The first corner stays at zero from the initialiser. The depth is at least 1, so a 2D image
    // gets the z range 0 to 1 that Vulkan demands.
    region.srcOffsets[1] = ToOffset(GetMipExtent(source.extent, source.format, m));
    region.dstOffsets[1] = ToOffset(GetMipExtent(destination.extent, destination.format, m));
    gVulkan.vkCmdBlitImage(commandBuffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, filter);
  }
}
}  // namespace

// A raw texel copy, with no scaling or format conversion, so the formats must be copy-compatible.
// With layer -1 on both sides each image supplies its own layer count, and the counts must match.
void CopyImageRegion(VkCommandBuffer commandBuffer, VulkanImage& source, int32_t sourceLayer, int32_t sourceMip,
                     const VkOffset3D& sourceOffset, VulkanImage& destination, int32_t destinationLayer,
                     int32_t destinationMip, const VkOffset3D& destinationOffset, const VkExtent3D& extent) {
  TransferLayouts layouts(commandBuffer, source, destination);
  const VkImageCopy region = {Subresource(source, sourceLayer, sourceMip), sourceOffset,
                              Subresource(destination, destinationLayer, destinationMip), destinationOffset, extent};
  gVulkan.vkCmdCopyImage(commandBuffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.image,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

bool BlitOrCopyImageRegion(VkCommandBuffer commandBuffer, VulkanImage& source, int32_t sourceLayer, int32_t sourceMip,
                           const VkOffset3D& sourceOffset, VulkanImage& destination, int32_t destinationLayer,
                           int32_t destinationMip, const VkOffset3D& destinationOffset, const VkExtent3D& extent) {
  if (source.format == destination.format) {
    // CopyImageRegion opens its own layout record, so none may be open here yet.
    CopyImageRegion(commandBuffer, source, sourceLayer, sourceMip, sourceOffset, destination, destinationLayer,
                    destinationMip, destinationOffset, extent);
    return true;
  }
  // Tested before any barrier is recorded, so a false result leaves the command buffer untouched.
  if (!CanBlit(source, destination)) return false;
  TransferLayouts layouts(commandBuffer, source, destination);
  const VkOffset3D size = ToOffset(extent);
  VkImageBlit region = {};
  region.srcSubresource = Subresource(source, sourceLayer, sourceMip);
  region.srcOffsets[0] = sourceOffset;
  // The far corner is exclusive: offset (16, 8, 0) with extent 32 x 32 x 1 ends at (48, 40, 1).
  // Both boxes have the same size, so the blit converts the format without scaling and nearest
  // filtering takes texels one to one.
  region.srcOffsets[1] = {sourceOffset.x + size.x, sourceOffset.y + size.y, sourceOffset.z + size.z};
  region.dstSubresource = Subresource(destination, destinationLayer, destinationMip);
  region.dstOffsets[0] = destinationOffset;
  region.dstOffsets[1] = {destinationOffset.x + size.x, destinationOffset.y + size.y, destinationOffset.z + size.z};
  gVulkan.vkCmdBlitImage(commandBuffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.image,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);
  return true;
}

// The boxes may differ in size, in which case the content is scaled; swapping a box's corners
// along an axis mirrors it. Nothing here checks the formats, so the caller must pass ones that
// allow a linear-filtered blit.
void BlitImageRegion(VkCommandBuffer commandBuffer, VulkanImage& source, int32_t sourceLayer, int32_t sourceMip,
                     const VkOffset3D sourceBox[2], VulkanImage& destination, int32_t destinationLayer,
                     int32_t destinationMip, const VkOffset3D destinationBox[2]) {
  TransferLayouts layouts(commandBuffer, source, destination);
  VkImageBlit region = {};
  region.srcSubresource = Subresource(source, sourceLayer, sourceMip);
  region.srcOffsets[0] = sourceBox[0];
  region.srcOffsets[1] = sourceBox[1];
  region.dstSubresource = Subresource(destination, destinationLayer, destinationMip);
  region.dstOffsets[0] = destinationBox[0];
  region.dstOffsets[1] = destinationBox[1];
  gVulkan.vkCmdBlitImage(commandBuffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.image,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_LINEAR);
}

// Averages or selects samples into single ones, as Vulkan defines for the format: the source must
// be multisampled, the destination single-sampled, and their formats equal. The region keeps its
// size.
void ResolveImageRegion(VkCommandBuffer commandBuffer, VulkanImage& source, int32_t sourceLayer, int32_t sourceMip,
                        const VkOffset3D& sourceOffset, VulkanImage& destination, int32_t destinationLayer,
                        int32_t destinationMip, const VkOffset3D& destinationOffset, const VkExtent3D& extent) {
  TransferLayouts layouts(commandBuffer, source, destination);
  const VkImageResolve region = {Subresource(source, sourceLayer, sourceMip), sourceOffset,
                                 Subresource(destination, destinationLayer, destinationMip), destinationOffset, extent};
  gVulkan.vkCmdResolveImage(commandBuffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.image,
                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

void ResolveMip(VkCommandBuffer commandBuffer, VulkanImage& source, VulkanImage& destination, int32_t layer,
                int32_t mip) {
  TransferLayouts layouts(commandBuffer, source, destination);
  VkImageResolve region = {};
  region.srcSubresource = Subresource(source, layer, mip);
  // The destination reuses the source's layer, mip and aspect, so it must have the same
  // subresource at the same size. With layer -1 that means at least as many layers as the source.
  region.dstSubresource = region.srcSubresource;
  region.extent = GetMipExtent(source.extent, source.format, mip);
  gVulkan.vkCmdResolveImage(commandBuffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.image,
                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

// Extents and layer counts come from the source, so the destination's mips must be at least as
// large and its layers at least as many. Levels beyond the shorter chain are left out.
void CopyAllMips(VkCommandBuffer commandBuffer, VulkanImage& source, VulkanImage& destination) {
  TransferLayouts layouts(commandBuffer, source, destination);
  for (int32_t m = 0; m < source.mips && m < destination.mips; ++m) {
    VkImageCopy region = {};
    region.srcSubresource = Subresource(source, -1, m);
    region.dstSubresource = region.srcSubresource;
    region.extent = GetMipExtent(source.extent, source.format, m);
    gVulkan.vkCmdCopyImage(commandBuffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  }
}

// The copy path takes region sizes from the source, whereas the blit path stretches each mip to
// the destination's size. A false result means nothing was recorded.
bool BlitOrCopyAllMips(VkCommandBuffer commandBuffer, VulkanImage& source, VulkanImage& destination) {
  if (source.format == destination.format) {
    CopyAllMips(commandBuffer, source, destination);
    return true;
  }
  if (!CanBlit(source, destination)) return false;
  BlitMips(commandBuffer, source, destination, VK_FILTER_NEAREST);
  return true;
}

// Clears every mip and layer. A newly made image has no layout to return to, so it stays in
// TRANSFER_DST afterwards.
void ClearColorImage(VulkanImage& image, VkCommandBuffer commandBuffer, const VkClearColorValue& color) {
  ScopedLayout layout(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const VkImageSubresourceRange range = {image.aspectMask, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
  gVulkan.vkCmdClearColorImage(commandBuffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
  // There is no TransferLayouts record for a single image, so the use is marked by hand.
  image.MarkUsed();
}

void ClearDepthStencilImage(VulkanImage& image, VkCommandBuffer commandBuffer, float depth, uint32_t stencil) {
  ScopedLayout layout(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  // The aspect mask follows the format: the stencil value takes effect only when the image has a
  // stencil part.
  const VkImageSubresourceRange range = {image.aspectMask, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
  const VkClearDepthStencilValue value = {depth, stencil};
  gVulkan.vkCmdClearDepthStencilImage(commandBuffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1,
                                      &range);
  image.MarkUsed();
}

// Each blit reads one mip and writes the next of the same image. TransitionImage covers the whole
// image, so the two cannot be given separate transfer layouts, and GENERAL permits both uses.
void GenerateMips(VkCommandBuffer commandBuffer, VulkanImage& image, int32_t layer) {
  if (image.mips < 2) return;
  const VkImageLayout saved = image.layout;
  // TransitionImage leaves the recorded state alone, so image.layout still holds the old layout
  // during the loop. The returned access becomes the source access of the barriers that follow.
  const VkAccessFlags access =
      TransitionImage(commandBuffer, image, image.accessMask, saved, VK_IMAGE_LAYOUT_GENERAL);
  // Starts at 1 because mip 0 is the input. An 8 x 2 image with 4 mips goes to 4 x 1, 2 x 1 and 1
  // x 1, each level halved from the one before.
  for (int32_t m = 1; m < image.mips; ++m) {
    VkImageBlit region = {};
    region.srcSubresource = Subresource(image, layer, m - 1);
    region.srcOffsets[1] = ToOffset(GetMipExtent(image.extent, image.format, m - 1));
    region.dstSubresource = Subresource(image, layer, m);
    region.dstOffsets[1] = ToOffset(GetMipExtent(image.extent, image.format, m));
    gVulkan.vkCmdBlitImage(commandBuffer, image.image, VK_IMAGE_LAYOUT_GENERAL, image.image, VK_IMAGE_LAYOUT_GENERAL, 1,
                           &region, VK_FILTER_LINEAR);
    // The layout does not change; this barrier makes the mip just written visible to the next
    // blit, which reads it. Without it that blit could read unfinished texels.
    TransitionImage(commandBuffer, image, access, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
  }
  if (saved == VK_IMAGE_LAYOUT_UNDEFINED || saved == VK_IMAGE_LAYOUT_PREINITIALIZED) {
    // No barrier can return an image to a layout without contents: it stays in GENERAL.
    image.layout = VK_IMAGE_LAYOUT_GENERAL;
    // Recorded together with the layout, so that the next barrier on this image starts from its
    // real state.
    image.accessMask = access;
  } else {
    // The recorded layout was never altered, so once this barrier is in place it is correct again
    // and needs no update.
    TransitionImage(commandBuffer, image, access, VK_IMAGE_LAYOUT_GENERAL, saved);
  }
  image.MarkUsed();
}

// False as the second argument asks about optimal tiling, so the answer does not cover linear
// images.
bool CanBlit(const VulkanImage& source, const VulkanImage& destination) {
  if (!HasFormatFeatures(source.format, false, VK_FORMAT_FEATURE_BLIT_SRC_BIT) ||
      !HasFormatFeatures(destination.format, false, VK_FORMAT_FEATURE_BLIT_DST_BIT)) {
    return false;
  }
  // Stencil is tested separately so that a stencil-only format counts too. Two different colour
  // formats pass, a depth format passes only to itself, and colour to depth fails.
  const bool depthOrStencil = IsDepthFormat(source.format) || HasStencil(source.format) ||
                              IsDepthFormat(destination.format) || HasStencil(destination.format);
  return !depthOrStencil || source.format == destination.format;
}
