// The OpenGL device's record of each texture id it has seen, entered in the process-wide
// TextureHandleMap, the render surfaces of the back-end, and the list of render textures whose
// mipmaps are regenerated after rendering into them. Context thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/device/render_surface.h"
#include "graphics/gl/gl_types.h"

class GLApi;

struct GLTextureRecord {
  GLuint name = 0;
  uint64_t writeStamp = 0;
  uint32_t kind = 2;  // 2 two-dimensional, 3 three-dimensional, 4 cube, 5 array, 6 cube array
  uint32_t formatIndex = 3;
  uint32_t width = 1, height = 1;
  uint32_t depth = 1;  // depth, layer count, or 6 for a cube
  uint32_t mipCount = 1;
  uint32_t internalFormat = 0;
};

// The record of an id, or null.
GLTextureRecord* FindGLTextureRecord(TextureId texture);
// A new record for the id entered in the map (an existing one is answered as it is); null when it
// could not be allocated or entered.
GLTextureRecord* CreateGLTextureRecord(TextureId texture);
// Takes the id out of the map and frees the record; the OpenGL texture is not touched.
void ForgetGLTextureRecord(TextureId texture);

// The back-end's render surface: the base record, then the renderbuffers that hold a surface
// without a texture (and the stencil of a depth surface), its format row, its texture kind and the
// reference count its aliases share (null for surfaces the device did not give storage).
struct GLRenderSurface {
  RenderSurface base;
  GLuint colorRenderbuffer;
  GLuint secondRenderbuffer;
  int32_t formatRow;
  int32_t textureKind;
  int32_t* sharedCount;
};
static_assert(sizeof(GLRenderSurface) == 56);

inline const GLRenderSurface* AsGLSurface(const RenderSurface* surface) {
  return reinterpret_cast<const GLRenderSurface*>(surface);
}
inline bool HasStorage(const RenderSurface* surface) {
  return surface != nullptr && (surface->flags & kRenderSurfaceCreationFailed) == 0;
}
// The surface's colour is stored as sRGB.
constexpr uint32_t kRenderSurfaceSrgb = 0x4;
// The texture asks for automatic mipmaps.
constexpr uint32_t kRenderSurfaceAutoMips = 0x82;

// Render textures whose mipmaps are regenerated when the next pass ends or the next context
// becomes current; a surface may be listed more than once.
class GLPendingMips {
 public:
  void Register(RenderSurface* surface) { surfaces_.push_back(surface); }
  void Remove(const RenderSurface* surface);
  void Generate(GLApi& api);
  size_t GetCount() const { return surfaces_.size(); }

 private:
  std::vector<RenderSurface*> surfaces_;
};
