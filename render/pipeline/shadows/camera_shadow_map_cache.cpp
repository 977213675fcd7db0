/*
 * Keeps at most one shadow map per light id, found by linear search, and hands each texture it
 * drops back to the render-target pool.
 */
#include "render/pipeline/shadows/camera_shadow_map_cache.h"

#include "foundation/reporting/report.h"
#include "render/textures/targets/render_target_pool.h"

namespace {

void ReleaseTexture(RenderTarget* texture) {
  if (texture != nullptr) GetRenderTargetPool().Release(texture);
}

}  // namespace

CachedShadowMap* CameraShadowMapCache::Find(GlobalObjectId lightId) {
  for (CachedShadowMap& entry : entries_) {
    if (entry.lightId == lightId) return &entry;
  }
  return nullptr;
}

CachedShadowMap* CameraShadowMapCache::Insert(const CachedShadowMap& entry) {
  if (CachedShadowMap* existing = Find(entry.lightId)) {
    // Inserting the same texture again must not release it, because the entry goes on using it.
    if (existing->texture != entry.texture) ReleaseTexture(existing->texture);
    *existing = entry;
    return existing;
  }
  CachedShadowMap* stored = entries_.PushBack(entry);
  if (stored == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to keep a light's shadow map for the camera; it is drawn again");
    ReleaseTexture(entry.texture);
  }
  return stored;
}

void CameraShadowMapCache::Clear() {
  for (CachedShadowMap& entry : entries_) ReleaseTexture(entry.texture);
  // The textures are released first, while the entries still hold their pointers; a second call
  // finds no entries.
  entries_.size = 0;
  entries_.FreeStorage();
}
