// The part of every renderer that scene, culling, lighting and render code read without knowing the
// renderer's kind: its cached bounds and its two lightmap slots, with the accessors that refresh
// stale bounds first; and the reset that renderer kinds without probe lighting apply to the render
// nodes they fill.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "objects/geometry/geometry_types.h"

constexpr uint16_t kNoLightmap = 0xFFFF;
constexpr uint16_t kNoProbe = 0xFFFF;

class Renderable {
 public:
  Renderable();
  virtual ~Renderable() = default;

  // Recomputes the cached data, bounds included, from the renderer.
  virtual void Refresh() {}

  // The 16-bit index of slot 0 or 1 (not range-tested); 0xFFFF reads as -1, others zero-extended.
  int32_t GetLightmapIndex(int32_t slot) const;
  void SetLightmapIndex(int32_t slot, uint16_t index) { lightmapIndices_[slot] = index; }
  // Copies the four floats into the slot, unconditionally: the renderer's setter compares first.
  void StoreLightmapScaleOffset(const Float4& vector, int32_t slot);
  const Float4& GetLightmapScaleOffset(int32_t slot) const { return lightmapScaleOffsets_[slot]; }

  // Set again when the renderer's transform or bounds change.
  void MarkDirty() { dirty_[0] = dirty_[1] = 1; }
  void MarkDirty(int32_t which) { dirty_[which] = 1; }
  bool IsDirty(int32_t which) const { return dirty_[which] != 0; }

  // The renderer's refresh writes these.
  AABB worldBounds;
  AABB localBounds;
  uint32_t rendererFlags;  // bits 14-15 and 16-17: the two probe modes

 private:
  friend void RefreshRenderableIfDirty(Renderable& renderable);
  Float4 lightmapScaleOffsets_[2];
  uint16_t lightmapIndices_[2];
  alignas(2) uint8_t dirty_[2];  // cleared together with one 16-bit store
};

// Calls Refresh and clears both dirty bytes when either is set.
void RefreshRenderableIfDirty(Renderable& renderable);
// The bounds, refreshed first when either dirty byte is set (then both are cleared). Not for two
// threads at once while the bytes may be set; once clear they only read.
AABB GetCachedBounds(Renderable& renderable, AABB& out);
AABB GetCachedLocalBounds(Renderable& renderable, AABB& out);

struct RenderNode {
  uint32_t rendererFlags;
  uint16_t probeIndices[2];
};
constexpr uint32_t kRendererProbeModeBits = 0xFu << 14;

// Both probe modes become 0 and both probe indices none; the other flag bits stay.
RenderNode& ClearProbeState(RenderNode& node);
