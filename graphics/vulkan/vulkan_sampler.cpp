/*
 * Packs sampler settings into a SamplerKey, expands a key into a VkSamplerCreateInfo and owns the
 * VkSampler made from it. MakeSamplerKey builds the key and the With functions return altered
 * copies; the VulkanSampler constructor keeps its key and passes it through BuildSamplerCreateInfo
 * to the driver.
 */
#include "graphics/vulkan/vulkan_sampler.h"

#include <cstring>

#include "graphics/vulkan/vulkan_entry_points.h"

// Biases of 0.0f and -0.0f therefore make different keys, while a NaN bias equals one with the
// same bits.
bool SamplerKey::operator==(const SamplerKey& other) const {
  // The bias compares by its bits, as the key is stored.
  return std::memcmp(this, &other, sizeof *this) == 0;
}

// Clears the old count before setting the new one; counts keep their low eight bits, so 256 is
// stored as 0.
SamplerKey SamplerKey::WithMipCount(int32_t mipCount) const {
  return {(word0 & ~0xFF00u) | (static_cast<uint32_t>(mipCount) & 0xFF) << 8, lodBias};
}

SamplerKey SamplerKey::WithShadowMode(int32_t shadowMode) const {
  return {(word0 & ~(3u << 18)) | (static_cast<uint32_t>(shadowMode) & 3) << 18, lodBias};
}

SamplerKey MakeSamplerKey(int32_t filter, int32_t wrap, int32_t anisotropy, float lodBias, int32_t mipCount,
                          int32_t shadowMode) {
  // The masks keep an oversized value out of its neighbours' bits. Anisotropy 4, 10 mips, filter
  // 2, shadow mode 1 and wrap 1 give 0x160A04.
  const uint32_t word0 = (static_cast<uint32_t>(anisotropy) & 0xFF) | (static_cast<uint32_t>(mipCount) & 0xFF) << 8 |
                         (static_cast<uint32_t>(filter) & 3) << 16 | (static_cast<uint32_t>(shadowMode) & 3) << 18 |
                         (static_cast<uint32_t>(wrap) & 1) << 20;
  return {word0, lodBias};
}

VkSamplerCreateInfo BuildSamplerCreateInfo(const SamplerKey& key) {
  VkSamplerCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = info.minFilter = key.Filter() != 0 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  // Filter 1 blends texels within a level but picks the nearest level; filter 2 blends between
  // levels too.
  info.mipmapMode = key.Filter() == 2 ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  const VkSamplerAddressMode address = key.Wrap() != 0 ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
  info.addressModeU = info.addressModeV = info.addressModeW = address;
  info.mipLodBias = key.lodBias;
  info.anisotropyEnable = key.Anisotropy() > 1 ? VK_TRUE : VK_FALSE;
  info.maxAnisotropy = static_cast<float>(key.Anisotropy());
  info.compareEnable = key.ShadowMode() == 0 ? VK_TRUE : VK_FALSE;
  info.compareOp = key.ShadowMode() == 0 ? VK_COMPARE_OP_GREATER : VK_COMPARE_OP_NEVER;
  info.minLod = 0.0f;
  info.maxLod = static_cast<float>(key.MipCount());
  info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  info.unnormalizedCoordinates = VK_FALSE;
  return info;
}

VulkanSampler::VulkanSampler(ReleaseQueue* queue, const SamplerKey& samplerKey, VkDevice samplerDevice)
    : VulkanResource(queue), key(samplerKey), device(samplerDevice) {
  const VkSamplerCreateInfo info = BuildSamplerCreateInfo(key);
  gVulkan.vkCreateSampler(device, &info, nullptr, &sampler);
}

VulkanSampler::~VulkanSampler() {
  if (sampler != VK_NULL_HANDLE) gVulkan.vkDestroySampler(device, sampler, nullptr);
}
