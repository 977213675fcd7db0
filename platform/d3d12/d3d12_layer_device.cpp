/*
 * Stands between a caller and a real ID3D12Device, so that calls can be logged, made to fail or
 * given configured answers. A macro list produces the plain pass-through methods; the hand-written
 * ones change arguments, substitute answers or wrap the result. The creation methods written out
 * here log first, then look for an injected failure, and only then reach the inner device.
 * Switches and answers live in the shared D3D12LayerState, whose mutex is held while the
 * configured answers are read. Queues and command lists made while recording is on are handed out
 * as wrappers too.
 */
#include "platform/d3d12/d3d12_layer_device.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/d3d12/d3d12_layer_lists.h"
#include "platform/d3d12/d3d12_layer_log.h"

namespace {

// Turns each entry of the device method list into its name and a comma, so a method added to that
// list can be named for failure at once. That comma is also why "CreateHeap" below follows the
// macro without one.
#define ENGINE_D3D12_METHOD_NAME(result, name, parameters, arguments) #name,
constexpr const char* kFailureNames[] = {
    ENGINE_D3D12_DEVICE_METHODS(ENGINE_D3D12_METHOD_NAME) "CreateHeap", "CheckFeatureSupport", "GetResourceTiling", "CreateCommandQueue", "CreateCommandList", "CreateCommittedResource", "Map",
    "CreateDXGIFactory2", "D3D12CreateDevice", "D3D12GetDebugInterface", "D3D12SerializeRootSignature", "EnumAdapters", "EnumWarpAdapter",
    "CreateSwapChainForHwnd", "Present1", "ResizeBuffers",
};
#undef ENGINE_D3D12_METHOD_NAME

}  // namespace

// The comparison is exact and case-sensitive; null and unknown names give false.
bool IsD3D12LayerFailureName(const char* name) {
  if (name == nullptr) return false;
  for (const char* known : kFailureNames) {
    if (strcmp(known, name) == 0) return true;
  }
  return false;
}

// Takes over the caller's reference to inner: there is no AddRef here, and the last Release gives
// it back.
D3D12RecordingDevice::D3D12RecordingDevice(ID3D12Device* inner) : inner_(inner) { ++GetD3D12LayerState().liveDevices; }

HRESULT D3D12RecordingDevice::QueryInterface(REFIID id, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // The device answers for its own interfaces; anything else is vkd3d's.
  if (D3D12LayerSameGuid(id, IID_IUnknown) || D3D12LayerSameGuid(id, IID_ID3D12Object) || D3D12LayerSameGuid(id, IID_ID3D12Device)) {
    AddRef();
    *out = static_cast<ID3D12Device*>(this);
    return S_OK;
  }
  // An interface obtained here is the inner device's own object, so calls made through it bypass
  // the wrapper and its log.
  return inner_->QueryInterface(id, out);
}

ULONG D3D12RecordingDevice::AddRef() { return ++references_; }

ULONG D3D12RecordingDevice::Release() {
  // The count is kept in a local because no member may be read after delete this.
  const ULONG left = --references_;
  if (left == 0) {
    // Queues and other children hold the real device; it is gone only when nothing holds it.
    if (inner_->Release() == 0) --GetD3D12LayerState().liveDevices;
    delete this;
  }
  return left;
}

#define ENGINE_D3D12_DEFINE_METHOD(result, name, parameters, arguments) \
  ENGINE_D3D12_DEFINE_PASS_THROUGH(D3D12RecordingDevice, result, name, parameters, arguments)
// Defines every method of the list. One that is written out by hand below must stay off the list,
// or it would be defined twice.
ENGINE_D3D12_DEVICE_METHODS(ENGINE_D3D12_DEFINE_METHOD)
#undef ENGINE_D3D12_DEFINE_METHOD

HRESULT D3D12RecordingDevice::CreateHeap(const D3D12_HEAP_DESC* desc, REFIID riid, void** heap) {
  LogD3D12LayerCall("CreateHeap", desc, riid, heap);
  HRESULT injected = S_OK;
  if (GetD3D12LayerState().ShouldFail("CreateHeap", &injected)) return injected;
  // Only custom heaps that prefer L1 may need a change; the rest, a null description included, go
  // to the inner device as they are.
  if (desc == nullptr || desc->Properties.Type != D3D12_HEAP_TYPE_CUSTOM ||
      desc->Properties.MemoryPoolPreference != D3D12_MEMORY_POOL_L1) {
    return inner_->CreateHeap(desc, riid, heap);
  }
  D3D12_FEATURE_DATA_ARCHITECTURE architecture{};
  // A UMA adapter has no separate L1 pool, so the heap is moved to L0 there. The question goes to
  // inner_ directly, which keeps it out of the log and away from configured answers and injected
  // failures. If the query fails, the description is passed on unchanged.
  if (!D3D12Succeeded(inner_->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE, &architecture, sizeof(architecture))) ||
      !architecture.UMA) {
    return inner_->CreateHeap(desc, riid, heap);
  }
  // The caller's description is const, so the pool is changed in a copy.
  D3D12_HEAP_DESC shared = *desc;
  shared.Properties.MemoryPoolPreference = D3D12_MEMORY_POOL_L0;
  return inner_->CreateHeap(&shared, riid, heap);
}

HRESULT D3D12RecordingDevice::CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT size) {
  LogD3D12LayerCall("CheckFeatureSupport", feature, data, size);
  D3D12LayerState& state = GetD3D12LayerState();
  HRESULT injected = S_OK;
  if (state.ShouldFail("CheckFeatureSupport", &injected)) return injected;
  if (data != nullptr) {
    // The lock ends with this block, so the inner device is called without it when no configured
    // answer fits.
    std::lock_guard<std::mutex> lock(state.mutex);
    // The size must match before data is cast; any other size falls through to the inner device,
    // which judges it.
    if (feature == D3D12_FEATURE_FORMAT_SUPPORT && size == sizeof(D3D12_FEATURE_DATA_FORMAT_SUPPORT)) {
      auto* query = static_cast<D3D12_FEATURE_DATA_FORMAT_SUPPORT*>(data);
      const auto found = state.formatSupport.find(static_cast<uint32_t>(query->Format));
      if (found != state.formatSupport.end()) {
        query->Support1 = static_cast<D3D12_FORMAT_SUPPORT1>(found->second.first);
        query->Support2 = static_cast<D3D12_FORMAT_SUPPORT2>(found->second.second);
        return S_OK;
      }
    } else if (feature == D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS &&
               size == sizeof(D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS)) {
      auto* query = static_cast<D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS*>(data);
      // The format fills the upper 32 bits and the sample count the lower: format 28 with 4
      // samples gives 0x1C00000004. The query's flags play no part in the match.
      const uint64_t key = (static_cast<uint64_t>(query->Format) << 32) | query->SampleCount;
      const auto found = state.sampleLevels.find(key);
      if (found != state.sampleLevels.end()) {
        query->NumQualityLevels = found->second;
        return S_OK;
      }
    } else if (feature == D3D12_FEATURE_FEATURE_LEVELS && size == sizeof(D3D12_FEATURE_DATA_FEATURE_LEVELS)) {
      // Only the answer's highest level is taken: the request's list stays the caller's.
      const auto found = state.features.find(feature);
      if (found != state.features.end()) {
        // Stored bytes of another size leave the field as it was, but the configured result is
        // still returned.
        if (found->second.bytes.size() == sizeof(D3D_FEATURE_LEVEL)) {
          memcpy(&static_cast<D3D12_FEATURE_DATA_FEATURE_LEVELS*>(data)->MaxSupportedFeatureLevel,
                 found->second.bytes.data(), sizeof(D3D_FEATURE_LEVEL));
        }
        return found->second.result;
      }
    } else {
      const auto found = state.features.find(feature);
      // Here the sizes must be equal: an 8-byte answer is not used for a 12-byte request, which
      // the inner device then answers. The bytes are copied even when the configured result is a
      // failure.
      if (found != state.features.end() && found->second.bytes.size() == size) {
        memcpy(data, found->second.bytes.data(), size);
        return found->second.result;
      }
    }
  }
  return inner_->CheckFeatureSupport(feature, data, size);
}

void D3D12RecordingDevice::GetResourceTiling(ID3D12Resource* resource, UINT* total_tile_count,
                                             D3D12_PACKED_MIP_INFO* packed_mip_info,
                                             D3D12_TILE_SHAPE* standard_tile_shape, UINT* sub_resource_tiling_count,
                                             UINT first_sub_resource_tiling,
                                             D3D12_SUBRESOURCE_TILING* sub_resource_tilings) {
  LogD3D12LayerCall("GetResourceTiling", resource, total_tile_count, packed_mip_info, standard_tile_shape,
          sub_resource_tiling_count, first_sub_resource_tiling, sub_resource_tilings);
  // The three settings are copied under one lock so that they belong together, and the work below
  // runs without it.
  int32_t tiles = -1;
  int32_t standardMips = 0;
  int32_t packedTiles = 0;
  {
    std::lock_guard<std::mutex> lock(GetD3D12LayerState().mutex);
    tiles = GetD3D12LayerState().tilingAnswer;
    standardMips = GetD3D12LayerState().tilingStandardMips;
    packedTiles = GetD3D12LayerState().tilingPackedTiles;
  }
  if (tiles < 0) {
    inner_->GetResourceTiling(resource, total_tile_count, packed_mip_info, standard_tile_shape,
                              sub_resource_tiling_count, first_sub_resource_tiling, sub_resource_tilings);
    return;
  }
  // 64 KiB tiles of 32-bit texels.
  constexpr UINT kTile = 128;
  D3D12_RESOURCE_DESC desc{};
  // Without a resource there are no mips, so no subresource tilings are written, but the
  // configured total is still reported.
  if (resource != nullptr) desc = resource->GetDesc();
  const UINT mips = resource != nullptr ? desc.MipLevels : 0;
  // Limited to the mips the resource has: 5 standard mips asked of a 3-mip texture give 3 standard
  // and 0 packed.
  const UINT standard = static_cast<UINT>(standardMips) < mips ? static_cast<UINT>(standardMips) : mips;
  // This is the configured number as it stands, not the sum of the tiles computed below.
  if (total_tile_count != nullptr) *total_tile_count = static_cast<UINT>(tiles);
  if (packed_mip_info != nullptr) {
    *packed_mip_info = D3D12_PACKED_MIP_INFO{};
    packed_mip_info->NumStandardMips = static_cast<UINT8>(standard);
    packed_mip_info->NumPackedMips = static_cast<UINT8>(mips - standard);
    packed_mip_info->NumTilesForPackedMips = standard < mips ? static_cast<UINT>(packedTiles) : 0;
  }
  if (standard_tile_shape != nullptr) *standard_tile_shape = D3D12_TILE_SHAPE{kTile, kTile, 1};
  if (sub_resource_tiling_count == nullptr) return;
  // The count works both ways: on entry the room in the caller's array, on return the number of
  // entries written.
  const UINT wanted = *sub_resource_tiling_count;
  UINT written = 0;
  UINT offset = 0;
  for (UINT mip = 0; mip < standard; ++mip) {
    const UINT64 width = desc.Width >> mip > 0 ? desc.Width >> mip : 1;
    const UINT height = desc.Height >> mip > 0 ? desc.Height >> mip : 1;
    D3D12_SUBRESOURCE_TILING tiling{};
    // Rounds up to whole tiles. A 300 x 200 texture takes 3 x 2 tiles at mip 0, then 150 x 100
    // takes 2 x 1, so mip 1 starts at tile 6 and mip 2 at tile 8.
    tiling.WidthInTiles = static_cast<UINT>((width + kTile - 1) / kTile);
    tiling.HeightInTiles = static_cast<UINT16>((height + kTile - 1) / kTile);
    tiling.DepthInTiles = 1;
    tiling.StartTileIndexInOverallResource = offset;
    // The offset also advances for mips the caller skips, so the start indices stay right when the
    // first one asked for is not mip 0.
    offset += tiling.WidthInTiles * tiling.HeightInTiles;
    if (mip >= first_sub_resource_tiling && written < wanted && sub_resource_tilings != nullptr) {
      sub_resource_tilings[written++] = tiling;
    }
  }
  *sub_resource_tiling_count = written;
}

HRESULT D3D12RecordingDevice::CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid,
                                                 void** command_queue) {
  LogD3D12LayerCall("CreateCommandQueue", desc, riid, command_queue);
  // The check comes after the log entry, so a refused call is still listed. From here on, a
  // failure leaves the caller's pointer null.
  if (command_queue == nullptr) return E_INVALIDARG;
  *command_queue = nullptr;
  HRESULT injected = S_OK;
  if (GetD3D12LayerState().ShouldFail("CreateCommandQueue", &injected)) return injected;
  // Recording is looked at when the queue is made; switching it on later does not wrap a queue
  // already handed out.
  if (!GetD3D12LayerState().IsRecording()) return inner_->CreateCommandQueue(desc, riid, command_queue);
  ID3D12CommandQueue* inner = nullptr;
  // The wrapper needs the queue interface itself, so that is requested here and the caller's riid
  // is put to the wrapper instead.
  const HRESULT result = inner_->CreateCommandQueue(desc, IID_ID3D12CommandQueue, reinterpret_cast<void**>(&inner));
  if (!D3D12Succeeded(result)) return result;
  auto* wrapper = new D3D12RecordingCommandQueue(inner);
  // The query gives the caller its own reference, and the Release after it gives up the creator's.
  // If riid is refused, nothing keeps the wrapper and the caller gets the error.
  const HRESULT queried = wrapper->QueryInterface(riid, command_queue);
  wrapper->Release();
  return queried;
}

HRESULT D3D12RecordingDevice::CreateCommandList(UINT node_mask, D3D12_COMMAND_LIST_TYPE type,
                                                ID3D12CommandAllocator* command_allocator,
                                                ID3D12PipelineState* initial_pipeline_state, REFIID riid,
                                                void** command_list) {
  LogD3D12LayerCall("CreateCommandList", node_mask, type, command_allocator, initial_pipeline_state, riid, command_list);
  if (command_list == nullptr) return E_INVALIDARG;
  *command_list = nullptr;
  HRESULT injected = S_OK;
  if (GetD3D12LayerState().ShouldFail("CreateCommandList", &injected)) return injected;
  if (!GetD3D12LayerState().IsRecording()) {
    return inner_->CreateCommandList(node_mask, type, command_allocator, initial_pipeline_state, riid, command_list);
  }
  ID3D12GraphicsCommandList* inner = nullptr;
  const HRESULT result = inner_->CreateCommandList(node_mask, type, command_allocator, initial_pipeline_state,
                                                   IID_ID3D12GraphicsCommandList, reinterpret_cast<void**>(&inner));
  if (!D3D12Succeeded(result)) return result;
  // Wrapped as the queue is above: the fixed interface from the inner device, then the caller's
  // riid from the wrapper.
  auto* wrapper = new D3D12RecordingCommandList(inner);
  const HRESULT queried = wrapper->QueryInterface(riid, command_list);
  wrapper->Release();
  return queried;
}

HRESULT D3D12RecordingDevice::CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap_properties,
                                                      D3D12_HEAP_FLAGS heap_flags, const D3D12_RESOURCE_DESC* desc,
                                                      D3D12_RESOURCE_STATES initial_state,
                                                      const D3D12_CLEAR_VALUE* optimized_clear_value, REFIID riid,
                                                      void** resource) {
  LogD3D12LayerCall("CreateCommittedResource", heap_properties, heap_flags, desc, initial_state, optimized_clear_value, riid,
          resource);
  HRESULT injected = S_OK;
  if (GetD3D12LayerState().ShouldFail("CreateCommittedResource", &injected)) return injected;
  // The block releases the lock before the next ShouldFail and before the inner device is called.
  if (heap_properties != nullptr && heap_properties->Type == D3D12_HEAP_TYPE_CUSTOM) {
    std::lock_guard<std::mutex> lock(GetD3D12LayerState().mutex);
    if (GetD3D12LayerState().customHeapsRefused) return E_INVALIDARG;
  }
  // The heap type is tested first, so only upload resources reach the "Map" check. The injected
  // code is not returned: the resource is created, but in a default heap, which the CPU cannot
  // map, so the failure shows when the caller maps it.
  if (heap_properties != nullptr && heap_properties->Type == D3D12_HEAP_TYPE_UPLOAD &&
      GetD3D12LayerState().ShouldFail("Map", &injected)) {
    D3D12_HEAP_PROPERTIES unmappable = *heap_properties;
    unmappable.Type = D3D12_HEAP_TYPE_DEFAULT;
    // The caller's initial state belongs to an upload heap, where GENERIC_READ is required; in the
    // default heap the resource starts in COMMON.
    return inner_->CreateCommittedResource(&unmappable, heap_flags, desc, D3D12_RESOURCE_STATE_COMMON,
                                           optimized_clear_value, riid, resource);
  }
  return inner_->CreateCommittedResource(heap_properties, heap_flags, desc, initial_state, optimized_clear_value,
                                         riid, resource);
}
