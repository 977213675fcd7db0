// What the render pipeline reads of a scene's lightmaps: the lightmap mode and the texture ids of
// each baked lightmap pair and each realtime lightmap. Reference-counted and copy-on-write: readers
// on job or render threads hold a count for a frame; the holder changes the state only while it is
// the one owner and makes a copy of its own first otherwise.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/device_types.h"

struct LightmapTextureIds {
  TextureId color;
  TextureId direction;
};
struct RealtimeLightmapTextureIds {
  TextureId ids[3];
};

class LightmapSharedState {
 public:
  virtual ~LightmapSharedState();

  // Count 1, the given mode, no ids; null (reported) without memory.
  static LightmapSharedState* Create(int32_t mode);
  // A copy with count 1; null (reported) without memory.
  LightmapSharedState* Clone() const;
  void Retain() { count_.fetch_add(1, std::memory_order_relaxed); }
  // The last release destroys the state.
  void Release();
  int32_t GetReferenceCount() const { return count_.load(std::memory_order_acquire); }

  int32_t mode = 1;  // 0 to 2
  DynamicArray<LightmapTextureIds> pairIds;
  DynamicArray<RealtimeLightmapTextureIds> realtimeIds;

 private:
  LightmapSharedState();
  std::atomic<int32_t> count_{1};
};
