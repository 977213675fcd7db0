// Render surfaces of the Direct3D 9 device: the textures and surfaces of colour and depth records,
// binding them as render targets (the default records standing for the real back buffer), sRGB
// write blocking, and the copies between surfaces: resolves, the depth resolve through the RESZ
// code and the copy of a rectangle of the target into a texture.
#include "foundation/reporting/report.h"
#include "graphics/d3d9/d3d9_capabilities.h"
#include "graphics/d3d9/d3d9_readback.h"
#include "graphics/d3d9/d3d9_render_device.h"
#include "graphics/d3d9/d3d9_textures.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

// These two are the values of a record's dimension for which a render texture can be made;
// CreateColorSurfaceResource refuses others, and BindRenderTargets picks the cube path by the
// second.
constexpr int32_t kSurfaceDimension2D = 2;
constexpr int32_t kSurfaceDimensionCube = 4;
// Flag bit 4 of a render-target set-up asks for the binding even when nothing changed.
constexpr uint32_t kForcedBinding = 1u << 4;

// The cast is unchecked, so each record handed to this device must have been allocated as a
// D3D9RenderSurface. A null pointer stays null, which lets callers test after casting.
D3D9RenderSurface* AsD3D9Surface(RenderSurface* surface) { return static_cast<D3D9RenderSurface*>(surface); }

const Direct3D9CapabilityArea& D3D9Caps() { return GetGraphicsCapabilities()->backend.direct3D9; }

// The surface's texture shares the id's texture record, which keeps a reference of its own.
void RegisterSurfaceTexture(D3D9RenderSurface& surface) {
  if (surface.textureId == 0 || surface.texture == nullptr) return;
  // This reference belongs to the texture record, apart from the one the surface holds.
  // ReleaseRenderSurfaceResource gives the two back separately.
  surface.texture->AddRef();
  D3D9TextureRecord* record = FindD3D9TextureRecord(surface.textureId);
  if (record != nullptr && record->native != nullptr && record->native != surface.texture) {
    // The id held another texture until now, so that texture's reference is dropped before the
    // slot is overwritten.
    ReleaseD3D9Object(record->native);
  } else if (record != nullptr && record->native == surface.texture) {
    // Registering the same texture twice must not count twice: the record took its reference the
    // first time, so the one just added is returned.
    surface.texture->Release();  // already held
  }
  record = SetNativeTexture(surface.textureId, surface.texture);
  if (record == nullptr) {
    // Without a record nobody would own the added reference, so it is given back here.
    surface.texture->Release();
    return;
  }
  record->srgb = (surface.flags & kD3D9SurfaceSrgb) != 0 ? 1 : 0;
}

// Tells whether two records stand for the same surface even if they are separate copies, which
// SetRenderSurfaceTextureId makes possible by letting records share objects. Null matches nothing,
// not even another null.
bool SameRecord(const D3D9RenderSurface* a, const D3D9RenderSurface* b) {
  return a != nullptr && b != nullptr && a->textureId == b->textureId && a->backBuffer == b->backBuffer &&
         a->color == b->color && a->surface == b->surface;
}

}  // namespace

// Gives back the record's own references to its texture and surface. The reference kept under the
// texture id is not touched here.
void ReleaseSurfaceObjects(D3D9RenderSurface& surface) {
  ReleaseD3D9Object(surface.texture);
  ReleaseD3D9Object(surface.surface);
}

// Makes the Direct3D objects for a colour record whose size, flags, samples and texture id are
// already filled in. With a texture id and no texture yet it makes a render texture; otherwise it
// makes a plain render target. On failure it returns false and registers nothing.
bool D3D9RenderDevice::CreateColorSurfaceResource(RenderSurface* base, int32_t format) {
  IDirect3DDevice9* native = GetD3D9Device();
  if (native == nullptr || base == nullptr) return false;
  if (!GetGraphicsCapabilities()->IsRenderTextureFormatSupported(format)) return false;
  D3D9RenderSurface& surface = *AsD3D9Surface(base);
  surface.format = format;
  const auto width = static_cast<uint32_t>(surface.width), height = static_cast<uint32_t>(surface.height);
  HRESULT result;
  if (surface.textureId == 0 || surface.texture != nullptr) {
    // A plain surface: a colourless one for depth-only passes, or the multisampled surface of a
    // render texture that resolves into its texture.
    D3DFORMAT plainFormat;
    D3DMULTISAMPLE_TYPE samples = D3DMULTISAMPLE_NONE;
    if ((surface.flags & kD3D9SurfaceNoColor) != 0) {
      // D3DFMT_NULL is a vendor format that satisfies the need for a colour target without storing
      // pixels. Where it is missing, a real 32-bit surface takes its place. Samples stay at none
      // for both.
      plainFormat = D3D9Caps().hasNullRenderTarget != 0 ? D3DFMT_NULL : D3DFMT_A8R8G8B8;
    } else {
      plainFormat = GetD3D9RenderTextureFormat(format);
      samples = FindSupportedSampleCount(surface.samples, plainFormat);
    }
    result = native->CreateRenderTarget(width, height, plainFormat, samples, 0, 0, &surface.surface, nullptr);
    if (!Succeeded(result)) {
      ENGINE_ERROR("Creating a %dx%d render surface failed: %s", surface.width, surface.height,
                   D3D9ResultText(result));
      return false;
    }
  } else {
    const D3DFORMAT textureFormat = GetD3D9RenderTextureFormat(format);
    uint32_t usage = D3DUSAGE_RENDERTARGET;
    uint32_t levels = 1;
    if ((surface.flags & kD3D9SurfaceWantsMipmaps) != 0) {
      if ((surface.flags & kD3D9SurfaceAutoMipmaps) != 0) {
        // With automatic generation the level count stays 1: the driver keeps the smaller levels
        // itself and the application sees just the top one. The other branch allocates the chain
        // explicitly.
        usage |= D3DUSAGE_AUTOGENMIPMAP;
      } else {
        levels = static_cast<uint32_t>(CalculateMipCount(surface.width, surface.height, 1));
      }
    }
    if (surface.dimension == kSurfaceDimension2D) {
      IDirect3DTexture9* texture = nullptr;
      result = native->CreateTexture(width, height, levels, usage, textureFormat, D3DPOOL_DEFAULT, &texture, nullptr);
      if (Succeeded(result)) {
        surface.texture = texture;
        // GetSurfaceLevel adds a reference, so the record now owns both the texture and its top
        // level, and ReleaseSurfaceObjects must drop both.
        result = texture->GetSurfaceLevel(0, &surface.surface);
      }
    } else if (surface.dimension == kSurfaceDimensionCube) {
      IDirect3DCubeTexture9* texture = nullptr;
      // Cube faces are square, so width alone gives the edge. No surface is stored:
      // BindRenderTargets fetches the wanted face and level at each binding.
      result = native->CreateCubeTexture(width, levels, usage, textureFormat, D3DPOOL_DEFAULT, &texture, nullptr);
      if (Succeeded(result)) surface.texture = texture;
    } else {
      ENGINE_ERROR("Render textures of dimension %d cannot be made on Direct3D 9", surface.dimension);
      return false;
    }
    if (!Succeeded(result)) {
      ENGINE_ERROR("Creating a %dx%d render texture failed: %s", surface.width, surface.height,
                   D3D9ResultText(result));
      // The texture may exist already when fetching its top level failed, so whatever was made is
      // released before reporting failure.
      ReleaseSurfaceObjects(surface);
      return false;
    }
  }
  // Does nothing for a record without a texture id or texture. For a plain surface added to a
  // record that already has its texture, the registration is repeated without a second reference.
  RegisterSurfaceTexture(surface);
  return true;
}

// Makes either a readable depth texture or a plain depth surface, depending on whether the record
// has a texture id. For a texture, kind is stored but does not choose the format; the shadow-map
// flag and the capabilities do.
bool D3D9RenderDevice::CreateDepthSurfaceResource(RenderSurface* base, int32_t kind) {
  IDirect3DDevice9* native = GetD3D9Device();
  if (native == nullptr || base == nullptr) return false;
  D3D9RenderSurface& surface = *AsD3D9Surface(base);
  surface.format = kind;
  const auto width = static_cast<uint32_t>(surface.width), height = static_cast<uint32_t>(surface.height);
  if (surface.textureId != 0) {
    // A depth texture: the vendor formats the samplers can read.
    const D3DFORMAT format = (surface.flags & kD3D9SurfaceShadowMap) != 0 ? D3DFMT_D16
                             : D3D9Caps().hasINTZDepthTexture != 0      ? D3DFMT_INTZ
                             : D3D9Caps().hasDF16DepthTexture != 0      ? D3DFMT_DF16
                                                                        : D3DFMT_UNKNOWN;
    IDirect3DTexture9* texture = nullptr;
    HRESULT result = native->CreateTexture(width, height, 1, D3DUSAGE_DEPTHSTENCIL, format, D3DPOOL_DEFAULT, &texture,
                                           nullptr);
    if (Succeeded(result)) {
      surface.texture = texture;
      result = texture->GetSurfaceLevel(0, &surface.surface);
    }
    if (!Succeeded(result)) {
      ENGINE_ERROR("Creating a %dx%d depth texture failed: %s", surface.width, surface.height, D3D9ResultText(result));
      ReleaseSurfaceObjects(surface);
      return false;
    }
    RegisterSurfaceTexture(surface);
    return true;
  }
  // Kind 0 means no depth buffer. It succeeds with a null surface, which BindRenderTargets later
  // treats as binding no depth.
  if (kind == 0) return true;
  const D3DFORMAT format = kind == 1 ? D3DFMT_D16 : D3DFMT_D24S8;
  // The 1 after the quality level is the discard flag: depth contents need not survive once
  // another depth surface is bound, so passes must not count on finding them again.
  const HRESULT result = native->CreateDepthStencilSurface(
      width, height, format, FindSupportedSampleCount(surface.samples, format), 0, 1, &surface.surface, nullptr);
  if (!Succeeded(result)) {
    ENGINE_ERROR("Creating a %dx%d depth surface failed: %s", surface.width, surface.height, D3D9ResultText(result));
    return false;
  }
  return true;
}

void D3D9RenderDevice::ReleaseRenderSurfaceResource(RenderSurface* base) {
  if (base == nullptr) return;
  D3D9RenderSurface* surface = AsD3D9Surface(base);
  // A copy of a back-buffer record counts as the back buffer too. Both pointers are cleared
  // together, even if just one matched, so the default records no longer lead to objects about to
  // be released.
  if (surface == realBackColor || surface == realBackDepth || SameRecord(surface, realBackColor) ||
      SameRecord(surface, realBackDepth)) {
    realBackColor = nullptr;
    realBackDepth = nullptr;
  }
  // The bound fields hold plain pointers without references, so the record must be taken out of
  // them before its owner can free it.
  bool bound = surface == boundDepth;
  for (int32_t i = 0; i < boundColorCount; ++i) bound = bound || boundColors[i] == surface;
  if (bound) {
    ENGINE_ERROR("A render surface is released while it is bound; the back buffer is bound in its place");
    D3D9RenderSurface* color = &defaultColor;
    BindRenderTargets(1, &color, &defaultDepth, 0, 0, false);
    // Nothing may keep the released record, even when the back buffer could not be bound.
    for (int32_t i = 0; i < boundColorCount; ++i) {
      if (boundColors[i] == surface) boundColors[i] = nullptr;
    }
    if (boundDepth == surface) boundDepth = nullptr;
  }
  // The id's record goes with the surface's texture; a record holding another texture is not ours.
  D3D9TextureRecord* record = surface->textureId != 0 ? FindD3D9TextureRecord(surface->textureId) : nullptr;
  // The order matters: the texture leaves the samplers first, then the id's reference is dropped,
  // then the record goes. The surface's own references follow at the end, whether or not this
  // branch ran.
  if (record != nullptr && (record->native == nullptr || record->native == surface->texture)) {
    UnbindTextureEverywhere(surface->textureId);
    ReleaseD3D9Object(record->native);
    UnregisterTextureRecord(surface->textureId);
  }
  ReleaseSurfaceObjects(*surface);
}

// The id argument is ignored; the id already stored in the record is the one registered. Each copy
// needs its own references because ReleaseRenderSurfaceResource drops them once per record.
void D3D9RenderDevice::SetRenderSurfaceTextureId(RenderSurface* base, TextureId) {
  if (base == nullptr) return;
  D3D9RenderSurface& surface = *AsD3D9Surface(base);
  // The record now shares the objects of the one it was copied from.
  if (surface.texture != nullptr) surface.texture->AddRef();
  if (surface.surface != nullptr) surface.surface->AddRef();
  RegisterSurfaceTexture(surface);
}

void D3D9RenderDevice::CopyRenderSurface(RenderSurface* destination, const RenderSurface* source) {
  // The default records only stand for the back buffer, so the real record is copied in their
  // place when one is set. Otherwise the default record itself is copied.
  if (source == &defaultColor && realBackColor != nullptr) source = realBackColor;
  if (source == &defaultDepth && realBackDepth != nullptr) source = realBackDepth;
  RenderDevice::CopyRenderSurface(destination, source);
}

// Null is handled differently on the two sides: backBufferColor and backBufferDepth keep their old
// value, while the real pointers are cleared. BindRenderTargets compares default records, not the
// real ones behind them, so after a swap an unforced binding of the same default records is
// skipped; use a forced one or call ForgetRenderTargetBinding first.
void D3D9RenderDevice::SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth) {
  if (color != nullptr) backBufferColor = color;
  if (depth != nullptr) backBufferDepth = depth;
  realBackColor = AsD3D9Surface(color);
  realBackDepth = AsD3D9Surface(depth);
}

// Reports the binding as the engine sees it: for the back buffer this gives the default record
// rather than the real one. An index outside the bound range gives null.
RenderSurface** D3D9RenderDevice::GetActiveColorSurface(RenderSurface** out, int32_t index) {
  if (out != nullptr) *out = index >= 0 && index < boundColorCount ? boundColors[index] : nullptr;
  return out;
}

RenderSurface** D3D9RenderDevice::GetActiveDepthSurface(RenderSurface** out) {
  if (out != nullptr) *out = boundDepth;
  return out;
}

bool D3D9RenderDevice::IsBackBufferRecord(const D3D9RenderSurface* surface) const {
  return surface != nullptr &&
         (surface == &defaultColor || surface == &defaultDepth || surface == realBackColor || surface == realBackDepth);
}

// Clears the remembered binding without calling Direct3D, so the next request naming a colour or
// depth surface no longer matches and is sent in full.
void D3D9RenderDevice::ForgetRenderTargetBinding() {
  for (D3D9RenderSurface*& color : boundColors) color = nullptr;
  boundColorCount = 0;
  boundDepth = nullptr;
  boundMip = boundFace = 0;
}

// Sends colour targets and depth to the device and remembers them for the next comparison. Returns
// true when the binding was sent, and false when there is no device or when nothing changed and
// force is off. The colors array must hold at least count entries, and null entries are allowed.
bool D3D9RenderDevice::BindRenderTargets(int32_t count, D3D9RenderSurface* const* colors, D3D9RenderSurface* depth,
                                         int32_t mip, int32_t face, bool force) {
  IDirect3DDevice9* native = GetD3D9Device();
  if (native == nullptr) return false;
  const int32_t limit = static_cast<int32_t>(GetGraphicsCapabilities()->backend.direct3D9.caps.NumSimultaneousRTs);
  count = count < 0 ? 0 : count > kMaxColorSurfaces ? kMaxColorSurfaces : count;
  // A reported limit of 0 is taken as unknown and does not reduce the count.
  if (limit > 0 && count > limit) count = limit;
  // As the engine sees them: a real back-buffer surface counts as the default record.
  D3D9RenderSurface* seen[kMaxColorSurfaces] = {};
  for (int32_t i = 0; i < count; ++i) {
    seen[i] = colors[i] == realBackColor && colors[i] != nullptr ? &defaultColor : colors[i];
  }
  D3D9RenderSurface* seenDepth = depth == realBackDepth && depth != nullptr ? &defaultDepth : depth;
  if (!force && count == boundColorCount && seenDepth == boundDepth && mip == boundMip && face == boundFace) {
    bool same = true;
    for (int32_t i = 0; i < count && same; ++i) same = seen[i] == boundColors[i];
    if (same) return false;
  }
  // Binding the back buffer first is not counted as a render-target change; a depth-only binding
  // with no colours is.
  if (count == 0 || !IsBackBufferRecord(colors[0])) ++currentStatistics.renderTargetChanges;
  // Slots the new set no longer uses are emptied. Going from four targets to two clears slots 2
  // and 3; going from three to none clears 1 and 2. Slot 0 is left out because Direct3D 9 does not
  // accept a null target there.
  for (int32_t i = count > 0 ? count : 1; i < boundColorCount; ++i) native->SetRenderTarget(static_cast<uint32_t>(i), nullptr);
  for (int32_t i = 0; i < count; ++i) {
    D3D9RenderSurface* color = colors[i] == &defaultColor ? realBackColor : colors[i];
    if (color == nullptr) {
      native->SetRenderTarget(static_cast<uint32_t>(i), nullptr);
      continue;
    }
    // A texture must not be sampled while it is being drawn to, so it is taken out of the samplers
    // before it becomes a target.
    if (color->textureId != 0) UnbindTextureEverywhere(color->textureId);
    IDirect3DSurface9* target = color->surface;
    IDirect3DSurface9* obtained = nullptr;
    if (color->texture != nullptr && color->dimension == kSurfaceDimensionCube) {
      // The face is clamped to the six of a cube, so -1 binds face 0 and 9 binds face 5. The mip
      // level is passed on unchanged.
      const int32_t cubeFace = face < 0 ? 0 : face > 5 ? 5 : face;
      static_cast<IDirect3DCubeTexture9*>(color->texture)
          ->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(cubeFace), static_cast<uint32_t>(mip), &obtained);
      target = obtained;
    } else if (color->texture != nullptr) {
      static_cast<IDirect3DTexture9*>(color->texture)->GetSurfaceLevel(static_cast<uint32_t>(mip), &obtained);
      target = obtained;
    }
    if (target == nullptr) {
      ENGINE_ERROR("Render surface %d has no Direct3D surface to bind", i);
      continue;
    }
    // Setting target 0 also resets the device's viewport to the whole surface, so a smaller
    // viewport has to be set after the binding.
    const HRESULT result = native->SetRenderTarget(static_cast<uint32_t>(i), target);
    if (!Succeeded(result)) ENGINE_ERROR("Binding render surface %d failed: %s", i, D3D9ResultText(result));
    // The device holds its own reference to a bound target, so the one obtained from the texture
    // can go at once. Plain surfaces were not fetched and leave obtained null.
    ReleaseD3D9Object(obtained);
  }
  D3D9Globals& globals = GetD3D9Globals();
  D3D9RenderSurface* depthSurface = depth == &defaultDepth ? realBackDepth : depth;
  if (depthSurface != nullptr && depthSurface->surface != nullptr) {
    if (depthSurface->textureId != 0) UnbindTextureEverywhere(depthSurface->textureId);
    const HRESULT result = native->SetDepthStencilSurface(depthSurface->surface);
    if (!Succeeded(result)) ENGINE_ERROR("Binding the depth surface failed: %s", D3D9ResultText(result));
    D3DSURFACE_DESC desc{};
    // The format is read back from Direct3D because the record's format field holds the engine's
    // kind, not a D3DFORMAT.
    depthSurface->surface->GetDesc(&desc);
    globals.depthBound = true;
    globals.depthFormat = desc.Format;
  } else {
    native->SetDepthStencilSurface(nullptr);
    globals.depthBound = false;
    globals.depthFormat = D3DFMT_UNKNOWN;
  }
  // The translated pointers are stored, not the caller's, so a default record and its real
  // counterpart compare as equal next time. Entries past count become null.
  for (int32_t i = 0; i < kMaxColorSurfaces; ++i) boundColors[i] = i < count ? seen[i] : nullptr;
  boundColorCount = count;
  boundDepth = seenDepth;
  boundMip = mip;
  boundFace = face;
  // The colour write mask depends on the target: the next blend state sends it again.
  currentBlend = nullptr;
  return true;
}

// Binds one colour and one depth surface at the top level, forced, so it reaches the device even
// when the remembered binding is the same.
void D3D9RenderDevice::BindRenderSurfaces(D3D9RenderSurface* color, D3D9RenderSurface* depth) {
  BindRenderTargets(1, &color, depth, 0, 0, true);
  ApplySrgbBlocking();
}

// Must run after the binding is recorded, since the decision is taken from the bound colour
// records.
void D3D9RenderDevice::ApplySrgbBlocking() {
  // sRGB writes only reach sRGB targets and the back buffer.
  states.srgbBlocked = SrgbWritesBlocked() ? 1 : 0;
  SendSrgbWrite();
}

bool D3D9RenderDevice::SrgbWritesBlocked() const {
  if (boundColorCount == 0) return boundColors[0] == nullptr || boundColors[0]->backBuffer == 0;
  if (IsBackBufferRecord(boundColors[0]) || boundColors[0]->backBuffer != 0) return false;
  for (int32_t i = 0; i < boundColorCount; ++i) {
    // One sRGB target is enough to unblock writing for the whole set: with a linear target in slot
    // 0 and an sRGB one in slot 1 the result is false.
    if (boundColors[i] != nullptr && (boundColors[i]->flags & kD3D9SurfaceSrgb) != 0) return false;
  }
  return true;
}

void D3D9RenderDevice::ApplyRenderTargets(const RenderTargetSetup* setup) {
  if (setup == nullptr) return;
  D3D9RenderSurface* colors[kMaxColorSurfaces] = {};
  // The count is limited before the copy so the local array cannot overflow; BindRenderTargets may
  // then lower it further to the device limit.
  const int32_t count = setup->colorCount < 0 ? 0 : setup->colorCount > kMaxColorSurfaces ? kMaxColorSurfaces
                                                                                            : setup->colorCount;
  for (int32_t i = 0; i < count; ++i) colors[i] = AsD3D9Surface(setup->color[i]);
  BindRenderTargets(count, colors, AsD3D9Surface(setup->depth), setup->mipLevel, setup->cubeFace,
                    (setup->flags & kForcedBinding) != 0);
  ApplySrgbBlocking();
}

// Copies the whole source surface into the destination, which averages the samples when the source
// is multisampled. Both must be colour records with a surface and agree in dimension, format and
// size; a cube texture fresh from CreateColorSurfaceResource has no surface and ends in the
// warning.
void D3D9RenderDevice::ResolveRenderSurface(RenderSurface* sourceBase, RenderSurface* destinationBase) {
  D3D9RenderSurface* source = AsD3D9Surface(sourceBase);
  D3D9RenderSurface* destination = AsD3D9Surface(destinationBase);
  IDirect3DDevice9* native = GetD3D9Device();
  if (native == nullptr || source == nullptr || destination == nullptr) return;
  if (source->color == 0 || destination->color == 0 || source->surface == nullptr || destination->surface == nullptr ||
      source->dimension != destination->dimension || source->format != destination->format ||
      source->width != destination->width || source->height != destination->height) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, 0,
                    "Resolving a render surface into one of another kind, format or size does nothing");
    return;
  }
  native->StretchRect(source->surface, nullptr, destination->surface, nullptr, D3DTEXF_NONE);
}

// The source argument is ignored: the driver resolves whichever depth surface is bound at the
// moment, so the caller must have bound the right one.
void D3D9RenderDevice::ResolveDepthToTexture(RenderSurface*, RenderSurface* destination) {
  IDirect3DDevice9* native = GetD3D9Device();
  if (native == nullptr || destination == nullptr) return;
  // The previous resolve left its code in this state, so another value is written first to make
  // the final write a change again.
  SendRenderState(D3DRS_POINTSIZE, 0);
  const TextureBinding binding{0, 0, destination->textureId};
  SetTextures(kProgramStageFragment, 1, &binding);
  const float point[3] = {0.0f, 0.0f, 0.0f};
  // The draw makes the driver take up the texture just bound to the sampler; the code sent
  // afterwards then resolves into that texture. DrawPrimitiveUP leaves vertex stream 0 unset, so
  // later draws must bind their buffer again.
  native->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof point);
  SendRenderState(D3DRS_POINTSIZE, kD3D9ResolveDepthCode);
}

// Copies from the device's current target 0; the source argument is ignored. The destination must
// have a registered 2D texture, otherwise nothing happens.
void D3D9RenderDevice::CopyTargetToTexture(RenderSurface* destination, RenderSurface*, int32_t x, int32_t y,
                                           int32_t width, int32_t height) {
  IDirect3DDevice9* native = GetD3D9Device();
  if (native == nullptr || destination == nullptr) return;
  D3D9TextureRecord* record = FindD3D9TextureRecord(destination->textureId);
  if (record == nullptr || record->native == nullptr || record->native->GetType() != D3DRTYPE_TEXTURE) return;
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* level = nullptr;
  D3DSURFACE_DESC desc{};
  if (Succeeded(native->GetRenderTarget(0, &target)) && target != nullptr && Succeeded(target->GetDesc(&desc)) &&
      Succeeded(static_cast<IDirect3DTexture9*>(record->native)->GetSurfaceLevel(0, &level)) && level != nullptr) {
    // The engine's rows count from the bottom.
    const auto rows = static_cast<int32_t>(desc.Height);
    // Direct3D counts rows from the top, so the rectangle is flipped. With 600 rows, y 100 and
    // height 200, top is 600 - 100 - 200 = 300 and bottom is 500.
    const RECT rect{x, rows - y - height, x + width, rows - y};
    // A null destination rectangle means the whole top level, so a source rectangle of another
    // size is stretched to fill it.
    native->StretchRect(target, &rect, level, nullptr, D3DTEXF_NONE);
  }
  // Both getters added a reference, and the chain above may stop after the first, so the two are
  // released here on every outcome.
  ReleaseD3D9Object(level);
  ReleaseD3D9Object(target);
}
