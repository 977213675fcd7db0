// The image manager's uploads: format choice along the fallback chain, texture creation with its
// staged data, partial updates and copies into a new image.
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_formats.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {
// A chain cannot be longer than the table; the bound stops a table fault from looping.
constexpr int kMaxChainLength = 64;
}  // namespace

// Walks the fallback chain from format and returns the first engine format whose Vulkan
// counterpart has the wanted features for the given tiling. The result is an engine format, not a
// VkFormat, so callers can size and convert data with it. Zero ends the chain, so a format of 0,
// or a chain that runs out, gives 0.
int32_t FindSupportedFormat(int32_t format, bool srgb, bool linearTiling, VkFormatFeatureFlags features,
                            bool swizzleAllowed) {
  int32_t current = format;
  for (int step = 0; step < kMaxChainLength && current != 0; ++step) {
    // Without swizzling, the plain lookup decides, so a format it leaves undefined is passed over
    // for its fallback.
    const VkFormat vkFormat = swizzleAllowed ? GetVulkanFormat(current, srgb) : GetPlainVulkanFormat(current, srgb);
    if (vkFormat != VK_FORMAT_UNDEFINED && HasFormatFeatures(vkFormat, linearTiling, features)) return current;
    current = GetTextureFormatFallback(current);
  }
  return 0;
}

// Settles the storage format, checks shape and data, then makes the image and records the copy
// from a staging buffer. format describes the caller's data, while storage describes the texels in
// the image, and the two differ after a fallback. With null pixels the image gets its views, but
// no copy or layout transition is recorded. Failures return null.
VulkanImage* VulkanImageManager::CreateTexture(VkCommandBuffer commandBuffer, int32_t dimension,
                                               const VulkanTextureSource& source, const VkExtent3D& extent,
                                               int32_t format, bool srgb, int32_t mips, uint32_t usage) {
  // The flag is cleared first, so that the search, the lookup and the error message below agree on
  // one variant.
  if (!TextureFormatHasSrgb(format)) srgb = false;
  // Vulkan lets a transient attachment be combined only with attachment usages, so the transfer
  // and sampled bits must stay off it.
  if ((usage & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT) == 0) {
    usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  }
  // Attachment views must use the identity component mapping, so a format that relies on swizzled
  // channels cannot serve a render target.
  const bool swizzleAllowed =
      (usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT)) == 0;
  const int32_t storage = FindSupportedFormat(format, srgb, false, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, swizzleAllowed);
  const VkFormat vkFormat = storage != 0 ? GetVulkanFormat(storage, srgb) : VK_FORMAT_UNDEFINED;
  if (vkFormat == VK_FORMAT_UNDEFINED) {
    ENGINE_ERROR("Vulkan: texture format %d (sRGB %d) has no usable Vulkan format on this device", format,
                 srgb ? 1 : 0);
    return nullptr;
  }
  if (!IsValidUploadShape(source.layers, extent, mips)) return nullptr;
  // Vulkan builds each cube from six consecutive layers: 12 layers make two cubes of an array,
  // while 8 are refused.
  if ((dimension == kVulkanImageCube || dimension == kVulkanImageCubeArray) &&
      (source.layers % 6 != 0 || extent.width != extent.height)) {
    ENGINE_ERROR("Vulkan: a cube texture needs square faces and a multiple of 6 layers (%d)", source.layers);
    return nullptr;
  }
  // Everything the data needs is checked before anything is made.
  uint64_t stagingSize = 0;
  if (source.pixels != nullptr) {
    // The source is measured in format and the staging buffer in storage. One 64 x 64 mip of BC6H
    // holds 256 blocks of 16 bytes, 4096 in all, but needs 32768 staging bytes when stored as
    // half-float RGBA.
    const uint64_t needed = ComputeSourceSize(source.layers, extent, mips, format);
    stagingSize = ComputeUploadSize(source.layers, extent, mips, storage);
    if (needed > source.byteCount) {
      ENGINE_ERROR("Vulkan: a texture's data holds %zu bytes where %llu are needed", source.byteCount,
                   static_cast<unsigned long long>(needed));
      return nullptr;
    }
    // Buffer sizes are passed as 32 bits, so a larger total would be cut short by the cast at
    // buffer creation.
    if (stagingSize > UINT32_MAX || bufferFactory == nullptr) {
      ENGINE_ERROR("Vulkan: a texture's data of %llu bytes cannot be staged", static_cast<unsigned long long>(stagingSize));
      return nullptr;
    }
  }
  DynamicArray<VkBufferImageCopy> regions;
  regions.tag = kMemoryTagDeviceArray;
  // Regions are built before the image, so running out of memory here leaves no Vulkan object to
  // undo. From here on their storage is freed by hand on each way out.
  if (source.pixels != nullptr && !BuildUploadRegions(source.layers, extent, mips, storage, vkFormat, regions)) {
    return nullptr;
  }
  VulkanImage* image =
      CreateImage(dimension, source.layers, extent, vkFormat, mips, usage, VK_SAMPLE_COUNT_1_BIT, false);
  if (image == nullptr) {
    regions.FreeStorage();
    return nullptr;
  }
  if (source.pixels != nullptr) {
    VulkanBuffer* staging = bufferFactory->CreateBuffer(static_cast<uint32_t>(stagingSize),
                                                        VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false);
    uint8_t* mapped = staging != nullptr ? static_cast<uint8_t*>(staging->Map(kVulkanMapWrite)) : nullptr;
    // Nothing has been recorded at this point, so a failed fill leaves the command buffer
    // untouched.
    if (mapped == nullptr || !FillUploadStaging(source, extent, mips, format, storage, mapped, stagingSize)) {
      regions.FreeStorage();
      ReleaseResource(staging);
      DestroyVulkanResource(image);
      return nullptr;
    }
    staging->Unmap(kVulkanMapWrite);
    // The copy names the transfer destination layout, so the image must be in it beforehand;
    // afterwards it moves to the layout shaders sample from.
    image->TransitionTo(commandBuffer, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    gVulkan.vkCmdCopyBufferToImage(commandBuffer, staging->buffer, image->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   static_cast<uint32_t>(regions.size), regions.data);
    image->TransitionTo(commandBuffer, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The copy runs only when the command buffer executes, so both resources are marked as used
    // before the staging buffer is released.
    staging->MarkUsed();
    image->MarkUsed();
    ReleaseResource(staging);
  }
  regions.FreeStorage();
  // The component mapping follows storage, the format the texels really have, not the one the
  // caller asked for.
  image->CreateViews(device, dimension, GetVulkanFormatComponents(storage));
  return image;
}

// Stages the caller's rows and records one copy into array layer 0 of the given mip. False means
// that no copy was recorded.
bool VulkanImageManager::UploadRegion(VkCommandBuffer commandBuffer, VulkanImage& image,
                                      const VulkanRegionSource& source, int32_t mip, int32_t x, int32_t y,
                                      const VkExtent3D& extent) {
  const uint8_t* pixels = source.pixels;
  // The product is taken in 64 bits, so a large pitch and row count cannot wrap before the
  // UINT32_MAX test.
  const uint64_t bytes = static_cast<uint64_t>(source.rowPitch) * source.rowCount;
  const VkExtent3D mipExtent = GetMipExtent(image.extent, image.format, mip);
  // The copy reads tightly packed rows of the region: their bytes must be there.
  uint32_t blockWidth = 1;
  uint32_t blockHeight = 1;
  GetBlockExtent(image.format, &blockWidth, &blockHeight);
  const uint64_t texelBytes = GetTexelBlockBytes(image.format);
  // Partial blocks count as whole ones: a 6 x 6 region of 4 x 4 blocks at 16 bytes takes 2 x 2
  // blocks, 64 bytes.
  const uint64_t regionBytes = texelBytes * ((extent.width + blockWidth - 1) / (blockWidth != 0 ? blockWidth : 1)) *
                               ((extent.height + blockHeight - 1) / (blockHeight != 0 ? blockHeight : 1));
  // Negative offsets are refused before they are cast to unsigned, and the sums are 64-bit so that
  // offset plus width cannot wrap back into range.
  if (texelBytes == 0 || regionBytes > bytes || extent.depth != 1 || pixels == nullptr || bytes == 0 || bytes > UINT32_MAX || mip < 0 || mip >= image.mips || x < 0 || y < 0 ||
      static_cast<uint64_t>(x) + extent.width > mipExtent.width ||
      static_cast<uint64_t>(y) + extent.height > mipExtent.height || bufferFactory == nullptr) {
    ENGINE_ERROR("Vulkan: a region of %u x %u at (%d, %d) of mip %d does not fit its texture", extent.width,
                 extent.height, x, y, mip);
    return false;
  }
  VulkanBuffer* staging =
      bufferFactory->CreateBuffer(static_cast<uint32_t>(bytes), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false);
  if (staging == nullptr) return false;
  if (!staging->Write(pixels, static_cast<uint32_t>(bytes), 0, VK_NULL_HANDLE, *bufferFactory)) {
    ReleaseResource(staging);
    return false;
  }
  // Row length and image height stay 0, which tells Vulkan that the buffer rows are packed to the
  // image extent.
  VkBufferImageCopy region = {};
  region.imageSubresource = {image.aspectMask, static_cast<uint32_t>(mip), 0, 1};
  region.imageOffset = {x, y, 0};
  region.imageExtent = extent;
  {
    ScopedLayout layout(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    gVulkan.vkCmdCopyBufferToImage(commandBuffer, staging->buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                   &region);
  }
  staging->MarkUsed();
  image.MarkUsed();
  ReleaseResource(staging);
  return true;
}

// Copies each mip and layer into a fresh image of the same extent and usage. Vulkan requires both
// formats to have texel blocks of equal size and both images the same sample count, so the source
// must be single-sampled. The copy is left in the transfer destination layout, unlike an image
// filled by CreateTexture.
VulkanImage* VulkanImageManager::CopyToNewImage(VkCommandBuffer commandBuffer, VulkanImage& image, int32_t dimension,
                                                int32_t format, bool srgb) {
  const VkFormat vkFormat = GetVulkanFormat(format, srgb);
  if (vkFormat == VK_FORMAT_UNDEFINED) return nullptr;
  VulkanImage* copy =
      CreateImage(dimension, image.layers, image.extent, vkFormat, image.mips, image.usage, VK_SAMPLE_COUNT_1_BIT, false);
  if (copy == nullptr) return nullptr;
  {
    ScopedLayout sourceLayout(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    copy->TransitionTo(commandBuffer, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    DynamicArray<VkImageCopy> regions;
    regions.tag = kMemoryTagDeviceArray;
    if (!regions.ReserveElements(static_cast<size_t>(image.mips))) {
      ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory copying an image");
      DestroyVulkanResource(copy);
      return nullptr;
    }
    const VkFormat plain = GetPlainVulkanFormat(format, srgb);
    // One region spans all layers of a mip, so a cube with 10 mips takes 10 regions, not 60.
    for (int32_t m = 0; m < image.mips; ++m) {
      VkImageCopy region = {};
      region.srcSubresource = {image.aspectMask, static_cast<uint32_t>(m), 0, static_cast<uint32_t>(image.layers)};
      region.dstSubresource = region.srcSubresource;
      // The plain format sets the block rounding of the extent; the possibly swizzled one stands
      // in where no plain format exists.
      region.extent = GetMipExtent(image.extent, plain != VK_FORMAT_UNDEFINED ? plain : vkFormat, m);
      regions.PushBack(region);
    }
    gVulkan.vkCmdCopyImage(commandBuffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, copy->image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<uint32_t>(regions.size), regions.data);
    regions.FreeStorage();
    // A barrier after the copy makes it visible to what follows.
    copy->TransitionTo(commandBuffer, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  }
  image.MarkUsed();
  copy->MarkUsed();
  copy->CreateViews(device, dimension, GetVulkanFormatComponents(format));
  return copy;
}
