/*
 * Keeps one heap-allocated record per texture id in the shared handle map, and drains the list of
 * render textures that await new mipmaps. Creating a record looks for an existing one, allocates,
 * then enters it in the map; forgetting takes it out and frees it. Generate finds its textures
 * through the same map, so a surface whose texture was forgotten is skipped.
 */
#include "graphics/gl/gl_texture_records.h"

#include <algorithm>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/gl/gl_api.h"

GLTextureRecord* FindGLTextureRecord(TextureId texture) {
  return texture != 0 ? static_cast<GLTextureRecord*>(TextureHandleMap::Find(texture)) : nullptr;
}

GLTextureRecord* CreateGLTextureRecord(TextureId texture) {
  if (texture == 0) return nullptr;
  if (GLTextureRecord* existing = FindGLTextureRecord(texture)) return existing;
  GLTextureRecord* record = NewTagged<GLTextureRecord>(kMemoryTagDeviceObject);
  if (record == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the OpenGL record of texture %d", texture);
    return nullptr;
  }
  // A record that could not be entered is reachable from nowhere else, so it is freed here.
  if (!TextureHandleMap::Set(texture, record)) {
    DeleteTagged(record, kMemoryTagDeviceObject);
    return nullptr;
  }
  return record;
}

void ForgetGLTextureRecord(TextureId texture) {
  GLTextureRecord* record = FindGLTextureRecord(texture);
  if (record == nullptr) return;
  TextureHandleMap::Remove(texture);
  DeleteTagged(record, kMemoryTagDeviceObject);
}

// Drops every listing of the surface, since Register does not look for duplicates.
void GLPendingMips::Remove(const RenderSurface* surface) {
  surfaces_.erase(std::remove(surfaces_.begin(), surfaces_.end(), surface), surfaces_.end());
}

void GLPendingMips::Generate(GLApi& api) {
  for (RenderSurface* surface : surfaces_) {
    if (const GLTextureRecord* record = FindGLTextureRecord(surface->textureId)) {
      api.GenerateMipmaps(record->name, AsGLSurface(surface)->textureKind);
    }
  }
  // The swap releases the vector's storage as well, which clear() would keep.
  std::vector<RenderSurface*>().swap(surfaces_);
}
