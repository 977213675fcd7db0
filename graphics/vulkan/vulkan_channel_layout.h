// VulkanChannelLayout: the Vulkan device's declaration of a mesh's vertex layout, as graphics
// pipelines read it: the eight channel records and the mask of the channels the mesh has.
#pragma once

#include <cstdint>

#include "graphics/vertex_channels/vertex_format.h"

struct VulkanChannelLayout {
  VertexChannelInfo channels[kVertexChannelCount];
  uint32_t availableMask;  // bit i: channel i has a non-zero dimension
};

inline VulkanChannelLayout MakeVulkanChannelLayout(const VertexLayoutKey& layout) {
  VulkanChannelLayout result{};
  for (int i = 0; i < kVertexChannelCount; ++i) {
    result.channels[i] = layout.channels[i];
    if (layout.channels[i].dimension != 0) result.availableMask |= 1u << i;
  }
  return result;
}
