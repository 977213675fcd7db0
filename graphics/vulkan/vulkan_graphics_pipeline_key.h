// GraphicsPipelineKey: everything a graphics pipeline is made from, as one plain value that the
// pipeline cache hashes and compares over all its bytes. The states are interned records (one per
// distinct description), so pointer equality is description equality. The key is zeroed whole
// before it is filled; the filler bytes stay zero.
#pragma once

#include <cstdint>
#include <cstring>

#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_render_pass.h"

class VulkanGpuProgram;
struct VulkanChannelLayout;

constexpr int kVulkanPipelineStreamCount = 8;

struct GraphicsPipelineKey {
  const VulkanGpuProgram* program;
  uint16_t streamStrides[kVulkanPipelineStreamCount];  // a zero stride ends the streams
  const VulkanChannelLayout* channelLayout;
  const BlendState* blendState;
  const RasterState* rasterState;
  const DepthState* depthState;
  const StencilState* stencilState;
  RenderPassKey renderPassKey;
  float depthBias;
  float slopeDepthBias;
  int8_t cullOverride;  // -1: the raster state's
  int8_t topology;
  uint8_t filler[2];
  uint32_t flags;  // bits 0-2 winding inversions, bit 3 wireframe
};
static_assert(sizeof(GraphicsPipelineKey) == 112, "every byte of the key is a field or a filler");

// All bytes zero, then no cull override.
inline void ResetGraphicsPipelineKey(GraphicsPipelineKey& key) {
  std::memset(&key, 0, sizeof key);
  key.cullOverride = -1;
}
