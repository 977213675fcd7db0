// Multisample resolves and copies of the active render target into textures.
#include <algorithm>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_framebuffer_cache.h"
#include "graphics/gl/gl_render_device.h"

namespace {

// Moves rendered pixels out of the active framebuffer, first deciding whether the source must be
// resolved and then choosing a transfer the context supports. CopyFramebufferToTexture drives the
// colour path: NeedsResolve judges the source, ResolveInto or GetResolvedSurface collapses its
// samples, and CopyIntoTexture transfers the pixels. Depth goes through CopyDepthWithBlit instead.
// These paths call CommitTargets before reading and use FramebufferBindingScope to restore the
// bindings they disturb. A surface returned by GetResolvedSurface belongs to the caller, who hands
// it to DestroyResolvedSurface.
const GLRenderSurface* AsGL(const RenderSurface* surface) { return reinterpret_cast<const GLRenderSurface*>(surface); }

// The format row of a surface; the back buffer's surfaces, which carry none, read as row 3.
int32_t RowOf(const RenderSurface* surface) {
  // A null surface yields 0 here and so also reads as row 3, which lets callers look up a format
  // without testing for null first.
  const int32_t row = surface != nullptr ? AsGL(surface)->formatRow : 0;
  return row > 0 ? row : 3;
}

// Puts the draw and read bindings back as they were.
class FramebufferBindingScope {
 public:
  // Index 0 is the draw binding and index 1 the read binding; both are captured before the
  // enclosing block binds anything of its own.
  explicit FramebufferBindingScope(GLApi& api)
      : api_(api), draw_(api.GetBoundFramebuffer(0)), read_(api.GetBoundFramebuffer(1)) {}
  ~FramebufferBindingScope() {
    api_.BindFramebuffer(0, draw_);
    api_.BindFramebuffer(1, read_);
  }
  // A copy would restore the same bindings a second time, at whatever point it happened to be
  // destroyed.
  FramebufferBindingScope(const FramebufferBindingScope&) = delete;
  FramebufferBindingScope& operator=(const FramebufferBindingScope&) = delete;

 private:
  GLApi& api_;
  GLObjectPair draw_, read_;
};

}  // namespace

// True when the surface has to go through a blit before it can be read. Contexts that render
// multisampled into plain textures answer false at once. The other surface is optional and matters
// only for the integer test.
bool OpenGLRenderDevice::NeedsResolve(const RenderSurface* surface, const RenderSurface* other) {
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  if (surface == nullptr || !gl.hasMultisampledRenderTargets || gl.hasMultisampleRenderToTexture) return false;
  // A mismatch between integer and non-integer formats asks for a resolve whatever the sample
  // count, so even a single-sampled source can get a resolved copy here.
  if (other != nullptr && gl.glHasFramebufferBlit &&
      api.translation->IsIntegerFormatRow(RowOf(surface)) != api.translation->IsIntegerFormatRow(RowOf(other))) {
    return true;
  }
  if (surface->backBuffer != 0) {
    GLFramebufferCache* cache = GetFramebufferCache();
    if (cache == nullptr) return false;
    FramebufferBindingScope scope(api);
    // GL_SAMPLES describes the framebuffer bound for drawing, so the back buffer is bound before
    // the query; the scope then undoes that on return.
    api.BindFramebuffer(0, cache->GetBackBufferFramebuffer());
    GLint samples = 0;
    api.glGetIntegerv(GL_SAMPLES, &samples);
    return samples > 0;
  }
  return surface->samples > 1;
}

// Blits the destination's full size from the origin of both surfaces, without scaling. It returns
// silently when a surface, the cache or the blit itself is unavailable, so callers get no sign
// that nothing was written.
void OpenGLRenderDevice::ResolveInto(RenderSurface* destination, RenderSurface* source) {
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  GLFramebufferCache* cache = GetFramebufferCache();
  if (destination == nullptr || source == nullptr || cache == nullptr || !gl.hasMultisampledRenderTargets ||
      gl.hasMultisampleRenderToTexture || !gl.glHasFramebufferBlit) {
    return;
  }
  // A pending clear of the target lands before its samples are read.
  CommitTargets();
  FramebufferBindingScope scope(api);
  const RenderTargetSetup& active = cache->GetActiveSet();
  // Starting at colorCount means "not found". With two colour targets and the source in the
  // second, the loop leaves 1; with no match it stays 2 and the test after the loop fails.
  int32_t attachment = active.colorCount;
  for (int32_t i = 0; i < active.colorCount && i < kMaxColorSurfaces; ++i) {
    const RenderSurface* bound = active.color[i];
    // Aliases are distinct RenderSurface objects over the same storage, so a shared renderbuffer
    // or texture id counts as a match as well as an equal pointer. Zero ids are excluded because
    // they would match unrelated surfaces.
    if (bound == source || (bound != nullptr && AsGL(source)->colorRenderbuffer != 0 &&
                            AsGL(bound)->colorRenderbuffer == AsGL(source)->colorRenderbuffer) ||
        (bound != nullptr && source->textureId != 0 && bound->textureId == source->textureId)) {
      attachment = i;
      break;
    }
  }
  const bool bound = attachment < active.colorCount;
  // A source that is currently attached is read from the active framebuffer at its own attachment;
  // otherwise the cache supplies a framebuffer for it, where it sits at attachment 0.
  const GLObjectPair read = bound ? cache->GetActiveFramebuffer() : cache->GetColorFramebuffer(source);
  const GLObjectPair draw = cache->GetColorFramebuffer(destination);
  api.BindFramebuffer(1, read);
  // Framebuffer 0 is the window's and has no GL_COLOR_ATTACHMENT points, so its read buffer is
  // left alone.
  if (read.name != 0) api.glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(bound ? attachment : 0));
  const RectInt rect = {0, 0, destination->width, destination->height};
  api.BlitFramebuffer(read, 1, draw, GLObjectPair{0, kUnknownGLOwner}, rect, rect, kGLCopyColor);
}

// The argument order flips here: ResolveInto takes the destination first. Both are the same
// pointer type, so the compiler would not notice a swap.
void OpenGLRenderDevice::ResolveRenderSurface(RenderSurface* source, RenderSurface* destination) {
  ResolveInto(destination, source);
}

// Returns a single-sampled copy with the source's size, or null when no resolve is needed or the
// copy could not be made. On null, callers go on to read the source itself. On success the copy is
// left bound for reading.
RenderSurface* OpenGLRenderDevice::GetResolvedSurface(RenderSurface* source, const RenderSurface* other) {
  if (!NeedsResolve(source, other)) return nullptr;
  RenderSurface* copy = CreateRenderSurface(true);
  if (copy == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the resolved copy of a multisampled target");
    return nullptr;
  }
  CreateTextureId(&copy->textureId);
  // These fields must be set before InitSurfaceSharing, which clamps the samples and derives the
  // texture kind from them, and before AllocateSurfaceStorage, which takes the size from them.
  copy->width = source->width;
  copy->height = source->height;
  copy->depth = 1;
  copy->flags = 0;
  copy->dimension = kGLTexture2D;
  copy->samples = 1;
  // The back buffer's row follows the window's format.
  const int32_t row = source->backBuffer != 0
                          ? api.translation->GetRowForRenderTextureFormat(
                                api.GetGLCapabilitiesRecord().glBackBufferFormatCode,
                                (source->flags & kRenderSurfaceSrgb) != 0)
                          : RowOf(source);
  if (!InitSurfaceSharing(copy, row > 0 ? row : 3)) {
    DestroyResolvedSurface(copy);
    return nullptr;
  }
  AllocateSurfaceStorage(copy);
  ResolveInto(copy, source);
  // This has to follow ResolveInto, whose scope restores the earlier read binding as it returns.
  if (GLFramebufferCache* cache = GetFramebufferCache()) api.BindFramebuffer(1, cache->GetColorFramebuffer(copy));
  return copy;
}

// Accepts null, so callers can pass on the result of GetResolvedSurface untested. The resource is
// released first because that step still reads the surface's fields.
void OpenGLRenderDevice::DestroyResolvedSurface(RenderSurface* copy) {
  if (copy == nullptr) return;
  ReleaseRenderSurfaceResource(copy);
  DestroyRenderSurface(copy);
}

// The source argument is ignored: the depth comes from whatever framebuffer is active.
void OpenGLRenderDevice::ResolveDepthToTexture(RenderSurface*, RenderSurface* destination) {
  CopyDepthWithBlit(destination);
}

// Copies the active framebuffer's depth over the destination's full size, from the origin. False
// means that nothing was attempted.
bool OpenGLRenderDevice::CopyDepthWithBlit(RenderSurface* destination) {
  GLFramebufferCache* cache = GetFramebufferCache();
  if (destination == nullptr || cache == nullptr || !api.GetGLCapabilitiesRecord().glHasFramebufferBlit) return false;
  CommitTargets();
  {
    // The inner block ends the scope early, so the old bindings are back before ApplyAfterChange
    // runs.
    FramebufferBindingScope scope(api);
    const GLObjectPair source = cache->GetActiveFramebuffer();
    const GLObjectPair target = cache->GetDepthOnlyFramebuffer(destination);
    const RectInt rect = {0, 0, destination->width, destination->height};
    api.BlitFramebuffer(source, 1, target, GLObjectPair{0, kUnknownGLOwner}, rect, rect, kGLCopyDepth);
  }
  // The blit went around the binder's bindings.
  cache->ApplyAfterChange();
  return true;
}

bool OpenGLRenderDevice::CopyFramebufferToTexture(RenderSurface* destination, int32_t x, int32_t y, int32_t width,
                                                  int32_t height) {
  GLFramebufferCache* cache = GetFramebufferCache();
  GLTextureRecord* record = destination != nullptr ? FindGLTextureRecord(destination->textureId) : nullptr;
  if (cache == nullptr || record == nullptr || record->name == 0 || width <= 0 || height <= 0) return false;
  CommitTargets();
  FramebufferBindingScope scope(api);
  const RenderTargetSetup& active = cache->GetActiveSet();
  // With no colour target set, the back buffer's colour surface stands as the source.
  RenderSurface* source = active.colorCount > 0 && active.color[0] != nullptr ? active.color[0] : cache->GetBackColor();
  const GLObjectPair sourceFramebuffer = cache->GetActiveFramebuffer();
  const int32_t sourceRow = RowOf(source);
  const int32_t destinationRow = RowOf(destination);
  // 1: a multisampled source of the destination's size and format resolves straight into it.
  if (NeedsResolve(source, destination) && destination->flags == 0 && width == destination->width &&
      height == destination->height && sourceRow == destinationRow) {
    ResolveInto(destination, source);
    return true;
  }
  // Otherwise a multisampled source is read through a resolved copy.
  RenderSurface* resolved = GetResolvedSurface(source, destination);
  // The resolved copy is reported as having one sample, which opens the direct copy path in
  // CopyIntoTexture.
  const GLObjectPair readFramebuffer = resolved != nullptr ? cache->GetColorFramebuffer(resolved) : sourceFramebuffer;
  const bool copied = CopyIntoTexture(*record, destination, readFramebuffer, resolved != nullptr ? 1 : source->samples,
                                      sourceRow, destinationRow, x, y, width, height);
  // Released only after the copy, since the read framebuffer is built on this surface.
  DestroyResolvedSurface(resolved);
  return copied;
}

bool OpenGLRenderDevice::CopyIntoTexture(GLTextureRecord& record, RenderSurface* destination, GLObjectPair source,
                                         int32_t sourceSamples, int32_t sourceRow, int32_t destinationRow, int32_t x,
                                         int32_t y, int32_t width, int32_t height) {
  GLFramebufferCache* cache = GetFramebufferCache();
  // 2
  const TextureBinding binding = {0, -1, destination->textureId};
  SetTextures(2, 1, &binding);
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  const bool sourceDepth = (api.translation->GetFormatRecord(sourceRow).flags & kGLFormatDepth) != 0;
  const bool destinationDepth = (api.translation->GetFormatRecord(destinationRow).flags & kGLFormatDepth) != 0;
  api.BindFramebuffer(1, source);
  // 3 and 4: a copy the texture can take itself, or a blit that converts and resolves.
  if (sourceSamples <= 1 && IsCopyTexImageCompatible(api, sourceRow, destinationRow)) {
    api.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
    return true;
  }
  // A blit cannot turn depth into colour or the reverse, so both sides must be of the same sort.
  if (gl.glHasFramebufferBlit && sourceDepth == destinationDepth) {
    const GLObjectPair target = cache->GetColorFramebuffer(destination);
    api.BlitFramebuffer(source, 0, target, GLObjectPair{0, kUnknownGLOwner}, {x, y, width, height},
                        {0, 0, width, height}, sourceDepth ? kGLCopyDepth : kGLCopyColor);
    return true;
  }
  // 5: through the CPU, for the one format it can take as read.
  if (destinationRow == 3) {
    // Four bytes per pixel: a 64 by 32 region needs 64 * 32 * 4 = 8192 bytes. Rows are multiples
    // of four bytes, so OpenGL's default pack alignment adds no padding.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    api.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    api.UpdateTextureRegion(record.name, kGLTexture2D, 3, 0, 0, 0, 0, width, height, 1,
                            static_cast<int32_t>(pixels.size()), pixels.data());
    return true;
  }
  ENGINE_ERROR("The render target cannot be copied into a texture of format 0x%x",
               api.translation->GetFormatRecord(destinationRow).internalFormat);
  return false;
}

void OpenGLRenderDevice::CopyTargetToTexture(RenderSurface* destination, RenderSurface*, int32_t x, int32_t y,
                                             int32_t width, int32_t height) {
  CopyFramebufferToTexture(destination, x, y, width, height);
}

// Either surface may be null. A 256 by 256 depth surface is filled by a 256 by 256 grab from (0,
// 0), but the same grab from (16, 0) leaves it untouched.
void OpenGLRenderDevice::GrabIntoRenderSurface(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y,
                                               int32_t width, int32_t height) {
  if (color != nullptr) CopyFramebufferToTexture(color, x, y, width, height);
  // The depth blit covers the whole destination from the origin, so only a grab that starts there
  // and spans it keeps the depth where the colour lies.
  if (depth != nullptr && x == 0 && y == 0 && depth->width == width && depth->height == height) {
    CopyDepthWithBlit(depth);
  }
}
