// The framebuffer cache and the lazy render-target binder.
#include "graphics/gl/gl_framebuffer_cache.h"

#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_context_objects.h"
#include "graphics/gl/gl_device_state_cache.h"

namespace {

// Keeps two render-target sets, the requested one and the active one, and copies the first over
// the second when CommitRenderTargets runs. SetRenderTargets ends the active pass, finds or builds
// the framebuffer through a FramebufferKey and raises pending_; the commit then binds it, sends
// viewport and scissor, and acts on the load bytes. Those bytes sit in the surfaces themselves, so
// a mark made on a surface reaches whichever pass uses it next. When a surface is destroyed, the
// map entries that name it go first, and ApplyAfterChange then replaces a set that used it.
GLFramebufferCache* (*gCacheSource)() = nullptr;

// Render-surface bytes: the load action of the next pass and the discard after this one.
constexpr uint8_t kLoadDontCare = 2;
constexpr int kLoadByte = 0;
constexpr int kDiscardByte = 1;
constexpr int kObjectKindTexture = 7;
constexpr int kObjectKindRenderbuffer = 8;
constexpr int kObjectKindFramebuffer = 9;

// A null surface gives 0, the same value as an absent object, and FramebufferKey::References never
// matches 0.
int64_t TextureOf(const RenderSurface* surface) { return surface != nullptr ? surface->textureId : 0; }
int64_t RenderbufferOf(const RenderSurface* surface) {
  return surface != nullptr ? AsGLSurface(surface)->colorRenderbuffer : 0;
}
int64_t SecondOf(const RenderSurface* surface) { return surface != nullptr ? AsGLSurface(surface)->secondRenderbuffer : 0; }

// Both bits must be present in the format row, so a depth-only format answers false, as does a
// missing translation table.
bool HasStencilFormat(GLApi& api, const RenderSurface* surface) {
  if (surface == nullptr || api.translation == nullptr) return false;
  const GLFormatRecord& row = api.translation->GetFormatRecord(AsGLSurface(surface)->formatRow);
  return (row.flags & kGLFormatDepth) != 0 && (row.flags & kGLFormatStencil) != 0;
}

}  // namespace

FramebufferKey::FramebufferKey(const RenderTargetSetup& set) {
  const int32_t count = std::clamp(set.colorCount, 0, kMaxColorSurfaces);
  // A single colour slot without storage counts as no colour at all. The clamp keeps the slot loop
  // inside the fixed field array even when colorCount is out of range.
  fields[0] = count == 1 && !HasStorage(set.color[0]) ? 0 : count;
  for (int32_t i = 0; i < count; ++i) {
    fields[1 + 2 * i] = TextureOf(set.color[i]);
    fields[2 + 2 * i] = RenderbufferOf(set.color[i]);
  }
  // An unused slot keeps zeros, so a colourless set matches the empty set.
  if (fields[0] == 0) fields[1] = fields[2] = 0;
  // The depth fields start right after the colour pairs; with four colour slots, for example, that
  // would be index 1 + 2 * 4 = 9. HasDepth, References and kFieldCount rely on the same layout, so
  // a new field has to be reflected in all of them.
  size_t f = 1 + 2 * kMaxColorSurfaces;
  const bool depth = HasStorage(set.depth);
  fields[f++] = depth ? 1 : 0;
  fields[f++] = depth ? RenderbufferOf(set.depth) : 0;
  fields[f++] = depth ? TextureOf(set.depth) : 0;
  fields[f++] = depth ? SecondOf(set.depth) : 0;
  // These three are stored as given, even where the texture kind ignores them. Two sets that
  // differ only in cubeFace therefore get two framebuffers, which is why the sets built in this
  // class agree on -1.
  fields[f++] = set.mipLevel;
  fields[f++] = set.depthSlice;
  fields[f++] = set.cubeFace;
}

// Compares object ids, not pointers, so it also finds keys made from another surface record that
// shares the same texture or renderbuffer. Texture ids and renderbuffer names are separate number
// spaces: texture 5 must not match renderbuffer 5, hence the isTexture switch.
bool FramebufferKey::References(const RenderSurface* surface) const {
  if (surface == nullptr) return false;
  const int64_t texture = surface->textureId;
  const int64_t names[2] = {RenderbufferOf(surface), SecondOf(surface)};
  auto matches = [&](int64_t value, bool isTexture) {
    if (value == 0) return false;
    if (isTexture) return value == texture;
    return value == names[0] || value == names[1];
  };
  for (int i = 0; i < kMaxColorSurfaces; ++i) {
    if (matches(fields[1 + 2 * i], true) || matches(fields[2 + 2 * i], false)) return true;
  }
  const size_t f = 1 + 2 * kMaxColorSurfaces;
  return matches(fields[f + 1], false) || matches(fields[f + 2], true) || matches(fields[f + 3], false);
}

GLFramebufferCache::GLFramebufferCache(GLApi* api) : api_(api) {
  backColor_.base = {0, 0, 0, 1, 1, 0, kGLTexture2D, {0, 0}, 1, 1};
  backDepth_.base = {0, 0, 0, 1, 1, 0, kGLTexture2D, {0, 0}, 0, 1};
  backBufferSet_ = MakeBackBufferSet();
  activeSet_ = backBufferSet_;
  requestedSet_ = backBufferSet_;
}

RenderTargetSetup GLFramebufferCache::MakeBackBufferSet() {
  RenderTargetSetup set;
  std::memset(&set, 0, sizeof(set));
  set.color[0] = &backColor_.base;
  set.depth = &backDepth_.base;
  set.colorCount = 1;
  set.cubeFace = -1;
  return set;
}

// Inserts a name of 0 with an unknown owner when the key is new and leaves an existing entry
// alone. The reference stays good while other entries come and go, because std::map does not move
// its nodes; it ends when this entry is erased or the map is cleared.
GLObjectPair& GLFramebufferCache::FindOrInsertFramebuffer(const FramebufferKey& key) {
  return framebuffers_.try_emplace(key, GLObjectPair{0, kUnknownGLOwner}).first->second;
}

// The key is built once and serves both lookup and insertion. On a miss the active API is
// preferred over the cache's own, since framebuffer objects belong to the context in which they
// are generated.
GLObjectPair GLFramebufferCache::GetOrCreateFramebuffer(const RenderTargetSetup& set) {
  const FramebufferKey key(set);
  if (auto found = framebuffers_.find(key); found != framebuffers_.end()) return found->second;
  GLApi* api = GetActiveGLApi() != nullptr ? GetActiveGLApi() : api_;
  const GLObjectPair pair = CreateFramebufferObject(*api, set);
  framebuffers_.emplace(key, pair);
  return pair;
}

GLObjectPair GLFramebufferCache::GetColorFramebuffer(RenderSurface* surface) {
  // The back buffer's colour lives in the window's framebuffer, which no framebuffer object can hold.
  if (surface != nullptr && surface->backBuffer != 0) return backFramebuffer_;
  RenderTargetSetup set;
  std::memset(&set, 0, sizeof(set));
  set.color[0] = surface;
  // A null surface yields the empty set, whose key equals the one EnsureBackBufferKeys registers
  // for a window framebuffer with a non-zero name.
  set.colorCount = surface != nullptr ? 1 : 0;
  set.cubeFace = -1;
  return GetOrCreateFramebuffer(set);
}

GLObjectPair GLFramebufferCache::GetDepthOnlyFramebuffer(RenderSurface* surface) {
  RenderTargetSetup set;
  std::memset(&set, 0, sizeof(set));
  set.depth = surface;
  set.cubeFace = -1;
  return GetOrCreateFramebuffer(set);
}

// Builds the object while it is bound and puts the earlier binding back at the end, so callers see
// no change of framebuffer. It does not touch the map; GetOrCreateFramebuffer stores the result.
GLObjectPair GLFramebufferCache::CreateFramebufferObject(GLApi& api, const RenderTargetSetup& set) {
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  const GLenum target = gl.glFramebufferTarget != 0 ? gl.glFramebufferTarget : GL_DRAW_FRAMEBUFFER;
  const GLObjectPair previous = api.GetBoundFramebuffer(0);
  const GLObjectPair pair = api.GenFramebuffer();
  api.BindFramebuffer(0, pair);
  const int32_t count = std::clamp(set.colorCount, 0, kMaxColorSurfaces);
  for (int32_t i = 0; i < count; ++i) {
    const RenderSurface* surface = set.color[i];
    // A slot without storage is skipped but keeps its number: with slots 0 and 2 filled, the
    // attachments are GL_COLOR_ATTACHMENT0 and GL_COLOR_ATTACHMENT0 + 2.
    if (!HasStorage(surface)) continue;
    const GLRenderSurface* glSurface = AsGLSurface(surface);
    const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    const GLTextureRecord* record = FindGLTextureRecord(surface->textureId);
    // A live texture record and a non-zero format row select a texture attachment; otherwise the
    // surface's renderbuffer is attached.
    if (record != nullptr && record->name != 0 && glSurface->formatRow != 0) {
      GLint level = set.mipLevel;
      if (level != 0 && !gl.glRenderToMipLevels) {
        ENGINE_WARNING("Rendering into mip level %d is not supported here; level 0 is used", level);
        level = 0;
      }
      const int32_t kind = glSurface->textureKind;
      if (kind == kGLTextureCube) {
        // A depthSlice of -1 attaches every face as one layered target, which needs
        // glFramebufferTexture. Without that entry point a single face is attached instead.
        if (set.depthSlice == -1 && api.glFramebufferTexture != nullptr) {
          api.glFramebufferTexture(target, attachment, record->name, level);
        } else {
          // The six face enums are consecutive, so cubeFace 3 gives GL_TEXTURE_CUBE_MAP_POSITIVE_X
          // + 3, the negative Y face. The clamp turns the "no face" value -1 into 0, the positive
          // X face.
          const GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(std::clamp(set.cubeFace, 0, 5));
          api.glFramebufferTexture2D(target, attachment, face, record->name, level);
        }
      } else if (kind == kGLTexture3D || kind == kGLTexture2DArray || kind == kGLTextureCubeArray) {
        if (set.depthSlice == -1 && api.glFramebufferTexture != nullptr) {
          api.glFramebufferTexture(target, attachment, record->name, level);
        } else {
          // OpenGL rejects a negative layer, so -1 falls back to layer 0 when the layered call is
          // not available.
          api.glFramebufferTextureLayer(target, attachment, record->name, level, std::max(set.depthSlice, 0));
        }
      } else if (kind == kGLTexture2DMultisample) {
        // Multisample textures have no mip chain, so the level is always 0.
        api.glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D_MULTISAMPLE, record->name, 0);
      } else if (surface->samples > 1 && gl.hasMultisampleRenderToTexture &&
                 api.glFramebufferTexture2DMultisample != nullptr) {
        // The texture itself is single-sampled here; the driver renders with the given sample
        // count and resolves into it, so no separate multisample buffer is attached.
        api.glFramebufferTexture2DMultisample(target, attachment, GL_TEXTURE_2D, record->name, level,
                                                 surface->samples);
      } else {
        api.glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, record->name, level);
      }
    } else {
      api.glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, glSurface->colorRenderbuffer);
    }
  }
  const RenderSurface* depth = set.depth;
  if (HasStorage(depth)) {
    const GLRenderSurface* glDepth = AsGLSurface(depth);
    const bool stencil = HasStencilFormat(api, depth);
    const GLTextureRecord* record = FindGLTextureRecord(depth->textureId);
    if (record != nullptr && record->name != 0) {
      const GLenum depthTarget = glDepth->textureKind == kGLTexture2DMultisample ? GLenum{GL_TEXTURE_2D_MULTISAMPLE}
                                                                                 : GLenum{GL_TEXTURE_2D};
      api.glFramebufferTexture2D(target, GL_DEPTH_ATTACHMENT, depthTarget, record->name, 0);
      if (stencil && !gl.glNoSeparateStencilBuffer) {
        // A separate stencil renderbuffer wins over the depth texture; without one, the same
        // packed depth-stencil texture serves both attachment points.
        if (glDepth->secondRenderbuffer != 0) {
          api.glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, glDepth->secondRenderbuffer);
        } else {
          api.glFramebufferTexture2D(target, GL_STENCIL_ATTACHMENT, depthTarget, record->name, 0);
        }
      } else {
        api.glFramebufferTexture2D(target, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
      }
    } else {
      api.glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, glDepth->colorRenderbuffer);
      // The order is the separate stencil buffer, then the depth renderbuffer itself when its
      // format is packed, then 0, which leaves the stencil attachment empty.
      const GLuint stencilName = stencil ? (glDepth->secondRenderbuffer != 0 ? glDepth->secondRenderbuffer
                                                                             : glDepth->colorRenderbuffer)
                                         : 0;
      api.glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencilName);
    }
  }
  // Draw-buffer selection is stored in the framebuffer object, so this has to run while the new
  // one is still bound.
  SetDrawBuffersForTargets(api, set);
  if (gl.glHasDebugLabels) {
    // The attachments' common label, when they all have the same one.
    char common[128] = {};
    bool any = false, differ = false;
    // The first surface with storage supplies the label and each later one is compared with it.
    // After one mismatch the remaining surfaces are not queried.
    auto read = [&](const RenderSurface* surface) {
      if (!HasStorage(surface) || differ) return;
      char label[128] = {};
      GLsizei length = 0;
      const GLTextureRecord* record = FindGLTextureRecord(surface->textureId);
      if (record != nullptr && record->name != 0) {
        api.GetObjectLabel(kObjectKindTexture, record->name, sizeof(label), &length, label);
      } else {
        api.GetObjectLabel(kObjectKindRenderbuffer, AsGLSurface(surface)->colorRenderbuffer, sizeof(label), &length,
                           label);
      }
      if (!any) {
        std::memcpy(common, label, sizeof(common));
        any = true;
      } else if (std::strncmp(common, label, sizeof(label)) != 0) {
        differ = true;
      }
    };
    for (int32_t i = 0; i < count; ++i) read(set.color[i]);
    read(set.depth);
    if (any && !differ && common[0] != 0) {
      // The name is valid only in the context that owns the pair, so with any other owner the
      // invalid name is passed instead of one that could belong to a different object.
      const bool own = pair.owner == api.GetContextHandle();
      api.SetObjectLabel(kObjectKindFramebuffer, own ? pair.name : kInvalidGLName, 0, common);
    }
  }
  api.BindFramebuffer(0, previous);
  return pair;
}

// Runs once until ResetFramebuffers clears the flag. It has to come before the first lookup of the
// back-buffer set, or GetOrCreateFramebuffer would build a new object in place of the window's
// framebuffer.
void GLFramebufferCache::EnsureBackBufferKeys() {
  if (backKeysRegistered_) return;
  backKeysRegistered_ = 1;
  FindOrInsertFramebuffer(FramebufferKey(backBufferSet_)) = backFramebuffer_;
  // When the window is drawn through a framebuffer object of its own, the empty set is tied to
  // name 0, the context's default framebuffer.
  if (backFramebuffer_.name != 0) {
    RenderTargetSetup empty;
    std::memset(&empty, 0, sizeof(empty));
    empty.colorCount = 1;
    empty.cubeFace = -1;
    FindOrInsertFramebuffer(FramebufferKey(empty)) = {0, kUnknownGLOwner};
  }
}

// Works on activeSet_ and on the framebuffer bound at that moment, so it has to run before another
// one is bound. Discard bytes are cleared as they are read; a second call before the next commit
// finds nothing more to discard.
void GLFramebufferCache::EndPass() {
  if (pendingMips != nullptr && api_ != nullptr) pendingMips->Generate(*api_);
  // Room for every colour slot plus depth and stencil, the most that the code below can add.
  GLenum attachments[kMaxColorSurfaces + 2];
  GLsizei count = 0;
  const bool window = activeFramebuffer_.name == 0;
  const int32_t colors = std::clamp(activeSet_.colorCount, 0, kMaxColorSurfaces);
  for (int32_t i = 0; i < colors; ++i) {
    RenderSurface* surface = activeSet_.color[i];
    if (surface == nullptr) continue;
    if (pendingMips != nullptr && (surface->flags & kRenderSurfaceAutoMips) == kRenderSurfaceAutoMips) {
      pendingMips->Register(surface);
    }
    if (surface->pending[kDiscardByte] == 1) {
      surface->pending[kDiscardByte] = 0;
      if (window) {
        // The default framebuffer has one colour buffer for this call, so GL_COLOR is added at
        // most once however many slots ask for a discard.
        if (count == 0) attachments[count++] = GL_COLOR;
      } else {
        attachments[count++] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
      }
    }
  }
  RenderSurface* depth = activeSet_.depth;
  if (depth != nullptr && depth->pending[kDiscardByte] == 1) {
    depth->pending[kDiscardByte] = 0;
    if (window) {
      attachments[count++] = GL_DEPTH;
      if (HasStencilFormat(*api_, depth) || depth->backBuffer) attachments[count++] = GL_STENCIL;
    } else {
      attachments[count++] = GL_DEPTH_ATTACHMENT;
      attachments[count++] = GL_STENCIL_ATTACHMENT;
    }
  }
  // The discard bytes are already cleared at this point. Where the driver cannot invalidate, the
  // request is dropped and the contents simply stay.
  if (count > 0 && api_ != nullptr && api_->GetGLCapabilitiesRecord().glHasInvalidateFramebuffer &&
      api_->glInvalidateFramebuffer != nullptr) {
    api_->glInvalidateFramebuffer(GL_FRAMEBUFFER, count, attachments);
  }
}

// Nothing is bound for drawing here. Calling it several times before a draw costs only lookups,
// and the last set wins when CommitRenderTargets runs.
void GLFramebufferCache::SetRenderTargets(const RenderTargetSetup& set) {
  EnsureBackBufferKeys();
  if (activeValid_) EndPass();
  requestedSet_ = set;
  requestedValid_ = 1;
  // Any surface flagged as back buffer is replaced by the built-in record, so the key, the size
  // and the pending bytes come from one place whichever copy the caller holds.
  if (requestedSet_.color[0] != nullptr && requestedSet_.color[0]->backBuffer) requestedSet_.color[0] = &backColor_.base;
  if (requestedSet_.depth != nullptr && requestedSet_.depth->backBuffer) requestedSet_.depth = &backDepth_.base;
  const RenderSurface* color = requestedSet_.color[0];
  const int32_t width = color != nullptr ? color->width : 0;
  const int32_t height = color != nullptr ? color->height : 0;
  // Each new set resets both rectangles to the full size of the first colour surface, for example
  // 0, 0, 1280, 720. A caller's own viewport or scissor must therefore be set after this call, or
  // it is lost.
  viewport_ = {0, 0, width, height};
  scissor_ = {0, 0, width, height};
  pending_ = 1;
  requestedFramebuffer_ = GetOrCreateFramebuffer(requestedSet_);
}

// Sends only what differs from the last values sent. Code that changes viewport or scissor behind
// the cache must reset the cached rectangles to -1, as ReapplyAfterReset does, or the comparison
// will skip a needed call.
void GLFramebufferCache::ApplyViewportAndScissor() {
  if (api_ == nullptr) return;
  if (!(viewport_ == cachedViewport_)) {
    cachedViewport_ = viewport_;
    api_->glViewport(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
  }
  if (!(scissor_ == cachedScissor_)) {
    cachedScissor_ = scissor_;
    api_->glScissor(scissor_.x, scissor_.y, scissor_.width, scissor_.height);
  }
}

void GLFramebufferCache::PublishTargets() {
  GLDeviceStateCache* states = GetGLDeviceStateCache();
  if (states == nullptr) return;
  states->targets.colorHasStorage = HasStorage(activeSet_.color[0]);
  states->targets.depthHasStorage = HasStorage(activeSet_.depth);
  // At least 1 is published, so a depth-only set reports one colour target, with colorHasStorage
  // telling whether it is real.
  states->targets.colorCount = std::max(activeSet_.colorCount, 1);
  states->OnTargetsPublished();
}

void GLFramebufferCache::BindActive() {
  if (api_ != nullptr) api_->BindFramebuffer(0, activeFramebuffer_);
  ApplyViewportAndScissor();
  PublishTargets();
}

// A rectangle of all -1 equals no usable viewport, so the next comparison fails and both are sent
// again. Without a valid active set, sending waits until a later bind.
void GLFramebufferCache::ReapplyAfterReset() {
  cachedViewport_ = {-1, -1, -1, -1};
  cachedScissor_ = {-1, -1, -1, -1};
  if (activeValid_) BindActive();
}

// Does nothing unless a request is waiting, so it is cheap to call before every draw. The bind
// comes first because the invalidate and the clear below act on the bound framebuffer.
void GLFramebufferCache::CommitRenderTargets() {
  if (!pending_) return;
  activeSet_ = requestedSet_;
  activeFramebuffer_ = requestedFramebuffer_;
  activeValid_ = 1;
  BindActive();
  // Runs before the loop below registers this pass's textures, so those wait for a later Generate,
  // once they have been drawn to.
  if (pendingMips != nullptr && api_ != nullptr) pendingMips->Generate(*api_);
  bool loadColor[kMaxColorSurfaces] = {};
  bool loadDepth = false;
  bool anyLoad = false;
  const int32_t colors = std::clamp(activeSet_.colorCount, 0, kMaxColorSurfaces);
  if (activeSet_.depth != nullptr && activeSet_.depth->pending[kLoadByte] == kLoadDontCare) {
    loadDepth = true;
    anyLoad = true;
  }
  // Load bytes are cleared whether or not the driver can act on them, so a mark applies to one
  // pass and cannot wipe the results of the next.
  if (activeSet_.depth != nullptr) activeSet_.depth->pending[kLoadByte] = 0;
  for (int32_t i = 0; i < colors; ++i) {
    RenderSurface* surface = activeSet_.color[i];
    if (surface == nullptr) continue;
    if (surface->pending[kLoadByte] == kLoadDontCare) loadColor[i] = anyLoad = true;
    surface->pending[kLoadByte] = 0;
    if (pendingMips != nullptr && (surface->flags & kRenderSurfaceAutoMips) == kRenderSurfaceAutoMips) {
      pendingMips->Register(surface);
    }
  }
  if (anyLoad && api_ != nullptr) {
    const GLCapabilities& caps = api_->GetGLCapabilitiesRecord();
    // Invalidating is preferred. The clear is used only where the capabilities ask for it, and
    // with neither the old contents are left in place.
    if (caps.glInvalidateOnLoad && api_->glInvalidateFramebuffer != nullptr) {
      GLenum attachments[kMaxColorSurfaces + 2];
      GLsizei count = 0;
      const bool window = activeFramebuffer_.name == 0;
      for (int32_t i = 0; i < colors; ++i) {
        if (loadColor[i]) attachments[count++] = window ? GLenum{GL_COLOR} : GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
        // The window has a single colour entry, so one marked slot is enough.
        if (window && count > 0) break;
      }
      if (loadDepth) {
        attachments[count++] = window ? GLenum{GL_DEPTH} : GLenum{GL_DEPTH_ATTACHMENT};
        attachments[count++] = window ? GLenum{GL_STENCIL} : GLenum{GL_STENCIL_ATTACHMENT};
      }
      api_->glInvalidateFramebuffer(GL_FRAMEBUFFER, count, attachments);
    } else if (caps.glClearOnLoad) {
      if (GLDeviceStateCache* states = GetGLDeviceStateCache()) {
        static const float kOpaqueBlack[4] = {0, 0, 0, 1};
        states->ClearWithWriteMasks(loadColor[0], loadDepth, loadDepth, kOpaqueBlack, 1.0f, 0);
      }
    }
  }
  pending_ = 0;
}

// Works on a copy of the set, but with discard the mark is written into the surfaces it points to,
// where the next CommitRenderTargets reads it. Any value of which other than the first two choices
// selects the active set.
void GLFramebufferCache::SelectTarget(int32_t which, bool discard) {
  RenderTargetSetup set = which == kGLTargetBackBuffer ? backBufferSet_
                          : which == kGLTargetRequested ? requestedSet_
                                                        : activeSet_;
  if (discard) {
    if (set.color[0] != nullptr) set.color[0]->pending[kLoadByte] = kLoadDontCare;
    if (set.depth != nullptr) set.depth->pending[kLoadByte] = kLoadDontCare;
    set.colorPendingFirst[0] = kLoadDontCare;
    set.depthPending[0] = kLoadDontCare;
  }
  SetRenderTargets(set);
}

// Repairs whichever set is not valid. With neither valid, the window is bound at once and also
// requested; with only the request valid, it becomes active at once; with only the active set
// valid, the back buffer is requested and waits for the commit. With both valid nothing happens.
void GLFramebufferCache::ApplyAfterChange() {
  if (!activeValid_ && !requestedValid_) {
    activeSet_ = backBufferSet_;
    activeFramebuffer_ = backFramebuffer_;
    activeValid_ = 1;
    BindActive();
    SetRenderTargets(backBufferSet_);
  } else if (!activeValid_ && requestedValid_) {
    activeSet_ = requestedSet_;
    activeFramebuffer_ = requestedFramebuffer_;
    // pending_ is left as it is, so a waiting commit still runs and handles the load bytes of this
    // set.
    activeValid_ = 1;
    BindActive();
  } else if (activeValid_ && !requestedValid_) {
    SetRenderTargets(backBufferSet_);
  }
}

void GLFramebufferCache::SetViewportRect(const RectInt& rect) {
  viewport_ = rect;
  // While a request waits, the rectangle belongs to the coming set; the commit sends it together
  // with the new binding.
  if (!pending_) ApplyViewportAndScissor();
}

void GLFramebufferCache::SetScissorRect(const RectInt& rect) {
  scissor_ = rect;
  if (!pending_) ApplyViewportAndScissor();
}

// May be called again for the same window: the entry under the back-buffer key is overwritten with
// the new pair, and the two built-in surfaces keep their addresses, so pointers handed out earlier
// remain usable.
void GLFramebufferCache::SetBackBufferFramebuffer(GLObjectPair pair, RenderSurface** color, RenderSurface** depth) {
  for (GLRenderSurface* surface : {&backColor_, &backDepth_}) {
    surface->base.samples = 1;
    surface->base.dimension = kGLTexture2D;
    surface->base.backBuffer = 1;
  }
  backColor_.base.color = 1;
  backBufferSet_ = MakeBackBufferSet();
  FindOrInsertFramebuffer(FramebufferKey(backBufferSet_)) = pair;
  backFramebuffer_ = pair;
  if (color != nullptr) *color = &backColor_.base;
  if (depth != nullptr) *depth = &backDepth_.base;
}

// Copies whole GLRenderSurface records, so both arguments must be the base of one, not a bare
// RenderSurface. The address checks avoid a memcpy onto itself, and the flags are set again
// afterwards because the copy overwrote them.
void GLFramebufferCache::AdoptBackBufferSurfaces(const RenderSurface* color, const RenderSurface* depth) {
  if (color != nullptr && color != &backColor_.base) std::memcpy(&backColor_, color, sizeof(GLRenderSurface));
  if (depth != nullptr && depth != &backDepth_.base) std::memcpy(&backDepth_, depth, sizeof(GLRenderSurface));
  backColor_.base.backBuffer = 1;
  backColor_.base.color = 1;
  backDepth_.base.backBuffer = 1;
  backDepth_.base.color = 0;
  backBufferSet_ = MakeBackBufferSet();
  // The copied texture and renderbuffer ids change the back-buffer key, so the framebuffer has to
  // be looked up or created anew.
  backFramebuffer_ = GetOrCreateFramebuffer(backBufferSet_);
}

// The two bytes are used at different times: EndPass consumes the discard if the surface is in the
// active set, and the next commit that uses the surface consumes the load mark.
void GLFramebufferCache::MarkSurfaceDiscardable(RenderSurface* surface) {
  if (surface == nullptr) return;
  surface->pending[kLoadByte] = kLoadDontCare;
  surface->pending[kDiscardByte] = 1;
}

void GLFramebufferCache::DiscardWindowDepth() {
  if (api_ == nullptr || api_->glInvalidateFramebuffer == nullptr ||
      !api_->GetGLCapabilitiesRecord().glHasInvalidateFramebuffer) {
    return;
  }
  const bool window = backFramebuffer_.name == 0;
  // OpenGL names the buffers of the default framebuffer GL_DEPTH and GL_STENCIL, but those of a
  // framebuffer object by attachment point; the wrong kind is an error.
  const GLenum attachments[2] = {window ? GLenum(GL_DEPTH) : GLenum(GL_DEPTH_ATTACHMENT),
                                 window ? GLenum(GL_STENCIL) : GLenum(GL_STENCIL_ATTACHMENT)};
  const GLObjectPair before = api_->GetBoundFramebuffer(0);
  const bool rebind = !(before == backFramebuffer_);
  if (rebind) api_->BindFramebuffer(0, backFramebuffer_);
  api_->glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, 2, attachments);
  if (rebind) api_->BindFramebuffer(0, before);
}

// Width and height are not part of FramebufferKey, so a resize keeps the existing map entry.
void GLFramebufferCache::RefreshWindowSize(int32_t width, int32_t height) {
  for (GLRenderSurface* surface : {&backColor_, &backDepth_}) {
    surface->base.width = width;
    surface->base.height = height;
  }
}

// The names are dropped without delete calls, since the same numbers could already stand for new
// objects. The window's pair is kept and registered again straight away.
void GLFramebufferCache::ResetFramebuffers() {
  framebuffers_.clear();
  backKeysRegistered_ = 0;
  EnsureBackBufferKeys();
  blitProgram_.Release(api_);
}

// Reads the real binding back and forgets the cached rectangles, because the context's state may
// have changed since the cache last used it. Queued deletes come last and need this context to be
// current.
void GLFramebufferCache::ActivateForContext(RenderSurface** color, RenderSurface** depth) {
  SetBackBufferFramebuffer(backFramebuffer_, color, depth);
  if (api_ != nullptr) activeFramebuffer_ = api_->GetBoundFramebuffer(0);
  cachedViewport_ = {-1, -1, -1, -1};
  cachedScissor_ = {-1, -1, -1, -1};
  ApplyAfterChange();
  FlushQueuedDeletes();
}

// The loop takes each slot by reference so that the null lands in the set itself. colorCount stays
// the same, so later code has to accept null slots.
void GLFramebufferCache::RemoveSurface(RenderTargetSetup& set, const RenderSurface* surface) {
  for (RenderSurface*& color : set.color) {
    if (color == surface) color = nullptr;
  }
  if (set.depth == surface) set.depth = nullptr;
}

// Matches either a surface or, when that is null, one bare id. The id is put into a zeroed probe
// record, and the fields left at 0 match nothing.
void GLFramebufferCache::DeleteReferencing(const RenderSurface* surface, TextureId texture, GLuint renderbuffer,
                                           bool skipForeign) {
  if (api_ == nullptr) return;
  const GLCapabilities& gl = api_->GetGLCapabilitiesRecord();
  const GLenum target = gl.glFramebufferTarget != 0 ? gl.glFramebufferTarget : GL_DRAW_FRAMEBUFFER;
  const GLObjectPair before = api_->GetBoundFramebuffer(0);
  bool deletedBound = false;
  GLRenderSurface probe{};
  probe.base.textureId = texture;
  probe.colorRenderbuffer = renderbuffer;
  const RenderSurface* match = surface != nullptr ? surface : &probe.base;
  for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
    GLObjectPair pair = it->second;
    const bool foreign = pair.owner != api_->GetContextHandle();
    // Name 0 is the default framebuffer, which cannot be deleted. Framebuffer objects are not
    // shared between contexts, so skipForeign leaves entries of another owner alone.
    if (pair.name == 0 || !it->first.References(match) || (skipForeign && foreign)) {
      ++it;
      continue;
    }
    api_->BindFramebuffer(0, pair);
    for (int i = 0; i < kMaxColorSurfaces; ++i) {
      api_->glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), GL_TEXTURE_2D, 0, 0);
    }
    if (it->first.HasDepth()) {
      api_->glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
      api_->glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
    // Rebinding a deleted name would be an error, so the window's framebuffer takes its place at
    // the end. The comparison uses pair before DeleteFramebuffer receives its address.
    if (pair == before) deletedBound = true;
    api_->DeleteFramebuffer(&pair, backFramebuffer_);
    it = framebuffers_.erase(it);
  }
  api_->BindFramebuffer(0, deletedBound ? backFramebuffer_ : before);
}

// The surface must still be alive during this call, since its ids and the sets that point to it
// are read here. Other contexts only get the ids queued, because their framebuffers can be deleted
// only while they are current.
void GLFramebufferCache::OnSurfaceDestroyed(RenderSurface* surface, GLContextObjectTable* contexts) {
  if (surface == nullptr) return;
  if (contexts != nullptr) {
    for (const auto& entry : contexts->GetEntries()) {
      if (&entry.second->framebuffers != this) entry.second->framebuffers.QueueSurfaceDeletes(surface);
    }
  }
  if (pendingMips != nullptr) pendingMips->Remove(surface);
  DeleteReferencing(surface, 0, 0, false);
  // The deletion may have moved the binding to the window's framebuffer, so the record is
  // refreshed from the API.
  if (api_ != nullptr) activeFramebuffer_ = api_->GetBoundFramebuffer(0);
  // The key finds a use through shared ids, and the pointer searches find a surface that has no
  // ids to match.
  const bool requestedUses = FramebufferKey(requestedSet_).References(surface) ||
                             std::find(std::begin(requestedSet_.color), std::end(requestedSet_.color), surface) !=
                                 std::end(requestedSet_.color) ||
                             requestedSet_.depth == surface;
  const bool activeUses = FramebufferKey(activeSet_).References(surface) ||
                          std::find(std::begin(activeSet_.color), std::end(activeSet_.color), surface) !=
                              std::end(activeSet_.color) ||
                          activeSet_.depth == surface;
  requestedValid_ = !requestedUses;
  activeValid_ = !activeUses;
  if (requestedUses) {
    ENGINE_ERROR("A render surface was destroyed while it was set as a render target; the back buffer is used");
  }
  ApplyAfterChange();
}

// Stores ids rather than the pointer, because the surface will be gone when FlushQueuedDeletes
// runs. Both sets drop their pointers now for the same reason.
void GLFramebufferCache::QueueSurfaceDeletes(const RenderSurface* surface) {
  RemoveSurface(requestedSet_, surface);
  RemoveSurface(activeSet_, surface);
  if (surface->textureId != 0) deletedTextures_.push_back(surface->textureId);
  for (GLuint name : {AsGLSurface(surface)->colorRenderbuffer, AsGLSurface(surface)->secondRenderbuffer}) {
    if (name != 0) deletedRenderbuffers_.push_back(name);
  }
}

void GLFramebufferCache::FlushQueuedDeletes() {
  for (TextureId texture : deletedTextures_) DeleteReferencing(nullptr, texture, 0, true);
  for (GLuint renderbuffer : deletedRenderbuffers_) DeleteReferencing(nullptr, 0, renderbuffer, true);
  deletedTextures_.clear();
  deletedRenderbuffers_.clear();
}

void GLFramebufferCache::RequestClear(uint32_t flags, const float color[4], float depth, int32_t stencil) {
  if (api_ == nullptr) return;
  RenderSurface* requestedColor = requestedSet_.color[0];
  // When a waiting set is about to be cleared over its whole area, its load marks are dropped so
  // that the commit does not clear it a first time. A 1280 by 720 target qualifies only with a
  // viewport of 0, 0, 1280, 720.
  if (api_->GetGLCapabilitiesRecord().glClearOnLoad && pending_ && viewport_.x == 0 && viewport_.y == 0 &&
      requestedColor != nullptr && viewport_.width == requestedColor->width &&
      viewport_.height == requestedColor->height) {
    requestedColor->pending[kLoadByte] = 0;
    if (requestedSet_.depth != nullptr) requestedSet_.depth->pending[kLoadByte] = 0;
  }
  // The commit must come before activeSet_ is read, or the clear would be judged by, and land on,
  // the previous targets.
  CommitRenderTargets();
  const RenderSurface* activeDepth = activeSet_.depth;
  // Each flag counts only if its target exists: flags of 7 on a set without depth clear colour
  // alone. The window's depth surface is taken to have stencil without a look at its format row.
  const bool clearColor = (flags & 1) != 0 && HasStorage(activeSet_.color[0]);
  const bool clearDepth = (flags & 2) != 0 && HasStorage(activeDepth);
  const bool clearStencil = (flags & 4) != 0 && HasStorage(activeDepth) &&
                            (activeDepth == &backDepth_.base || HasStencilFormat(*api_, activeDepth));
  if (GLDeviceStateCache* states = GetGLDeviceStateCache()) {
    states->ClearWithWriteMasks(clearColor, clearDepth, clearStencil, color, depth, stencil);
  }
}

// Answers null until a source function has been installed, so callers have to check the result.
GLFramebufferCache* GetBackendFramebufferCache() { return gCacheSource != nullptr ? gCacheSource() : nullptr; }
void SetBackendFramebufferCacheSource(GLFramebufferCache* (*source)()) { gCacheSource = source; }
