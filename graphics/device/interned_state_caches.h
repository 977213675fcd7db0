// The state-object caches of the back-ends that bake render states into pipeline objects: each
// blend, depth, stencil and raster description is interned once into an immutable record that lives
// as long as the caches, so that a state is known by its record's address (and pipeline keys stay
// small and compare handles by address). The main device owns one block of the four; recording
// devices use the main device's. FoldSideMaps runs at frame boundaries.
#pragma once

#include "graphics/device/device_types.h"
#include "graphics/device/two_level_cache.h"

class InternedStateCaches {
 public:
  InternedStateCaches();
  // Frees every interned record.
  ~InternedStateCaches();
  InternedStateCaches(const InternedStateCaches&) = delete;
  InternedStateCaches& operator=(const InternedStateCaches&) = delete;

  // The interned record of the description; null (reported) when its record cannot be had.
  const BlendState* CreateBlendState(const BlendStateDesc& desc);
  const DepthState* CreateDepthState(const DepthStateDesc& desc);
  const StencilState* CreateStencilState(const StencilStateDesc& desc);
  const RasterState* CreateRasterState(const RasterStateDesc& desc);
  void FoldSideMaps();
  // Frees every interned record and empties the caches (the destructor does it too).
  void ReleaseAll();

  TwoLevelCache<BlendStateDesc, const BlendState*> blend;
  TwoLevelCache<DepthStateDesc, const DepthState*> depth;
  TwoLevelCache<StencilStateDesc, const StencilState*> stencil;
  TwoLevelCache<RasterStateDesc, const RasterState*> raster;
};
