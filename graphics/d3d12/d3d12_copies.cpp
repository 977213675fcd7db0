// Moving pixels between Direct3D 12 resources and back to the CPU: texture copies checked by format
// family, resolves of multisampled surfaces, copies of the active colour target into textures, mip
// chains of render textures drawn level by level, and synchronous read-backs through READBACK
// buffers. Everything records on the device's current command list; a read-back submits that list
// and waits for the GPU before it maps its buffer.
#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/d3d12/d3d12_compute_buffers.h"
#include "graphics/d3d12/d3d12_geometry_buffer.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_resource_descs.h"
#include "graphics/d3d12/d3d12_pipeline_descriptions.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/d3d12_samplers.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/d3d12/d3d12_video_memory.h"
#include "graphics/device/dxgi_formats.h"
#include "graphics/device/dxgi_readback.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

// The built-in samplers of the blit draws: one texel unfiltered for copies, one bilinear sample at a
// pixel's centre (the average of the 2 x 2 texels above it) for mips.
constexpr int32_t kPointClamp = 0;
constexpr int32_t kBilinearClamp = 1;

// The cast holds only while the handle map's records are D3D12TextureRecord objects. The result
// can be null, so callers test it before they touch its resource.
D3D12TextureRecord* FindCopyRecord(TextureId id) { return static_cast<D3D12TextureRecord*>(TextureHandleMap::Find(id)); }

// Both textures have resources whose formats share a typeless family; otherwise a report naming the
// missing side or the two formats.
bool FindCopyPair(TextureId source, TextureId destination, ID3D12Resource** sourceResource,
                  ID3D12Resource** destinationResource) {
  // The two out pointers are written only after all checks have passed, so they mean nothing after
  // a false. They are borrowed from the records: no reference is added, and callers must not
  // release them.
  const D3D12TextureRecord* from = FindCopyRecord(source);
  const D3D12TextureRecord* to = FindCopyRecord(destination);
  if (from == nullptr || from->resource == nullptr) {
    ENGINE_ERROR("Direct3D 12: texture copy from texture %d, which has no resource", source);
    return false;
  }
  if (to == nullptr || to->resource == nullptr) {
    ENGINE_ERROR("Direct3D 12: texture copy into texture %d, which has no resource", destination);
    return false;
  }
  const uint32_t sourceFormat = static_cast<uint32_t>(from->resource->GetDesc().Format);
  const uint32_t destinationFormat = static_cast<uint32_t>(to->resource->GetDesc().Format);
  // A copy moves bits and converts nothing, so equal texel sizes are not enough. R8G8B8A8_UNORM
  // and R8G8B8A8_UNORM_SRGB share a family and pass; R8G8B8A8_UNORM and R16G16_FLOAT are refused,
  // though both take 32 bits per texel.
  if (GetTypelessFormat(sourceFormat) != GetTypelessFormat(destinationFormat)) {
    ENGINE_ERROR("Direct3D 12: texture copy between formats %u and %u of different families", sourceFormat,
                 destinationFormat);
    return false;
  }
  *sourceResource = from->resource;
  *destinationResource = to->resource;
  return true;
}

// The subresource of a copy (mip + element x mips), or false (reported) when it lies outside the
// resource: the API would drop such a copy or remove the device.
bool CopySubresource(ID3D12Resource* resource, int32_t element, int32_t mip, int32_t mipCount, uint32_t* out) {
  const D3D12_RESOURCE_DESC desc = resource->GetDesc();
  const int64_t mips = desc.MipLevels;
  // A 3D texture keeps its depth in DepthOrArraySize, but its slices are not subresources of their
  // own, so it counts as one element here.
  const int64_t elements = desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? 1 : desc.DepthOrArraySize;
  // Worked out in 64 bits, so that large arguments cannot overflow before they are tested. With 10
  // mips, element 2 and mip 1 give 1 + 2 x 10 = 21.
  const int64_t index = int64_t{mip} + int64_t{element} * mipCount;
  // The last test is not covered by the ones before it, because mipCount comes from the caller and
  // can exceed the texture's own count. In a texture of 4 elements with 1 mip each, element 1 and
  // mip 0 are in range, but a mipCount of 10 makes the index 10, past the 4 subresources.
  if (mip < 0 || element < 0 || mipCount < 1 || mip >= mips || element >= elements || index >= mips * elements) {
    ENGINE_ERROR("Direct3D 12: copy of element %d mip %d (of %d mips) lies outside a texture of %lld elements and "
                 "%lld mips",
                 element, mip, mipCount, static_cast<long long>(elements), static_cast<long long>(mips));
    return false;
  }
  *out = static_cast<uint32_t>(index);
  return true;
}

// Each level halves the extent, rounded down, and never falls below one texel: a width of 5 gives
// 2 at mip 1, 1 at mip 2 and still 1 at mip 3. The mip must have been checked before, since a
// shift by 64 or more is undefined.
uint32_t MipExtent(uint64_t size, uint32_t mip) { return std::max<uint32_t>(1u, static_cast<uint32_t>(size >> mip)); }

// A single-sample texture a multisampled surface is resolved into: the surface's size and typeless
// format, in RESOLVE_DEST; null (reported) when it cannot be made.
ID3D12Resource* CreateResolveTarget(uint32_t width, uint32_t height, DXGI_FORMAT typeless) {
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr) return nullptr;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = width;
  desc.Height = height;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  // Typeless storage lets the later resolve name either the linear or the sRGB format of the
  // family.
  desc.Format = typeless;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  const D3D12_HEAP_PROPERTIES heap = ChooseResourceHeap(desc, D3D12_HEAP_TYPE_DEFAULT);
  ID3D12Resource* made = nullptr;
  const HRESULT result =
      device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_RESOLVE_DEST, nullptr,
                                      IID_ID3D12Resource, reinterpret_cast<void**>(&made));
  if (!D3D12Succeeded(result) || made == nullptr) {
    ENGINE_ERROR("Direct3D 12: a resolve target of %u x %u could not be made (0x%08X)", width, height,
                 static_cast<uint32_t>(result));
    return nullptr;
  }
  SetD3D12ObjectName(made, FormatString("resolve target %u x %u", width, height).CStr());
  // The state tracking has to start from the state the resource was created in. AcquireReadSource
  // resolves into it without a barrier and then asks for COPY_SOURCE, and that barrier must name
  // RESOLVE_DEST as the state before.
  RegisterD3D12ResourceState(made, D3D12_RESOURCE_STATE_RESOLVE_DEST);
  return made;
}

// Takes the target from the desired state, not from what was last applied to the list, so a target
// that was bound but not yet drawn into is found too. Only slot 0 counts, and it can be null even
// when colorCount is above zero, because ApplyRenderTargets keeps empty slots.
D3D12ColorSurface* ActiveColorTarget(const D3D12ContextDevice& device) {
  return device.binding.desired.targets.colorCount > 0 ? device.binding.desired.targets.colors[0] : nullptr;
}

// A cubeFace of -1, which stands for no face, becomes 0, so the result can be multiplied into a
// subresource index.
int32_t ActiveFace(const D3D12ContextDevice& device) {
  return std::clamp(device.binding.desired.targets.cubeFace, 0, 5);
}

// The active target's pixels as something a copy can read: the target itself, or a single-sample
// resolve of it (which the caller releases). False when there is nothing to read.
struct ReadSource {
  // Either the target's own resource, which is borrowed, or the same pointer as resolved. Only
  // resolved is ever given back.
  ID3D12Resource* resource = nullptr;
  ID3D12Resource* resolved = nullptr;  // made here; retired by the caller
  D3D12_RESOURCE_DESC desc{};
  // The top mip of the bound face in the target itself; 0 in a resolve, which has a single level
  // and a single layer.
  uint32_t subresource = 0;
};

// A single-sample target is handed out in whatever state it is in, a resolve in COPY_SOURCE, so
// users still move the resource to the state they read it in. The description is that of the
// resource to read, so after a resolve it shows one sample, one mip and one layer. The resolve is
// only recorded here: its pixels exist once the GPU has run the list.
bool AcquireReadSource(D3D12ContextDevice& device, ReadSource* out) {
  D3D12ColorSurface* source = ActiveColorTarget(device);
  if (source == nullptr || source->resource == nullptr || device.currentContext == nullptr) return false;
  out->desc = source->resource->GetDesc();
  out->resource = source->resource;
  // Subresources run through all mips of a face before the next face begins: face 2 of a cube with
  // 9 mips starts at 18.
  out->subresource = static_cast<uint32_t>(ActiveFace(device)) * out->desc.MipLevels;
  if (out->desc.SampleDesc.Count < 2) return true;
  // A resolve has to name a typed format even when both resources are typeless, so the surface's
  // sRGB flag picks one of its two.
  const DXGI_FORMAT typed = (source->flags & kD3D12SurfaceSrgb) != 0 ? source->srgbFormat : source->linearFormat;
  ID3D12Resource* resolved =
      CreateResolveTarget(static_cast<uint32_t>(out->desc.Width), out->desc.Height,
                          static_cast<DXGI_FORMAT>(GetTypelessFormat(static_cast<uint32_t>(out->desc.Format))));
  if (resolved == nullptr) return false;
  D3D12CommandContext* list = device.currentContext;
  list->TransitionResource(source->resource, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
  list->GetList()->ResolveSubresource(resolved, 0, source->resource, 0, typed);
  list->TransitionResource(resolved, D3D12_RESOURCE_STATE_COPY_SOURCE);
  out->resolved = resolved;
  out->resource = resolved;
  out->subresource = 0;
  out->desc = resolved->GetDesc();
  return true;
}

// A READBACK buffer in COPY_DEST of the footprint's size; null (reported) when it cannot be made.
ID3D12Resource* CreateReadbackBuffer(uint64_t size) {
  // The state is not registered, because a resource in a READBACK heap has to stay in COPY_DEST
  // for its whole life and no barrier may be recorded for it. The caller owns the buffer and
  // releases it after the GPU has finished the copy.
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr) return nullptr;
  const D3D12_RESOURCE_DESC desc = MakeD3D12BufferDesc(size);
  const D3D12_HEAP_PROPERTIES heap = ChooseResourceHeap(desc, D3D12_HEAP_TYPE_READBACK);
  ID3D12Resource* made = nullptr;
  const HRESULT result =
      device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                      IID_ID3D12Resource, reinterpret_cast<void**>(&made));
  if (!D3D12Succeeded(result) || made == nullptr) {
    ENGINE_ERROR("Direct3D 12: a read-back buffer of %llu bytes could not be made (0x%08X)",
                 static_cast<unsigned long long>(size), static_cast<uint32_t>(result));
    return nullptr;
  }
  return made;
}

// Copies the rectangle (rows from the bottom) of the active target into a read-back buffer as the
// typed format, waits for the GPU and hands the mapped rows to the reader. False when nothing was
// read.
template <typename Reader>
bool ReadActiveTarget(D3D12ContextDevice& device, int32_t x, int32_t y, int32_t width, int32_t height,
                      DXGI_FORMAT typed, Reader&& reader) {
  // An empty rectangle counts as read: true comes back without any GPU work and without a call of
  // the reader.
  if (width == 0 || height == 0) return true;
  ID3D12Device* d3d = GetD3D12Device();
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  ReadSource source;
  // AcquireReadSource stands last because it can record a resolve and make a resource. The tests
  // before it can fail with nothing to give back.
  if (d3d == nullptr || main == nullptr || !AcquireReadSource(device, &source)) return false;
  // The footprint is asked for an imagined texture of the rectangle's size, not for the target, so
  // the buffer holds only the rows that are wanted.
  D3D12_RESOURCE_DESC footprintDesc = source.desc;
  footprintDesc.Format = typed;
  footprintDesc.Width = static_cast<uint64_t>(width);
  footprintDesc.Height = static_cast<uint32_t>(height);
  footprintDesc.DepthOrArraySize = 1;
  footprintDesc.MipLevels = 1;
  footprintDesc.SampleDesc.Count = 1;
  footprintDesc.SampleDesc.Quality = 0;
  footprintDesc.Flags = D3D12_RESOURCE_FLAG_NONE;
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  uint64_t total = 0;
  d3d->GetCopyableFootprints(&footprintDesc, 0, 1, 0, &footprint, nullptr, nullptr, &total);
  // The copy needs an aligned row pitch, and the mask rounds up correctly only for a power of two.
  // With an alignment of 256, a row of 100 RGBA8 pixels takes 400 bytes and gets a pitch of 512.
  // Readers must therefore step by the pitch and not by the width.
  footprint.Footprint.RowPitch =
      (footprint.Footprint.RowPitch + kD3D12TextureRowPitchAlignment - 1) & ~(kD3D12TextureRowPitchAlignment - 1);
  // The reported total leaves the last row without padding. For 10 rows of 400 bytes at a pitch of
  // 512 it is 9 x 512 + 400 = 5008, and this raises it to 5120, so that every row has its full
  // pitch.
  total = std::max<uint64_t>(total, uint64_t{footprint.Footprint.RowPitch} * static_cast<uint32_t>(height));
  ID3D12Resource* readback = CreateReadbackBuffer(total);
  if (readback == nullptr) {
    // The resolve into this resource is already recorded on the open list, so it is retired and
    // not released on the spot.
    RetireD3D12Resource(source.resolved);
    return false;
  }
  const uint32_t rows = source.desc.Height;
  // The caller counts rows from the bottom, the box counts from the top and excludes its lower
  // edge. In a target of 1080 rows, y = 10 and height = 100 give the rows from 970 up to, but not
  // including, 1070. The rectangle must have passed CheckReadTarget, or the unsigned subtraction
  // could wrap.
  const D3D12_BOX box{static_cast<uint32_t>(x), rows - static_cast<uint32_t>(y + height), 0,
                      static_cast<uint32_t>(x + width), rows - static_cast<uint32_t>(y), 1};
  D3D12CommandContext* list = device.currentContext;
  // A resolve is in COPY_SOURCE already, but the target itself may still be in the state it was
  // drawn in.
  list->TransitionResource(source.resource, D3D12_RESOURCE_STATE_COPY_SOURCE);
  const D3D12_TEXTURE_COPY_LOCATION to = FootprintLocation(readback, footprint.Offset, footprint.Footprint);
  const D3D12_TEXTURE_COPY_LOCATION from = SubresourceLocation(source.resource, source.subresource);
  list->GetList()->CopyTextureRegion(&to, 0, 0, 0, &from, &box);
  // Everything recorded so far is submitted along with the copy, and the wait is what makes the
  // mapped bytes the copied ones. The call returns the context to record on from now on, so the
  // old list pointer must not be used below this line.
  device.currentContext = main->SubmitAndWait(list);
  RetireD3D12Resource(source.resolved);
  void* mapped = nullptr;
  const bool read = D3D12Succeeded(readback->Map(0, nullptr, &mapped)) && mapped != nullptr;
  if (read) {
    // The rows start at the top of the rectangle, a pitch apart. The pointer is good only until
    // the Unmap that follows, so the reader has to copy or convert and must not keep it.
    reader(static_cast<const uint8_t*>(mapped), footprint.Footprint.RowPitch);
    readback->Unmap(0, nullptr);
  } else {
    ENGINE_ERROR("Direct3D 12: the read-back buffer could not be mapped");
  }
  // A direct release is enough here, because the wait has already seen the GPU finish with the
  // buffer.
  readback->Release();
  return read;
}

// The active colour target's resource description when the rectangle lies inside it (reported
// when not); false when there is no target with a resource.
bool CheckReadTarget(const D3D12ContextDevice& device, int32_t x, int32_t y, int32_t width, int32_t height,
                     D3D12_RESOURCE_DESC* desc) {
  // A missing target fails without a report. The description is filled in before the rectangle is
  // checked, so it is written even when the rectangle is refused. It belongs to the target itself,
  // which may be multisampled.
  const D3D12ColorSurface* active = ActiveColorTarget(device);
  if (active == nullptr || active->resource == nullptr) return false;
  *desc = active->resource->GetDesc();
  // A rectangle outside the target gives a box past its rows: refused as by every read.
  return CheckReadRectangle(x, y, width, height, static_cast<int32_t>(desc->Width), static_cast<int32_t>(desc->Height));
}

// The copy's states: the destination in COPY_DEST, the source in COPY_SOURCE. Within one texture the
// whole of it is the destination but the source subresource, which is the source for the copy alone
// (LeaveCopyStates puts it back). Refused with a report within one subresource (or a whole texture
// onto itself): the copy would read what it writes, and a subresource cannot be both at once.
bool EnterCopyStates(D3D12CommandContext* list, ID3D12Resource* from, uint32_t fromIndex, ID3D12Resource* to,
                     uint32_t toIndex, TextureId texture) {
  if (from == to && fromIndex == toIndex) {
    ENGINE_ERROR("Direct3D 12: a copy within one subresource of texture %d is refused", texture);
    return false;
  }
  // The destination has to go first: within one texture, this puts the whole resource in
  // COPY_DEST, the very state that the subresource barrier below names as the one before. In the
  // other order that barrier would start from a state the source is not in.
  list->TransitionResource(to, D3D12_RESOURCE_STATE_COPY_DEST);
  if (from == to) {
    list->TransitionSubresource(from, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE, fromIndex);
  } else {
    list->TransitionResource(from, D3D12_RESOURCE_STATE_COPY_SOURCE);
  }
  return true;
}

// Pairs with an EnterCopyStates that returned true. Within one texture it brings the source
// subresource back to COPY_DEST, so the whole resource is in one state again, as
// TransitionResource expects. Two different textures need nothing undone and stay in their copy
// states until their next use moves them.
void LeaveCopyStates(D3D12CommandContext* list, ID3D12Resource* from, uint32_t fromIndex, ID3D12Resource* to) {
  if (from == to) {
    list->TransitionSubresource(from, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_DEST, fromIndex);
  }
}

}  // namespace

void D3D12ContextDevice::CopyTexture(TextureId source, TextureId destination) {
  ID3D12Resource* from = nullptr;
  ID3D12Resource* to = nullptr;
  // EnterCopyStates comes last because it records barriers. Both indices stand for the whole
  // resource, so a texture copied onto itself is refused; the two resources differ after this
  // test, and LeaveCopyStates would have nothing to do.
  if (currentContext == nullptr || !FindCopyPair(source, destination, &from, &to) ||
      !EnterCopyStates(currentContext, from, kD3D12AllSubresources, to, kD3D12AllSubresources, source)) {
    return;
  }
  // Every mip and element is copied at once, which requires textures of equal extent, mip count
  // and element count; that agreement is up to the caller.
  currentContext->GetList()->CopyResource(to, from);
}

// Copies one whole mip of one element. The same mipCount is the step between elements on both
// sides, so it has to suit both textures.
void D3D12ContextDevice::CopyTextureRegion(TextureId source, int32_t sourceElement, int32_t sourceMip,
                                           int32_t mipCount, TextureId destination, int32_t destinationElement,
                                           int32_t destinationMip, uint32_t) {
  ID3D12Resource* from = nullptr;
  ID3D12Resource* to = nullptr;
  uint32_t fromIndex = 0;
  uint32_t toIndex = 0;
  if (currentContext == nullptr || !FindCopyPair(source, destination, &from, &to) ||
      !CopySubresource(from, sourceElement, sourceMip, mipCount, &fromIndex) ||
      !CopySubresource(to, destinationElement, destinationMip, mipCount, &toIndex)) {
    return;
  }
  // All arguments are checked by now, so a refused copy leaves no barriers on the list.
  if (!EnterCopyStates(currentContext, from, fromIndex, to, toIndex, source)) return;
  const D3D12_TEXTURE_COPY_LOCATION toLocation = SubresourceLocation(to, toIndex);
  const D3D12_TEXTURE_COPY_LOCATION fromLocation = SubresourceLocation(from, fromIndex);
  // Without a box the whole source subresource is copied, to the origin of the destination
  // subresource.
  currentContext->GetList()->CopyTextureRegion(&toLocation, 0, 0, 0, &fromLocation, nullptr);
  LeaveCopyStates(currentContext, from, fromIndex, to);
}

void D3D12ContextDevice::CopyTextureRect(TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX,
                                         int32_t sourceY, int32_t width, int32_t height, TextureId destination,
                                         int32_t destinationElement, int32_t destinationMip, int32_t destinationX,
                                         int32_t destinationY, int32_t, uint32_t) {
  ID3D12Resource* from = nullptr;
  ID3D12Resource* to = nullptr;
  if (currentContext == nullptr || !FindCopyPair(source, destination, &from, &to)) return;
  const D3D12_RESOURCE_DESC fromDesc = from->GetDesc();
  const D3D12_RESOURCE_DESC toDesc = to->GetDesc();
  uint32_t fromIndex = 0;
  uint32_t toIndex = 0;
  // Each side steps by its own mip count, so the textures may differ in it: element 1, mip 0 is
  // subresource 10 in a texture of 10 mips and subresource 1 in a texture of a single mip.
  if (!CopySubresource(from, sourceElement, sourceMip, fromDesc.MipLevels, &fromIndex) ||
      !CopySubresource(to, destinationElement, destinationMip, toDesc.MipLevels, &toIndex)) {
    return;
  }
  // Both rectangles must lie inside their mips: a box beyond them removes the device.
  const int64_t fromWidth = MipExtent(fromDesc.Width, static_cast<uint32_t>(sourceMip));
  const int64_t fromHeight = MipExtent(fromDesc.Height, static_cast<uint32_t>(sourceMip));
  const int64_t toWidth = MipExtent(toDesc.Width, static_cast<uint32_t>(destinationMip));
  const int64_t toHeight = MipExtent(toDesc.Height, static_cast<uint32_t>(destinationMip));
  // The sums are made in 64 bits, so a large offset plus a width cannot wrap round to a small
  // number. Ending exactly at the edge is allowed: mip 1 of a texture 256 wide has 128 columns, so
  // x = 100 passes with a width of 28 and fails with 29.
  if (sourceX < 0 || sourceY < 0 || width <= 0 || height <= 0 || destinationX < 0 || destinationY < 0 ||
      int64_t{sourceX} + width > fromWidth || int64_t{sourceY} + height > fromHeight ||
      int64_t{destinationX} + width > toWidth || int64_t{destinationY} + height > toHeight) {
    ENGINE_ERROR("Direct3D 12: copy of the rectangle (%d, %d, %d x %d) to (%d, %d) lies outside mips of %lld x %lld "
                 "and %lld x %lld",
                 sourceX, sourceY, width, height, destinationX, destinationY, static_cast<long long>(fromWidth),
                 static_cast<long long>(fromHeight), static_cast<long long>(toWidth), static_cast<long long>(toHeight));
    return;
  }
  if (!EnterCopyStates(currentContext, from, fromIndex, to, toIndex, source)) return;
  const D3D12_TEXTURE_COPY_LOCATION toLocation = SubresourceLocation(to, toIndex);
  const D3D12_TEXTURE_COPY_LOCATION fromLocation = SubresourceLocation(from, fromIndex);
  // Right and bottom lie one past the last texel, and 0 to 1 in depth is the single slice. The
  // rows count from the top here and are not turned over as in the reads of the active target.
  const D3D12_BOX box{static_cast<uint32_t>(sourceX), static_cast<uint32_t>(sourceY), 0,
                      static_cast<uint32_t>(sourceX + width), static_cast<uint32_t>(sourceY + height), 1};
  currentContext->GetList()->CopyTextureRegion(&toLocation, static_cast<uint32_t>(destinationX),
                                               static_cast<uint32_t>(destinationY), 0, &fromLocation, &box);
  LeaveCopyStates(currentContext, from, fromIndex, to);
}

void D3D12ContextDevice::ResolveDepthToTexture(RenderSurface* source, RenderSurface* destination) {
  if (destination == nullptr || currentContext == nullptr) return;
  // A source that is null or a colour surface falls back to the depth surface bound at the moment.
  // The color field decides which derived type a RenderSurface is, so it is read before the cast.
  auto* depth = static_cast<D3D12DepthSurface*>(source != nullptr && source->color == 0
                                                   ? source
                                                   : binding.desired.targets.depth);
  auto* target = static_cast<D3D12DepthSurface*>(destination->color == 0 ? destination : nullptr);
  ID3D12Resource* to = nullptr;
  // A depth destination offers only its own resource: if that is null, the call ends without a
  // look at the texture id. A colour destination is found through its texture id.
  if (target != nullptr) {
    to = target->resource;
  } else if (const D3D12TextureRecord* record = FindCopyRecord(destination->textureId)) {
    to = record->resource;
  }
  if (to == nullptr || depth == nullptr || depth->resource == nullptr) return;
  currentContext->TransitionResource(to, D3D12_RESOURCE_STATE_COPY_DEST);
  currentContext->TransitionResource(depth->resource, D3D12_RESOURCE_STATE_COPY_SOURCE);
  // CopyResource averages no samples, so both resources must agree in size, sample count and
  // format family.
  currentContext->GetList()->CopyResource(to, depth->resource);
}

void D3D12ContextDevice::ResolveRenderSurface(RenderSurface* sourceSurface, RenderSurface* destinationSurface) {
  if (sourceSurface == nullptr || destinationSurface == nullptr || currentContext == nullptr) return;
  // This has to come before the casts below, which are valid only for colour surfaces.
  if (sourceSurface->color == 0 || destinationSurface->color == 0) {
    ENGINE_WARNING("Direct3D 12: only colour surfaces are resolved");
    return;
  }
  auto* source = static_cast<D3D12ColorSurface*>(sourceSurface);
  auto* destination = static_cast<D3D12ColorSurface*>(destinationSurface);
  if (source->resource == nullptr || destination->resource == nullptr) {
    ENGINE_WARNING("Direct3D 12: resolve of a surface without a resource");
    return;
  }
  if (source->dimension != destination->dimension) {
    ENGINE_WARNING("Direct3D 12: resolve between surfaces of dimensions %d and %d", source->dimension,
                   destination->dimension);
    return;
  }
  if (source->textureFormat != destination->textureFormat) {
    ENGINE_WARNING("Direct3D 12: resolve between surfaces of formats %d and %d", source->textureFormat,
                   destination->textureFormat);
    return;
  }
  if (source->width != destination->width || source->height != destination->height) {
    ENGINE_WARNING("Direct3D 12: resolve of a %d x %d surface into one of %d x %d", source->width, source->height,
                   destination->width, destination->height);
    return;
  }
  D3D12CommandContext* list = currentContext;
  // A resolve needs a multisampled source, so two single-sample surfaces are copied instead, with
  // all their mips and layers. The resolve in the other branch writes subresource 0 alone.
  if (source->samples < 2 && destination->samples < 2) {
    list->TransitionResource(source->resource, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list->TransitionResource(destination->resource, D3D12_RESOURCE_STATE_COPY_DEST);
    list->GetList()->CopyResource(destination->resource, source->resource);
  } else {
    list->TransitionResource(source->resource, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
    list->TransitionResource(destination->resource, D3D12_RESOURCE_STATE_RESOLVE_DEST);
    list->GetList()->ResolveSubresource(destination->resource, 0, source->resource, 0, source->linearFormat);
  }
  // Both flags are needed: the surface must have mips and must also ask for them to be kept up to
  // date. The lower levels are then redrawn from the new top level.
  if ((destination->flags & kD3D12SurfaceMipmapped) != 0 && (destination->flags & kD3D12SurfaceAutoMips) != 0) {
    RenderSurface* mipmapped = destination;
    GenerateSurfaceMips(&mipmapped);
  }
}

// The rectangle is placed at the top left corner of the destination's first subresource, wherever
// x and y put it in the source. When the formats belong to one family this is a plain copy,
// otherwise BlitTargetInto draws it. Nothing is returned, so a caller learns of a failure only
// through the reports.
void D3D12ContextDevice::CopyTargetToTexture(RenderSurface* destination, RenderSurface*, int32_t x, int32_t y,
                                             int32_t width, int32_t height) {
  if (destination == nullptr || currentContext == nullptr) return;
  ID3D12Resource* to = nullptr;
  // A colour surface with a resource of its own is written directly; any other destination is
  // looked up through its texture id.
  if (destination->color != 0 && static_cast<D3D12ColorSurface*>(destination)->resource != nullptr) {
    to = static_cast<D3D12ColorSurface*>(destination)->resource;
  } else if (const D3D12TextureRecord* record = FindCopyRecord(destination->textureId)) {
    to = record->resource;
  }
  D3D12ColorSurface* active = ActiveColorTarget(*this);
  if (to == nullptr || active == nullptr || active->resource == nullptr) return;
  const D3D12_RESOURCE_DESC activeDesc = active->resource->GetDesc();
  const D3D12_RESOURCE_DESC toDesc = to->GetDesc();
  // A rectangle outside either side would give a box that removes the device.
  if (!CheckReadRectangle(x, y, width, height, static_cast<int32_t>(activeDesc.Width),
                          static_cast<int32_t>(activeDesc.Height)) ||
      !CheckReadRectangle(0, 0, width, height, static_cast<int32_t>(toDesc.Width), static_cast<int32_t>(toDesc.Height))) {
    return;
  }
  // An empty rectangle ends here, before the format test could report an error about a copy of
  // nothing.
  if (width == 0 || height == 0) return;
  if (GetTypelessFormat(static_cast<uint32_t>(activeDesc.Format)) != GetTypelessFormat(static_cast<uint32_t>(toDesc.Format))) {
    // Another family cannot be copied: the rectangle is drawn into a destination that can be a target.
    auto* surface = destination->color != 0 ? static_cast<D3D12ColorSurface*>(destination) : nullptr;
    // The draw goes into the surface, not into the resource found above, so the two must be the
    // same. They differ when the surface has no resource of its own and the texture id supplied
    // one.
    if (surface == nullptr || surface->resource != to ||
        (toDesc.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET) == 0) {
      ENGINE_ERROR("Direct3D 12: the render target (format %u) cannot be drawn into a texture of format %u that is "
                   "no render target",
                   static_cast<uint32_t>(activeDesc.Format), static_cast<uint32_t>(toDesc.Format));
      return;
    }
    BlitTargetInto(surface, x, y, width, height);
    return;
  }
  // Acquired only after the checks and the blit branch: it can record a resolve, and
  // BlitTargetInto acquires its own source.
  ReadSource source;
  if (!AcquireReadSource(*this, &source)) return;
  const uint32_t rows = source.desc.Height;
  // The same turn from bottom-up to top-down rows as in ReadActiveTarget: y = 0 with the full
  // height gives a box from row 0 to the last.
  const D3D12_BOX box{static_cast<uint32_t>(x), rows - static_cast<uint32_t>(y + height), 0,
                      static_cast<uint32_t>(x + width), rows - static_cast<uint32_t>(y), 1};
  currentContext->TransitionResource(source.resource, D3D12_RESOURCE_STATE_COPY_SOURCE);
  currentContext->TransitionResource(to, D3D12_RESOURCE_STATE_COPY_DEST);
  const D3D12_TEXTURE_COPY_LOCATION toLocation = SubresourceLocation(to, 0);
  const D3D12_TEXTURE_COPY_LOCATION fromLocation = SubresourceLocation(source.resource, source.subresource);
  currentContext->GetList()->CopyTextureRegion(&toLocation, 0, 0, 0, &fromLocation, &box);
  // The copy is recorded but not submitted yet, so the GPU still needs the resolve; that is why it
  // is retired after use and not released.
  RetireD3D12Resource(source.resolved);
}

// Draws the rectangle of the active target as a textured quad. The shader reads through a typed
// view and writes through the destination's target format, so the GPU converts between families,
// which a copy cannot do. False means that nothing was drawn.
bool D3D12ContextDevice::BlitTargetInto(D3D12ColorSurface* destination, int32_t x, int32_t y, int32_t width,
                                        int32_t height) {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  ID3D12Device* device = GetD3D12Device();
  D3D12ColorSurface* active = ActiveColorTarget(*this);
  if (main == nullptr || device == nullptr || active == nullptr) return false;
  ReadSource source;
  if (!AcquireReadSource(*this, &source)) return false;
  const auto sourceWidth = static_cast<float>(source.desc.Width);
  const auto sourceHeight = static_cast<float>(source.desc.Height);
  // The quad's texture coordinates cover the rectangle: its bottom row H - y, its top H - y - height.
  const float left = static_cast<float>(x) / sourceWidth;
  const float right = static_cast<float>(x + width) / sourceWidth;
  const float bottom = (sourceHeight - static_cast<float>(y)) / sourceHeight;
  const float top = (sourceHeight - static_cast<float>(y + height)) / sourceHeight;
  // Four vertices of a position and a texture coordinate each: lower left, lower right, upper
  // right, upper left. For x = 0, y = 0 and 960 x 540 pixels of a 1920 x 1080 target, u runs from
  // 0 to 0.5, and v from 1 at the quad's bottom to 0.5 at its top.
  const float quad[20] = {-1, -1, 0, left, bottom, 1, -1, 0, right, bottom, 1, 1, 0, right, top, -1, 1, 0, left, top};
  const D3D12UploadAllocation upload = main->CreateTransientUploadBuffer(sizeof quad);
  bool drawn = false;
  D3D12Descriptor view = main->GetViewDescriptorAllocator().Allocate();
  // Either allocation can fail without the other, so both are tested together, and the descriptor
  // is given back after the branch on either path.
  if (upload.cpuAddress != nullptr && view.record != nullptr) {
    memcpy(upload.cpuAddress, quad, sizeof quad);
    // The allocation is a piece of a larger upload buffer, so its offset has to be added to the
    // buffer's GPU address.
    const D3D12_VERTEX_BUFFER_VIEW vertices{upload.resource->GetGPUVirtualAddress() + upload.offset,
                                            static_cast<UINT>(sizeof quad), kD3D12BlitQuadVertexStride};
    D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
    // A typeless resource needs a typed view. With the sRGB format the sampler decodes to linear
    // values before the shader sees them.
    desc.Format = (active->flags & kD3D12SurfaceSrgb) != 0 ? active->srgbFormat : active->linearFormat;
    desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    if (source.desc.DepthOrArraySize > 1) {
      desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
      desc.Texture2DArray = {0, source.desc.MipLevels, source.subresource / source.desc.MipLevels, 1, 0, 0.0f};
    } else {
      desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
      desc.Texture2D = {0, source.desc.MipLevels, 0, 0.0f};
    }
    device->CreateShaderResourceView(source.resource, &desc, view.handle);
    currentContext->TransitionResource(source.resource, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    D3D12RenderTargetSet targets{};
    targets.colors[0] = destination;
    targets.colorCount = 1;
    // A value of -1 selects neither a face nor a depth slice.
    targets.cubeFace = targets.depthSlice = -1;
    drawn = DrawBlitQuad(targets, view.handle, kD3D12BuiltinBlitPixel, kPointClamp, width, height, &vertices);
  } else {
    ENGINE_ERROR("Direct3D 12: no room for the blit of the render target into a texture of another format");
  }
  // The view's descriptor was copied into the shader-visible heap when the state was applied.
  if (view.record != nullptr) main->GetViewDescriptorAllocator().Free(&view);
  // The draw leaves the destination bound; the binding state's targets come back at the next draw.
  RetireD3D12Resource(source.resolved);
  return drawn;
}

void D3D12ContextDevice::GrabIntoRenderSurface(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y,
                                               int32_t width, int32_t height) {
  CopyTargetToTexture(color, depth, x, y, width, height);
}

// The output must have room for width x height pixels, packed without gaps. Targets that are not
// in one of the 8-bit formats listed below give false without a report.
bool D3D12ContextDevice::ReadPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) {
  D3D12_RESOURCE_DESC desc{};
  if (out == nullptr || !CheckReadTarget(*this, x, y, width, height, &desc)) return false;
  if (desc.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D) return false;
  bool bgra = false;
  switch (desc.Format) {
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
      break;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      bgra = true;
      break;
    default:
      return false;
  }
  // Typeless and sRGB targets are read through the plain UNORM format, so the bytes arrive as they
  // are stored, with no sRGB decoding.
  const DXGI_FORMAT typed = bgra ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM;
  return ReadActiveTarget(*this, x, y, width, height, typed, [&](const uint8_t* rows, uint32_t pitch) {
    // The engine's rows run from the bottom: the first row read is the last one written.
    for (int32_t i = 0; i < height; ++i) {
      uint8_t* line = reinterpret_cast<uint8_t*>(out + static_cast<size_t>(height - 1 - i) * static_cast<size_t>(width));
      ConvertPixelRow(rows + static_cast<size_t>(i) * pitch, bgra ? kPixelFormatBGRA32 : kPixelFormatRGBA32, line,
                      kPixelFormatRGBA32, width);
    }
  });
}

// Reads into an image of any layout that ConvertReadbackRows can write, and takes half and full
// float targets besides the 8-bit ones. An unlisted format gives false before any GPU work is
// recorded.
bool D3D12ContextDevice::ReadPixels(ImageView* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                                    int32_t destinationX, int32_t destinationY) {
  D3D12_RESOURCE_DESC desc{};
  if (destination == nullptr || !CheckReadTarget(*this, x, y, width, height, &desc)) return false;
  DXGI_FORMAT typed = DXGI_FORMAT_UNKNOWN;
  bool bgra = false;
  bool half = false;
  // Each case picks the typed format of the target's own family, since the copy into the buffer
  // moves bits only. The bgra and half flags tell the converter later what those bits are.
  switch (desc.Format) {
    case DXGI_FORMAT_R32G32B32A32_TYPELESS:
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      typed = DXGI_FORMAT_R32G32B32A32_FLOAT;
      break;
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      typed = DXGI_FORMAT_R16G16B16A16_FLOAT;
      half = true;
      break;
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
      typed = DXGI_FORMAT_R8G8B8A8_UNORM;
      break;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
      typed = DXGI_FORMAT_B8G8R8A8_UNORM;
      bgra = true;
      break;
    default:
      return false;
  }
  // The three flags together describe a source texel: RGBA8 is eightBit alone, BGRA8 is eightBit
  // and bgra, a half float is half alone, and a 32-bit float has none of them set.
  const bool eightBit = typed == DXGI_FORMAT_R8G8B8A8_UNORM || typed == DXGI_FORMAT_B8G8R8A8_UNORM;
  // The lambda may capture locals by reference, because ReadActiveTarget runs it before it
  // returns.
  return ReadActiveTarget(*this, x, y, width, height, typed, [&](const uint8_t* rows, uint32_t pitch) {
    ConvertReadbackRows(*destination, width, height, destinationX, destinationY, rows, pitch, eightBit, bgra, half);
  });
}

// Draws one textured quad over a width x height area of the given targets. It works on a copy of
// the desired state and has a binding table of its own, so what the engine has bound stays
// recorded in binding and applies again at the next draw. The caller must already have put the
// source into a readable state. False means that no draw was recorded.
bool D3D12ContextDevice::DrawBlitQuad(const D3D12RenderTargetSet& targets, D3D12_CPU_DESCRIPTOR_HANDLE source,
                                      int32_t pixelShader, int32_t samplerIndex, int32_t width, int32_t height,
                                      const D3D12_VERTEX_BUFFER_VIEW* vertices) {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  const D3D12ShaderBytecode* vertex = GetBuiltinShaderBytecode(kD3D12BuiltinBlitVertex);
  const D3D12ShaderBytecode* pixel = GetBuiltinShaderBytecode(pixelShader);
  const D3D12SamplerRef* sampler = GetBuiltinD3D12Sampler(samplerIndex);
  if (main == nullptr || currentContext == nullptr || currentContext->GetList() == nullptr || vertex == nullptr ||
      pixel == nullptr || sampler == nullptr || width <= 0 || height <= 0) {
    return false;
  }
  D3D12_VERTEX_BUFFER_VIEW vertexView{};
  D3D12_INDEX_BUFFER_VIEW indexView{};
  GetBlitQuadVertexBufferView(0, &vertexView);
  GetBlitQuadIndexBufferView(0, &indexView);
  // Only the vertices can be replaced. The indices stay the built-in ones, so a caller's quad must
  // have four vertices in the built-in order and stride.
  if (vertices != nullptr) vertexView = *vertices;
  if (vertexView.SizeInBytes == 0 || indexView.SizeInBytes == 0) return false;
  // The layout comes from a shared map keyed by its channels, so repeated blits ask for the same
  // key and need not describe a new layout each time.
  VertexLayoutKey key{};
  GetBlitVertexChannels(key.channels);
  const auto* layout = static_cast<const D3D12VertexLayout*>(main->GetSharedMaps().GetOrCreate(key));
  if (layout == nullptr) return false;
  // Made at the first blit and kept for later ones. A separate table keeps the blit's texture and
  // sampler out of the engine's own slots; slots the blit does not set start from the empty
  // descriptors.
  if (blitBinding_ == nullptr) {
    blitBinding_ = NewTagged<D3D12BindingState>(kMemoryTagD3D12Objects);
    if (blitBinding_ == nullptr) return false;
    blitBinding_->Construct(GetEmptySlotDescriptors());
  }
  // The source changes state by the caller's barriers, so the table names no resource.
  constexpr int32_t kPixelBindingStage = kD3D12StagePixel + 1;
  // The binding tables are indexed one past the pipeline stage, whereas the counts in the root key
  // further down use the stage itself.
  blitBinding_->srvHandles[kPixelBindingStage][0] = source;
  blitBinding_->srvResources[kPixelBindingStage][0] = nullptr;
  blitBinding_->samplerHandles[kPixelBindingStage][0] = sampler->handle;

  // The reset works on this copy, so binding.desired is left as the engine set it.
  D3D12DrawState state = binding.desired;
  ResetD3D12DrawState(&state, false);
  state.targets = targets;
  state.pipelineKey.stages[kD3D12StageVertex] = vertex;
  state.pipelineKey.stages[kD3D12StagePixel] = pixel;
  state.pipelineKey.vertexLayout = layout;
  state.pipelineKey.topology = kTopologyTriangles;
  // One texture and one sampler for the pixel stage, matching the slot 0 entries set above. The
  // root key has to agree with what the pixel program reads.
  state.rootKey.srvCounts[kD3D12StagePixel] = 1;
  state.rootKey.samplerCounts[kD3D12StagePixel] = 1;
  state.viewport[2] = static_cast<float>(width);
  state.viewport[3] = static_cast<float>(height);
  state.scissor = RectInt{0, 0, width, height};
  currentContext->ApplyGraphicsState(this, state, blitBinding_);
  // Without a finished pipeline or with incomplete targets the draw is left out. The false result
  // lets GenerateFaceMips stop its chain.
  if (!currentContext->IsPipelineReady() || currentContext->applied.incompleteTargets != 0) return false;
  ID3D12GraphicsCommandList* list = currentContext->GetList();
  // The buffers are set on the list directly and after ApplyGraphicsState, so nothing that call
  // binds can replace them.
  list->IASetVertexBuffers(0, 1, &vertexView);
  list->IASetIndexBuffer(&indexView);
  list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  // Six indices over the four vertices make the two triangles of the quad.
  list->DrawIndexedInstanced(6, 1, 0, 0, 0);
  return true;
}


// Level i is drawn from level i - 1, which the turn before has just written, so the levels must go
// upwards one at a time. A failure ends the chain, because every later level would be made from
// stale pixels. The surface must have a resource, which both callers check.
void D3D12ContextDevice::GenerateFaceMips(D3D12ColorSurface* surface, int32_t face) {
  ID3D12Device* device = GetD3D12Device();
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  if (device == nullptr || main == nullptr) return;
  face = std::clamp(face, 0, 5);
  const int32_t levels = CalculateMipCount(surface->width, surface->height, 1);
  const uint32_t resourceMips = surface->resource->GetDesc().MipLevels;
  const bool layered = surface->dimension == kD3D12SurfaceCube || surface->dimension == kD3D12Surface2DArray;
  // Level 0 is the source of the chain and is never drawn. The loop ends at the smaller of the two
  // counts, so no level is bound that the resource does not have.
  for (int32_t i = 1; i < levels && static_cast<uint32_t>(i) < resourceMips; ++i) {
    D3D12RenderTargetSet targets{};
    targets.colors[0] = surface;
    targets.colorCount = 1;
    targets.mipLevel = i;
    targets.cubeFace = layered ? face : -1;
    targets.depthSlice = -1;
    // The level above alone, so that sampling it reads no other level whatever the derivatives.
    D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = surface->linearFormat;
    desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    if (layered) {
      desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
      desc.Texture2DArray = {static_cast<UINT>(i - 1), 1, static_cast<UINT>(face), 1, 0, 0.0f};
    } else {
      desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
      desc.Texture2D = {static_cast<UINT>(i - 1), 1, 0, 0.0f};
    }
    D3D12Descriptor view = main->GetViewDescriptorAllocator().Allocate();
    if (view.record == nullptr) return;
    device->CreateShaderResourceView(surface->resource, &desc, view.handle);
    // The level above, within the same face: for face 2 of 9 levels and i = 3 this is 2 x 9 + 3 -
    // 1 = 20, which is mip 2 of that face.
    const uint32_t source = static_cast<uint32_t>(face * levels + i - 1);
    // Long surfaces reach one texel on the short side first: 256 x 64 at level 7 gives 2 x 1, as
    // 64 >> 7 is 0 and is raised to 1.
    const int32_t width = std::max(1, surface->width >> i);
    const int32_t height = std::max(1, surface->height >> i);
    // Binding the level as the target puts the whole surface in RENDER_TARGET; the source level
    // alone leaves it for the draw and comes back.
    D3D12DrawState targetsOnly = binding.desired;
    ResetD3D12DrawState(&targetsOnly, false);
    targetsOnly.targets = targets;
    targetsOnly.viewport[2] = static_cast<float>(width);
    targetsOnly.viewport[3] = static_cast<float>(height);
    targetsOnly.scissor = RectInt{0, 0, width, height};
    // This has to come before the subresource barrier, which names RENDER_TARGET as the state
    // before and is wrong until the surface has been moved there.
    currentContext->ApplyGraphicsState(this, targetsOnly, nullptr);
    // Reading and writing one resource in the same draw is allowed only because the source and the
    // target are different subresources in different states. The result is kept, so the way back
    // is recorded only if this barrier was.
    const bool moved = currentContext->TransitionSubresource(surface->resource, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                             D3D12_RESOURCE_STATE_GENERIC_READ, source);
    // A layer's level is a 2D-array view, which the program must declare as one.
    const int32_t program = layered ? kD3D12BuiltinMipArrayPixel : kD3D12BuiltinMipPixel;
    const bool drawn = DrawBlitQuad(targets, view.handle, program, kBilinearClamp, width, height);
    if (moved) {
      currentContext->TransitionSubresource(surface->resource, D3D12_RESOURCE_STATE_GENERIC_READ,
                                            D3D12_RESOURCE_STATE_RENDER_TARGET, source);
    }
    // The view's descriptor was copied into the shader-visible heap when the state was applied.
    main->GetViewDescriptorAllocator().Free(&view);
    // Tested only now, so that a failed draw also restores the source level's state and gives its
    // view back.
    if (!drawn) return;
  }
}

// Does nothing for surfaces that are not colour surfaces, were made without mips or have no views
// or resource. No report is made in these cases.
void D3D12ContextDevice::GenerateSurfaceMips(RenderSurface** slot) {
  if (slot == nullptr || *slot == nullptr || (*slot)->color == 0 || currentContext == nullptr) return;
  auto* surface = static_cast<D3D12ColorSurface*>(*slot);
  if ((surface->flags & kD3D12SurfaceMipmapped) == 0 || surface->views.size == 0 || surface->resource == nullptr) {
    return;
  }
  // A cube has all six faces redrawn, unlike the change of targets in ApplyRenderTargets, which
  // renews only the face that was bound.
  const int32_t faces = surface->dimension == kD3D12SurfaceCube ? 6 : 1;
  for (int32_t face = 0; face < faces; ++face) GenerateFaceMips(surface, face);
}

// Turns the engine's target setup into the set this backend binds and, on the way, draws the mips
// of targets that are about to leave. Nothing is bound on the list here: the desired state
// changes, and the next applied draw state picks it up.
void D3D12ContextDevice::ApplyRenderTargets(const RenderTargetSetup* setup) {
  if (setup == nullptr) return;
  D3D12RenderTargetSet set{};
  // The count is held to the smaller of both limits, so the loop below cannot run past the setup's
  // array or the set's.
  set.colorCount = std::clamp(setup->colorCount, 0, std::min<int32_t>(kMaxColorSurfaces, kD3D12MaxColorTargets));
  for (int32_t i = 0; i < set.colorCount; ++i) {
    RenderSurface* color = setup->color[i];
    // A null or non-colour surface leaves an empty slot and does not move the later ones down, so
    // slot 1 stays slot 1.
    set.colors[i] = color != nullptr && color->color != 0 ? static_cast<D3D12ColorSurface*>(color) : nullptr;
  }
  set.depth = setup->depth != nullptr && setup->depth->color == 0 ? static_cast<D3D12DepthSurface*>(setup->depth)
                                                                   : nullptr;
  set.mipLevel = setup->mipLevel;
  set.cubeFace = setup->cubeFace;
  set.depthSlice = setup->depthSlice;
  // Outgoing targets that keep their mips up to date get them before they stop being drawn into.
  const D3D12RenderTargetSet& active = binding.desired.targets;
  for (int32_t i = 0; i < active.colorCount && i < kD3D12MaxColorTargets; ++i) {
    D3D12ColorSurface* outgoing = active.colors[i];
    if (outgoing == nullptr || (outgoing->flags & kD3D12SurfaceMipmapped) == 0 ||
        (outgoing->flags & kD3D12SurfaceAutoMips) == 0) {
      continue;
    }
    bool staying = false;
    // A surface that is in the new set at any position counts as staying, even when it changes
    // slots, and its mips are not drawn now.
    for (int32_t j = 0; j < set.colorCount; ++j) staying = staying || set.colors[j] == outgoing;
    if (staying || outgoing->views.size == 0 || outgoing->resource == nullptr) continue;
    // Only the face that was drawn into: the others keep their mips.
    const bool layered = outgoing->dimension == kD3D12SurfaceCube || outgoing->dimension == kD3D12Surface2DArray;
    // A surface without layers passes 0, because GenerateFaceMips multiplies the face into its
    // subresource index. For a layered one, a cubeFace of -1 becomes face 0.
    GenerateFaceMips(outgoing, layered ? std::clamp(active.cubeFace, 0, 5) : 0);
  }
  // This must stay last: active is a reference into the desired state that is replaced here, and
  // the loop above still needs the old targets.
  binding.SetRenderTargetsAndUnbind(set);
}

// Reads the first size bytes of a compute buffer and stalls until the GPU has delivered them. The
// destination is written only on success; on any failure it keeps its old contents.
void D3D12ContextDevice::ReadComputeBufferData(int32_t computeBufferId, void* destination, int32_t size) {
  if (destination == nullptr || size <= 0) return;
  const D3D12ComputeBufferRecord* record = FindComputeBuffer(computeBufferId);
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  ID3D12Resource* buffer = record != nullptr && record->buffer != nullptr ? record->buffer->GetResource() : nullptr;
  if (buffer == nullptr || main == nullptr || currentContext == nullptr || currentContext->GetList() == nullptr) return;
  // The size is known to be positive here, so the cast cannot turn a negative number into a huge
  // one. Reading exactly the whole buffer is allowed.
  if (static_cast<uint64_t>(size) > record->buffer->GetSize()) {
    ENGINE_ERROR("Direct3D 12: reading %d bytes from compute buffer %d, which holds %llu", size, computeBufferId,
                 static_cast<unsigned long long>(record->buffer->GetSize()));
    return;
  }
  // Made before the barrier, so a failed allocation leaves the command list as it was.
  ID3D12Resource* readback = CreateReadbackBuffer(static_cast<uint64_t>(size));
  if (readback == nullptr) return;
  currentContext->TransitionResource(buffer, D3D12_RESOURCE_STATE_COPY_SOURCE);
  currentContext->GetList()->CopyBufferRegion(readback, 0, buffer, 0, static_cast<uint64_t>(size));
  // Work recorded earlier on this list is submitted ahead of the copy, so its writes to the buffer
  // are included in the result. As in ReadActiveTarget, the returned context replaces the old one.
  currentContext = main->SubmitAndWait(currentContext);
  void* mapped = nullptr;
  if (D3D12Succeeded(readback->Map(0, nullptr, &mapped)) && mapped != nullptr) {
    memcpy(destination, mapped, static_cast<size_t>(size));
    readback->Unmap(0, nullptr);
  } else {
    ENGINE_ERROR("Direct3D 12: the read-back buffer could not be mapped");
  }
  readback->Release();
}
