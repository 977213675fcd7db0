/*
 * Creates Vulkan images, samplers and texture objects for the back-end and keeps the lookups from
 * ids to textures and compute buffers. The public image makers choose a format, usage bits and
 * views, and meet in CreateImage, which fills in the create info, obtains memory and records the
 * image's description. New images are handed the release queue, framebuffer cache and memory pools
 * held here. Textures are looked up through the engine's TextureHandleMap, while compute buffers
 * sit in a sorted array that LowerBound searches. Makers return null when the object cannot be
 * created, so callers test the result before use.
 */
#include "graphics/vulkan/vulkan_image_manager.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_formats.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_texture.h"

// allocator points into this object, at memoryPools, and is handed to new images. The manager must
// therefore stay at one address and outlive the images that use its pools.
VulkanImageManager::VulkanImageManager(VkPhysicalDevice managerPhysicalDevice, VkDevice managerDevice,
                                       VulkanBufferFactory* managerBufferFactory, VulkanFramebufferCache* cache,
                                       ReleaseQueue* queue)
    : physicalDevice(managerPhysicalDevice),
      device(managerDevice),
      memoryPools(kMinimumBlock, kChunkSize, kChunkCount, 1),
      allocator(&memoryPools),
      bufferFactory(managerBufferFactory),
      defaultSampler(nullptr),
      framebufferCache(cache),
      releaseQueue(queue) {
  // Zeroed first so that, without a physical device, the memory type count reads 0 instead of
  // garbage.
  std::memset(&memoryProperties, 0, sizeof memoryProperties);
  if (physicalDevice != VK_NULL_HANDLE) gVulkan.vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
  computeBuffers.tag = kMemoryTagDeviceObject;
  // Made in the body, once the initialiser list has run, because CreateSampler reads device and
  // releaseQueue.
  defaultSampler = CreateSampler(MakeSamplerKey(1, 0, 1, 0.0f, 1, 2));
}

VulkanImageManager::~VulkanImageManager() {
  ReleaseResource(defaultSampler);
  // Frees the array of id and pointer pairs; the compute buffers themselves belong to others and
  // are left alone.
  computeBuffers.FreeStorage();
}

// The common path of the image makers. It creates no views, so defaultView stays null until a
// caller runs CreateViews, as the colour, depth and CreateImageLike makers do.
VulkanImage* VulkanImageManager::CreateImage(int32_t dimension, int32_t layers, const VkExtent3D& extent,
                                             VkFormat format, int32_t mips, uint32_t usage,
                                             VkSampleCountFlagBits samples, bool linearTiling) {
  VulkanImage* image = NewVulkanResource<VulkanImage>(releaseQueue, framebufferCache, allocator);
  if (image == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for an image object");
    return nullptr;
  }
  // Set before the Vulkan call, so that the object already knows its device if the failure path
  // below destroys it.
  image->device = device;
  VkImageCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  // Vulkan allows cube views only on images created with this flag. The layer count is passed on
  // unchanged, so a cube needs 6 layers and an array of two cubes 12.
  info.flags = dimension == kVulkanImageCube || dimension == kVulkanImageCubeArray ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
  info.imageType = dimension == kVulkanImage3D ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = extent;
  info.mipLevels = static_cast<uint32_t>(mips);
  info.arrayLayers = static_cast<uint32_t>(layers);
  info.samples = samples;
  info.tiling = linearTiling ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  const VkResult result = gVulkan.vkCreateImage(device, &info, nullptr, &image->image);
  if (result != VK_SUCCESS) {
    ENGINE_ERROR("Vulkan: an image of %u x %u in format %d cannot be created (%s)", extent.width, extent.height,
                 static_cast<int>(format), GetVulkanResultName(result));
    // A failed create call leaves the output handle undefined; null keeps the destruction that
    // follows from acting on a stray value.
    image->image = VK_NULL_HANDLE;
    DestroyVulkanResource(image);
    return nullptr;
  }
  image->layout = VK_IMAGE_LAYOUT_UNDEFINED;
  image->accessMask = 0;
  // Linear images get memory the CPU can map, and coherent, so no explicit flush or invalidate is
  // needed. Optimal images live in device memory.
  VkMemoryPropertyFlags properties = linearTiling ? (VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)
                                                  : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  // Transient attachments may never need backing store on tile-based GPUs, and lazily allocated
  // memory is committed only when it is needed.
  if ((usage & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT) != 0) properties |= VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
  image->memory = AllocateImageMemory(device, memoryProperties, *allocator, image->image, properties);
  // CreateViews and the transfer functions work from these recorded values, so they must match
  // what was passed to vkCreateImage.
  image->usage = usage;
  image->layers = layers;
  image->mips = mips;
  image->format = format;
  image->extent = extent;
  image->aspectMask = GetImageAspect(format);
  return image;
}

VulkanImage* VulkanImageManager::CreateColorTargetImage(int32_t dimension, int32_t layers, const VkExtent3D& extent,
                                                        int32_t renderTextureFormat, bool srgb, int32_t mips,
                                                        uint32_t extraUsage, VkSampleCountFlagBits samples) {
  // The format is looked up before anything is created, so an unsupported one leaves nothing to
  // undo.
  const VkFormat format = GetRenderTargetFormat(renderTextureFormat, srgb);
  if (format == VK_FORMAT_UNDEFINED) {
    ENGINE_ERROR("Vulkan: render-texture format %d (sRGB %d) has no Vulkan format", renderTextureFormat, srgb ? 1 : 0);
    return nullptr;
  }
  // 0x13 is transfer source (0x1), transfer destination (0x2) and colour attachment (0x10).
  // Sampling or storage use has to come in through extraUsage.
  VulkanImage* image = CreateImage(dimension, layers, extent, format, mips, extraUsage | 0x13, samples, false);
  if (image != nullptr) image->CreateViews(device, dimension, kVulkanIdentityComponents);
  return image;
}

VulkanImage* VulkanImageManager::CreateDepthTargetImage(int32_t dimension, int32_t layers, const VkExtent3D& extent,
                                                        int32_t depthKind, uint32_t extraUsage,
                                                        VkSampleCountFlagBits samples) {
  const VkFormat format = GetDepthFormat(depthKind);
  if (format == VK_FORMAT_UNDEFINED) {
    ENGINE_ERROR("Vulkan: depth kind %d has no Vulkan format", depthKind);
    return nullptr;
  }
  // 0x23 is transfer source, transfer destination and depth-stencil attachment (0x20). The mip
  // count is fixed at 1.
  VulkanImage* image = CreateImage(dimension, layers, extent, format, 1, extraUsage | 0x23, samples, false);
  if (image != nullptr) image->CreateViews(device, dimension, kVulkanIdentityComponents);
  return image;
}

// Copies the shape and format but not the contents. The usage is fixed to transfers and colour
// attachment instead of being taken from the image, and the sample count is the caller's.
VulkanImage* VulkanImageManager::CreateImageLike(const VulkanImage& image, VkSampleCountFlagBits samples) {
  VulkanImage* copy = CreateImage(kVulkanImage2D, image.layers, image.extent, image.format, image.mips, 0x13, samples, false);
  if (copy != nullptr) copy->CreateViews(device, kVulkanImage2D, kVulkanIdentityComponents);
  return copy;
}

VulkanImage* VulkanImageManager::CreateReadbackImage(const VulkanImage& image, const VkExtent3D& extent,
                                                     bool linearTiling) {
  if (!HasFormatFeatures(image.format, linearTiling, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)) return nullptr;
  // One zero side is enough to select the full size: {0, 64, 1} gives the image's own extent, not
  // a height of 64.
  const VkExtent3D size = extent.width == 0 || extent.height == 0 ? image.extent : extent;
  // 0x3 is transfer source and destination only. No views are made, so the result serves copies
  // and not rendering or sampling.
  return CreateImage(kVulkanImage2D, image.layers, size, image.format, image.mips, 0x3, VK_SAMPLE_COUNT_1_BIT,
                     linearTiling);
}

VulkanImage* VulkanImageManager::CreateImageWithUsage(VkFormat format, int32_t dimension, int32_t layers,
                                                      const VkExtent3D& extent, bool linearTiling, uint32_t usage,
                                                      VkSampleCountFlagBits samples) {
  return CreateImage(dimension, layers, extent, format, 1, usage, samples, linearTiling);
}

// Prefers the main device's release queue and falls back to the manager's own when there is no
// such device or it has no queue yet.
VulkanSampler* VulkanImageManager::CreateSampler(const SamplerKey& key) {
  ReleaseQueue* queue = releaseQueue;
  if (VulkanRenderDevice* main = GetCurrentMainVulkanDevice(); main != nullptr && main->GetReleaseQueue() != nullptr) {
    queue = main->GetReleaseQueue();
  }
  VulkanSampler* sampler = NewVulkanResource<VulkanSampler>(queue, key, device);
  if (sampler == nullptr) ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a sampler");
  return sampler;
}

VulkanTexture* VulkanImageManager::FindTexture(TextureId texture) const {
  if (texture == 0) return nullptr;
  // The cast relies on the map holding VulkanTexture objects, which is what GetOrCreateTexture
  // stores.
  return static_cast<VulkanTexture*>(TextureHandleMap::Find(texture));
}

VulkanTexture* VulkanImageManager::GetOrCreateTexture(TextureId texture) {
  if (texture == 0) return nullptr;
  if (VulkanTexture* existing = FindTexture(texture); existing != nullptr) return existing;
  VulkanTexture* created = NewTagged<VulkanTexture>(kMemoryTagDeviceObject, this);
  if (created == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a texture");
    return nullptr;
  }
  // If the map refuses the entry, the new object is deleted at once, since no later lookup could
  // reach it.
  if (!TextureHandleMap::Set(texture, created)) {
    DeleteTagged(created, kMemoryTagDeviceObject);
    return nullptr;
  }
  return created;
}

// The pointer is fetched before the entry is removed, because afterwards the id no longer leads to
// it. Removing the entry before Release keeps lookups from returning a texture that is being torn
// down.
void VulkanImageManager::DestroyTexture(TextureId texture) {
  VulkanTexture* found = FindTexture(texture);
  TextureHandleMap::Remove(texture);
  if (found == nullptr) return;
  found->Release();
  DeleteTagged(found, kMemoryTagDeviceObject);
}

// Index of the first entry whose id is not below the given one, or size when there is none. With
// ids 3, 7, 9: looking for 7 gives 1, 8 gives 2 (where it would be inserted) and 10 gives 3.
// Callers must check the index against size before reading the entry.
size_t VulkanImageManager::LowerBound(int32_t id) const {
  size_t low = 0;
  size_t high = computeBuffers.size;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (computeBuffers[middle].id < id) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

VulkanComputeBuffer* VulkanImageManager::FindComputeBuffer(int32_t id) const {
  const size_t index = LowerBound(id);
  return index < computeBuffers.size && computeBuffers[index].id == id ? computeBuffers[index].buffer : nullptr;
}

// Inserting at the lower bound keeps the array sorted, which the binary search depends on. True
// means the id is present, not that this buffer was stored: for a known id the argument is
// ignored.
bool VulkanImageManager::AddComputeBuffer(int32_t id, VulkanComputeBuffer* buffer) {
  const size_t index = LowerBound(id);
  if (index < computeBuffers.size && computeBuffers[index].id == id) return true;
  if (computeBuffers.Insert(index, {id, buffer}) != nullptr) return true;
  ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for the compute-buffer map");
  return false;
}

void VulkanImageManager::RemoveComputeBuffer(int32_t id) {
  const size_t index = LowerBound(id);
  if (index >= computeBuffers.size || computeBuffers[index].id != id) return;
  // Closes the gap by shifting the later entries down one place, which keeps their order; the
  // ranges overlap, hence memmove. Removing index 0 of 3 moves two entries, removing the last
  // moves none.
  std::memmove(static_cast<void*>(computeBuffers.data + index), computeBuffers.data + index + 1,
               (computeBuffers.size - index - 1) * sizeof(ComputeBufferEntry));
  --computeBuffers.size;
}
