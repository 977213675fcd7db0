/*
 * Creates and releases the Direct3D 11 textures and views behind colour and depth surfaces, and
 * keeps one file-wide record of what the output merger has bound. Creation makes the texture
 * first, then its views, and registers the texture under its id last. Colour target views go into
 * a list on the surface under a key built from face, mip, slice and colour space, and binding
 * finds them again by building the same key. Callers bind the back buffer through two proxy
 * records, which are swapped for the active surfaces at bind time. UAV slots are only recorded
 * until a binding goes through. No lock guards the shared record.
 */
#include "graphics/d3d11/d3d11_render_surfaces.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d11/d3d11_capabilities.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/device/device_types.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

constexpr MemoryTag kMemoryTagViewCache = 68;

// The binding as callers asked for it: colors and depth hold the back buffer proxies, not the
// active surfaces put in their place, and face, mip and slice are kept unclamped. The next request
// can therefore be compared with it field by field.
struct BindingState {
  RenderSurface* colors[8];
  int32_t count;
  RenderSurface* depth;
  int32_t face;
  int32_t mip;
  int32_t slice;
  bool srgbWrite;
  bool any;  // a set was bound since start-up
  RenderSurface* backBufferColor;
  RenderSurface* backBufferDepth;
  // The surfaces that are really bound when a caller names the proxies above. Either may be null,
  // and the proxy then binds no view.
  RenderSurface* activeColor;
  RenderSurface* activeDepth;
  // A slot holds a texture id or a buffer id, never both, since each setter zeroes the other
  // array; 0 in both means an empty slot.
  TextureId uavTextures[8];
  int32_t uavBuffers[8];
  // Highest slot set since the last clear, or -1 for none. Lower slots may be empty.
  int32_t highestUav;
};
// The values follow the field order of BindingState. FreeBackBufferSurfaceRecords writes the same
// list again, so a field added or moved has to change in both.
BindingState g_binding = {{}, 0, nullptr, 0, 0, 0, false, false, nullptr, nullptr, nullptr, nullptr, {}, {}, -1};
// The views last given to the output merger (what clears write).
ID3D11RenderTargetView* g_boundViews[8] = {};
// These pointers hold no reference of their own, so they have to be forgotten before the views
// they name are released.
ID3D11DepthStencilView* g_boundDepthView = nullptr;

bool IsDepthRenderTextureFormat(int32_t format) {
  return format == kD3D11RenderTextureDepth || format == kD3D11RenderTextureShadowMap;
}

// Both views of one key: in the surface's colour space, then linear (key | 8).
bool CreateTargetViewPair(D3D11ColorSurface& surface, uint32_t key, D3D11_RENDER_TARGET_VIEW_DESC desc,
                          DXGI_FORMAT spaceFormat, DXGI_FORMAT linearFormat) {
  // If the second view fails, the first is already in the surface's list and stays there; the
  // caller's failure path frees it through ReleaseColorObjects.
  ID3D11Device* device = GetD3D11Device();
  for (int variant = 0; variant < 2; ++variant) {
    desc.Format = variant == 0 ? spaceFormat : linearFormat;
    ID3D11RenderTargetView* view = nullptr;
    if (!Succeeded(device->CreateRenderTargetView(surface.texture, &desc, &view)) || view == nullptr) return false;
    // The list takes over the reference only on success, so on failure the new view is released
    // here.
    if (!AddTargetView(surface, variant == 0 ? key : key | kRenderTargetKeyLinear, view)) {
      view->Release();
      return false;
    }
  }
  return true;
}

// Fills the surface's view list for the first viewMips levels. It stops at the first failure and
// leaves the views made so far in the list for the caller to release.
bool CreateTargetViews(D3D11ColorSurface& surface, int32_t viewMips, DXGI_FORMAT spaceFormat,
                       DXGI_FORMAT linearFormat) {
  const bool multisampled = surface.samples > 1;
  for (int32_t mip = 0; mip < viewMips; ++mip) {
    const uint32_t m = static_cast<uint32_t>(mip);
    D3D11_RENDER_TARGET_VIEW_DESC desc{};
    switch (surface.dimension) {
      case kD3D11SurfaceCube:
      case kD3D11Surface2DArray:
      case kD3D11SurfaceCubeArray:
      case kD3D11Surface3D: {
        // One view of every slice (a volume's slices shrink with the mip), then one per slice; a
        // cube's slices are its faces.
        const bool volume = surface.dimension == kD3D11Surface3D;
        const bool cube = surface.dimension == kD3D11SurfaceCube;
        // A volume 8 deep has 8 >> 2 = 2 slices at mip 2, and at mip 4 the shift gives 0, which is
        // raised to 1. Array layers do not shrink with the mip, and a cube array of depth 2 has 12
        // slices.
        const uint32_t slices = volume ? static_cast<uint32_t>(surface.depth >> mip > 0 ? surface.depth >> mip : 1)
                                : cube ? 6
                                : surface.dimension == kD3D11SurfaceCubeArray ? 6 * static_cast<uint32_t>(surface.depth)
                                                                              : static_cast<uint32_t>(surface.depth);
        desc.ViewDimension = volume         ? D3D11_RTV_DIMENSION_TEXTURE3D
                             : multisampled ? D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY
                                            : D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
        desc.Range = D3D11_VIEW_RANGE{m, 1, 0, slices};
        if (!CreateTargetViewPair(surface, MakeRenderTargetKey(0, m, kRenderTargetKeyAllSlices, false), desc,
                                  spaceFormat, linearFormat)) {
          return false;
        }
        for (uint32_t slice = 0; slice < slices; ++slice) {
          desc.Range = D3D11_VIEW_RANGE{m, 1, slice, 1};
          // A cube puts the slice in the face argument and the others put it in the slice
          // argument: face 3 of a cube is (3, m, 0), layer 3 of an array is (0, m, 3).
          // D3D11BindRenderTargets builds its lookup key from the same two arguments, so both
          // places must agree.
          const uint32_t key = cube ? MakeRenderTargetKey(slice, m, 0, false) : MakeRenderTargetKey(0, m, slice, false);
          if (!CreateTargetViewPair(surface, key, desc, spaceFormat, linearFormat)) return false;
        }
        break;
      }
      default:
        desc.ViewDimension = multisampled ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
        desc.Range = D3D11_VIEW_RANGE{m, 1, 0, 1};
        if (!CreateTargetViewPair(surface, MakeRenderTargetKey(0, m, 0, false), desc, spaceFormat, linearFormat)) {
          return false;
        }
        break;
    }
  }
  return true;
}

// Turns a recorded slot into its view at bind time, so the record keeps ids and not view pointers.
// An empty slot or an id without a record gives null, which binds nothing there.
ID3D11UnorderedAccessView* FindUAV(const D3D11ResourceTable& table, int32_t slot) {
  if (g_binding.uavTextures[slot] != 0) {
    const D3D11TextureRecord* record = FindD3D11TextureRecord(g_binding.uavTextures[slot]);
    return record != nullptr ? record->accessView : nullptr;
  }
  if (g_binding.uavBuffers[slot] != 0) {
    const D3D11ComputeBufferEntry* entry = table.FindComputeBuffer(g_binding.uavBuffers[slot]);
    return entry != nullptr ? entry->accessView : nullptr;
  }
  return nullptr;
}

// Registers a surface's texture in the resource table, which then holds references of its own.
void RegisterSurfaceTexture(TextureId id, ID3D11Resource* texture, ID3D11ShaderResourceView* view,
                            ID3D11UnorderedAccessView* uav, DXGI_FORMAT format, bool shadow) {
  // Id 0 marks a surface that is not exposed as a texture, so there is nothing to register.
  if (id == 0 || texture == nullptr) return;
  texture->AddRef();
  if (view != nullptr) view->AddRef();
  if (uav != nullptr) uav->AddRef();
  // The references are taken before the call because the table owns them on success. When it
  // returns null they are given back, and the surface keeps just its own.
  if (RegisterDeviceTexture(id, texture, view, uav, format, shadow) == nullptr) {
    if (uav != nullptr) uav->Release();
    if (view != nullptr) view->Release();
    texture->Release();
  }
}

// The dimension and range of a depth surface's depth-stencil or shader view (the four dimensions
// of its view kind: one texture or an array, single- or multisampled): every slice of an array
// surface, else its one texture; mip 0 alone.
template <typename Desc, typename Dimension>
void SetDepthSurfaceViewShape(Desc& desc, bool array, bool multisampled, Dimension single, Dimension singleSampled,
                              Dimension arrayed, Dimension arrayedSampled) {
  if (array) {
    desc.ViewDimension = multisampled ? arrayedSampled : arrayed;
    // UINT32_MAX as the slice count asks Direct3D for all slices from the first one on.
    desc.Range = D3D11_VIEW_RANGE{0, 1, 0, UINT32_MAX};
  } else {
    desc.ViewDimension = multisampled ? singleSampled : single;
    desc.Range = D3D11_VIEW_RANGE{0, 1, 0, 1};
  }
}

}  // namespace

// Appends a view and takes over the caller's reference. Capacity goes 0, 8, 16, 32, so the ninth
// view is the first to move the array. On false the list is unchanged and the caller still owns
// the view. Duplicate keys are not checked; a lookup returns the earliest entry.
bool AddTargetView(D3D11ColorSurface& surface, uint32_t key, ID3D11RenderTargetView* view) {
  if (surface.targetViewCount == surface.targetViewCapacity) {
    const int32_t capacity = surface.targetViewCapacity == 0 ? 8 : surface.targetViewCapacity * 2;
    auto* grown = static_cast<D3D11TargetView*>(ENGINE_REALLOCATE(
        surface.targetViews, sizeof(D3D11TargetView) * static_cast<size_t>(capacity), kMemoryTagViewCache));
    if (grown == nullptr) return false;
    surface.targetViews = grown;
    surface.targetViewCapacity = capacity;
  }
  surface.targetViews[surface.targetViewCount++] = D3D11TargetView{key, view};
  return true;
}

// Gives up the surface's own references and leaves an empty list with zero capacity, so views can
// be added again. It also runs on half-built surfaces after a failed creation, where some members
// are still null. The surface record itself is not freed.
void ReleaseColorObjects(D3D11ColorSurface& surface) {
  for (int32_t i = 0; i < surface.targetViewCount; ++i) ReleaseAndClear(surface.targetViews[i].view);
  if (surface.targetViews != nullptr) ENGINE_FREE(surface.targetViews, kMemoryTagViewCache);
  surface.targetViews = nullptr;
  surface.targetViewCount = surface.targetViewCapacity = 0;
  ReleaseAndClear(surface.uavView);
  ReleaseAndClear(surface.mipShaderView);
  ReleaseAndClear(surface.shaderView);
  ReleaseAndClear(surface.texture);
}

void ReleaseDepthObjects(D3D11DepthSurface& surface) {
  ReleaseAndClear(surface.depthView);
  ReleaseAndClear(surface.extraViews[0]);
  ReleaseAndClear(surface.extraViews[1]);
  ReleaseAndClear(surface.shaderView);
  ReleaseAndClear(surface.texture);
}

// Clears only the remembered pointers. The context keeps its current targets until the next
// binding.
void ForgetBoundTargetViews() {
  memset(g_boundViews, 0, sizeof g_boundViews);
  g_boundDepthView = nullptr;
}

// A linear search in the order the views were added. Null means that this combination was never
// created, for example a mip above 0 on a surface with automatic mips.
ID3D11RenderTargetView* FindRenderTargetView(const D3D11ColorSurface& surface, uint32_t key) {
  for (int32_t i = 0; i < surface.targetViewCount; ++i) {
    if (surface.targetViews[i].key == key) return surface.targetViews[i].view;
  }
  return nullptr;
}

// Makes the texture alone, without views, and returns it with one reference that belongs to the
// caller. Null comes back for a missing device, a width or height of zero or less, or a failed
// creation, and the last of these is reported.
ID3D11Resource* CreateSurfaceTexture(int32_t samples, int32_t dimension, int32_t width, int32_t height, int32_t depth,
                                     int32_t mipCount, DXGI_FORMAT format, uint32_t bindFlags) {
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr || width <= 0 || height <= 0) return nullptr;
  const bool level9 = !IsD3D11Level10(GetD3D11FeatureLevelIndex());
  ID3D11Resource* created = nullptr;
  HRESULT result = S_OK;
  int32_t count = samples;
  if (dimension == kD3D11Surface3D) {
    D3D11_TEXTURE3D_DESC desc{};
    desc.Width = static_cast<uint32_t>(width);
    desc.Height = static_cast<uint32_t>(height);
    desc.Depth = static_cast<uint32_t>(depth > 0 ? depth : 1);
    // The lower feature levels get one mip for volumes whatever was asked, and the generate-mips
    // flag below follows this reduced count.
    desc.MipLevels = level9 ? 1u : static_cast<uint32_t>(mipCount);
    desc.Format = format;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    desc.MiscFlags = desc.MipLevels > 1 ? D3D11_RESOURCE_MISC_GENERATE_MIPS : 0;
    ID3D11Texture3D* texture = nullptr;
    result = device->CreateTexture3D(&desc, nullptr, &texture);
    created = texture;
  } else {
    // The texture is made with the count the format supports, not with the one asked for; a
    // difference is reported and creation goes on.
    count = GetSupportedSampleCount(format, samples);
    if (count != samples) {
      ENGINE_REPORT(kReportWarning, "A %dx%d render texture asked for %d samples; the format supports %d", width,
                    height, samples, count);
    }
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<uint32_t>(width);
    desc.Height = static_cast<uint32_t>(height);
    desc.MipLevels = static_cast<uint32_t>(mipCount);
    const uint32_t layers = static_cast<uint32_t>(depth > 0 ? depth : 1);
    // A cube always has 6 layers and ignores depth; a cube array of depth 2 has 6 * 2 = 12. A
    // depth of zero or less counts as one layer.
    desc.ArraySize = dimension == kD3D11SurfaceCube        ? 6
                     : dimension == kD3D11Surface2DArray   ? layers
                     : dimension == kD3D11SurfaceCubeArray ? 6 * layers
                                                           : 1;
    desc.Format = format;
    desc.SampleDesc = DXGI_SAMPLE_DESC{static_cast<uint32_t>(count), 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    if (dimension == kD3D11SurfaceCube || dimension == kD3D11SurfaceCubeArray)
      desc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
    // GenerateMips works only on a resource created with this flag, and D3D11BindRenderTargets
    // calls it when a surface leaves the bound set.
    if (mipCount > 1) desc.MiscFlags |= D3D11_RESOURCE_MISC_GENERATE_MIPS;
    ID3D11Texture2D* texture = nullptr;
    result = device->CreateTexture2D(&desc, nullptr, &texture);
    created = texture;
  }
  if (!Succeeded(result) || created == nullptr) {
    ENGINE_REPORT(kReportWarning, "Creating a %dx%d render texture of format %u with %d samples failed (0x%08x)", width,
                  height, format, count, static_cast<uint32_t>(result));
    return nullptr;
  }
  SetDebugObjectName(created, FormatString("Render texture %dx%d", width, height).CStr());
  return created;
}

// Builds the texture and the views the surface's flags, format and id call for. On success the
// surface owns one reference to each, and the resource table holds its own for a surface with a
// texture id.
bool CreateColorSurfaceObjects(D3D11ColorSurface& surface, D3D11ResourceTable&) {
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr) return false;
  const int32_t level = GetD3D11FeatureLevelIndex();
  const bool depthFormat = IsDepthRenderTextureFormat(surface.format);
  // Depth formats get no target binding here. Such a surface without a texture id or random write
  // ends with no bind flag, so no texture is made and the function returns false below.
  uint32_t bind = depthFormat ? 0 : D3D11_BIND_RENDER_TARGET;
  if (surface.textureId != 0) bind |= D3D11_BIND_SHADER_RESOURCE;
  if ((surface.flags & kD3D11SurfaceRandomWrite) != 0 && level >= 5) bind |= D3D11_BIND_UNORDERED_ACCESS;
  int32_t mips = 1;
  if ((surface.flags & kD3D11SurfaceMipChain) != 0 && !depthFormat) {
    mips = CalculateMipCount(surface.width, surface.height, surface.dimension == kD3D11Surface3D ? surface.depth : 1);
  }
  // With automatic mips only mip 0 is drawn to and the rest is generated from it, so one level of
  // target views is enough. Without them each level needs its own: a chain of 9 mips gets 9 levels
  // of views instead of 1.
  const int32_t viewMips = (surface.flags & kD3D11SurfaceAutoMips) != 0 ? 1 : mips;
  const DXGI_FORMAT storage = GetRenderTextureStorageFormat(surface.format);
  // A texture already set on the surface is kept, and only the views are made for it.
  if (surface.texture == nullptr && bind != 0) {
    surface.texture = CreateSurfaceTexture(surface.samples, surface.dimension, surface.width, surface.height,
                                           surface.depth, mips, storage, bind);
  }
  if (surface.texture == nullptr) return false;
  const bool srgb = (surface.flags & kD3D11SurfaceSrgb) != 0 && IsD3D11Level10(level);
  const DXGI_FORMAT linear = GetRenderTextureDXGIFormat(surface.format, false);
  bool ok = true;
  if (!depthFormat) ok = CreateTargetViews(surface, viewMips, GetRenderTextureDXGIFormat(surface.format, srgb), linear);
  if (ok && surface.textureId != 0) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = GetRenderTextureViewFormat(surface.format, srgb);
    const bool multisampled = surface.samples > 1;
    const uint32_t layers = static_cast<uint32_t>(surface.depth > 0 ? surface.depth : 1);
    uint32_t slices = 1;
    switch (surface.dimension) {
      case kD3D11Surface3D:
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
        break;
      case kD3D11SurfaceCube:
        desc.ViewDimension = multisampled ? D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D11_SRV_DIMENSION_TEXTURECUBE;
        slices = 6;
        break;
      case kD3D11Surface2DArray:
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        slices = layers;
        break;
      case kD3D11SurfaceCubeArray:
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBEARRAY;
        slices = 6 * layers;
        break;
      default:
        desc.ViewDimension = multisampled ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D;
        break;
    }
    desc.Range = D3D11_VIEW_RANGE{0, static_cast<uint32_t>(mips), 0, slices};
    ok = Succeeded(device->CreateShaderResourceView(surface.texture, &desc, &surface.shaderView));
    if (ok) SetDebugObjectName(surface.shaderView, FormatString("Render texture %d view", surface.textureId).CStr());
    // Mip generation reads through a second view in the linear format. It exists only when there
    // is more than one mip, and a null here is what makes binding skip the generation.
    if (ok && mips > 1) {
      desc.Format = GetRenderTextureViewFormat(surface.format, false);
      ok = Succeeded(device->CreateShaderResourceView(surface.texture, &desc, &surface.mipShaderView));
    }
  }
  if (ok && (bind & D3D11_BIND_UNORDERED_ACCESS) != 0) {
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    // Direct3D 11 has no unordered access to sRGB formats, so this view is linear even on an sRGB
    // surface.
    desc.Format = linear;
    // There is no cube dimension for unordered access views, so cubes and cube arrays are seen as
    // 2D arrays of their faces.
    desc.ViewDimension = surface.dimension == kD3D11Surface3D   ? D3D11_UAV_DIMENSION_TEXTURE3D
                         : surface.dimension == kD3D11Surface2D ? D3D11_UAV_DIMENSION_TEXTURE2D
                                                                : D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
    desc.Range = D3D11_VIEW_RANGE{0, 1, 0, UINT32_MAX};
    ok = Succeeded(device->CreateUnorderedAccessView(surface.texture, &desc, &surface.uavView));
  }
  // Everything made so far is released, including a texture the caller had set beforehand. The
  // colour mark stays set, so ReleaseSurfaceObjects still casts the record to the right type.
  if (!ok) {
    ReleaseColorObjects(surface);
    surface.color = 1;
    return false;
  }
  RegisterSurfaceTexture(surface.textureId, surface.texture, surface.shaderView, surface.uavView, storage, false);
  return true;
}

// False means only that there is no device. True can also come back with no texture or with a view
// missing, so callers have to look at the surface's members before using them.
bool CreateDepthSurfaceObjects(D3D11DepthSurface& surface, D3D11ResourceTable&, bool registerTexture,
                               bool sampledOnly) {
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr) return false;
  const int32_t level = GetD3D11FeatureLevelIndex();
  const bool level10 = IsD3D11Level10(level);
  if (surface.depthKind == 0 || (surface.dimension == kD3D11SurfaceCube && !level10)) return true;
  const bool shadow = (surface.flags & kD3D11SurfaceShadowMap) != 0;
  const DepthSurfaceFormats formats = GetDepthSurfaceFormats(shadow, surface.depthKind, false);
  // A shape that is not supported here falls back to a single 2D texture. Only the local copy
  // changes; surface.dimension keeps what was asked for.
  int32_t dimension = surface.dimension;
  if (dimension != kD3D11Surface2D && dimension != kD3D11Surface2DArray &&
      !(dimension == kD3D11SurfaceCube && level >= 4)) {
    dimension = kD3D11Surface2D;
  }
  // A surface that is only sampled goes without a depth view below level index 5; from 5 up it
  // gets one regardless.
  const bool withDepthView = !(level < 5 && sampledOnly);
  uint32_t bind = 0;
  if (surface.textureId != 0) {
    // Without level 10 a depth texture is not bound as a shader resource, which is why the shader
    // view further down is skipped under the same test.
    if (!level10) {
      bind = withDepthView ? D3D11_BIND_DEPTH_STENCIL : 0;
    } else {
      bind = withDepthView ? D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE : D3D11_BIND_SHADER_RESOURCE;
    }
  } else if (withDepthView) {
    bind = D3D11_BIND_DEPTH_STENCIL;
  }
  if (bind == 0) return true;
  surface.texture = CreateSurfaceTexture(surface.samples, dimension, surface.width, surface.height, surface.depth, 1,
                                         formats.texture, bind);
  if (surface.texture == nullptr) return true;
  const bool multisampled = surface.samples > 1;
  if (withDepthView) {
    D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
    desc.Format = formats.depthView;
    SetDepthSurfaceViewShape(desc, dimension == kD3D11Surface2DArray, multisampled, D3D11_DSV_DIMENSION_TEXTURE2D,
                             D3D11_DSV_DIMENSION_TEXTURE2DMS, D3D11_DSV_DIMENSION_TEXTURE2DARRAY,
                             D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY);
    device->CreateDepthStencilView(surface.texture, &desc, &surface.depthView);
  }
  if (surface.textureId != 0 && level10) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = formats.shaderView;
    SetDepthSurfaceViewShape(desc, dimension == kD3D11Surface2DArray, multisampled, D3D11_SRV_DIMENSION_TEXTURE2D,
                             D3D11_SRV_DIMENSION_TEXTURE2DMS, D3D11_SRV_DIMENSION_TEXTURE2DARRAY,
                             D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY);
    if (Succeeded(device->CreateShaderResourceView(surface.texture, &desc, &surface.shaderView))) {
      SetDebugObjectName(surface.shaderView, FormatString("Depth texture %d view", surface.textureId).CStr());
    }
  }
  // With registerTexture false the objects are made but the id is left unregistered. The shader
  // view passed on may be null.
  if (surface.textureId != 0 && registerTexture) {
    RegisterSurfaceTexture(surface.textureId, surface.texture, surface.shaderView, nullptr, formats.texture, shadow);
  }
  return true;
}

// Takes a surface out of the binding record, the stages and the texture table before its objects
// go. The record itself is not freed.
void ReleaseSurfaceObjects(RenderSurface& surface, D3D11ResourceTable& table) {
  // The views may be among the bound ones; clears wait for the next binding.
  ForgetBoundTargetViews();
  RenderSurface* pointer = &surface;
  // The active surfaces are dropped as a pair, so losing either one leaves both proxies without a
  // view until SetActiveBackBufferSurfaces is called again.
  if (pointer == g_binding.activeColor || pointer == g_binding.activeDepth) {
    g_binding.activeColor = nullptr;
    g_binding.activeDepth = nullptr;
  }
  bool rebind = false;
  for (int32_t i = 0; i < g_binding.count; ++i) {
    if (g_binding.colors[i] == pointer) {
      ENGINE_ERROR("A render texture is released while it is bound as colour target %d; the back buffer is bound", i);
      rebind = true;
    }
  }
  if (g_binding.depth == pointer) {
    ENGINE_ERROR("A depth surface is released while it is bound; the back buffer is bound");
    rebind = true;
  }
  // This has to come before the release below: the bind still reads the old set, including this
  // surface's flags and mip view, and may generate its mips as it leaves.
  if (rebind) {
    RenderSurface* colors[1] = {g_binding.backBufferColor};
    D3D11BindRenderTargets(1, colors, g_binding.backBufferDepth, 0, 0, 0, table, true, g_binding.srgbWrite);
  }
  if (surface.textureId != 0) {
    UnbindTextureFromStages(table, surface.textureId);
    D3D11DeleteTexture(table, surface.textureId);
  }
  // The colour mark is the only sign of which derived type the record is, so it decides the cast.
  if (surface.color != 0) {
    ReleaseColorObjects(static_cast<D3D11ColorSurface&>(surface));
  } else {
    ReleaseDepthObjects(static_cast<D3D11DepthSurface&>(surface));
  }
}

// Returns true when targets were given to the context. False covers both a refused request (no
// context, count outside 0 to 8, no array) and one equal to the current binding.
bool D3D11BindRenderTargets(int32_t count, RenderSurface** colors, RenderSurface* depth, int32_t mip, int32_t face,
                            int32_t slice, D3D11ResourceTable& table, bool force, bool srgbWrite) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr || count < 0 || count > 8 || (count > 0 && colors == nullptr)) return false;
  // The comparison sees only what was requested. New active surfaces behind the same proxies, or
  // changed UAV slots, look unchanged, so they need force to take effect.
  if (!force && g_binding.any && count == g_binding.count && srgbWrite == g_binding.srgbWrite &&
      depth == g_binding.depth && face == g_binding.face && mip == g_binding.mip && slice == g_binding.slice) {
    bool same = true;
    for (int32_t i = 0; i < count; ++i) same = same && colors[i] == g_binding.colors[i];
    if (same) return false;
  }
  // The request is saved before the proxies are replaced, because the swap writes into the
  // caller's array. The saved copy goes into the record and restores colors[0] at the end.
  RenderSurface* requested[8] = {};
  for (int32_t i = 0; i < count; ++i) requested[i] = colors[i];
  RenderSurface* requestedDepth = depth;
  const bool backBuffer = count > 0 && colors[0] != nullptr && colors[0] == g_binding.backBufferColor;
  if (backBuffer) colors[0] = g_binding.activeColor;
  if (depth != nullptr && depth == g_binding.backBufferDepth) depth = g_binding.activeDepth;

  // Direct3D 11 does not allow a resource to be read by a shader while it is an output, so the
  // textures leave the shader stages before they are bound as targets.
  if (depth != nullptr && depth->textureId != 0) UnbindTextureFromStages(table, depth->textureId);
  for (int32_t i = 0; i < count; ++i) {
    if (colors[i] != nullptr && colors[i]->textureId != 0) UnbindTextureFromStages(table, colors[i]->textureId);
  }
  const int32_t clampedFace = face < 0 ? 0 : face > 5 ? 5 : face;
  const uint32_t sliceKey = slice < 0 ? kRenderTargetKeyAllSlices : static_cast<uint32_t>(slice);
  ID3D11RenderTargetView* views[8] = {};
  for (int32_t i = 0; i < count; ++i) {
    if (colors[i] == nullptr || colors[i]->color == 0) continue;
    const auto* surface = static_cast<const D3D11ColorSurface*>(colors[i]);
    // Views were stored twice, and without srgbWrite the linear one is chosen. A key with no view
    // leaves a null target in that slot.
    views[i] = FindRenderTargetView(
        *surface, MakeRenderTargetKey(static_cast<uint32_t>(clampedFace), static_cast<uint32_t>(mip < 0 ? 0 : mip),
                                      sliceKey, !srgbWrite));
  }
  ID3D11DepthStencilView* depthView =
      depth != nullptr && depth->color == 0 ? static_cast<D3D11DepthSurface*>(depth)->depthView : nullptr;
  // Render targets and UAVs share one slot range, with UAVs starting after the targets. With count
  // 1 and highestUav 2, number is 2, and slots 1 and 2 go to uavs[0] and uavs[1]. A recorded UAV
  // below count is not bound.
  if (g_binding.highestUav >= count) {
    ID3D11UnorderedAccessView* uavs[8] = {};
    uint32_t counts[8];
    // An initial count of UINT32_MAX keeps the hidden counter of an append or consume buffer as it
    // is.
    for (uint32_t& value : counts) value = UINT32_MAX;
    const int32_t number = g_binding.highestUav - count + 1;
    for (int32_t slot = count; slot <= g_binding.highestUav; ++slot) uavs[slot - count] = FindUAV(table, slot);
    context->OMSetRenderTargetsAndUnorderedAccessViews(static_cast<uint32_t>(count), views, depthView,
                                                       static_cast<uint32_t>(count), static_cast<uint32_t>(number),
                                                       uavs, counts);
  } else {
    context->OMSetRenderTargets(static_cast<uint32_t>(count), views, depthView);
  }
  memcpy(g_boundViews, views, sizeof g_boundViews);
  g_boundDepthView = depthView;
  // Surfaces that leave the set get their mips generated.
  for (int32_t i = 0; i < g_binding.count; ++i) {
    // This runs after the new targets are set, when a leaving surface is no longer an output, and
    // before the record of the old set is overwritten below.
    RenderSurface* previous =
        g_binding.colors[i] == g_binding.backBufferColor ? g_binding.activeColor : g_binding.colors[i];
    if (previous == nullptr || previous->color == 0) continue;
    auto* surface = static_cast<D3D11ColorSurface*>(previous);
    if ((surface->flags & (kD3D11SurfaceMipChain | kD3D11SurfaceAutoMips)) !=
            (kD3D11SurfaceMipChain | kD3D11SurfaceAutoMips) ||
        surface->mipShaderView == nullptr) {
      continue;
    }
    bool stays = false;
    // colors still holds the swapped surfaces at this point, so an active back buffer that remains
    // bound is recognised. Reapplying the same set generates no mips.
    for (int32_t j = 0; j < count; ++j) stays = stays || colors[j] == previous;
    if (!stays) context->GenerateMips(surface->mipShaderView);
  }
  for (int32_t i = 0; i < 8; ++i) g_binding.colors[i] = i < count ? requested[i] : nullptr;
  g_binding.count = count;
  g_binding.depth = requestedDepth;
  g_binding.face = face;
  g_binding.mip = mip;
  g_binding.slice = slice;
  g_binding.srgbWrite = srgbWrite;
  g_binding.any = true;
  if (backBuffer) colors[0] = requested[0];
  return true;
}

// Repeats the recorded binding with force, so that changed UAV slots or active surfaces reach the
// context. The colours are copied first because the bind temporarily overwrites its input array
// while it still reads the record.
void ReapplyRenderTargets(D3D11ResourceTable& table, bool srgbWrite) {
  RenderSurface* colors[8];
  for (int32_t i = 0; i < 8; ++i) colors[i] = g_binding.colors[i];
  D3D11BindRenderTargets(g_binding.count, colors, g_binding.depth, g_binding.mip, g_binding.face, g_binding.slice,
                         table, true, srgbWrite);
}

// Only records the id; the view is looked up and bound by the next binding that goes through. An
// id of 0 empties the slot but does not lower highestUav.
void SetTextureUAVSlot(int32_t slot, TextureId texture) {
  if (slot < 0 || slot >= 8) return;
  g_binding.uavTextures[slot] = texture;
  g_binding.uavBuffers[slot] = 0;
  if (slot > g_binding.highestUav) g_binding.highestUav = slot;
}

void SetBufferUAVSlot(int32_t slot, int32_t buffer) {
  if (slot < 0 || slot >= 8) return;
  g_binding.uavBuffers[slot] = buffer;
  g_binding.uavTextures[slot] = 0;
  if (slot > g_binding.highestUav) g_binding.highestUav = slot;
}

void ClearUAVSlots(D3D11ResourceTable& table, bool srgbWrite) {
  const bool any = g_binding.highestUav >= 0;
  for (int32_t slot = 0; slot < 8; ++slot) {
    g_binding.uavTextures[slot] = 0;
    g_binding.uavBuffers[slot] = 0;
  }
  // Reset before reapplying, so that the bind takes its path without UAVs. With no slot set there
  // is nothing to undo, and the binding is left alone.
  g_binding.highestUav = -1;
  if (any) ReapplyRenderTargets(table, srgbWrite);
}

bool HasUAVSlots() { return g_binding.highestUav >= 0; }

// Returns the surface as requested, so for the back buffer this is the proxy;
// GetActiveColorSurface0 gives the surface behind it.
RenderSurface* GetBoundColorSurface(int32_t index) {
  return index >= 0 && index < g_binding.count ? g_binding.colors[index] : nullptr;
}
RenderSurface* GetBoundDepthSurface() { return g_binding.depth; }
int32_t GetBoundColorCount() { return g_binding.count; }
// The index is checked against 8 and not the bound count, since entries past the count are stored
// as null.
ID3D11RenderTargetView* GetBoundColorView(int32_t index) { return index >= 0 && index < 8 ? g_boundViews[index] : nullptr; }
ID3D11DepthStencilView* GetBoundDepthView() { return g_boundDepthView; }
int32_t GetBoundFace() { return g_binding.face; }

ID3D11Resource* GetBoundColorTarget0Texture() {
  RenderSurface* surface = GetActiveColorSurface0();
  return surface != nullptr && surface->color != 0 ? static_cast<D3D11ColorSurface*>(surface)->texture : nullptr;
}

// Resolves the proxy for slot 0 only, the same slot in which binding replaces it.
RenderSurface* GetActiveColorSurface0() {
  RenderSurface* first = GetBoundColorSurface(0);
  return first != nullptr && first == g_binding.backBufferColor ? g_binding.activeColor : first;
}
RenderSurface* GetActiveColor() { return g_binding.activeColor; }
RenderSurface* GetActiveDepth() { return g_binding.activeDepth; }
RenderSurface* GetBackBufferColorProxy() { return g_binding.backBufferColor; }
RenderSurface* GetBackBufferDepthProxy() { return g_binding.backBufferDepth; }

// Only stores the pointers. Targets already bound stay as they are until a forced binding, such as
// ReapplyRenderTargets.
void SetActiveBackBufferSurfaces(RenderSurface* color, RenderSurface* depth) {
  g_binding.activeColor = color;
  g_binding.activeDepth = depth;
}

// Makes the two proxies that stand for the back buffer in requests. Either both exist afterwards
// or neither does. FreeBackBufferSurfaceRecords has to run before a second call, which would
// overwrite the pointers to the first pair.
bool CreateBackBufferSurfaceRecords() {
  auto* color =
      static_cast<D3D11ColorSurface*>(ENGINE_ALLOCATE_ALIGNED(sizeof(D3D11ColorSurface), 16, kMemoryTagDeviceObject));
  auto* depth =
      static_cast<D3D11DepthSurface*>(ENGINE_ALLOCATE_ALIGNED(sizeof(D3D11DepthSurface), 16, kMemoryTagDeviceObject));
  if (color == nullptr || depth == nullptr) {
    if (color != nullptr) ENGINE_FREE(color, kMemoryTagDeviceObject);
    if (depth != nullptr) ENGINE_FREE(depth, kMemoryTagDeviceObject);
    return false;
  }
  // Zeroing leaves the texture id at 0, so binding never tries to unbind the proxies from shader
  // stages, and leaves the depth record's colour mark at 0, which marks it as a depth surface.
  memset(static_cast<void*>(color), 0, sizeof(*color));
  memset(static_cast<void*>(depth), 0, sizeof(*depth));
  color->samples = 1;
  color->dimension = kD3D11Surface2D;
  color->color = 1;
  color->backBuffer = 1;
  depth->samples = 1;
  depth->dimension = kD3D11Surface2D;
  depth->backBuffer = 1;
  g_binding.backBufferColor = color;
  g_binding.backBufferDepth = depth;
  return true;
}

void FreeBackBufferSurfaceRecords() {
  memset(g_boundViews, 0, sizeof g_boundViews);
  g_boundDepthView = nullptr;
  for (int32_t i = 0; i < 8; ++i) {
    if (g_binding.colors[i] == g_binding.backBufferColor) g_binding.colors[i] = nullptr;
  }
  if (g_binding.depth == g_binding.backBufferDepth) g_binding.depth = nullptr;
  // Resets the whole record, active surfaces and UAV slots included, but carries the two proxy
  // pointers over so they can still be freed below. The active surfaces are forgotten, not
  // released.
  g_binding = BindingState{
      {},      0,       nullptr, 0,  0, 0, false, false, g_binding.backBufferColor, g_binding.backBufferDepth,
      nullptr, nullptr, {},      {}, -1};
  if (g_binding.backBufferColor != nullptr) ENGINE_FREE(g_binding.backBufferColor, kMemoryTagDeviceObject);
  if (g_binding.backBufferDepth != nullptr) ENGINE_FREE(g_binding.backBufferDepth, kMemoryTagDeviceObject);
  g_binding.backBufferColor = nullptr;
  g_binding.backBufferDepth = nullptr;
}
