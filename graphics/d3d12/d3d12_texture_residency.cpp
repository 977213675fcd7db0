// The residency map of the texture placement: large mipmapped 2D textures as reserved resources
// whose mip 0 lives in a heap of its own, evicted in bulk while video memory is over budget and made
// resident again once enough of the budget is free. An evicted texture samples from mip 1 down.
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_texture_placement.h"
#include "graphics/d3d12/d3d12_texture_record.h"
#include "graphics/d3d12/d3d12_textures.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/texture_handle_map.h"

namespace {

constexpr uint32_t kFormatSupport2Tiled = 0x200;

// Room for whole tiles, each one heap slot long. The custom type in pool L1 without CPU access
// puts the heap in the adapter's own video memory. D3D12 offers that pool only on adapters without
// unified memory, which ShouldUseResidentTexture already requires. Alignment 0 asks for the
// default.
D3D12_HEAP_DESC ResidentHeapDesc(uint64_t tiles) {
  D3D12_HEAP_DESC desc{};
  desc.SizeInBytes = tiles * kD3D12HeapSlotBytes;
  desc.Properties.Type = D3D12_HEAP_TYPE_CUSTOM;
  desc.Properties.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE;
  desc.Properties.MemoryPoolPreference = D3D12_MEMORY_POOL_L1;
  desc.Alignment = 0;
  desc.Flags = kD3D12TextureHeapFlags;
  return desc;
}

// A success code that comes with a null heap is turned into E_FAIL, so a caller can test the
// pointer alone and still return *result as a failure. The caller owns the heap's one reference.
ID3D12Heap* CreateResidentHeap(ID3D12Device* device, uint64_t tiles, HRESULT* result) {
  const D3D12_HEAP_DESC desc = ResidentHeapDesc(tiles);
  ID3D12Heap* heap = nullptr;
  *result = device->CreateHeap(&desc, IID_ID3D12Heap, reinterpret_cast<void**>(&heap));
  if (!D3D12Succeeded(*result)) return nullptr;
  if (heap == nullptr) *result = E_FAIL;
  return heap;
}

D3D12TextureRecord* FindRecord(TextureId id) { return static_cast<D3D12TextureRecord*>(TextureHandleMap::Find(id)); }

// Mip 0's whole region mapped to its heap from tile 0.
void MapMip0(D3D12Worker& worker, ID3D12Resource* resource, const D3D12ResidentTexture& entry) {
  const D3D12_TILED_RESOURCE_COORDINATE start{0, 0, 0, 0};
  const D3D12_TILE_RANGE_FLAGS flag = D3D12_TILE_RANGE_FLAG_NONE;
  const uint32_t rangeStart = 0;
  // The range is as long as the region, so tile i of mip 0 lies in heap tile i. The entry holds
  // enough to repeat the mapping, which is why the same call serves creation and the return from
  // eviction.
  const uint32_t count = entry.mip0Region.NumTiles;
  worker.UpdateTileMappings(resource, 1, &start, &entry.mip0Region, entry.mip0Heap, 1, &flag, &rangeStart, &count, 0);
}

// Evict or MakeResident of all the heaps in one call; when that fails, one at a time until one
// fails. How many of them (from the first) went.
template <typename Call>
size_t ChangeResidency(std::vector<ID3D12Pageable*>& heaps, Call call) {
  // An empty list is answered here, without a call that passes zero objects to the API.
  if (heaps.empty()) return 0;
  if (D3D12Succeeded(call(static_cast<UINT>(heaps.size()), heaps.data()))) return heaps.size();
  // Counting strictly from the front lets the caller pair the result with its own list: if the
  // third of five heaps fails, the answer is 2 and entries 0 and 1 are the ones that changed.
  size_t done = 0;
  while (done < heaps.size() && D3D12Succeeded(call(1, &heaps[done]))) ++done;
  return done;
}

}  // namespace

D3D12ResourceTiling GetD3D12ResourceTiling(ID3D12Device* device, ID3D12Resource* resource, uint32_t mipLevels) {
  D3D12ResourceTiling tiling{std::vector<D3D12_SUBRESOURCE_TILING>(mipLevels), {}, {}, 0};
  UINT count = mipLevels;
  UINT total = 0;
  device->GetResourceTiling(resource, &total, &tiling.packed, &tiling.shape, &count, 0, tiling.mips.data());
  if (count > mipLevels) count = mipLevels;
  // The lower of the two counts bounds what may be indexed in mips. A texture of 12 mips, 5 of
  // them standard and 7 packed, gives 5, so mips[0] to mips[4] carry tile extents of their own.
  tiling.standardMips = tiling.packed.NumStandardMips < count ? tiling.packed.NumStandardMips : count;
  return tiling;
}

void D3D12TexturePlacement::ConstructD3D12TexturePlacement() {
  resident_.clear();
  evictedCount_ = 0;
  sparse_.clear();
}

// The heaps are released at once and not through deferred release, so the GPU must be done with
// the textures mapped to them before this is called.
void D3D12TexturePlacement::DestroyD3D12TexturePlacement() {
  tileHeaps_.ReleaseHeaps();
  smallTextures_.Destroy();
  largeTextures_.Destroy();
  sparse_.clear();
  for (auto& [id, entry] : resident_) {
    if (entry.mip0Heap != nullptr) entry.mip0Heap->Release();
    if (entry.otherMipsHeap != nullptr) entry.otherMipsHeap->Release();
  }
  resident_.clear();
  evictedCount_ = 0;
}

// A missing device or a failed query counts as no support, which sends the texture to an ordinary
// placement.
bool D3D12TexturePlacement::IsTiledFormatSupported(DXGI_FORMAT format) {
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr) return false;
  D3D12_FEATURE_DATA_FORMAT_SUPPORT support{};
  support.Format = format;
  if (!D3D12Succeeded(device->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &support, sizeof(support)))) {
    return false;
  }
  return (static_cast<uint32_t>(support.Support2) & kFormatSupport2Tiled) != 0;
}

bool D3D12TexturePlacement::ShouldUseResidentTexture(const D3D12_RESOURCE_DESC& desc) const {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // The cheap capability and shape tests come first; the format is queried from the device only
  // for a description that passed them.
  if (caps->tiledResourcesTier <= 0 || caps->backend.direct3D12.uma != 0) return false;
  if (desc.MipLevels <= 1 || desc.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D || desc.DepthOrArraySize >= 2) {
    return false;
  }
  return IsTiledFormatSupported(desc.Format);
}

// *out is set and the map entry made only at the very end, so a failure leaves neither behind and
// CreateTextureResource can go on to another placement. On success the caller owns the resource,
// and the entry owns the two heaps.
HRESULT D3D12TexturePlacement::CreateResidentTexture(ID3D12Resource** out, TextureId id,
                                                     const D3D12_RESOURCE_DESC& description) {
  *out = nullptr;
  ID3D12Device* device = GetD3D12Device();
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  if (device == nullptr || main == nullptr) return E_FAIL;
  D3D12_RESOURCE_DESC desc = description;
  // D3D12 demands this layout for reserved textures. The changed description, not the caller's, is
  // what the entry keeps for rewriting the view later.
  desc.Layout = D3D12_TEXTURE_LAYOUT_64KB_UNDEFINED_SWIZZLE;
  ID3D12Resource* resource = nullptr;
  HRESULT result = device->CreateReservedResource(&desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource,
                                                  reinterpret_cast<void**>(&resource));
  if (!D3D12Succeeded(result)) return result;
  if (resource == nullptr) return E_FAIL;
  const D3D12ResourceTiling tiling = GetD3D12ResourceTiling(device, resource, desc.MipLevels);
  const std::vector<D3D12_SUBRESOURCE_TILING>& tilings = tiling.mips;
  const D3D12_PACKED_MIP_INFO& packed = tiling.packed;
  const uint32_t standard = tiling.standardMips;
  // When mip 0 is itself packed it shares tiles with the smaller mips, so there is no memory of
  // its own that could be evicted.
  if (standard == 0) {
    resource->Release();
    return E_FAIL;
  }
  const D3D12_SUBRESOURCE_TILING& top = tilings[0];
  // Multiplied in 64 bits and then held to 32, the width of NumTiles. A 2048 x 2048 texture of
  // 4-byte texels has tiles of 128 x 128, so mip 0 takes 16 x 16 = 256 tiles, or 16 MiB.
  const uint64_t mip0Tiles = static_cast<uint64_t>(top.WidthInTiles) * top.HeightInTiles * top.DepthInTiles;
  if (mip0Tiles == 0 || mip0Tiles > UINT32_MAX) {
    resource->Release();
    return E_FAIL;
  }
  D3D12ResidentTexture entry{};
  entry.id = id;
  entry.desc = desc;
  entry.mip0Region = {static_cast<UINT>(mip0Tiles), TRUE, top.WidthInTiles, top.HeightInTiles, top.DepthInTiles};
  entry.mip0Bytes = mip0Tiles * kD3D12HeapSlotBytes;
  entry.mip0Heap = CreateResidentHeap(device, mip0Tiles, &result);
  // No mapping has been queued yet, so the resource can be released directly. After MapMip0 the
  // failure path has to defer both releases.
  if (entry.mip0Heap == nullptr) {
    resource->Release();
    return result;
  }
  D3D12Worker& worker = main->GetWorker();
  MapMip0(worker, resource, entry);

  // The smaller standard mips one region each, then the packed mips as one, back to back.
  std::vector<D3D12_TILED_RESOURCE_COORDINATE> starts;
  std::vector<D3D12_TILE_REGION_SIZE> sizes;
  std::vector<uint32_t> rangeStarts;
  std::vector<uint32_t> rangeCounts;
  // Next free tile of the second heap. For the 2048 x 2048 example, mips 1 to 4 take 64, 16, 4 and
  // 1 tiles at offsets 0, 64, 80 and 84; if the packed mips need one tile, it goes at 85 and the
  // heap is 86 tiles long.
  uint32_t offset = 0;
  for (uint32_t mip = 1; mip < standard; ++mip) {
    const D3D12_SUBRESOURCE_TILING& level = tilings[mip];
    const uint32_t tiles = level.WidthInTiles * level.HeightInTiles * level.DepthInTiles;
    starts.push_back({0, 0, 0, mip});
    sizes.push_back({tiles, TRUE, level.WidthInTiles, level.HeightInTiles, level.DepthInTiles});
    rangeStarts.push_back(offset);
    rangeCounts.push_back(tiles);
    offset += tiles;
  }
  if (packed.NumPackedMips > 0 && packed.NumTilesForPackedMips > 0) {
    // Packed mips have no tile box. The region names the first packed subresource and gives a
    // plain tile count with the box flag off.
    starts.push_back({0, 0, 0, standard});
    sizes.push_back({packed.NumTilesForPackedMips, FALSE, 0, 0, 0});
    rangeStarts.push_back(offset);
    rangeCounts.push_back(packed.NumTilesForPackedMips);
    offset += packed.NumTilesForPackedMips;
  }
  if (offset > 0) {
    entry.otherMipsHeap = CreateResidentHeap(device, offset, &result);
    if (entry.otherMipsHeap == nullptr) {
      // Nothing mapped to it yet but mip 0: the reserved resource and its heap go together.
      DeferredReleaseOnDevice(resource);
      DeferredReleaseOnDevice(entry.mip0Heap);
      return result;
    }
    // Regions and ranges are built in step with equal tile counts, so range i backs region i.
    const std::vector<D3D12_TILE_RANGE_FLAGS> flags(starts.size(), D3D12_TILE_RANGE_FLAG_NONE);
    worker.UpdateTileMappings(resource, static_cast<uint32_t>(starts.size()), starts.data(), sizes.data(),
                              entry.otherMipsHeap, static_cast<uint32_t>(flags.size()), flags.data(),
                              rangeStarts.data(), rangeCounts.data(), 0);
  }
  resident_[id] = entry;
  *out = resource;
  return S_OK;
}

// Entry point for tests' checks: the placement's record of a resident texture; game has no reader.
const D3D12ResidentTexture* D3D12TexturePlacement::FindResidentTexture(TextureId id) const {
  const auto found = resident_.find(id);
  return found != resident_.end() ? &found->second : nullptr;
}

void D3D12TexturePlacement::RewriteView(const D3D12ResidentTexture& entry, bool evicted) const {
  D3D12TextureRecord* record = FindRecord(entry.id);
  ID3D12Device* device = GetD3D12Device();
  if (record == nullptr || record->resource == nullptr || record->shaderView.record == nullptr || device == nullptr) {
    return;
  }
  D3D12_SHADER_RESOURCE_VIEW_DESC view;
  FillD3D12TextureSrvDesc(entry.desc, kD3D12SrvTexture2D, &view);
  view.Texture2D.MostDetailedMip = evicted ? 1 : 0;
  // Minus one means every mip from MostDetailedMip down. A fixed count would have to shrink with
  // eviction: of 12 mips only 11 remain when the view starts at mip 1.
  view.Texture2D.MipLevels = static_cast<UINT>(-1);
  view.Texture2D.PlaneSlice = 0;
  view.Texture2D.ResourceMinLODClamp = evicted ? 1.0f : 0.0f;
  device->CreateShaderResourceView(record->resource, &view, record->shaderView.handle);
}

// A call moves textures in one direction at most: it evicts and returns, or it restores. Failed
// queries and missing devices leave the map as it is.
void D3D12TexturePlacement::UpdateTextureResidency() {
  if (GetGraphicsCapabilities()->backend.direct3D12.uma != 0 || resident_.empty()) return;
  IDXGIAdapter3* adapter = GetDxgiAdapter();
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  ID3D12Device* device = GetD3D12Device();
  if (adapter == nullptr || main == nullptr || device == nullptr) return;
  DXGI_QUERY_VIDEO_MEMORY_INFO info{};
  if (!D3D12Succeeded(adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info))) return;
  // Both values are clamped before the cast so that their difference can be taken as a signed
  // number, negative while there is room.
  const int64_t budget = info.Budget > INT64_MAX ? INT64_MAX : static_cast<int64_t>(info.Budget);
  const int64_t usage = info.CurrentUsage > INT64_MAX ? INT64_MAX : static_cast<int64_t>(info.CurrentUsage);
  const int64_t excessAtStart = usage - budget;
  std::vector<D3D12ResidentTexture*> chosen;
  std::vector<ID3D12Pageable*> heaps;
  // With a budget of 4000 MiB and a usage of 4200 MiB the excess is 200 MiB, which 13 textures
  // with 16 MiB mip-0 heaps cover. Once every entry is evicted there is nothing left to give here.
  if (excessAtStart > 0 && evictedCount_ < static_cast<int32_t>(resident_.size())) {
    // While anything is over budget, the lowest ids still resident go.
    CollectResidentTextures(false, static_cast<uint64_t>(excessAtStart), &chosen, &heaps);
    if (chosen.empty()) return;
    // Nothing the GPU still runs may read mip 0 once its heap goes.
    main->FinishGpuWork();
    const size_t evicted = ChangeResidency(heaps, [device](UINT count, ID3D12Pageable* const* objects) {
      return device->Evict(count, objects);
    });
    // Only entries whose heaps really went are marked. The rest stay resident and are candidates
    // again on a later call.
    for (size_t i = 0; i < evicted; ++i) SetEvicted(chosen[i], true);
    return;
  }
  const int64_t free = budget - usage;
  if (free < static_cast<int64_t>(GetD3D12Api().budgets.evictionThreshold) || evictedCount_ == 0) return;
  // Half the free budget comes back, so that the next frames do not evict it again at once.
  CollectResidentTextures(true, static_cast<uint64_t>(free) / 2, &chosen, &heaps);
  const size_t restored = ChangeResidency(heaps, [device](UINT count, ID3D12Pageable* const* objects) {
    return device->MakeResident(count, objects);
  });
  for (size_t i = 0; i < restored; ++i) SetEvicted(chosen[i], false);
}

void D3D12TexturePlacement::CollectResidentTextures(bool evicted, uint64_t amount,
                                                    std::vector<D3D12ResidentTexture*>* chosen,
                                                    std::vector<ID3D12Pageable*>* heaps) {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  uint64_t collected = 0;
  // The sum is tested before an entry is added, so the last one may carry it past the amount: 100
  // MiB asked of 40 MiB heaps collects three. The two lists stay parallel, and the entry pointers
  // hold because a std::map does not move its nodes.
  for (auto& [id, entry] : resident_) {
    if (collected >= amount) break;
    if ((entry.evicted != 0) != evicted) continue;
    main->binding.UnbindTexture(id);
    chosen->push_back(&entry);
    heaps->push_back(entry.mip0Heap);
    collected += entry.mip0Bytes;
  }
}

// Call this only for an entry whose flag differs from the new value, since the count moves by one
// on each call. Flag and count change even when the record is gone, which keeps the count equal to
// the number of flagged entries.
void D3D12TexturePlacement::SetEvicted(D3D12ResidentTexture* entry, bool evicted) {
  RewriteView(*entry, evicted);
  D3D12TextureRecord* record = FindRecord(entry->id);
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  if (record != nullptr && record->resource != nullptr && main != nullptr) {
    if (evicted) {
      main->GetWorker().UnmapTileRegion(record->resource, D3D12_TILED_RESOURCE_COORDINATE{0, 0, 0, 0},
                                        entry->mip0Region);
    } else {
      MapMip0(main->GetWorker(), record->resource, *entry);
    }
  }
  entry->evicted = evicted ? 1 : 0;
  evictedCount_ += evicted ? 1 : -1;
}

// An evicted entry must leave the count too, or UpdateTextureResidency would compare against
// textures that no longer exist. The heaps are released deferred because submitted frames may
// still sample through their mappings. The reserved resource itself is left to the caller.
void D3D12TexturePlacement::RemoveResidentTexture(TextureId id) {
  const auto found = resident_.find(id);
  if (found == resident_.end()) return;
  if (found->second.evicted != 0) --evictedCount_;
  DeferredReleaseOnDevice(found->second.mip0Heap);
  DeferredReleaseOnDevice(found->second.otherMipsHeap);
  resident_.erase(found);
}
