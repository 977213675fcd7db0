// Samplers of the Vulkan back-end, described by a packed two-word SamplerKey: word 0 holds the
// anisotropy (bits 0-7), the texture's mip count (8-15, the sampler's maxLod), the filter (16-17: 0
// point, 1 bilinear, 2 trilinear), the shadow mode (18-19: 0 compares, 1 and 2 do not) and the wrap
// bit (20: 0 repeat, 1 clamp); word 1 is the mip LOD bias as a float.
#pragma once

#include <cstdint>

#include "graphics/vulkan/vulkan_headers.h"
#include "graphics/vulkan/vulkan_resource.h"

struct SamplerKey {
  uint32_t word0;
  float lodBias;

  bool operator==(const SamplerKey& other) const;
  int32_t Anisotropy() const { return static_cast<int32_t>(word0 & 0xFF); }
  int32_t MipCount() const { return static_cast<int32_t>((word0 >> 8) & 0xFF); }
  int32_t Filter() const { return static_cast<int32_t>((word0 >> 16) & 3); }
  int32_t ShadowMode() const { return static_cast<int32_t>((word0 >> 18) & 3); }
  int32_t Wrap() const { return static_cast<int32_t>((word0 >> 20) & 1); }
  SamplerKey WithMipCount(int32_t mipCount) const;
  SamplerKey WithShadowMode(int32_t shadowMode) const;
};
static_assert(sizeof(SamplerKey) == 8);

SamplerKey MakeSamplerKey(int32_t filter, int32_t wrap, int32_t anisotropy, float lodBias, int32_t mipCount,
                          int32_t shadowMode);
VkSamplerCreateInfo BuildSamplerCreateInfo(const SamplerKey& key);

class VulkanSampler : public VulkanResource {
 public:
  VulkanSampler(ReleaseQueue* queue, const SamplerKey& samplerKey, VkDevice samplerDevice);
  ~VulkanSampler() override;

  SamplerKey key;
  VkSampler sampler = VK_NULL_HANDLE;
  VkDevice device;
};
