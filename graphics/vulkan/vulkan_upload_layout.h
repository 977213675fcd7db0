// The CPU half of a texture upload: the checks of a texture's description against its data, the
// staging size, the copy regions (layer-major: every mip of layer 0, then of layer 1, ...) and the
// filling of the staging bytes by copying, decoding blocks or converting pixels. Texture data comes
// from files, so nothing here reads past the source's byte count or writes past the staging size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/vulkan/vulkan_headers.h"

struct VulkanTextureSource {
  const uint8_t* pixels = nullptr;  // every mip of layer 0, then of layer 1, ...; null for none
  size_t byteCount = 0;
  int32_t layers = 1;
};

// The pixels of a partial update: rowCount rows of rowPitch bytes.
struct VulkanRegionSource {
  const uint8_t* pixels = nullptr;
  uint32_t rowPitch = 0;
  uint32_t rowCount = 0;
};

// How the source reaches the storage format.
constexpr int32_t kVulkanUploadCopy = 0;
constexpr int32_t kVulkanUploadDecompress = 1;
constexpr int32_t kVulkanUploadConvert = 2;

// The mode for data of format requested stored as storage.
int32_t GetUploadMode(int32_t requested, int32_t storage);
// False (reported) for an extent, mip count or layer count no image can have.
bool IsValidUploadShape(int32_t layers, const VkExtent3D& extent, int32_t mips);
// Bytes of the data of every layer and mip in format, sized as the engine stores them.
uint64_t ComputeSourceSize(int32_t layers, const VkExtent3D& extent, int32_t mips, int32_t format);
// Bytes the staging buffer needs for every layer and mip in the storage format.
uint64_t ComputeUploadSize(int32_t layers, const VkExtent3D& extent, int32_t mips, int32_t storage);
// One region per (layer, mip), layer-major, with extents no smaller than vkFormat's block. False
// (reported) when the array cannot grow.
bool BuildUploadRegions(int32_t layers, const VkExtent3D& extent, int32_t mips, int32_t storage, VkFormat vkFormat,
                        DynamicArray<VkBufferImageCopy>& regions);
// Fills staging from the source. False (reported, staging partly written) when the source holds too
// few bytes, the staging is too small, or the data cannot be decoded or converted into storage.
bool FillUploadStaging(const VulkanTextureSource& source, const VkExtent3D& extent, int32_t mips, int32_t requested,
                       int32_t storage, uint8_t* staging, uint64_t stagingSize);
