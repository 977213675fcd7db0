// The device's render-surface operations: the resources and views of colour and depth surfaces,
// the texture records of sampled ones, their release, and the records' destruction and copies. A
// surface whose resource cannot be made is reported and gets no views; the caller marks it failed.
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/d3d12_textures.h"
#include "graphics/device/dxgi_formats.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/pixel_formats/texture_format.h"
#include "objects/interfaces/vr_module_interface.h"

namespace {

// Null while there is no render device; AllocateView and FreeView both allow for that.
D3D12DescriptorAllocator* ViewAllocator() {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  return main != nullptr ? &main->GetViewDescriptorAllocator() : nullptr;
}

// A descriptor whose record is null means that there is no view. Callers test it before creating a
// view in the handle.
D3D12Descriptor AllocateView() {
  D3D12DescriptorAllocator* views = ViewAllocator();
  return views != nullptr ? views->Allocate() : D3D12Descriptor{};
}

// The descriptor is emptied afterwards, so freeing the same one a second time does nothing.
void FreeView(D3D12Descriptor* view) {
  D3D12DescriptorAllocator* views = ViewAllocator();
  if (views != nullptr && view->record != nullptr) views->Free(view);
  *view = {};
}

// Render-target views have their own allocator because Direct3D 12 keeps them in a different type
// of descriptor heap from shader-resource and unordered-access views.
D3D12DescriptorAllocator* RenderTargetViewAllocator() {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  return main != nullptr ? &main->GetRenderTargetViewAllocator() : nullptr;
}

void FreeRenderTargetView(D3D12Descriptor* view) {
  D3D12DescriptorAllocator* views = RenderTargetViewAllocator();
  if (views != nullptr && view->record != nullptr) views->Free(view);
  *view = {};
}

// The per-mip render-target views: level 1 to mips - 1 of every face, at face x (mips - 1) + level - 1.
void CreateMipViews(D3D12ColorSurface* surface, uint32_t mips, uint32_t faces, DXGI_FORMAT format) {
  // With 4 mips, level 3 of face 2 lands at index 2 * 3 + 2 = 8. Level 0 has no entry, so a
  // surface with a single mip gets an empty list, as does one whose list cannot be reserved.
  ID3D12Device* device = GetD3D12Device();
  if (mips < 2 || !surface->views.ReserveElements(static_cast<size_t>(faces) * (mips - 1))) return;
  const bool layered = surface->dimension == kD3D12SurfaceCube || surface->dimension == kD3D12Surface2DArray ||
                       surface->dimension == kD3D12SurfaceCubeArray;
  for (uint32_t face = 0; face < faces; ++face) {
    for (uint32_t level = 1; level < mips; ++level) {
      D3D12_RENDER_TARGET_VIEW_DESC desc{};
      desc.Format = format;
      if (layered) {
        desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY;
        // The view covers one mip and one slice, so drawing through it reaches a single face.
        desc.Texture2DArray = {level, face, 1, 0};
      } else if (surface->dimension == kD3D12Surface3D) {
        desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D;
        // A slice count of UINT_MAX takes in every depth slice of the level from slice 0 on.
        desc.Texture3D = {level, 0, UINT_MAX};
      } else {
        desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
        desc.Texture2D = {level, 0};
      }
      D3D12DescriptorAllocator* views = RenderTargetViewAllocator();
      D3D12Descriptor view = views != nullptr ? views->Allocate() : D3D12Descriptor{};
      if (view.record != nullptr) device->CreateRenderTargetView(surface->resource, &desc, view.handle);
      // An empty descriptor is stored as well when allocation fails; skipping it would shift the
      // later views away from their computed index.
      surface->views.PushBack(view);
    }
  }
}

// Describes a view of the whole surface from mip 0 down. arraySize counts single faces for cube
// arrays, not cubes.
void FillSurfaceSrv(const RenderSurface& surface, uint32_t mips, uint32_t arraySize, DXGI_FORMAT format,
                    D3D12_SHADER_RESOURCE_VIEW_DESC* desc) {
  // The caller passes an uninitialised description, and the cases below that set just the mip
  // count rely on the other fields being zero.
  memset(desc, 0, sizeof(*desc));
  desc->Format = format;
  // This is the value of D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING: shaders read the four channels
  // in their stored order. A zeroed field would not give that mapping.
  desc->Shader4ComponentMapping = 0x1688;
  desc->ViewDimension = static_cast<D3D12_SRV_DIMENSION>(GetD3D12SrvDimension(surface.dimension, surface.samples > 1));
  switch (desc->ViewDimension) {
    case D3D12_SRV_DIMENSION_TEXTURE2D: desc->Texture2D.MipLevels = mips; break;
    case D3D12_SRV_DIMENSION_TEXTURE3D: desc->Texture3D.MipLevels = mips; break;
    case D3D12_SRV_DIMENSION_TEXTURECUBE: desc->TextureCube.MipLevels = mips; break;
    case D3D12_SRV_DIMENSION_TEXTURE2DARRAY: desc->Texture2DArray = {0, mips, 0, arraySize, 0, 0.0f}; break;
    // Direct3D counts whole cubes here: two layers arrive as 12 faces and give 12 / 6 = 2.
    case D3D12_SRV_DIMENSION_TEXTURECUBEARRAY: desc->TextureCubeArray = {0, mips, 0, arraySize / 6, 0.0f}; break;
    case D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY: desc->Texture2DMSArray = {0, arraySize}; break;
    // A plain multisampled 2D view has no mip or slice fields to fill.
    default: break;
  }
}

// The record back to its construction, keeping what the surface was asked to be (its texture id,
// size, flags and back-buffer byte), so that its resource can be made again.
template <typename Surface>
void ClearKeepingShape(Surface* surface) {
  // The common part is copied out by value because Construct resets the record in place. Resource
  // and views must have been given up before this call, since their pointers are not carried over.
  const RenderSurface header = *surface;
  surface->Construct();
  surface->textureId = header.textureId;
  surface->width = header.width;
  surface->height = header.height;
  surface->flags = header.flags;
  surface->backBuffer = header.backBuffer;
}

// The VR runtime's resource for a surface it provides; null when there is no runtime or it declines
// (the back-end then makes one as for any surface).
ID3D12Resource* ResourceFromVrRuntime(RenderSurface* surface) {
  VrModuleInterface* vr = GetVrModuleInterface();
  if (vr == nullptr) return nullptr;
  uint32_t runtimeFlag = 0;
  void* resource = nullptr;
  // When the runtime declines, the result is null and CreateColorSurfaceResource makes the
  // resource itself. The same happens after the error below, where the runtime accepted but handed
  // over nothing.
  if (!vr->ProvideSurfaceResource(GetD3D12DirectQueue(), surface, &runtimeFlag, &resource)) return nullptr;
  if (resource == nullptr) {
    ENGINE_ERROR("Direct3D 12: the VR runtime said it provided surface %d x %d but gave no resource", surface->width,
                 surface->height);
  }
  return static_cast<ID3D12Resource*>(resource);
}

}  // namespace

// Settles format, flags and mip count, then obtains the resource, then makes the views, and
// finally registers the texture, since each step uses the one before. A resource already on the
// surface is kept. False means that the surface got no views.
bool D3D12ContextDevice::CreateColorSurfaceResource(RenderSurface* base, int32_t format) {
  auto* surface = static_cast<D3D12ColorSurface*>(base);
  if (surface == nullptr) return false;
  if (!GetGraphicsCapabilities()->IsRenderTextureFormatSupported(format)) {
    ENGINE_ERROR("Direct3D 12: render-texture format %d is not supported", format);
    return false;
  }
  surface->textureFormat = format;
  const bool depthFormat = IsDepthRenderTargetFormat(format);
  // A depth format in a colour surface gets no render-target use. Without random write its flags
  // stay empty, no resource is made, and the call ends in the error below.
  D3D12_RESOURCE_FLAGS flags = depthFormat ? D3D12_RESOURCE_FLAG_NONE : D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  if ((surface->flags & kD3D12SurfaceRandomWrite) != 0) flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
  const int32_t layers = surface->depth > 0 ? surface->depth : 1;
  const int32_t arraySize = surface->dimension == kD3D12SurfaceCube ? 6 : layers;
  uint32_t mips = 1;
  // For a 3D surface the depth takes part in the mip count; array layers do not, so 1 is passed
  // for them.
  if ((surface->flags & kD3D12SurfaceMipmapped) != 0 && !depthFormat) {
    mips = static_cast<uint32_t>(
        CalculateMipCount(surface->width, surface->height, surface->dimension == kD3D12Surface3D ? layers : 1));
  }
  const bool srgb = (surface->flags & kD3D12SurfaceSrgb) != 0;
  const auto typed = static_cast<DXGI_FORMAT>(GetDxgiRenderTextureFormat(format, false));
  // The runtime is asked first, and just for a surface that has a use and no resource yet.
  if (surface->resource == nullptr && flags != D3D12_RESOURCE_FLAG_NONE &&
      (surface->flags & kD3D12SurfaceVrProvided) != 0) {
    surface->resource = ResourceFromVrRuntime(surface);
    // ReleaseRenderSurfaceResource reads this mark to tell the runtime that the surface is going.
    surface->providedByVr = surface->resource != nullptr ? 1 : 0;
  }
  if (surface->resource == nullptr && flags != D3D12_RESOURCE_FLAG_NONE) {
    D3D12_CLEAR_VALUE clear{};
    clear.Format = typed;
    // Direct3D 12 accepts an optimised clear value only for render targets and depth buffers, so a
    // depth format, which has no render-target flag here, passes none.
    const D3D12SurfaceResourceDesc desc{surface->width, surface->height, arraySize, flags, surface->dimension,
                                        surface->samples, depthFormat ? nullptr : &clear};
    // The typeless format lets the same memory be viewed both as linear and as sRGB.
    surface->resource =
        CreateD3D12SurfaceResource(desc, mips, static_cast<DXGI_FORMAT>(GetDxgiRenderTextureTypelessFormat(format)));
  }
  if (surface->resource == nullptr) {
    // Views against no resource would be made from nothing: the surface stays without any. A failed
    // creation was reported with its result already.
    if (flags == D3D12_RESOURCE_FLAG_NONE) {
      ENGINE_ERROR("Direct3D 12: colour surface of %d x %d (texture %d) has no use a resource serves", surface->width,
                   surface->height, surface->textureId);
    }
    return false;
  }
  ID3D12Device* device = GetD3D12Device();
  surface->linearFormat = typed;
  surface->srgbFormat = static_cast<DXGI_FORMAT>(GetDxgiRenderTextureFormat(format, true));
  if (!depthFormat) {
    surface->viewDimension = GetD3D12RtvDimension(surface->dimension, surface->samples > 1);
  }
  // A texture id of 0 marks a surface that is not sampled: it gets no shader view, no per-mip
  // views and no texture record.
  if (surface->textureId != 0) {
    D3D12_SHADER_RESOURCE_VIEW_DESC desc;
    // Layers of a cube array are whole cubes, so they are turned into faces here and back into
    // cubes in FillSurfaceSrv.
    FillSurfaceSrv(*surface, mips, static_cast<uint32_t>(surface->dimension == kD3D12SurfaceCubeArray ? 6 * layers : arraySize),
                   srgb ? surface->srgbFormat : typed, &desc);
    surface->shaderView = AllocateView();
    if (surface->shaderView.record != nullptr) device->CreateShaderResourceView(surface->resource, &desc, surface->shaderView.handle);
    const uint32_t faces = surface->dimension == kD3D12SurfaceCube ? 6 : 1;
    if (!depthFormat) CreateMipViews(surface, mips, faces, srgb ? surface->srgbFormat : typed);
  }
  if ((flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) != 0) {
    D3D12_UNORDERED_ACCESS_VIEW_DESC desc{};
    // The linear format is used even for an sRGB surface, because Direct3D 12 does not allow
    // unordered access through sRGB formats.
    desc.Format = typed;
    if (surface->dimension == kD3D12Surface3D) {
      desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
      // The view spans all depth slices of mip 0.
      desc.Texture3D = {0, 0, static_cast<UINT>(layers)};
    } else if (surface->dimension == kD3D12Surface2DArray) {
      desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2DARRAY;
      desc.Texture2DArray = {0, 0, static_cast<UINT>(layers), 0};
    } else {
      desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
    }
    surface->unorderedView = AllocateView();
    if (surface->unorderedView.record != nullptr) {
      device->CreateUnorderedAccessView(surface->resource, nullptr, &desc, surface->unorderedView.handle);
    }
  }
  // Registration follows the views because the registry is given their descriptors. The record
  // then points back at the surface.
  if (surface->textureId != 0) {
    D3D12RenderDevice* main = GetD3D12RenderDevice();
    D3D12TextureRecord* record =
        main != nullptr ? main->GetTextureRegistry().RegisterSurface(surface->textureId, surface->resource,
                                                                     surface->shaderView, surface->unorderedView, false)
                        : nullptr;
    if (record != nullptr) record->surface = surface;
  }
  return true;
}

// A depth format of 0 creates no resource and still returns true; with a texture id the surface is
// then registered with whatever resource it already has, which may be null.
bool D3D12ContextDevice::CreateDepthSurfaceResource(RenderSurface* base, int32_t depthFormat) {
  auto* surface = static_cast<D3D12DepthSurface*>(base);
  if (surface == nullptr) return false;
  surface->depthFormat = depthFormat;
  const bool comparison = (surface->flags & kD3D12SurfaceComparison) != 0;
  const D3D12DepthSurfaceFormats formats = GetD3D12DepthSurfaceFormats(depthFormat, comparison);
  const DXGI_FORMAT typeless = formats.typeless;
  const DXGI_FORMAT view = formats.view;
  const DXGI_FORMAT shader = formats.shader;
  surface->dimension = kD3D12Surface2D;
  surface->format = view;
  const bool multisampled = surface->samples > 1;
  if (depthFormat != 0) {
    D3D12_CLEAR_VALUE clear{};
    clear.Format = view;
    // Clears that use these same values, depth 1 and stencil 0, can take the fast path.
    clear.DepthStencil = {1.0f, 0};
    D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    // A depth buffer that is not sampled says so, which leaves the driver free to choose a layout
    // that shaders cannot read.
    if (surface->textureId == 0) flags |= D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE;
    if (surface->resource == nullptr) {
      const D3D12SurfaceResourceDesc desc{surface->width, surface->height, 1, flags, kD3D12Surface2D, surface->samples,
                                          &clear};
      surface->resource = CreateD3D12SurfaceResource(desc, 1, typeless);
    }
    // A failed creation was reported with its result; the surface stays without views.
    if (surface->resource == nullptr) return false;
    surface->viewDimension = multisampled ? D3D12_DSV_DIMENSION_TEXTURE2DMS : D3D12_DSV_DIMENSION_TEXTURE2D;
  }
  if (surface->textureId != 0) {
    if (surface->resource != nullptr) {
      D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
      // The resource is typeless because depth writes and shader reads need different formats:
      // depth-stencil formats cannot be used in a shader view.
      desc.Format = shader;
      desc.Shader4ComponentMapping = 0x1688;
      desc.ViewDimension = multisampled ? D3D12_SRV_DIMENSION_TEXTURE2DMS : D3D12_SRV_DIMENSION_TEXTURE2D;
      // Multisampled views have no mip count, as such textures have a single level.
      if (!multisampled) desc.Texture2D.MipLevels = 1;
      surface->shaderView = AllocateView();
      if (surface->shaderView.record != nullptr) {
        GetD3D12Device()->CreateShaderResourceView(surface->resource, &desc, surface->shaderView.handle);
      }
    }
    D3D12RenderDevice* main = GetD3D12RenderDevice();
    D3D12TextureRecord* record =
        main != nullptr ? main->GetTextureRegistry().RegisterSurface(surface->textureId, surface->resource,
                                                                     surface->shaderView, D3D12Descriptor{}, comparison)
                        : nullptr;
    if (record != nullptr) record->surface = surface;
  }
  return true;
}

// Takes the surface out of use in order: the binding check, the texture's bindings and record, the
// resource, the descriptors, and last the reset of the record. The surface itself remains and can
// be given a resource again.
void D3D12ContextDevice::ReleaseRenderSurfaceResource(RenderSurface* base) {
  if (base == nullptr) return;
  CheckSurfaceNotBound(binding.desired, base, false);
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  // The GPU may still be reading the resource in submitted work, so its release is left to the
  // device. Without a device it is released at once.
  auto retire = [main](ID3D12Resource* resource) {
    if (resource == nullptr) return;
    if (main != nullptr) {
      main->ReleaseWhenRetired(resource);
    } else {
      resource->Release();
    }
  };
  if (base->textureId != 0) {
    binding.UnbindTexture(base->textureId);
    // An id can lack a registered texture, for instance when creation failed, so the handle map is
    // asked before deleting.
    if (main != nullptr && TextureHandleMap::Find(base->textureId) != nullptr) {
      main->GetTextureRegistry().DeleteTexture(base->textureId);
    }
  }
  // This byte tells which derived record the base pointer really is; the casts below depend on it.
  if (base->color != 0) {
    auto* surface = static_cast<D3D12ColorSurface*>(base);
    if (surface->providedByVr != 0) {
      // The runtime is told while the surface still holds its resource, before the pointer is
      // retired and cleared.
      if (VrModuleInterface* vr = GetVrModuleInterface()) vr->ReleaseSurfaceResource(surface);
    }
    retire(surface->resource);
    FreeView(&surface->shaderView);
    FreeView(&surface->unorderedView);
    for (D3D12Descriptor& view : surface->views) FreeRenderTargetView(&view);
    surface->views.FreeStorage();
    ClearKeepingShape(surface);
    return;
  }
  auto* surface = static_cast<D3D12DepthSurface*>(base);
  retire(surface->resource);
  FreeView(&surface->shaderView);
  ClearKeepingShape(surface);
}

// Frees the memory of the view list but not the descriptors in it; ReleaseRenderSurfaceResource is
// what returns those to their allocator.
void D3D12ContextDevice::DestroyRenderSurface(RenderSurface* surface) {
  if (surface == nullptr) return;
  if (surface->color != 0) static_cast<D3D12ColorSurface*>(surface)->views.FreeStorage();
  RenderDevice::DestroyRenderSurface(surface);
}

void D3D12ContextDevice::CopyRenderSurface(RenderSurface* destination, const RenderSurface* source) {
  if (destination == nullptr || source == nullptr || destination == source) return;
  // Unless both are colour surfaces the base class does the copy, since the cast below would read
  // past a record of the other kind.
  if (destination->color == 0 || source->color == 0) {
    RenderDevice::CopyRenderSurface(destination, source);
    return;
  }
  auto* to = static_cast<D3D12ColorSurface*>(destination);
  const auto* from = static_cast<const D3D12ColorSurface*>(source);
  // The destination's list is set aside because the byte copy overwrites it with the source's.
  // Filling the list in that state would write into the source's storage.
  DynamicArray<D3D12Descriptor> views = to->views;
  // The copy takes the resource pointer and descriptors without adding a reference, so both
  // records then name the same objects.
  memcpy(static_cast<void*>(to), static_cast<const void*>(from), sizeof(D3D12ColorSurface));
  // The view list is the copy's own: it holds the same descriptors.
  to->views = views;
  to->views.Clear();
  // If the memory cannot be reserved, the copy is left with an empty list while its other fields
  // are already taken over.
  if (to->views.ReserveElements(from->views.size)) {
    for (const D3D12Descriptor& view : from->views) to->views.PushBack(view);
  }
}
