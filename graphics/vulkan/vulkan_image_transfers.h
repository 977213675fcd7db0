// Copies, blits, resolves and clears between Vulkan images, and mip-chain generation. The source of
// a transfer is put in TRANSFER_SRC and the destination in TRANSFER_DST for the command and returned
// to their layouts afterwards (destination first). A layer of -1 means all layers.
#pragma once

#include <cstdint>

#include "graphics/vulkan/vulkan_headers.h"

class VulkanImage;

void CopyImageRegion(VkCommandBuffer commandBuffer, VulkanImage& source, int32_t sourceLayer, int32_t sourceMip,
                     const VkOffset3D& sourceOffset, VulkanImage& destination, int32_t destinationLayer,
                     int32_t destinationMip, const VkOffset3D& destinationOffset, const VkExtent3D& extent);
// A copy between equal formats, else a nearest-filtered blit where CanBlit allows; false when neither.
bool BlitOrCopyImageRegion(VkCommandBuffer commandBuffer, VulkanImage& source, int32_t sourceLayer, int32_t sourceMip,
                           const VkOffset3D& sourceOffset, VulkanImage& destination, int32_t destinationLayer,
                           int32_t destinationMip, const VkOffset3D& destinationOffset, const VkExtent3D& extent);
// A linear-filtered blit between two boxes (each two corners).
void BlitImageRegion(VkCommandBuffer commandBuffer, VulkanImage& source, int32_t sourceLayer, int32_t sourceMip,
                     const VkOffset3D sourceBox[2], VulkanImage& destination, int32_t destinationLayer,
                     int32_t destinationMip, const VkOffset3D destinationBox[2]);
void ResolveImageRegion(VkCommandBuffer commandBuffer, VulkanImage& source, int32_t sourceLayer, int32_t sourceMip,
                        const VkOffset3D& sourceOffset, VulkanImage& destination, int32_t destinationLayer,
                        int32_t destinationMip, const VkOffset3D& destinationOffset, const VkExtent3D& extent);
void ResolveMip(VkCommandBuffer commandBuffer, VulkanImage& source, VulkanImage& destination, int32_t layer,
                int32_t mip);
void CopyAllMips(VkCommandBuffer commandBuffer, VulkanImage& source, VulkanImage& destination);
bool BlitOrCopyAllMips(VkCommandBuffer commandBuffer, VulkanImage& source, VulkanImage& destination);

void ClearColorImage(VulkanImage& image, VkCommandBuffer commandBuffer, const VkClearColorValue& color);
void ClearDepthStencilImage(VulkanImage& image, VkCommandBuffer commandBuffer, float depth, uint32_t stencil);

// Each mip from the one above by a linear blit, in GENERAL layout; nothing for fewer than two mips.
void GenerateMips(VkCommandBuffer commandBuffer, VulkanImage& image, int32_t layer);
// Both formats have the blit feature in optimal tiling; depth or stencil formats only blit to their own.
bool CanBlit(const VulkanImage& source, const VulkanImage& destination);
