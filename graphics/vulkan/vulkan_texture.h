// VulkanTexture: what a texture id is bound to on the Vulkan back-end: its current image and the
// sampler that goes with it (the manager's default sampler until it gets its own). Images and
// samplers it drops go to the release queue.
#pragma once

#include <cstdint>

#include "graphics/vulkan/vulkan_headers.h"
#include "graphics/vulkan/vulkan_upload_layout.h"

class VulkanImage;
class VulkanImageManager;
class VulkanSampler;
struct SamplerKey;

class VulkanTexture {
 public:
  explicit VulkanTexture(VulkanImageManager* textureManager);
  ~VulkanTexture();
  VulkanTexture(const VulkanTexture&) = delete;
  VulkanTexture& operator=(const VulkanTexture&) = delete;

  // A new image with the data (null after a log line when it cannot be made) and a sampler for its mips.
  void Upload(VkCommandBuffer commandBuffer, int32_t dimension, const VulkanTextureSource& source,
              const VkExtent3D& extent, int32_t textureFormat, bool srgbFlag, int32_t mipCount);
  // Part of one mip; an image the GPU still reads is replaced first (whole by a fresh upload, else by
  // a copy). Nothing for a texture without image or a render texture.
  void UpdateRegion(VkCommandBuffer commandBuffer, const VulkanRegionSource& source, int32_t mip, int32_t x,
                    int32_t y, const VkExtent3D& extent);
  void CreateColorTarget(VkCommandBuffer commandBuffer, int32_t dimension, int32_t layers, const VkExtent3D& extent,
                         int32_t renderTextureFormat, bool srgbFlag, int32_t mipCount, bool randomWrite);
  void CreateDepthTarget(VkCommandBuffer commandBuffer, int32_t dimension, int32_t layers, const VkExtent3D& extent,
                         int32_t depthKind, int32_t shadowMode);
  void SetSamplerState(int32_t filter, int32_t wrap, int32_t anisotropy, float lodBias, int32_t shadowMode);
  // Entry point for callers outside the engine: nothing in game calls it.
  VkDescriptorImageInfo GetSampledDescriptor(VkCommandBuffer commandBuffer, VkPipelineStageFlags stage,
                                             VulkanSampler* overrideSampler);
  VkDescriptorImageInfo GetStorageDescriptor(VkCommandBuffer commandBuffer, VkPipelineStageFlags stage);
  VkImageView GetAttachmentView(VkCommandBuffer commandBuffer, int32_t face, int32_t slice, int32_t mip);
  VulkanImage* GetImage();
  VkExtent3D GetExtent() const;
  void SetDebugName(const char* name);
  void Release();

  VulkanImageManager* manager;
  VulkanSampler* sampler;
  VulkanImage* image = nullptr;
  int32_t format = 0;  // the engine format of data textures, -1 for render textures
  int32_t srgb = 0;
  VkImageLayout sampledLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;

 private:
  // Drops the image and a sampler of its own; then takes a sampler for key.
  void ReplaceSampler(const SamplerKey& key);
  void ReleaseOwnSampler();
};
