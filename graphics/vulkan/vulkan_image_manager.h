// VulkanImageManager: the device-side machinery every texture shares: the memory properties and
// pools of images, the buffer factory of staging buffers, the default sampler, the framebuffer cache
// and release queue handed to new images, and the compute buffers by id. It makes images of every
// kind, uploads texture data into them and maps texture ids to VulkanTexture objects through the
// engine's TextureHandleMap.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_headers.h"
#include "graphics/vulkan/vulkan_memory.h"
#include "graphics/vulkan/vulkan_sampler.h"
#include "graphics/vulkan/vulkan_upload_layout.h"

class ReleaseQueue;
class VulkanBufferFactory;
class VulkanComputeBuffer;
class VulkanFramebufferCache;
class VulkanImage;
class VulkanTexture;

// An engine format the device can use in place of format (format itself or one of its fallbacks),
// or 0 when the chain has none with every feature bit.
int32_t FindSupportedFormat(int32_t format, bool srgb, bool linearTiling, VkFormatFeatureFlags features,
                            bool swizzleAllowed);

class VulkanImageManager {
 public:
  static constexpr uint32_t kMinimumBlock = 256;
  static constexpr uint32_t kChunkSize = 0x40000;
  static constexpr uint32_t kChunkCount = 128;

  VulkanImageManager(VkPhysicalDevice managerPhysicalDevice, VkDevice managerDevice,
                     VulkanBufferFactory* managerBufferFactory, VulkanFramebufferCache* cache, ReleaseQueue* queue);
  ~VulkanImageManager();
  VulkanImageManager(const VulkanImageManager&) = delete;
  VulkanImageManager& operator=(const VulkanImageManager&) = delete;

  // Images. Null (reported) when the object or its image cannot be had.
  VulkanImage* CreateImage(int32_t dimension, int32_t layers, const VkExtent3D& extent, VkFormat format, int32_t mips,
                           uint32_t usage, VkSampleCountFlagBits samples, bool linearTiling);
  VulkanImage* CreateColorTargetImage(int32_t dimension, int32_t layers, const VkExtent3D& extent,
                                      int32_t renderTextureFormat, bool srgb, int32_t mips, uint32_t extraUsage,
                                      VkSampleCountFlagBits samples);
  VulkanImage* CreateDepthTargetImage(int32_t dimension, int32_t layers, const VkExtent3D& extent, int32_t depthKind,
                                      uint32_t extraUsage, VkSampleCountFlagBits samples);
  VulkanImage* CreateImageLike(const VulkanImage& image, VkSampleCountFlagBits samples);
  // Null when the format cannot be a colour attachment in that tiling; a zero extent means the image's.
  // Entry point for callers outside the engine: nothing in game calls it.
  VulkanImage* CreateReadbackImage(const VulkanImage& image, const VkExtent3D& extent, bool linearTiling);
  VulkanImage* CreateImageWithUsage(VkFormat format, int32_t dimension, int32_t layers, const VkExtent3D& extent,
                                    bool linearTiling, uint32_t usage, VkSampleCountFlagBits samples);

  // Uploads. CreateTexture: an image of a format the device supports (format or a fallback), the
  // source's data converted or decoded into it, ending in SHADER_READ_ONLY. Null (logged, nothing
  // made) when no format in the chain is usable or the description does not fit the data.
  VulkanImage* CreateTexture(VkCommandBuffer commandBuffer, int32_t dimension, const VulkanTextureSource& source,
                             const VkExtent3D& extent, int32_t format, bool srgb, int32_t mips, uint32_t usage);
  // The rows into (x, y) of one mip of layer 0; false (reported) when the region does not fit the mip
  // or the rows hold fewer bytes than the region in the image's format.
  bool UploadRegion(VkCommandBuffer commandBuffer, VulkanImage& image, const VulkanRegionSource& source, int32_t mip,
                    int32_t x, int32_t y, const VkExtent3D& extent);
  VulkanImage* CopyToNewImage(VkCommandBuffer commandBuffer, VulkanImage& image, int32_t dimension, int32_t format,
                              bool srgb);

  // Samplers (released through the current device's queue).
  VulkanSampler* CreateSampler(const SamplerKey& key);

  // Textures by id.
  VulkanTexture* FindTexture(TextureId texture) const;
  VulkanTexture* GetOrCreateTexture(TextureId texture);
  void DestroyTexture(TextureId texture);

  // Compute buffers by id (the buffers stay their owners').
  VulkanComputeBuffer* FindComputeBuffer(int32_t id) const;
  // False (reported) when the map cannot grow; an id present already keeps its buffer.
  bool AddComputeBuffer(int32_t id, VulkanComputeBuffer* buffer);
  void RemoveComputeBuffer(int32_t id);

  VkPhysicalDevice physicalDevice;
  VkPhysicalDeviceMemoryProperties memoryProperties;
  VkDevice device;
  VulkanMemoryPools memoryPools;
  VulkanMemoryAllocator* allocator;
  VulkanBufferFactory* bufferFactory;
  VulkanSampler* defaultSampler;
  VulkanFramebufferCache* framebufferCache;
  ReleaseQueue* releaseQueue;
  struct ComputeBufferEntry {
    int32_t id;
    VulkanComputeBuffer* buffer;
  };
  DynamicArray<ComputeBufferEntry> computeBuffers;  // sorted by id

 private:
  size_t LowerBound(int32_t id) const;
};

constexpr VkComponentMapping kVulkanIdentityComponents = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                                                          VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
