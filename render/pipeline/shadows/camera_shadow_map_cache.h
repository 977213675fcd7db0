// The shadow maps a camera drew this frame, by light id, so that later lists of the same camera
// reuse a light's map instead of drawing it again. The camera owns the cache (as its light shadow
// table); the maps are pooled render targets that go back to the pool when the cache is cleared.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "objects/core/object_ids.h"

class RenderTarget;

struct CachedShadowMap {
  GlobalObjectId lightId;
  RenderTarget* texture;  // the map, or the screen-space shadow texture made from it
  Matrix44 shadowMatrix;
  int32_t width;
  int32_t height;
};

class CameraShadowMapCache {
 public:
  CameraShadowMapCache() { entries_.tag = kMemoryTagDefault; }
  ~CameraShadowMapCache() { Clear(); }
  CameraShadowMapCache(const CameraShadowMapCache&) = delete;
  CameraShadowMapCache& operator=(const CameraShadowMapCache&) = delete;

  CachedShadowMap* Find(GlobalObjectId lightId);
  // The stored entry (an existing one for the light is replaced, its texture released); null,
  // reported, when memory runs out (the texture is then released).
  CachedShadowMap* Insert(const CachedShadowMap& entry);
  // Releases every texture to the render-target pool and empties the cache.
  void Clear();
  size_t Count() const { return entries_.size; }

 private:
  DynamicArray<CachedShadowMap> entries_;
};

// The camera's light shadow table is its shadow-map cache.
struct LightShadowTable final : public CameraShadowMapCache {};
