/*
 * Creates, fills and deletes the textures of the Direct3D 12 device. A texture id leads through
 * TextureHandleMap to a record with the resource, its views and the kind of allocation behind it.
 * An upload checks shape and data size, chooses a DXGI format, reuses or makes the resource
 * through EnsureTexture, writes the rows into upload memory and copies them over a
 * D3D12UploadRoute. Creation tries a resident, then a placed, then a committed resource, and
 * deletion returns the memory according to the recorded kind. The registry belongs to the main
 * device, so the context devices share it.
 */
#include "graphics/d3d12/d3d12_textures.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d12/d3d12_capabilities.h"
#include "graphics/d3d12/d3d12_descriptors.h"
#include "graphics/d3d12/d3d12_geometry_buffer.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_resource_descs.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/d3d12/d3d12_video_memory.h"
#include "graphics/device/dxgi_formats.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/device/texture_size_rules.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

constexpr uint32_t kDefaultComponentMapping = 0x1688;
constexpr DXGI_FORMAT kYuy2 = static_cast<DXGI_FORMAT>(107);

// Works by division, so the alignment need not be a power of two, but it must not be zero. The
// result is cut to 32 bits, so callers keep the value in range first. 300 aligned to 256 gives 555
// / 256 = 2, times 256 = 512.
uint32_t AlignUp(uint64_t value, uint32_t alignment) {
  return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

// Halves once per mip and stops at 1: a size of 5 gives 5, 2, 1 and then 1 again for mip 3.
int32_t MipSize(int32_t size, int32_t mip) { return size >> mip > 0 ? size >> mip : 1; }

// Graphics-jobs mode: recording jobs create textures too, and the record pool and the id map are
// the device thread's.
class CreationLock {
 public:
  // Holds the main device's mutex for the life of the object, and does nothing when there is no
  // main device or it does not use graphics jobs. The choice is kept in mutex_, so the destructor
  // unlocks exactly what was locked even if the mode changes in between.
  CreationLock() {
    D3D12RenderDevice* main = GetD3D12RenderDevice();
    mutex_ = main != nullptr && main->UsesGraphicsJobs() ? &main->GetDeviceMutex() : nullptr;
    if (mutex_ != nullptr) mutex_->Lock();
  }
  ~CreationLock() {
    if (mutex_ != nullptr) mutex_->Unlock();
  }
  CreationLock(const CreationLock&) = delete;
  CreationLock& operator=(const CreationLock&) = delete;

 private:
  Mutex* mutex_;
};

bool StoredAsRgba8(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
}

// The rows of one image (rows of blocks for block formats) and the bytes of one source row.
struct SourceRows {
  uint32_t rows;
  uint32_t rowBytes;
};

// A height that is not a multiple of the block size still fills a last row of blocks: 10 texels in
// blocks of 4 give (10 + 3) / 4 = 3 rows. The row length is the image size divided by those rows,
// and 0 rows give 0 bytes instead of a division by zero.
SourceRows GetSourceRows(int32_t width, int32_t height, int32_t format) {
  const auto engine = static_cast<TextureFormat>(format);
  const int32_t block = GetTextureFormatBlockSize(engine);
  const uint32_t rows = static_cast<uint32_t>((height + block - 1) / block);
  const uint32_t image = CalculateImageSize(width, height, engine);
  return {rows, rows > 0 ? image / rows : 0};
}

}  // namespace

// The clearing supplies mip 0 as the first mip, slice 0, plane 0 and no LOD clamp, so each case
// sets only what differs. An unknown type returns false with the dimension unset, and such a
// description must not be used to make a view.
bool FillD3D12TextureSrvDesc(const D3D12_RESOURCE_DESC& resource, int32_t type, D3D12_SHADER_RESOURCE_VIEW_DESC* desc) {
  memset(desc, 0, sizeof(*desc));
  desc->Shader4ComponentMapping = kDefaultComponentMapping;
  // A packed YUY2 texture has no shader view in its own format, so it is viewed as four 8-bit
  // unsigned integers.
  desc->Format = resource.Format == kYuy2 ? DXGI_FORMAT_R8G8B8A8_UINT : resource.Format;
  const UINT mips = resource.MipLevels;
  switch (type) {
    case kD3D12SrvTexture2D:
      desc->ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
      desc->Texture2D.MipLevels = mips;
      return true;
    case kD3D12SrvTexture2DArray:
      desc->ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
      desc->Texture2DArray.MipLevels = mips;
      desc->Texture2DArray.ArraySize = resource.DepthOrArraySize;
      return true;
    case kD3D12SrvTexture3D:
      desc->ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
      desc->Texture3D.MipLevels = mips;
      return true;
    case kD3D12SrvTextureCube:
      desc->ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
      desc->TextureCube.MipLevels = mips;
      return true;
    case kD3D12SrvTextureCubeArray:
      desc->ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBEARRAY;
      desc->TextureCubeArray.MipLevels = mips;
      // The resource counts faces and the view counts cubes: 12 slices are 2 cubes.
      desc->TextureCubeArray.NumCubes = resource.DepthOrArraySize / 6;
      return true;
    default:
      return false;
  }
}

// The allocator is borrowed and may be null; textures are then registered without a shader view.
void D3D12TextureRegistry::Construct(D3D12DescriptorAllocator* views) {
  views_ = views;
  recordCount_ = 0;
  smallPlacementLogged_ = false;
  largePlacementLogged_ = false;
  ConstructD3D12TexturePlacement();
}

void D3D12TextureRegistry::Destroy() {
  pool_.Clear();
  DestroyD3D12TexturePlacement();
}

// The record becomes visible under its id only after it is constructed. If the map refuses the id,
// the record goes back to the pool, and the count rises only when both steps worked. The callers
// in this file hold the CreationLock around it.
D3D12TextureRecord* D3D12TextureRegistry::NewRecord(TextureId id) {
  D3D12TextureRecord* record = pool_.Allocate();
  if (record == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for the record of texture %d", id);
    return nullptr;
  }
  record->Construct();
  record->registry = this;
  if (!TextureHandleMap::Set(id, record)) {
    pool_.Release(record);
    return nullptr;
  }
  ++recordCount_;
  return record;
}

// The id leaves the map before the record returns to the pool, so a lookup cannot find a record
// that may already serve another texture. The resource and views are not touched; whoever calls
// this has dealt with them.
void D3D12TextureRegistry::FreeRecord(TextureId id, D3D12TextureRecord* record) {
  record->sampler.Release();
  TextureHandleMap::Remove(id);
  pool_.Release(record);
  --recordCount_;
}

// Placements are tried from the most specific to the most general, and a failed one just leads to
// the next; only a failing committed resource ends the call. The kind noted on the way must match
// the placement that succeeded, because ReturnPlacement frees by it.
HRESULT D3D12TextureRegistry::CreateTextureResource(ID3D12Resource** out, TextureId id, const D3D12_RESOURCE_DESC& desc,
                                                    int32_t srvType) {
  *out = nullptr;
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr) return E_FAIL;
  CreationLock lock;
  ID3D12Resource* resource = nullptr;
  int32_t kind = 0;
  if (ShouldUseResidentTexture(desc) && D3D12Succeeded(CreateResidentTexture(&resource, id, desc))) kind = 4;
  if (resource == nullptr) {
    D3D12_RESOURCE_ALLOCATION_INFO allocation{};
    device->GetResourceAllocationInfo(&allocation, 0, 1, &desc);
    // D3D12 reports a description it cannot size as UINT64_MAX, which must not reach the heap.
    // With slots of 64 KiB, a texture of 65536 bytes goes to the small heaps and one of 131072 to
    // the large heap. If the large heap refuses, the small branch fails its size test and the
    // texture ends up committed.
    if (allocation.SizeInBytes > kD3D12HeapSlotBytes && allocation.SizeInBytes != UINT64_MAX &&
        GetLargeTextureHeap().CanTake(allocation.SizeInBytes) &&
        D3D12Succeeded(GetLargeTextureHeap().CreatePlacedTexture(&resource, desc, allocation.SizeInBytes))) {
      kind = 1;
      if (!largePlacementLogged_) {
        largePlacementLogged_ = true;
        LogFormatted("Direct3D 12: textures above 64 KiB are placed in the large-texture heap (32 MiB) while it has room\n");
      }
    } else if (allocation.SizeInBytes <= kD3D12HeapSlotBytes &&
               D3D12Succeeded(GetSmallTextureHeaps().CreatePlacedTexture(&resource, nullptr, desc))) {
      kind = 2;
      if (!smallPlacementLogged_) {
        smallPlacementLogged_ = true;
        LogFormatted("Direct3D 12: textures of 64 KiB or less are placed in small-texture heaps (1 MiB, 16 slots)\n");
      }
    }
  }
  if (resource == nullptr) {
    const D3D12_HEAP_PROPERTIES heap = ChooseResourceHeap(desc, D3D12_HEAP_TYPE_DEFAULT);
    const HRESULT result = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                           D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource,
                                                           reinterpret_cast<void**>(&resource));
    if (!D3D12Succeeded(result) || resource == nullptr) return D3D12Succeeded(result) ? E_FAIL : result;
  }
  const HRESULT registered = Register(id, resource, desc, srvType, kind);
  if (D3D12Succeeded(registered)) *out = resource;
  // Nothing is released here on failure: Register has already given back both the placement and
  // the resource.
  return registered;
}

// Takes over the caller's reference. On success the record holds it; on failure the view, the
// placement and the resource are all given back here, so the caller must drop its pointer. A
// texture whose view could not be allocated is still registered, with an empty shaderView.
HRESULT D3D12TextureRegistry::Register(TextureId id, ID3D12Resource* resource, const D3D12_RESOURCE_DESC& desc,
                                       int32_t srvType, int32_t kind) {
  ID3D12Device* device = GetD3D12Device();
  D3D12Descriptor view{};
  D3D12_SHADER_RESOURCE_VIEW_DESC viewDesc;
  if (FillD3D12TextureSrvDesc(desc, srvType, &viewDesc) && views_ != nullptr) {
    view = views_->Allocate();
    if (view.record != nullptr) device->CreateShaderResourceView(resource, &viewDesc, view.handle);
  }
  D3D12TextureRecord* record = NewRecord(id);
  if (record == nullptr) {
    if (view.record != nullptr) views_->Free(&view);
    // The placement is returned while the resource is still alive, since the pools find their slot
    // or range by its pointer.
    ReturnPlacement(id, resource, kind);
    resource->Release();
    return E_OUTOFMEMORY;
  }
  record->resource = resource;
  record->shaderView = view;
  record->allocationKind = kind;
  return S_OK;
}

// Gives back the memory behind a texture, not the texture's own reference. Kind 0 needs nothing,
// as a committed resource carries its memory with it.
void D3D12TextureRegistry::ReturnPlacement(TextureId id, ID3D12Resource* resource, int32_t kind) {
  // The range is taken off the heap's books now but becomes free for reuse only when the frames
  // that may read it have retired. Without a main device there are no frames to wait for, so it is
  // freed at once.
  if (kind == 1) {
    D3D12RenderDevice* main = GetD3D12RenderDevice();
    const int64_t offset = GetLargeTextureHeap().TakePlacedTexture(resource);
    if (main != nullptr) {
      main->FreeLargeTextureRangeWhenRetired(offset);
    } else {
      GetLargeTextureHeap().FreeRange(offset);
    }
  }
  if (kind == 2) {
    // A texture placed in the slot at once could be written by the copy queue while frames still in
    // flight sample the old one there.
    D3D12RenderDevice* main = GetD3D12RenderDevice();
    if (main != nullptr) {
      main->FreeSmallTextureSlotWhenRetired(GetSmallTextureHeaps().TakePlacedTexture(resource));
    } else {
      GetSmallTextureHeaps().ReleasePlacedTexture(resource);
    }
  }
  // Resident and sparse textures share kind 4, so both maps are asked. RemoveResidentTexture does
  // nothing for an id it does not hold.
  if (kind == 4) {
    RemoveResidentTexture(id);
    DestroySparseTexture(id);
  }
}

// A tile size of {1, 1} is the answer for failure. The lock covers both the making of the sparse
// texture and its registration, because Register does not lock by itself.
TileSize D3D12TextureRegistry::CreateSparseTextureResource(TextureId id, const D3D12_RESOURCE_DESC& desc,
                                                           int32_t dataFormat) {
  const TileSize none{1, 1};
  if (GetGraphicsCapabilities()->tiledResourcesTier <= 0 || GetD3D12Device() == nullptr) return none;
  CreationLock lock;
  ID3D12Resource* resource = nullptr;
  const TileSize tile = CreateSparseTexture(&resource, id, desc, dataFormat);
  if (resource == nullptr) return none;
  D3D12_RESOURCE_DESC viewed = desc;
  viewed.Layout = D3D12_TEXTURE_LAYOUT_64KB_UNDEFINED_SWIZZLE;
  if (!D3D12Succeeded(Register(id, resource, viewed, kD3D12SrvTexture2D, 4))) return none;
  return tile;
}

// Enters a resource that was made elsewhere, together with its views. The surface field stays null
// here, and as long as it is null DeleteTexture treats the record as the owner and releases the
// resource and views.
D3D12TextureRecord* D3D12TextureRegistry::RegisterSurface(TextureId id, ID3D12Resource* resource, D3D12Descriptor srv,
                                                          D3D12Descriptor uav, bool comparison) {
  CreationLock lock;
  D3D12TextureRecord* record = NewRecord(id);
  if (record == nullptr) return nullptr;
  record->resource = resource;
  record->shaderView = srv;
  record->unorderedView = uav;
  if (comparison) {
    // The key is changed in a copy and handed to Assign, so that the sampler reference follows the
    // new key and does not keep the sampler of the old one.
    D3D12SamplerKey key = record->sampler.key;
    key.flags |= kD3D12SamplerFlagComparison;
    record->sampler.Assign(key);
  }
  return record;
}

void D3D12TextureRegistry::DeleteTexture(TextureId id) {
  auto* record = static_cast<D3D12TextureRecord*>(TextureHandleMap::Find(id));
  if (record == nullptr) return;
  // A render surface owns its resource and views, so for its textures only the record and the id
  // go. For other textures the resource is handed to the main device, which releases it once the
  // frames using it have retired.
  if (record->surface == nullptr) {
    D3D12RenderDevice* main = GetD3D12RenderDevice();
    if (record->resource != nullptr) {
      if (main != nullptr) {
        main->ReleaseWhenRetired(record->resource);
      } else {
        record->resource->Release();
      }
    }
    if (views_ != nullptr) {
      if (record->shaderView.record != nullptr) views_->Free(&record->shaderView);
      if (record->unorderedView.record != nullptr) views_->Free(&record->unorderedView);
    }
    ReturnPlacement(id, record->resource, record->allocationKind);
  }
  FreeRecord(id, record);
}

// Both images are described as views and the blit does the conversion. The source is taken as
// tightly packed, while the destination keeps the upload pitch, which may be wider than width x 4.
// The const_cast only satisfies Init; the source view is read, not written.
void ConvertToRGBA32(const uint8_t* source, uint8_t* destination, int32_t width, int32_t rows, uint32_t pitch,
                     int32_t textureFormat) {
  const auto format = static_cast<TextureFormat>(textureFormat);
  ImageView from;
  from.Init(width, rows, GetRowBytes(width, format), format, const_cast<uint8_t*>(source));
  ImageView to;
  to.Init(width, rows, static_cast<int32_t>(pitch), kPixelFormatRGBA32, destination);
  to.BlitFrom(from, 0);
}

// ---- The device's texture operations ------------------------------------------------------------

namespace {

D3D12TextureRegistry* Registry() {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  return main != nullptr ? &main->GetTextureRegistry() : nullptr;
}

// What an upload of a format needs to know: the DXGI format, whether the data is converted to
// 32-bit RGBA on the way, and whether the format's rows are block rows.
struct UploadFormat {
  DXGI_FORMAT dxgi;
  int32_t sourceFormat;
  bool convert;
  bool valid;
};

// The result may be used only when valid is set. Format 0 and values from kTextureFormatCount up
// are refused before they can index the format table.
UploadFormat ChooseUploadFormat(TextureId id, int32_t format, int32_t uploadMode, int32_t colorSpace) {
  UploadFormat chosen{DXGI_FORMAT_UNKNOWN, format, false, false};
  if (format <= 0 || format >= kTextureFormatCount) {
    ENGINE_ERROR("Direct3D 12: texture %d has format %d, outside 1 to %d", id, format, kTextureFormatCount - 1);
    return chosen;
  }
  const DxgiTextureUpload upload = GetTextureUploadFormat(format, uploadMode, *GetGraphicsCapabilities());
  if (upload.decode) {
    // Decoding block data on the CPU is not done here: the texture is left out.
    ENGINE_ERROR("Direct3D 12: texture %d of format %d would need decoding, which this device does not do", id, format);
    return chosen;
  }
  const D3D12FormatEntry& entry = GetD3D12FormatEntry(upload.format);
  chosen.dxgi = static_cast<DXGI_FORMAT>(colorSpace == 1 ? entry.dxgiSrgbFormat : entry.dxgiFormat);
  if (entry.key < 0 || chosen.dxgi == DXGI_FORMAT_UNKNOWN) return chosen;
  // Any source format other than RGBA32 that ends up in an 8-bit RGBA texture, linear or sRGB, has
  // its rows rewritten on the way; otherwise the bytes are copied as they are.
  chosen.convert = StoredAsRgba8(chosen.dxgi) && format != kPixelFormatRGBA32;
  chosen.valid = true;
  return chosen;
}

// The bytes a chain of mips of the shape needs per slice (32-bit sizes summed in 64 bits).
uint64_t ChainBytes(int32_t width, int32_t height, int32_t depth, int32_t mips, int32_t format) {
  uint64_t total = 0;
  for (int32_t mip = 0; mip < mips; ++mip) {
    total += static_cast<uint64_t>(CalculateImageSize(MipSize(width, mip), MipSize(height, mip),
                                                      static_cast<TextureFormat>(format))) *
             static_cast<uint64_t>(MipSize(depth, mip));
  }
  return total;
}

bool CheckShape(TextureId id, int32_t width, int32_t height, int32_t depth, int32_t mips) {
  // The order matters: the mip count is computed only from sizes already known to be positive and
  // within bounds. These bounds also let TextureDesc narrow the depth and mip count to 16 bits
  // without loss.
  if (width <= 0 || height <= 0 || depth <= 0 || width > 16384 || height > 16384 || depth > 2048 || mips < 1 ||
      mips > CalculateMipCount(width, height, depth)) {
    ENGINE_ERROR("Direct3D 12: texture %d of %d x %d x %d with %d mips cannot be made", id, width, height, depth, mips);
    return false;
  }
  return true;
}

bool CheckDataSize(TextureId id, const void* pixels, int64_t given, uint64_t needed) {
  // The sign is tested before the cast, since a negative size would turn into a huge unsigned one
  // and pass.
  if (pixels == nullptr || given < 0 || static_cast<uint64_t>(given) < needed) {
    ENGINE_ERROR("Direct3D 12: texture %d is given %lld bytes of pixels where its size, format and mips need %llu",
                 id, static_cast<long long>(pixels != nullptr ? given : 0), static_cast<unsigned long long>(needed));
    return false;
  }
  return true;
}

// Layout is left out on purpose of the comparison's meaning: a resident texture reports the 64 KiB
// swizzle layout while TextureDesc asks for the default one, so comparing it would remake such a
// texture on each upload.
bool SameShape(const D3D12_RESOURCE_DESC& a, const D3D12_RESOURCE_DESC& b) {
  return a.Dimension == b.Dimension && a.Width == b.Width && a.Height == b.Height &&
         a.DepthOrArraySize == b.DepthOrArraySize && a.MipLevels == b.MipLevels && a.Format == b.Format;
}

// The id's resource when it has the description's shape; else the old texture goes (retired with
// the frame) and a new one is made and registered in COPY_DEST. Null when it could not be made
// (logged); *created tells whether this call made it.
ID3D12Resource* EnsureTexture(TextureId id, const D3D12_RESOURCE_DESC& desc, int32_t srvType, bool* created) {
  *created = false;
  D3D12TextureRegistry* registry = Registry();
  if (registry == nullptr) return nullptr;
  if (auto* record = static_cast<D3D12TextureRecord*>(TextureHandleMap::Find(id))) {
    // The resource is reused only when the record owns it. A record of a render surface, or one
    // without a resource, is deleted like one of another shape, and the id gets a fresh texture.
    if (record->resource != nullptr && record->surface == nullptr) {
      const D3D12_RESOURCE_DESC existing = record->resource->GetDesc();
      if (SameShape(existing, desc)) return record->resource;
    }
    registry->DeleteTexture(id);
  }
  ID3D12Resource* resource = nullptr;
  const HRESULT result = registry->CreateTextureResource(&resource, id, desc, srvType);
  if (!D3D12Succeeded(result) || resource == nullptr) {
    ENGINE_ERROR("Direct3D 12: texture %d of %llu x %u x %u with %u mips in format %u could not be made (0x%08X)", id,
                 static_cast<unsigned long long>(desc.Width), desc.Height, desc.DepthOrArraySize, desc.MipLevels,
                 static_cast<uint32_t>(desc.Format), static_cast<uint32_t>(result));
    return nullptr;
  }
  RegisterD3D12ResourceState(resource, D3D12_RESOURCE_STATE_COPY_DEST);
  SetD3D12ObjectName(resource, FormatString("texture %d of %llu x %u", id, static_cast<unsigned long long>(desc.Width),
                                            desc.Height)
                                   .CStr());
  *created = true;
  return resource;
}

D3D12_RESOURCE_DESC TextureDesc(D3D12_RESOURCE_DIMENSION dimension, int32_t width, int32_t height, int32_t depthOrArray,
                                int32_t mips, DXGI_FORMAT format) {
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = dimension;
  desc.Width = static_cast<UINT64>(width);
  desc.Height = static_cast<UINT>(height);
  desc.DepthOrArraySize = static_cast<UINT16>(depthOrArray);
  desc.MipLevels = static_cast<UINT16>(mips);
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  return desc;
}

// The footprint of one subresource and the upload bytes its rows take (0 when it has none).
struct SubresourceFootprint {
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT placed;
  UINT rows;
  UINT64 rowSize;
  uint64_t uploadBytes;
};

// The total from D3D12 does not pad the last row, so the size is computed as pitch times rows. For
// 100 x 50 texels of 4 bytes a row is 400 bytes, the pitch 512 and the result 25600, where D3D12
// reports 25488. A total that could overflow 32 bits leaves uploadBytes at 0, as does a failed
// query.
SubresourceFootprint GetSubresourceFootprint(const D3D12_RESOURCE_DESC& desc, uint32_t subresource) {
  SubresourceFootprint footprint{};
  UINT64 total = 0;
  GetD3D12Device()->GetCopyableFootprints(&desc, subresource, 1, 0, &footprint.placed, &footprint.rows,
                                          &footprint.rowSize, &total);
  const uint32_t pitch = footprint.placed.Footprint.RowPitch;
  if (total == 0 || total > UINT32_MAX - kD3D12TextureRowPitchAlignment || footprint.rows == 0 || pitch == 0) {
    return footprint;
  }
  footprint.uploadBytes = AlignUp(static_cast<uint64_t>(pitch) * footprint.rows, kD3D12TextureRowPitchAlignment);
  return footprint;
}

// Upload memory taken once for a run of subresources, each at the next placement boundary.
struct UploadBlock {
  D3D12UploadAllocation allocation;
  uint64_t size;
  uint64_t used;
};

// What the copy ring is asked for at most in one block; larger runs go a subresource at a time.
constexpr uint64_t kMaxUploadBlockBytes = 0x40000000u;

// The bytes of upload memory subresources first to first + count - 1 take one after another; 0 when
// one of them has no footprint or the run is larger than one block may be.
uint64_t SubresourceRunBytes(const D3D12_RESOURCE_DESC& desc, uint32_t first, uint32_t count) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t bytes = GetSubresourceFootprint(desc, first + i).uploadBytes;
    if (bytes == 0) return 0;
    total = AlignUp(total, kD3D12TextureUploadAlignment) + bytes;
    // Tested inside the loop so that the running total stays small enough for the 32-bit result of
    // AlignUp. The caller takes 0 as a sign to allocate per subresource.
    if (total > kMaxUploadBlockBytes) return 0;
  }
  return total;
}

// One subresource from rows of the source's format: its footprint in upload memory (rows copied
// in one block when the pitches agree, converted when the format is stored as 32-bit RGBA), then
// the copy into the texture. With a block its rows go into the block's next piece. On the
// device's list a subresource larger than an upload page goes in bands of rows that each fit one:
// pages are recycled with the frames, where memory for the whole would be a fresh buffer whose
// every page is faulted in again. The copy ring takes a whole subresource (in bands it would wait
// for its own copies).
void UploadSubresource(D3D12UploadRoute& route, UploadBlock* block, ID3D12Resource* resource, uint32_t subresource,
                       const uint8_t* pixels, int32_t width, int32_t height, const UploadFormat& format) {
  const D3D12_RESOURCE_DESC desc = resource->GetDesc();
  const SubresourceFootprint found = GetSubresourceFootprint(desc, subresource);
  const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint = found.placed;
  const UINT rows = found.rows;
  const SourceRows source = GetSourceRows(width, height, format.sourceFormat);
  // If the texture has more rows than the source format yields, the copy would read past the
  // pixels, so nothing is uploaded.
  if (found.uploadBytes == 0 || rows > source.rows) return;
  const uint32_t pitch = footprint.Footprint.RowPitch;
  // How many texel rows one footprint row stands for: 64 texels in 16 rows of blocks give 4, and
  // an uncompressed format gives 1. Copy positions are in texels while the bands count footprint
  // rows.
  const uint32_t texelsPerRow = rows < footprint.Footprint.Height ? (footprint.Footprint.Height + rows - 1) / rows : 1;
  uint32_t band = rows;
  if (block == nullptr && !route.UsesCopyQueue() && found.uploadBytes > kD3D12UploadPageBytes) {
    // At least one row goes per band even when its pitch exceeds a page; a band of 0 would keep
    // the loop from advancing.
    band = kD3D12UploadPageBytes / pitch > 0 ? kD3D12UploadPageBytes / pitch : 1;
  }
  // The shorter of the two rows, so that neither the source is read nor the upload row filled
  // beyond its useful bytes.
  const size_t copied = found.rowSize < source.rowBytes ? static_cast<size_t>(found.rowSize) : source.rowBytes;
  const D3D12_TEXTURE_COPY_LOCATION destination = SubresourceLocation(resource, subresource);
  for (uint32_t first = 0; first < rows; first += band) {
    const uint32_t count = rows - first < band ? rows - first : band;
    const uint32_t bytes = AlignUp(static_cast<uint64_t>(pitch) * count, kD3D12TextureRowPitchAlignment);
    D3D12UploadAllocation upload{nullptr, nullptr, 0};
    if (block != nullptr) {
      // Offsets are aligned relative to the block's start, which was itself allocated at this
      // alignment, so the final offset meets the placement rule too. A piece that does not fit
      // leaves the address null and ends in the error below.
      const uint64_t at = AlignUp(block->used, kD3D12TextureUploadAlignment);
      if (at + bytes <= block->size) {
        upload = {block->allocation.cpuAddress + at, block->allocation.resource, block->allocation.offset + at};
        block->used = at + bytes;
      }
    } else {
      upload = route.Allocate(bytes, kD3D12TextureUploadAlignment);
    }
    if (upload.cpuAddress == nullptr) {
      ENGINE_ERROR("Direct3D 12: no upload memory for %llu bytes of a texture",
                   static_cast<unsigned long long>(static_cast<uint64_t>(pitch) * count));
      return;
    }
    const uint8_t* from = pixels + static_cast<size_t>(first) * source.rowBytes;
    if (format.convert) {
      // Converting row by row count works because a band covers whole source rows; the source
      // pointer has already been moved to the band's first one.
      ConvertToRGBA32(from, upload.cpuAddress, width, static_cast<int32_t>(count), pitch, format.sourceFormat);
    } else if (source.rowBytes == pitch) {
      memcpy(upload.cpuAddress, from, static_cast<size_t>(pitch) * count);
    } else {
      for (uint32_t row = 0; row < count; ++row) {
        memcpy(upload.cpuAddress + static_cast<size_t>(row) * pitch, from + static_cast<size_t>(row) * source.rowBytes,
               copied);
      }
    }
    // For 1024 block rows in bands of 256 at 4 texels each, the second band runs from texel 1024
    // to 2048 and is 1024 high.
    const uint32_t top = first * texelsPerRow;
    const uint32_t bottom = (first + count) * texelsPerRow;
    D3D12_TEXTURE_COPY_LOCATION placed = FootprintLocation(upload.resource, upload.offset, footprint.Footprint);
    // The rounded-up texels per row can pass the end: a height of 10 in 3 rows gives 3 x 4 = 12,
    // which is cut to 10. The footprint describes just this band, hence the height less its top.
    placed.PlacedFootprint.Footprint.Height =
        (bottom < footprint.Footprint.Height ? bottom : footprint.Footprint.Height) - top;
    route.CopyTextureRegion(&destination, 0, top, 0, &placed, nullptr);
  }
}

// The 2D-shaped uploads (plain, cube, array, cube array): slices of mip chains, subresource
// slice x mips + mip, the pixels advancing by each mip's image and by the stride per slice.
void UploadSlices(TextureId id, const void* pixels, int64_t dataSize, int64_t sliceStride, int32_t width, int32_t height,
                  int32_t slices, int32_t format, int32_t mips, int32_t uploadMode, int32_t colorSpace, int32_t srvType,
                  bool askForCopyQueue) {
  if (!CheckShape(id, width, height, 1, mips) || slices <= 0 || slices > 2048) return;
  const UploadFormat chosen = ChooseUploadFormat(id, format, uploadMode, colorSpace);
  if (!chosen.valid) return;
  const uint64_t chain = ChainBytes(width, height, 1, mips, format);
  // A stride of 0 means the slices follow each other without gaps. A larger one allows padding
  // between them, and a smaller one than the mip chain would make slices overlap, so it is
  // refused.
  const uint64_t stride = sliceStride > 0 ? static_cast<uint64_t>(sliceStride) : chain;
  if (stride < chain) {
    ENGINE_ERROR("Direct3D 12: texture %d has slices %lld bytes apart, shorter than their %llu bytes", id,
                 static_cast<long long>(sliceStride), static_cast<unsigned long long>(chain));
    return;
  }
  // The last slice needs only its own chain, not the padding after it: 6 slices of 84 bytes at a
  // stride of 100 need 5 x 100 + 84 = 584.
  if (!CheckDataSize(id, pixels, dataSize, stride * static_cast<uint64_t>(slices - 1) + chain)) return;
  bool created = false;
  const D3D12_RESOURCE_DESC desc =
      TextureDesc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, width, height, slices, mips, chosen.dxgi);
  ID3D12Resource* resource = EnsureTexture(id, desc, srvType, &created);
  if (resource == nullptr) return;
  // Only a texture made by this call may go over the copy queue. An existing one may still be read
  // by frames already submitted, so its new contents go through the device's list in order.
  D3D12UploadRoute route(askForCopyQueue && created);
  // The copy ring takes the whole texture as one request: a request per subresource would find the
  // ring full of this texture's own earlier subresources and wait for their copies.
  UploadBlock block{{nullptr, nullptr, 0}, 0, 0};
  if (route.UsesCopyQueue()) {
    const uint64_t bytes = SubresourceRunBytes(resource->GetDesc(), 0, static_cast<uint32_t>(slices * mips));
    if (bytes > 0) {
      block.allocation = route.Allocate(static_cast<uint32_t>(bytes), kD3D12TextureUploadAlignment);
      block.size = bytes;
    }
  }
  // If the single block was not wanted, was too large or could not be had, the pointer is null and
  // UploadSubresource allocates for itself.
  UploadBlock* shared = block.allocation.cpuAddress != nullptr ? &block : nullptr;
  const auto* base = static_cast<const uint8_t*>(pixels);
  for (int32_t slice = 0; slice < slices; ++slice) {
    const uint8_t* at = base + stride * static_cast<uint64_t>(slice);
    for (int32_t mip = 0; mip < mips; ++mip) {
      const int32_t w = MipSize(width, mip);
      const int32_t h = MipSize(height, mip);
      UploadSubresource(route, shared, resource, static_cast<uint32_t>(slice * mips + mip), at, w, h, chosen);
      // Advances by the size in the source format, not by what was written to upload memory, which
      // may be converted and padded.
      at += CalculateImageSize(w, h, static_cast<TextureFormat>(format));
    }
  }
  route.Finish();
}

// Rows of the source repacked (or converted) to a 256-byte pitch in upload memory; the pointer
// (null when none could be had) and the pitch.
struct PackedRows {
  D3D12UploadAllocation upload;
  uint32_t pitch;
};

// The height comes in texels and is turned into rows of blocks by GetSourceRows. A row of 100
// three-byte texels is 300 bytes in the source, 400 once converted, and takes a pitch of 512.
// Callers must check the returned address, which stays null for an empty or too large request and
// when the allocation fails.
PackedRows PackRows(D3D12UploadRoute& route, const uint8_t* pixels, int32_t width, uint32_t rows, uint32_t slices,
                    const UploadFormat& format) {
  const SourceRows source = GetSourceRows(width, static_cast<int32_t>(rows), format.sourceFormat);
  const uint32_t rowBytes = format.convert ? static_cast<uint32_t>(width) * 4 : source.rowBytes;
  const uint32_t pitch = AlignUp(rowBytes, kD3D12TextureRowPitchAlignment);
  const uint64_t total = static_cast<uint64_t>(pitch) * source.rows * slices;
  PackedRows packed{{nullptr, nullptr, 0}, pitch};
  if (total == 0 || total > 0x40000000u) return packed;
  packed.upload = route.Allocate(static_cast<uint32_t>(total), kD3D12TextureUploadAlignment);
  if (packed.upload.cpuAddress == nullptr) {
    ENGINE_ERROR("Direct3D 12: no upload memory for %llu bytes of texture rows", static_cast<unsigned long long>(total));
    return packed;
  }
  const size_t sliceBytes = static_cast<size_t>(source.rowBytes) * source.rows;
  for (uint32_t slice = 0; slice < slices; ++slice) {
    uint8_t* target = packed.upload.cpuAddress + static_cast<size_t>(pitch) * source.rows * slice;
    const uint8_t* from = pixels + sliceBytes * slice;
    if (format.convert) {
      ConvertToRGBA32(from, target, width, static_cast<int32_t>(source.rows), pitch, format.sourceFormat);
      continue;
    }
    for (uint32_t row = 0; row < source.rows; ++row) {
      memcpy(target + static_cast<size_t>(row) * pitch, from + static_cast<size_t>(row) * source.rowBytes,
             source.rowBytes);
    }
  }
  return packed;
}

}  // namespace

D3D12TextureRegistry& D3D12RenderDevice::GetTextureRegistry() { return textures_; }

void D3D12ContextDevice::UploadTexture2D(TextureId texture, int32_t dimension, const void* data, int32_t dataSize,
                                         int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t,
                                         int32_t usageMode, int32_t colorSpace) {
  // The upload may delete the resource behind the id and make another, so the id is unbound before
  // anything else.
  binding.UnbindTexture(texture);
  if (dimension != 2) {
    ENGINE_ERROR("Direct3D 12: texture %d is a 2D upload of dimension %d; only dimension 2 is", texture, dimension);
    return;
  }
  // A texture without area is skipped quietly; otherwise CheckShape would log it as an error.
  if (width == 0 || height == 0) return;
  UploadSlices(texture, data, dataSize, 0, width, height, 1, format, mipCount, usageMode, colorSpace,
               kD3D12SrvTexture2D, true);
}

void D3D12ContextDevice::UploadTextureCube(TextureId texture, const void* data, int32_t faceDataSize, int32_t dataSize,
                                           int32_t size, int32_t format, int32_t mipCount, uint32_t,
                                           int32_t colorSpace) {
  binding.UnbindTexture(texture);
  // The six faces are slices, with the bytes per face as their stride and the whole size as the
  // limit to check against.
  UploadSlices(texture, data, dataSize, faceDataSize, size, size, 6, format, mipCount, 0, colorSpace,
               kD3D12SrvTextureCube, true);
}

void D3D12ContextDevice::UploadTexture2DArray(TextureId texture, const void* data, int32_t sliceDataSize, int32_t width,
                                              int32_t height, int32_t sliceCount, int32_t format, int32_t mipCount,
                                              uint32_t, int32_t colorSpace) {
  binding.UnbindTexture(texture);
  // The array's bytes are its slices, each sliceDataSize long.
  const int64_t total = static_cast<int64_t>(sliceDataSize) * (sliceCount > 0 ? sliceCount : 0);
  // The total is computed in 64 bits, where slice size times count cannot overflow, and a negative
  // count has become 0. UploadSlices then rejects that count before it makes a texture.
  UploadSlices(texture, data, total, sliceDataSize, width, height, sliceCount, format, mipCount, 0, colorSpace,
               kD3D12SrvTexture2DArray, true);
}

void D3D12ContextDevice::UploadTextureCubeArray(TextureId texture, const void* data, int32_t faceDataSize, int32_t size,
                                                int32_t cubeCount, int32_t format, int32_t mipCount, uint32_t,
                                                int32_t colorSpace) {
  binding.UnbindTexture(texture);
  if (!CheckCubeArrayFaceBytes(texture, faceDataSize, size, format, mipCount)) return;
  const int64_t faces = static_cast<int64_t>(cubeCount > 0 ? cubeCount : 0) * 6;
  // Tested before the count is narrowed to 32 bits. 341 cubes make 2046 faces and pass; 342 make
  // 2052 and do not.
  if (faces > 2048) return;
  UploadSlices(texture, data, static_cast<int64_t>(faceDataSize) * faces, faceDataSize, size, size,
               static_cast<int32_t>(faces), format, mipCount, 0, colorSpace, kD3D12SrvTextureCubeArray, true);
}

// A volume has one array slice, so its subresource index is simply the mip. Each mip is packed
// with all its depth slices into one allocation and copied as one box.
void D3D12ContextDevice::UploadTexture3D(TextureId texture, const void* data, int32_t dataSize, int32_t width,
                                         int32_t height, int32_t depth, int32_t format, int32_t mipCount, uint32_t) {
  binding.UnbindTexture(texture);
  if (!CheckShape(texture, width, height, depth, mipCount)) return;
  const UploadFormat chosen = ChooseUploadFormat(texture, format, 0, 0);
  if (!chosen.valid) return;
  if (!CheckDataSize(texture, data, dataSize, ChainBytes(width, height, depth, mipCount, format))) return;
  bool created = false;
  const D3D12_RESOURCE_DESC desc =
      TextureDesc(D3D12_RESOURCE_DIMENSION_TEXTURE3D, width, height, depth, mipCount, chosen.dxgi);
  ID3D12Resource* resource = EnsureTexture(texture, desc, kD3D12SrvTexture3D, &created);
  if (resource == nullptr) return;
  D3D12UploadRoute route(created);
  const auto* at = static_cast<const uint8_t*>(data);
  for (int32_t mip = 0; mip < mipCount; ++mip) {
    const int32_t w = MipSize(width, mip);
    const int32_t h = MipSize(height, mip);
    const int32_t d = MipSize(depth, mip);
    const SourceRows source = GetSourceRows(w, h, format);
    const PackedRows packed = PackRows(route, at, w, static_cast<uint32_t>(h), static_cast<uint32_t>(d), chosen);
    // The source moves on before the check below, so a mip without upload memory is left out and
    // the later ones still read their own pixels.
    at += static_cast<size_t>(source.rowBytes) * source.rows * static_cast<size_t>(d);
    if (packed.upload.cpuAddress == nullptr) continue;
    const D3D12_TEXTURE_COPY_LOCATION destination = SubresourceLocation(resource, static_cast<uint32_t>(mip));
    const D3D12_TEXTURE_COPY_LOCATION from =
        FootprintLocation(packed.upload.resource, packed.upload.offset,
                          {chosen.dxgi, static_cast<UINT>(w), static_cast<UINT>(h), static_cast<UINT>(d),
                           packed.pitch});
    route.CopyTextureRegion(&destination, 0, 0, 0, &from, nullptr);
  }
  route.Finish();
}

void D3D12ContextDevice::UpdateTextureRegion(TextureId texture, int32_t mip, int32_t x, int32_t y, int32_t width,
                                             int32_t height, int32_t format, const void* data, int32_t dataSize,
                                             int32_t colorSpace) {
  binding.UnbindTexture(texture);
  auto* record = static_cast<D3D12TextureRecord*>(TextureHandleMap::Find(texture));
  if (record == nullptr || record->resource == nullptr) return;
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || mip < 0) return;
  const D3D12_RESOURCE_DESC desc = record->resource->GetDesc();
  // A volume's depth slices belong to one subresource per mip, while an array has a full mip chain
  // for each slice.
  const uint32_t subresources = desc.MipLevels * (desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D
                                                      ? 1u
                                                      : static_cast<uint32_t>(desc.DepthOrArraySize));
  // The mip argument is a subresource index. In an array with 5 mips, 7 means slice 1, mip 2, and
  // the region is measured against that mip's size: a width of 256 becomes 64.
  const int32_t level = mip % (desc.MipLevels > 0 ? desc.MipLevels : 1);
  const uint64_t levelWidth = desc.Width >> level > 0 ? desc.Width >> level : 1;
  const uint32_t levelHeight = desc.Height >> level > 0 ? desc.Height >> level : 1;
  // The sums are formed in 64 bits, so a large offset plus a large width cannot wrap round and
  // pass the test.
  if (static_cast<uint32_t>(mip) >= subresources || static_cast<uint64_t>(x) + static_cast<uint64_t>(width) > levelWidth ||
      static_cast<uint64_t>(y) + static_cast<uint64_t>(height) > levelHeight) {
    ENGINE_ERROR("Direct3D 12: a region of %d x %d at (%d, %d) of subresource %d leaves texture %d", width, height, x, y,
                 mip, texture);
    return;
  }
  UploadFormat chosen = ChooseUploadFormat(texture, format, 0, colorSpace);
  if (!chosen.valid) return;
  // The existing resource decides the format, since the copy's footprint has to agree with it; the
  // colour space passed in does not change the texture. Whether rows need converting is therefore
  // worked out again from the resource's format.
  chosen.dxgi = desc.Format;
  chosen.convert = StoredAsRgba8(desc.Format) && format != kPixelFormatRGBA32;
  if (!CheckDataSize(texture, data, dataSize, CalculateImageSize(width, height, static_cast<TextureFormat>(format)))) {
    return;
  }
  // The texture already exists and may be in use, so the copy does not ask for the copy queue.
  D3D12UploadRoute route(false);
  const PackedRows packed =
      PackRows(route, static_cast<const uint8_t*>(data), width, static_cast<uint32_t>(height), 1, chosen);
  if (packed.upload.cpuAddress == nullptr) return;
  const D3D12_TEXTURE_COPY_LOCATION destination = SubresourceLocation(record->resource, static_cast<uint32_t>(mip));
  const D3D12_TEXTURE_COPY_LOCATION from =
      FootprintLocation(packed.upload.resource, packed.upload.offset,
                        {desc.Format, static_cast<UINT>(width), static_cast<UINT>(height), 1, packed.pitch});
  route.CopyTextureRegion(&destination, static_cast<UINT>(x), static_cast<UINT>(y), 0, &from, nullptr);
}

void D3D12ContextDevice::DeleteTexture(TextureId texture) {
  // Unbinding comes first, while the id still has its record.
  binding.UnbindTexture(texture);
  if (D3D12TextureRegistry* registry = Registry()) registry->DeleteTexture(texture);
}

// The pointer is the ID3D12Resource without an added reference. It stays the texture's own and is
// good only until the texture is deleted or remade; an unknown id gives null.
void* D3D12ContextDevice::GetNativeTexture(TextureId texture) {
  const auto* record = static_cast<const D3D12TextureRecord*>(TextureHandleMap::Find(texture));
  return record != nullptr ? record->resource : nullptr;
}

TileSize D3D12ContextDevice::CreateSparseTexture(TextureId texture, int32_t width, int32_t height, int32_t format,
                                                int32_t mipCount, int32_t colorSpace) {
  binding.UnbindTexture(texture);
  D3D12TextureRegistry* registry = Registry();
  if (registry == nullptr || !CheckShape(texture, width, height, 1, mipCount)) return TileSize{1, 1};
  const UploadFormat chosen = ChooseUploadFormat(texture, format, 0, colorSpace);
  if (!chosen.valid) return TileSize{1, 1};
  // Unlike the plain uploads, an existing texture is not reused even when its shape agrees: the
  // sparse texture starts with no tiles mapped. The old one is deleted only after the new shape
  // and format have passed their checks.
  if (TextureHandleMap::Find(texture) != nullptr) registry->DeleteTexture(texture);
  const D3D12_RESOURCE_DESC desc =
      TextureDesc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, width, height, 1, mipCount, chosen.dxgi);
  return registry->CreateSparseTextureResource(texture, desc, format);
}

void D3D12ContextDevice::UpdateSparseTextureTile(TextureId texture, int32_t x, int32_t y, int32_t mip,
                                                 const void* pixels, int32_t dataSize, int32_t rowPitch) {
  // The arguments are passed on as they came, and without a main device the request is dropped.
  if (D3D12TextureRegistry* registry = Registry()) {
    registry->UploadSparseTextureTile(D3D12SparseTileRequest{texture, x, y, mip, pixels, dataSize, rowPitch});
  }
}
