/*
 * Sets a drawable's block to its defaults, refreshes cached bounds on demand and raises the
 * will-render event list of the drawable's kind. The bounds getters go through
 * RefreshRenderableIfDirty, so the virtual UpdateTransformAndBounds runs when a dirty byte is set
 * and is skipped otherwise.
 */
#include "objects/rendering/renderable.h"

#include <cstring>

#include "objects/interfaces/engine_event_lists.h"

Renderable::Renderable(uint32_t kind)
    : block{}, proxyVolumeOverride(0), probeAnchor(0), sceneIndex(-1), dirty_{1, 1} {
  block.worldMatrix.SetIdentity();
  block.previousWorldMatrix.SetIdentity();
  // The member initializer has zeroed the block by now; InitTransformBlock reads the old flags and
  // would otherwise keep stray bits.
  InitTransformBlock(kind);
}

void Renderable::InitTransformBlock(uint32_t kind) {
  block.staticBatch = {0, 0};
  block.sortKey = kDefaultSortKey;
  block.propertySheet = nullptr;
  constexpr uint32_t kKept = (1u << 6) | (1u << 8) | (1u << 10) | 0xFFFC0000u;
  // Bits 6, 8 and 10 end up set whatever they were, since 0x540 is or-ed in; bits 7, 9 and 11-17
  // are cleared. A zeroed word with kind 3 becomes 0x543.
  block.flags = (block.flags & kKept) | (kind & kRenderableKindMask) | 0x540u;
  block.lightmapIndices[0] = block.lightmapIndices[1] = kNoLightmap;
  block.probeHint = -1;
  block.lightmapScaleOffsets[0] = block.lightmapScaleOffsets[1] = Float4{1, 1, 0, 0};
}

int32_t Renderable::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  (void)nodes;
  (void)arguments;
  return -1;
}

void Renderable::NotifyKindCallbacks() {
  Matrix44 identity;
  identity.SetIdentity();
  InvokeKindCallbacks(nullptr, identity);
}

void Renderable::InvokeKindCallbacks(Object* camera, const Matrix44& worldToCamera) {
  const uint32_t kind = GetKind();
  // Kind 9 reaches list 45, the last valid one.
  if (kind >= kKindCallbackListCount) return;
  static_assert(kFirstKindCallbackList == kEventListFirstCameraEvent);
  Renderable* drawables[1] = {this};
  GetEngineEventList(kFirstKindCallbackList + kind)
      .InvokeAllWith<void, Renderable**, int32_t, Object*, const Matrix44*>(drawables, 1, camera, &worldToCamera);
}

int32_t Renderable::GetLightmapIndex(int32_t slot) const {
  const uint16_t index = block.lightmapIndices[slot];
  return index == kNoLightmap ? -1 : static_cast<int32_t>(index);
}

void Renderable::StoreLightmapScaleOffset(const Float4& vector, int32_t slot) { block.lightmapScaleOffsets[slot] = vector; }

void RefreshRenderableIfDirty(Renderable& renderable) {
  uint16_t both;
  std::memcpy(&both, renderable.dirty_, sizeof both);
  if (both == 0) return;
  // The bytes are cleared after the update, so a mark set during it is cleared too.
  renderable.UpdateTransformAndBounds();
  both = 0;
  std::memcpy(renderable.dirty_, &both, sizeof both);
}

AABB GetCachedBounds(Renderable& renderable, AABB& out) {
  RefreshRenderableIfDirty(renderable);
  out = renderable.block.worldBounds;
  return out;
}

AABB GetCachedLocalBounds(Renderable& renderable, AABB& out) {
  RefreshRenderableIfDirty(renderable);
  out = renderable.block.localBounds;
  return out;
}

RenderNode& ClearProbeState(RenderNode& node) {
  node.block.flags &= ~kRendererProbeModeBits;
  node.reflectionProbeIndices[0] = kNoProbeIndex;
  node.reflectionProbeIndices[1] = kNoProbeIndex;
  return node;
}
