/*
 * Gives the layer's objects their ids, labels and memory, and answers their interface queries and
 * the DXGI adapter and output calls. Resource storage flows from the subresource layout through
 * LayerBlock to a process-wide pool of freed blocks, which has a mutex of its own. Interface
 * queries meet in one template that takes the caller's reference. Ids, the live count and the
 * adapter list belong to the shared layer state, and the list is read under that state's mutex.
 */
#include "platform/d3d11/d3d11_layer_objects.h"

#include <mutex>
#include <new>
#include <utility>
#include <vector>

// The label is built once here, so logging an object later costs no formatting. A "buf" with id 7
// becomes "buf#7".
LayerObjectCore::LayerObjectCore(const char* kind) : id_(GetLayerState().NextObjectId()) {
  label_ = kind;
  label_ += '#';
  label_ += std::to_string(id_);
  GetLayerState().liveObjects.fetch_add(1);
}

LayerObjectCore::~LayerObjectCore() { GetLayerState().liveObjects.fetch_sub(1); }

HRESULT LayerObjectCore::StorePrivateData(const GUID& id, uint32_t size, const void* data) {
  // Data under other ids is accepted and dropped, so callers that attach their own still see
  // success.
  if (!(id == WKPDID_D3DDebugObjectName)) return S_OK;
  if (size == 0) {
    debugName_.clear();
    return S_OK;
  }
  if (data == nullptr) return E_INVALIDARG;
  // The length comes from size, so the caller's text needs no terminator; a terminator counted in
  // size would become part of the name.
  debugName_.assign(static_cast<const char*>(data), size);
  return S_OK;
}

std::string LayerLabel(IUnknown* object) {
  if (object == nullptr) return "null";
  auto* core = dynamic_cast<LayerObjectCore*>(object);
  return core != nullptr ? core->Label() : "foreign";
}

// Dimension, format, sizes, mip count and samples must be set before this runs. A repeated call
// discards the old contents first. The resulting index is mip + slice * mipLevels; a 3D texture
// has one slice and carries its depth inside each mip.
bool LayerResource::Allocate(bool zeroed) {
  const uint32_t slices = dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? 1 : arraySize;
  try {
    subresources.clear();
    subresources.reserve(static_cast<size_t>(slices) * mipLevels);
    for (uint32_t slice = 0; slice < slices; ++slice) {
      for (uint32_t mip = 0; mip < mipLevels; ++mip) {
        Subresource entry{};
        // Sizes halve per mip and stop at 1: a 16x4 texture has 2x1 at mip 3, where the height
        // would otherwise shift to 0.
        entry.width = width >> mip > 0 ? width >> mip : 1;
        entry.height = height >> mip > 0 ? height >> mip : 1;
        entry.depth = depth >> mip > 0 ? depth >> mip : 1;
        // A buffer is one row of width bytes, so its format plays no part in the size.
        if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
          entry.width = width;
          entry.height = 1;
          entry.depth = 1;
          entry.rowPitch = width;
          entry.rows = 1;
        } else {
          const LayerSubresourceShape shape = GetLayerSubresourceShape(format, entry.width, entry.height);
          entry.rowPitch = shape.rowPitch;
          entry.rows = shape.rows;
        }
        // The first factor is widened to size_t so that the product is computed in that type.
        // Samples enlarge the block but not rowPitch.
        if (!entry.bytes.Allocate(static_cast<size_t>(entry.rowPitch) * entry.rows * entry.depth * samples, zeroed)) {
          // Failure leaves no half-built list: SubresourceCount() is then 0.
          subresources.clear();
          return false;
        }
        subresources.push_back(std::move(entry));
      }
    }
  } catch (const std::bad_alloc&) {
    // Catches the vector's own allocation failing; LayerBlock reports its failures through its
    // return value instead.
    subresources.clear();
    return false;
  }
  return true;
}

namespace {

// Kept blocks, by size; at most kKeptBytes in all.
constexpr size_t kKeptBytes = size_t{256} << 20;
// The mutex guards both the list and the byte total, which must equal the sum of the listed sizes.
struct KeptBlocks {
  std::mutex mutex;
  std::vector<std::pair<size_t, uint8_t*>> blocks;
  size_t bytes = 0;
  ~KeptBlocks() {
    for (auto& block : blocks) std::free(block.second);
  }
};
// The pool is built on first use, so it does not depend on the order in which other globals are
// initialised.
KeptBlocks& Kept() {
  static KeptBlocks kept;
  return kept;
}

}  // namespace

uint8_t* AcquireLayerMemory(size_t size, bool zeroed) {
  // A request for 0 bytes becomes 1, so null can mean failure alone. ReturnLayerMemory rounds the
  // same way to keep the sizes matching.
  const size_t bytes = size > 0 ? size : 1;
  {
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (size_t i = 0; i < kept.blocks.size(); ++i) {
      // Only an exact size is reused; a larger kept block is passed over.
      if (kept.blocks[i].first != bytes) continue;
      uint8_t* block = kept.blocks[i].second;
      // The last entry fills the gap, which avoids shifting the list. Order carries no meaning
      // here.
      kept.blocks[i] = kept.blocks.back();
      kept.blocks.pop_back();
      kept.bytes -= bytes;
      // A reused block still holds its former owner's bytes; only a fresh calloc block arrives
      // cleared.
      if (zeroed) memset(block, 0, bytes);
      return block;
    }
  }
  return static_cast<uint8_t*>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
}

void ReturnLayerMemory(uint8_t* block, size_t size) {
  if (block == nullptr) return;
  const size_t bytes = size > 0 ? size : 1;
  KeptBlocks& kept = Kept();
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    // The bound is inclusive: with 250 MiB kept, a 6 MiB block is still kept and a 7 MiB one is
    // freed.
    if (kept.bytes + bytes <= kKeptBytes) {
      kept.blocks.emplace_back(bytes, block);
      kept.bytes += bytes;
      return;
    }
  }
  std::free(block);
}

LayerResource* AsLayerResource(ID3D11Resource* resource) { return dynamic_cast<LayerResource*>(resource); }

namespace {

// Answers the ids of an interface chain with the object itself.
template <typename Object>
HRESULT Answer(Object* object, void** out, bool matches) {
  if (out == nullptr) return E_INVALIDARG;
  if (!matches) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The reference belongs to the caller, who must release it. A failed query takes none.
  object->AddRef();
  *out = object;
  return S_OK;
}

bool IsChildId(const GUID& id) { return id == IID_IUnknown; }

}  // namespace

HRESULT LayerBuffer::QueryInterface(const GUID& id, void** out) {
  // The cast matters because out is a void pointer: it must receive the address of the interface
  // part, not of another base.
  return Answer(static_cast<ID3D11Buffer*>(this), out,
                IsChildId(id) || id == IID_ID3D11Resource || id == IID_ID3D11Buffer);
}
void LayerBuffer::GetDesc(D3D11_BUFFER_DESC* out) {
  *out = D3D11_BUFFER_DESC{width, usage, bindFlags, cpuAccess, miscFlags, structureStride};
}

HRESULT LayerTexture2D::QueryInterface(const GUID& id, void** out) {
  return Answer(static_cast<ID3D11Texture2D*>(this), out,
                IsChildId(id) || id == IID_ID3D11Resource || id == IID_ID3D11Texture2D);
}
void LayerTexture2D::GetDesc(D3D11_TEXTURE2D_DESC* out) {
  *out = D3D11_TEXTURE2D_DESC{width, height,    mipLevels, arraySize, format, DXGI_SAMPLE_DESC{samples, 0},
                              usage, bindFlags, cpuAccess, miscFlags};
}

HRESULT LayerTexture3D::QueryInterface(const GUID& id, void** out) {
  return Answer(static_cast<ID3D11Texture3D*>(this), out,
                IsChildId(id) || id == IID_ID3D11Resource || id == IID_ID3D11Texture3D);
}
void LayerTexture3D::GetDesc(D3D11_TEXTURE3D_DESC* out) {
  *out = D3D11_TEXTURE3D_DESC{width, height, depth, mipLevels, format, usage, bindFlags, cpuAccess, miscFlags};
}

LayerViewCore::LayerViewCore(const char* kind, ID3D11Resource* viewed, DXGI_FORMAT viewFormat,
                             const D3D11_VIEW_RANGE& viewRange)
    : LayerObjectCore(kind), resource(viewed), format(viewFormat), range(viewRange) {
  resource->AddRef();
}
LayerViewCore::~LayerViewCore() { resource->Release(); }

HRESULT LayerShaderResourceView::QueryInterface(const GUID& id, void** out) {
  // The views, samplers and queries answer the IUnknown id alone.
  return Answer(static_cast<ID3D11ShaderResourceView*>(this), out, IsChildId(id));
}
HRESULT LayerRenderTargetView::QueryInterface(const GUID& id, void** out) {
  return Answer(static_cast<ID3D11RenderTargetView*>(this), out, IsChildId(id));
}
HRESULT LayerDepthStencilView::QueryInterface(const GUID& id, void** out) {
  return Answer(static_cast<ID3D11DepthStencilView*>(this), out, IsChildId(id));
}
HRESULT LayerUnorderedAccessView::QueryInterface(const GUID& id, void** out) {
  return Answer(static_cast<ID3D11UnorderedAccessView*>(this), out, IsChildId(id));
}
HRESULT LayerSamplerState::QueryInterface(const GUID& id, void** out) {
  return Answer(static_cast<ID3D11SamplerState*>(this), out, IsChildId(id));
}
HRESULT LayerQuery::QueryInterface(const GUID& id, void** out) {
  return Answer(static_cast<ID3D11Query*>(this), out, IsChildId(id));
}

HRESULT LayerFactory::QueryInterface(const GUID& id, void** out) {
  // The configuration can hide IDXGIFactory2, so that callers take their path for an older
  // factory. It is read at each query, so a change also affects factories already made.
  const bool absent2 = (GetLayerState().config.absentInterfaces & kLayerAbsentFactory2) != 0;
  return Answer(static_cast<IDXGIFactory2*>(this), out,
                IsChildId(id) || id == IID_IDXGIObject || id == IID_IDXGIFactory || id == IID_IDXGIFactory1 ||
                    (id == IID_IDXGIFactory2 && !absent2));
}
HRESULT LayerSwapChain::QueryInterface(const GUID& id, void** out) {
  return Answer(static_cast<IDXGISwapChain1*>(this), out,
                IsChildId(id) || id == IID_IDXGIObject || id == IID_IDXGISwapChain || id == IID_IDXGISwapChain1);
}
HRESULT LayerFactory::GetParent(const GUID&, void** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOINTERFACE;
}
HRESULT LayerFactory::EnumAdapters(uint32_t index, IDXGIAdapter** out) {
  GetLayerState().Log("EnumAdapters", "%u", index);
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  D3D11LayerAdapter description;
  {
    std::lock_guard<std::mutex> lock(GetLayerState().mutex);
    const auto& adapters = GetLayerState().config.adapters;
    if (index >= adapters.size()) return DXGI_ERROR_NOT_FOUND;
    // The entry is copied under the lock, so the new adapter does not depend on the list staying
    // unchanged.
    description = adapters[index];
  }
  *out = new LayerAdapter(description, static_cast<int32_t>(index));
  return S_OK;
}
int32_t LayerFactory::IsWindowedStereoEnabled() { return GetLayerState().config.windowedStereo ? 1 : 0; }

HRESULT LayerAdapter::QueryInterface(const GUID& id, void** out) {
  return Answer(static_cast<IDXGIAdapter*>(this), out,
                IsChildId(id) || id == IID_IDXGIObject || id == IID_IDXGIAdapter);
}
HRESULT LayerAdapter::GetParent(const GUID& id, void** out) {
  // The factory has no fields of its own, so a new one can stand for the parent. On success the
  // count goes 1, 2, 1 and the caller holds the last reference; on failure the Release deletes it.
  auto* factory = new LayerFactory();
  const HRESULT result = factory->QueryInterface(id, out);
  factory->Release();
  return result;
}
HRESULT LayerAdapter::EnumOutputs(uint32_t index, IDXGIOutput** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // Widening keeps a large index from turning negative in the comparison.
  if (static_cast<int64_t>(index) >= adapter_.outputCount) return DXGI_ERROR_NOT_FOUND;
  *out = new LayerOutput(index);
  return S_OK;
}
HRESULT LayerAdapter::GetDesc(DXGI_ADAPTER_DESC* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = DXGI_ADAPTER_DESC{};
  for (int i = 0; i < 128; ++i) out->Description[i] = adapter_.name[i];
  // Forces an end to the text even when the configured name fills all 128 characters.
  out->Description[127] = 0;
  out->VendorId = adapter_.vendorId;
  out->DeviceId = adapter_.deviceId;
  out->DedicatedVideoMemory = adapter_.dedicatedVideoBytes;
  out->DedicatedSystemMemory = adapter_.dedicatedSystemBytes;
  out->SharedSystemMemory = adapter_.sharedSystemBytes;
  out->AdapterLuid = adapter_.luid;
  return S_OK;
}

HRESULT LayerOutput::QueryInterface(const GUID& id, void** out) {
  return Answer(static_cast<IDXGIOutput*>(this), out, IsChildId(id) || id == IID_IDXGIObject || id == IID_IDXGIOutput);
}
HRESULT LayerOutput::GetParent(const GUID&, void** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOINTERFACE;
}
HRESULT LayerOutput::GetDesc(DXGI_OUTPUT_DESC* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = DXGI_OUTPUT_DESC{};
  const char* name = "Output";
  for (int i = 0; name[i] != 0; ++i) out->DeviceName[i] = static_cast<char16_t>(name[i]);
  // "Output" fills positions 0 to 5, so the digit goes to 6. Index 12 yields "Output2", as only
  // the last digit is kept.
  out->DeviceName[6] = static_cast<char16_t>('0' + index_ % 10);
  // Outputs stand side by side: index 1 spans x from 1920 to 3840, and the top stays 0 from the
  // cleared description.
  out->DesktopCoordinates[0] = static_cast<int32_t>(index_) * 1920;
  out->DesktopCoordinates[2] = out->DesktopCoordinates[0] + 1920;
  out->DesktopCoordinates[3] = 1080;
  out->AttachedToDesktop = 1;
  // Adding 1 gives output 0 a nonzero monitor value.
  out->Monitor = index_ + 1;
  return S_OK;
}
