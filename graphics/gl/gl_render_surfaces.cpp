// Render-texture storage of the OpenGL device: colour and depth surfaces backed by a texture record
// or by renderbuffers, shared between alias surfaces through one reference count, and read-back of
// the active colour target into engine images.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/external_surface_provider.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/pixel_formats/image_view.h"

namespace {

// Creates, aliases, releases and reads back render surfaces. Creation picks a format row, then
// InitSurfaceSharing sets the row, share count, sample count and texture kind that
// AllocateSurfaceStorage depends on. CopyRenderSurface adds an alias to the share count,
// SetRenderSurfaceTextureId gives an alias its own texture record, and
// ReleaseRenderSurfaceResource deletes the OpenGL objects when the last alias goes. Colour
// read-backs pass through BindActiveTargetForReading, which may return a temporary resolved
// surface; the caller destroys it after reading and then restores the read binding.
constexpr uint32_t kSurfaceHasMips = 0x2;
// On a single-sampled depth texture this turns on comparison sampling in
// CreateDepthSurfaceResource.
constexpr uint32_t kSurfaceShadowCompare = 0x8;
// Such a surface still gets a format row and a share count, but AllocateSurfaceStorage is skipped
// for it.
constexpr uint32_t kSurfaceNoStorage = 0x40;
// The render-texture format of depth targets.
constexpr int32_t kDepthRenderTextureFormat = 1;
// The format row of the separate stencil renderbuffer, used where depth and stencil cannot share
// one.
constexpr int32_t kStencilRow = 32;

GLRenderSurface* AsGL(RenderSurface* surface) { return reinterpret_cast<GLRenderSurface*>(surface); }

// A multisampled two-dimensional render texture keeps its samples in a multisampled texture where
// the context has them; a context that renders multisampled into a plain texture, or has neither,
// keeps the plain texture (the framebuffer then resolves, or the samples are lost).
bool TakesMultisampleTexture(const GLCapabilities& gl, const RenderSurface* surface) {
  // The sample count is tested after InitSurfaceSharing has clamped it, so a request the context
  // cuts down to one sample keeps a plain texture.
  return surface->samples > 1 && surface->dimension == kGLTexture2D && surface->textureId != 0 &&
         gl.hasMultisampledRenderTargets && gl.glHasMultisampledTextures && !gl.hasMultisampleRenderToTexture;
}

}  // namespace

bool SurfaceHasNoStorage(const RenderSurface* surface) {
  return surface != nullptr && (surface->flags & kSurfaceNoStorage) != 0;
}

// Must run before AllocateSurfaceStorage and before the surface is aliased. The count lives on the
// heap because aliases point at the same integer.
bool OpenGLRenderDevice::InitSurfaceSharing(RenderSurface* surface, int32_t row) {
  GLRenderSurface* gl = AsGL(surface);
  gl->formatRow = row;
  gl->sharedCount = static_cast<int32_t*>(ENGINE_ALLOCATE(sizeof(int32_t), kMemoryTagDeviceObject));
  if (gl->sharedCount == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for a render surface's reference count");
    return false;
  }
  *gl->sharedCount = 1;
  // The inner max keeps the upper bound at 1 or more, as std::clamp requires the bounds to be in
  // order. With a limit of 4, a request for 8 samples becomes 4 and a request for 0 becomes 1.
  surface->samples = std::clamp(surface->samples, 1, std::max(api.GetGLCapabilitiesRecord().glMaxSamples, 1));
  gl->textureKind =
      TakesMultisampleTexture(api.GetGLCapabilitiesRecord(), surface) ? kGLTexture2DMultisample : surface->dimension;
  // Surfaces backed by a renderbuffer have no texture record to prepare.
  if (surface->textureId != 0 && gl->colorRenderbuffer == 0) {
    GLTextureRecord* record = PrepareTextureUpload(surface->textureId, gl->textureKind);
    // The share count is already set on this path, so releasing the surface still frees it.
    if (record == nullptr) return false;
    record->formatIndex = static_cast<uint32_t>(row);
  }
  return true;
}

// Gives the surface texture storage when its record has an OpenGL name, and renderbuffers
// otherwise. It relies on the row, kind and clamped samples left by InitSurfaceSharing.
void OpenGLRenderDevice::AllocateSurfaceStorage(RenderSurface* surface) {
  GLRenderSurface* gl = AsGL(surface);
  GLTextureRecord* record = surface->textureId != 0 ? FindGLTextureRecord(surface->textureId) : nullptr;
  const GLFormatRecord& format = api.translation->GetFormatRecord(gl->formatRow);
  if (record != nullptr && record->name != 0) {
    const TextureBinding binding = {0, -1, surface->textureId};
    SetTextures(2, 1, &binding);
    record->internalFormat = format.internalFormat;
    const int32_t kind = gl->textureKind;
    // Cube arrays count faces as layers: a depth of 4 gives 24. Volumes and 2D arrays use their
    // depth, at least 1, and the remaining kinds use 1.
    const int32_t depth = kind == kGLTexture3D || kind == kGLTexture2DArray ? std::max(surface->depth, 1)
                          : kind == kGLTextureCubeArray                    ? 6 * std::max(surface->depth, 1)
                                                                           : 1;
    // Only a volume shrinks in depth from level to level, so array layers are kept out of the mip
    // count.
    const int32_t mips = (surface->flags & kSurfaceHasMips) != 0
                             ? CalculateMipCount(surface->width, surface->height, kind == kGLTexture3D ? depth : 1)
                             : 1;
    // A shared surface takes the provider's storage when it gives one.
    const ExternalSurfaceProvider* provider = GetExternalSurfaceProvider();
    // The create call comes last in the chain, so the provider is asked only for external surfaces
    // and only when it has such a function. A false answer falls through to ordinary allocation.
    const bool provided = (surface->flags & kRenderSurfaceExternal) != 0 && provider != nullptr &&
                          provider->create != nullptr && provider->create(surface);
    if (provided) {
      // Provided storage skips AllocateTexture, so the record takes the computed mip count here.
      record->mipCount = static_cast<uint32_t>(mips);
    } else if (kind == kGLTexture2DMultisample) {
      api.AllocateMultisampleTexture(record->name, gl->formatRow, surface->samples, surface->width, surface->height);
      // Multisampled textures have a single level, whatever the mip flag asked for.
      record->mipCount = 1;
    } else {
      // The record keeps the count that AllocateTexture returns, not the one requested.
      record->mipCount = static_cast<uint32_t>(
          api.AllocateTexture(record->name, kind, gl->formatRow, mips, surface->width, surface->height, depth));
    }
    record->kind = static_cast<uint32_t>(kind);
    record->width = static_cast<uint32_t>(surface->width);
    record->height = static_cast<uint32_t>(surface->height);
    // A plain cube was allocated with depth 1 but is recorded with its six faces; a cube array's
    // depth already includes that factor.
    record->depth = static_cast<uint32_t>(kind == kGLTextureCube ? 6 : depth);
    record->formatIndex = static_cast<uint32_t>(gl->formatRow);
    // Multisampled textures are left out: OpenGL accepts no sampler state on them.
    if (kind == kGLTexture2D) api.SetTextureSamplerState(record->name, kind, 1, 1, 0, 0.0f, false, 2, false);
    return;
  }
  // An existing renderbuffer is kept, so a repeated call does not leak the first one.
  if (gl->colorRenderbuffer == 0) {
    gl->colorRenderbuffer = api.CreateRenderbuffer(surface->samples, gl->formatRow, surface->width, surface->height);
  }
  const GLCapabilities& caps = api.GetGLCapabilitiesRecord();
  const bool depthStencil = (format.flags & kGLFormatDepth) != 0 && (format.flags & kGLFormatStencil) != 0;
  // The second renderbuffer is needed only when the format has both depth and stencil, the context
  // cannot pack them together and it does allow a separate stencil buffer.
  if (depthStencil && gl->secondRenderbuffer == 0 && !caps.glNoSeparateStencilBuffer && !caps.glHasPackedDepthStencil) {
    gl->secondRenderbuffer = api.CreateRenderbuffer(surface->samples, kStencilRow, surface->width, surface->height);
  }
}

// The create argument of a colour surface is its render-texture format.
bool OpenGLRenderDevice::CreateColorSurfaceResource(RenderSurface* surface, int32_t createArgument) {
  if (surface == nullptr || api.translation == nullptr) return false;
  // The sRGB flag takes part in the lookup, so it must be set on the surface before creation.
  const int32_t row = api.translation->GetRowForRenderTextureFormat(createArgument, (surface->flags & kRenderSurfaceSrgb) != 0);
  // The colour surface of a depth target holds nothing (its texture is the depth): it needs no format.
  if (row <= 0 && SurfaceHasNoStorage(surface) && createArgument == kDepthRenderTextureFormat) {
    // Row 0 marks the missing format. The share count is still made, so this surface is aliased
    // and released like the others.
    return InitSurfaceSharing(surface, 0);
  }
  if (row <= 0) {
    ENGINE_ERROR("Render-texture format %d has no OpenGL format", createArgument);
    return false;
  }
  if (!InitSurfaceSharing(surface, row)) return false;
  // A surface without storage still succeeds, keeping its row and count.
  if (!SurfaceHasNoStorage(surface)) AllocateSurfaceStorage(surface);
  return true;
}

// The create argument of a depth surface is its depth kind (1 16-bit, 2 with stencil).
bool OpenGLRenderDevice::CreateDepthSurfaceResource(RenderSurface* surface, int32_t createArgument) {
  if (surface == nullptr || api.translation == nullptr) return false;
  const int32_t row = api.translation->GetRowForDepthKind(createArgument);
  // Depth kind 0 asks for no depth and succeeds with nothing created; its share count is not
  // touched. Any other kind without a row is a failure.
  if (row <= 0) return createArgument == 0;
  if (!InitSurfaceSharing(surface, row)) return false;
  if (!SurfaceHasNoStorage(surface)) AllocateSurfaceStorage(surface);
  const GLTextureRecord* record = surface->textureId != 0 ? FindGLTextureRecord(surface->textureId) : nullptr;
  // Comparison is sampler state, which a multisampled texture cannot hold, so surfaces with two or
  // more samples are passed over.
  if (record != nullptr && record->name != 0 && (surface->flags & kSurfaceShadowCompare) != 0 && surface->samples < 2) {
    api.BindTextureToUnit(0, record->name, static_cast<int32_t>(record->kind));
    const GLenum target = api.translation->GetTextureTarget(static_cast<int32_t>(record->kind));
    // Shadow samplers then return the result of comparing the reference value with the stored
    // depth instead of the depth itself.
    api.glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    api.glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  }
  return true;
}

void OpenGLRenderDevice::CopyRenderSurface(RenderSurface* destination, const RenderSurface* source) {
  RenderDevice::CopyRenderSurface(destination, source);
  // Copying a surface onto itself adds no alias. Counting it would keep the count from reaching
  // zero, and the objects would not be deleted.
  if (destination == nullptr || destination == source) return;
  // The copy is one more alias of the same objects.
  if (int32_t* count = AsGL(destination)->sharedCount) std::atomic_ref<int32_t>(*count).fetch_add(1);
}

// Registers a duplicate of the previous id's record under the alias's new id, so both ids lead to
// the same OpenGL texture. The duplicate must be separate because ReleaseRenderSurfaceResource
// deletes records alias by alias.
void OpenGLRenderDevice::SetRenderSurfaceTextureId(RenderSurface* surface, TextureId previous) {
  // An unchanged id already has its record, and id 0 means that there is no texture.
  if (surface == nullptr || surface->textureId == 0 || surface->textureId == previous) return;
  const GLTextureRecord* original = FindGLTextureRecord(previous);
  if (original == nullptr) return;
  GLTextureRecord* copy = NewTagged<GLTextureRecord>(kMemoryTagDeviceObject, *original);
  if (copy == nullptr || !TextureHandleMap::Set(surface->textureId, copy)) {
    // The map did not take the record, so it is still owned here.
    DeleteTagged(copy, kMemoryTagDeviceObject);
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the texture record of surface alias %d", surface->textureId);
  }
}

// Drops one alias. The last one deletes the shared OpenGL objects, while earlier ones remove just
// their own texture record.
void OpenGLRenderDevice::ReleaseRenderSurfaceResource(RenderSurface* surface) {
  if (surface == nullptr) return;
  GLRenderSurface* gl = AsGL(surface);
  // No count means that the surface was not initialised or has already been released.
  if (gl->sharedCount == nullptr) return;
  // fetch_sub returns the value before the subtraction. With two aliases the first release sees 2
  // and the second sees 1, and only the latter takes the deleting branch.
  if (std::atomic_ref<int32_t>(*gl->sharedCount).fetch_sub(1) == 1) {
    ENGINE_FREE(gl->sharedCount, kMemoryTagDeviceObject);
    if ((surface->flags & kRenderSurfaceExternal) != 0) {
      const ExternalSurfaceProvider* provider = GetExternalSurfaceProvider();
      // The provider is told before the texture is deleted, while the surface still carries its
      // id.
      if (provider != nullptr && provider->release != nullptr) provider->release(surface);
    }
    if (surface->textureId != 0) DeleteTexture(surface->textureId);
    api.DeleteRenderbuffer(&gl->colorRenderbuffer);
    api.DeleteRenderbuffer(&gl->secondRenderbuffer);
  } else if (surface->textureId != 0) {
    // Only this alias's record goes; the OpenGL objects stay for the others.
    if (GLTextureRecord* record = FindGLTextureRecord(surface->textureId)) {
      // Unmapped before deletion, so that a lookup cannot return a freed record.
      TextureHandleMap::Remove(surface->textureId);
      DeleteTagged(record, kMemoryTagDeviceObject);
    }
  }
  // Clears a pointer that may now refer to freed memory, and makes a second release of this
  // surface do nothing.
  gl->sharedCount = nullptr;
}

// Tells whether glCopyTexSubImage2D can take the source row into the destination row. Equal rows
// pass at once, so the later rules concern conversions only.
bool IsCopyTexImageCompatible(const GLApi& api, int32_t sourceRow, int32_t destinationRow) {
  if (sourceRow == destinationRow) return true;
  const GLFormatRecord& source = api.translation->GetFormatRecord(sourceRow);
  const GLFormatRecord& destination = api.translation->GetFormatRecord(destinationRow);
  // The exclusive or is non-zero when exactly one side is depth. This comes before the desktop
  // shortcut, so depth and colour do not mix there either.
  if (((source.flags ^ destination.flags) & kGLFormatDepth) != 0) return false;
  if (IsDesktopGLLevel(api.GetGLCapabilitiesRecord().glLevel)) return true;
  if (((source.flags | destination.flags) & kGLFormatInteger) != 0) return false;
  struct Channels {
    int32_t colors;
    bool alpha;
    bool known;
  };
  // Reduces a format to its number of colour channels and whether it has alpha. Unlisted formats
  // come back unknown and are refused below.
  auto describe = [](uint32_t format) -> Channels {
    switch (format) {
      case GL_DEPTH_COMPONENT: case GL_DEPTH_STENCIL: return {0, false, true};
      case GL_ALPHA: return {0, true, true};
      case GL_RED: return {1, false, true};
      case GL_RG: return {2, false, true};
      case GL_RGB: return {3, false, true};
      case GL_RGBA: return {3, true, true};
      default: return {0, false, false};
    }
  };
  const Channels from = describe(source.format);
  const Channels to = describe(destination.format);
  // Depth formats have neither colours nor alpha, so two different depth rows are refused outside
  // desktop OpenGL.
  if (!from.known || !to.known || (from.colors == 0 && !from.alpha)) return false;
  if (to.colors == 0 && !to.alpha) return false;
  // A copy may drop channels but not invent them. GL_RGBA to GL_RGB passes, as 3 >= 3 and no alpha
  // is wanted; GL_RGB to GL_RGBA fails for lack of alpha, and GL_RG to GL_RGB fails because 2 < 3.
  return from.colors >= to.colors && (from.alpha || !to.alpha);
}

bool OpenGLRenderDevice::ReadPixels(ImageView* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                                    int32_t destinationX, int32_t destinationY) {
  if (destination == nullptr || !destination->HasPixels() || width <= 0 || height <= 0) return false;
  // The image formats a read-back fills.
  switch (destination->format) {
    case kPixelFormatAlpha8: case kPixelFormatRGB24: case kPixelFormatRGBA32: case kPixelFormatARGB32:
    case kPixelFormatRGB565: case kPixelFormatRGBAHalf: case kPixelFormatARGBFloat: case kPixelFormatRGBAFloat:
      break;
    default:
      return false;
  }
  ImageView target = destination->GetSubRect(destinationX, destinationY, width, height);
  if (!target.HasPixels()) return false;
  // The read is cut to the sub-rectangle, so it does not run past the space the image offers.
  width = std::min(width, target.width);
  height = std::min(height, target.height);
  // Saved before BindActiveTargetForReading, which changes the read binding and does not restore
  // it.
  const GLObjectPair read = api.GetBoundFramebuffer(1);
  RenderSurface* resolved = BindActiveTargetForReading();
  const bool done = ReadBoundPixels(destination, target, x, y, width, height);
  DestroyResolvedSurface(resolved);
  api.BindFramebuffer(1, read);
  return done;
}

// The caller's buffer must hold width * height values, one per pixel: 256 for a 16 by 16 read. The
// size is not checked here.
bool OpenGLRenderDevice::ReadPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) {
  if (out == nullptr || width <= 0 || height <= 0) return false;
  const GLObjectPair read = api.GetBoundFramebuffer(1);
  RenderSurface* resolved = BindActiveTargetForReading();
  api.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
  DestroyResolvedSurface(resolved);
  api.BindFramebuffer(1, read);
  return true;
}

bool OpenGLRenderDevice::ReadDepthPixels(int32_t x, int32_t y, int32_t width, int32_t height, float* out) {
  if (out == nullptr || width <= 0 || height <= 0) return false;
  CommitTargets();
  GLFramebufferCache* cache = GetFramebufferCache();
  if (cache == nullptr) return false;
  const GLObjectPair read = api.GetBoundFramebuffer(1);
  // The depth of the target drawn to, as depths in 0..1 whatever its stored format.
  api.BindFramebuffer(1, cache->GetActiveFramebuffer());
  // Earlier errors are not this read's (a lost context keeps answering one, hence the bound).
  for (int32_t i = 0; i < 16 && api.glGetError() != GL_NO_ERROR; ++i) {
  }
  api.glReadPixels(x, y, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, out);
  // OpenGL reports a refused read, such as one from a framebuffer without depth, through its error
  // state, which becomes the return value.
  const bool done = api.glGetError() == GL_NO_ERROR;
  api.BindFramebuffer(1, read);
  return done;
}

// Leaves either the active framebuffer or a resolved copy bound for reading. The caller saves the
// read binding beforehand, and afterwards passes the result, which may be null, to
// DestroyResolvedSurface.
RenderSurface* OpenGLRenderDevice::BindActiveTargetForReading() {
  CommitTargets();
  GLFramebufferCache* cache = GetFramebufferCache();
  if (cache == nullptr) return nullptr;
  // Read-backs read the target that is drawn to; a multisampled source is read through its
  // resolved copy, which binds itself for reading (a direct read is refused by the driver).
  api.BindFramebuffer(1, cache->GetActiveFramebuffer());
  const RenderTargetSetup& active = cache->GetActiveSet();
  RenderSurface* source = active.colorCount > 0 && active.color[0] != nullptr ? active.color[0] : nullptr;
  // No second surface is given, so the integer-format rule of NeedsResolve does not apply and only
  // the sample count decides.
  return source != nullptr ? GetResolvedSurface(source, nullptr) : nullptr;
}

// Expects the read framebuffer to be bound already. The target is the part of the destination to
// fill.
bool OpenGLRenderDevice::ReadBoundPixels(ImageView* destination, ImageView& target, int32_t x, int32_t y, int32_t width,
                                         int32_t height) {
  const bool highRange = destination->format == kPixelFormatARGBFloat || destination->format == kPixelFormatRGBAHalf ||
                         destination->format == kPixelFormatRGBAFloat;
  // Straight into the image when its rows are the read's own.
  if (destination->format == kPixelFormatRGBA32 && width == destination->width && target.rowBytes == width * 4) {
    api.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, target.pixels);
  } else if (destination->format == kPixelFormatRGBAFloat && width == destination->width &&
             target.rowBytes == width * 16) {
    api.glReadPixels(x, y, width, height, GL_RGBA, GL_FLOAT, target.pixels);
  } else {
    ImageView temporary;
    // Other layouts are read into a tightly packed image first. High-range formats go through
    // floats, because eight bits per channel would clip and round their values.
    if (!temporary.Allocate(width, height, highRange ? kPixelFormatRGBAFloat : kPixelFormatRGBA32)) return false;
    api.glReadPixels(x, y, width, height, GL_RGBA, highRange ? GL_FLOAT : GL_UNSIGNED_BYTE, temporary.pixels);
    // The target takes the size that was read, so both images match when BlitFrom converts the
    // pixels to the target's format.
    target.width = width;
    target.height = height;
    target.BlitFrom(temporary, 0);
    temporary.Free();
  }
  return true;
}
