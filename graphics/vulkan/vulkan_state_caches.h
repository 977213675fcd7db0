// The state-object caches of the Vulkan back-end: each blend, depth, stencil and raster description
// is interned once into an immutable record that lives as long as the caches, so that a state is
// known by its record's address (and pipeline keys stay small). The main device owns one block of
// the four; recording devices use the main device's. FoldSideMaps runs at frame boundaries.
#pragma once

#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_two_level_cache.h"

class VulkanStateCaches {
 public:
  VulkanStateCaches();
  // Frees every interned record.
  ~VulkanStateCaches();
  VulkanStateCaches(const VulkanStateCaches&) = delete;
  VulkanStateCaches& operator=(const VulkanStateCaches&) = delete;

  // The interned record of the description; null (reported) when its record cannot be had.
  const BlendState* CreateBlendState(const BlendStateDesc& desc);
  const DepthState* CreateDepthState(const DepthStateDesc& desc);
  const StencilState* CreateStencilState(const StencilStateDesc& desc);
  const RasterState* CreateRasterState(const RasterStateDesc& desc);
  void FoldSideMaps();

  TwoLevelCache<BlendStateDesc, const BlendState*> blend;
  TwoLevelCache<DepthStateDesc, const DepthState*> depth;
  TwoLevelCache<StencilStateDesc, const StencilState*> stencil;
  TwoLevelCache<RasterStateDesc, const RasterState*> raster;
};
