#include "objects/rendering/renderable.h"

#include <cstring>

Renderable::Renderable()
    : worldBounds{}, localBounds{}, rendererFlags(0), lightmapScaleOffsets_{{1, 1, 0, 0}, {1, 1, 0, 0}},
      lightmapIndices_{kNoLightmap, kNoLightmap}, dirty_{1, 1} {}

int32_t Renderable::GetLightmapIndex(int32_t slot) const {
  const uint16_t index = lightmapIndices_[slot];
  return index == kNoLightmap ? -1 : static_cast<int32_t>(index);
}

void Renderable::StoreLightmapScaleOffset(const Float4& vector, int32_t slot) { lightmapScaleOffsets_[slot] = vector; }

void RefreshRenderableIfDirty(Renderable& renderable) {
  uint16_t both;
  std::memcpy(&both, renderable.dirty_, sizeof both);
  if (both == 0) return;
  renderable.Refresh();
  both = 0;
  std::memcpy(renderable.dirty_, &both, sizeof both);
}

AABB GetCachedBounds(Renderable& renderable, AABB& out) {
  RefreshRenderableIfDirty(renderable);
  out = renderable.worldBounds;
  return out;
}

AABB GetCachedLocalBounds(Renderable& renderable, AABB& out) {
  RefreshRenderableIfDirty(renderable);
  out = renderable.localBounds;
  return out;
}

RenderNode& ClearProbeState(RenderNode& node) {
  node.rendererFlags &= ~kRendererProbeModeBits;
  node.probeIndices[0] = kNoProbe;
  node.probeIndices[1] = kNoProbe;
  return node;
}
