// GLFramebufferCache: one per OpenGL context. It turns each distinct render-target set into one
// framebuffer object, kept in a map, and binds lazily: setting targets records the request, and the
// next draw, clear, copy or read-back commits it (binding, viewport and scissor, the discard or
// clear of targets whose contents are not needed, mipmap regeneration of render textures). The
// window's default framebuffer is a set of two built-in surfaces. Framebuffers that use a destroyed
// surface are deleted in this context at once and in the others when they become current again.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "graphics/device/device_types.h"
#include "graphics/gl/gl_blit_program.h"
#include "graphics/gl/gl_texture_records.h"
#include "graphics/gl/gl_types.h"

class GLApi;
struct GLContextObjects;
class GLContextObjectTable;

// The key of a set, field by field in the order it sorts: colour count; per colour slot the texture
// id and the colour renderbuffer; has-depth; the depth renderbuffer, texture id and second
// renderbuffer; mip level, layer and cube face.
struct FramebufferKey {
  static constexpr int kFieldCount = 1 + 2 * kMaxColorSurfaces + 1 + 3 + 3;
  std::array<int64_t, kFieldCount> fields{};

  explicit FramebufferKey(const RenderTargetSetup& set);
  bool References(const RenderSurface* surface) const;
  bool HasDepth() const { return fields[1 + 2 * kMaxColorSurfaces] != 0; }
  friend bool operator<(const FramebufferKey& a, const FramebufferKey& b) { return a.fields < b.fields; }
};

// 0 back buffer, 1 the requested set, 2 the active set.
enum GLTargetChoice : int32_t { kGLTargetBackBuffer = 0, kGLTargetRequested = 1, kGLTargetActive = 2 };

class GLFramebufferCache {
 public:
  explicit GLFramebufferCache(GLApi* api);
  GLFramebufferCache(const GLFramebufferCache&) = delete;
  GLFramebufferCache& operator=(const GLFramebufferCache&) = delete;

  GLObjectPair GetOrCreateFramebuffer(const RenderTargetSetup& set);
  GLObjectPair GetColorFramebuffer(RenderSurface* surface);
  GLObjectPair GetDepthOnlyFramebuffer(RenderSurface* surface);
  GLObjectPair& FindOrInsertFramebuffer(const FramebufferKey& key);
  static GLObjectPair CreateFramebufferObject(GLApi& api, const RenderTargetSetup& set);

  void SetRenderTargets(const RenderTargetSetup& set);
  void CommitRenderTargets();
  void SelectTarget(int32_t which, bool discard);
  void ApplyAfterChange();
  void SetViewportRect(const RectInt& rect);
  void SetScissorRect(const RectInt& rect);
  const RectInt& GetViewportRect() const { return viewport_; }
  const RectInt& GetScissorRect() const { return scissor_; }

  // The window framebuffer's pair; answers the two back-buffer surfaces.
  void SetBackBufferFramebuffer(GLObjectPair pair, RenderSurface** color, RenderSurface** depth);
  void EnsureBackBufferKeys();
  // The device's back-buffer surfaces (GL surface records) become the window set's surfaces, with
  // the framebuffer of their storage.
  void AdoptBackBufferSurfaces(const RenderSurface* color, const RenderSurface* depth);
  // The surface's contents are not needed by its next pass nor after its current one.
  static void MarkSurfaceDiscardable(RenderSurface* surface);
  // At the end of a frame: the window's depth and stencil are invalidated where the driver can.
  void DiscardWindowDepth();
  // Forgets every framebuffer without deleting it (the context's objects are gone).
  void ResetFramebuffers();
  // The window's size into the back-buffer surfaces.
  void RefreshWindowSize(int32_t width, int32_t height);
  // The cache's context became current.
  void ActivateForContext(RenderSurface** color, RenderSurface** depth);

  void OnSurfaceDestroyed(RenderSurface* surface, GLContextObjectTable* contexts);
  void QueueSurfaceDeletes(const RenderSurface* surface);
  void FlushQueuedDeletes();
  // Flags bit 0 colour, bit 1 depth, bit 2 stencil.
  void RequestClear(uint32_t flags, const float color[4], float depth, int32_t stencil);
  // After a reset of the OpenGL state: the active framebuffer, viewport and scissor are sent again.
  void ReapplyAfterReset();
  // What a pass leaves for discarding, before the next set is taken.
  void EndPass();

  GLObjectPair GetBackBufferFramebuffer() const { return backFramebuffer_; }
  GLObjectPair GetActiveFramebuffer() const { return activeFramebuffer_; }
  const RenderTargetSetup& GetActiveSet() const { return activeSet_; }
  const RenderTargetSetup& GetRequestedSet() const { return requestedSet_; }
  bool IsPending() const { return pending_ != 0; }
  size_t GetFramebufferCount() const { return framebuffers_.size(); }
  GLBlitProgram& GetBlitProgram() { return blitProgram_; }
  RenderSurface* GetBackColor() { return &backColor_.base; }
  RenderSurface* GetBackDepth() { return &backDepth_.base; }

  GLContextObjects* owner = nullptr;
  // The device's list of render textures whose mipmaps follow a pass (none without a device).
  GLPendingMips* pendingMips = nullptr;

 private:
  RenderTargetSetup MakeBackBufferSet();
  void BindActive();
  void ApplyViewportAndScissor();
  void PublishTargets();
  // Deletes (in this context) every framebuffer whose key references the surface or the ids.
  void DeleteReferencing(const RenderSurface* surface, TextureId texture, GLuint renderbuffer, bool skipForeign);
  static void RemoveSurface(RenderTargetSetup& set, const RenderSurface* surface);

  std::map<FramebufferKey, GLObjectPair> framebuffers_;
  RenderTargetSetup backBufferSet_;
  RenderTargetSetup activeSet_;
  GLObjectPair activeFramebuffer_ = {0, kUnknownGLOwner};
  RectInt cachedViewport_ = {-1, -1, -1, -1};
  RectInt cachedScissor_ = {-1, -1, -1, -1};
  uint8_t activeValid_ = 0;
  RenderTargetSetup requestedSet_;
  GLObjectPair requestedFramebuffer_ = {0, kUnknownGLOwner};
  RectInt viewport_ = {0, 0, 0, 0};
  RectInt scissor_ = {0, 0, 0, 0};
  uint8_t requestedValid_ = 0;
  uint8_t pending_ = 0;
  GLApi* api_;
  GLBlitProgram blitProgram_;
  GLObjectPair backFramebuffer_ = {0, kUnknownGLOwner};
  GLRenderSurface backColor_{};
  GLRenderSurface backDepth_{};
  std::vector<TextureId> deletedTextures_;
  std::vector<GLuint> deletedRenderbuffers_;
  uint8_t backKeysRegistered_ = 0;
};

// The cache of the OpenGL device's current context (null without one); the window layer gets
// framebuffers for its own surfaces through it.
GLFramebufferCache* GetBackendFramebufferCache();
void SetBackendFramebufferCacheSource(GLFramebufferCache* (*source)());
