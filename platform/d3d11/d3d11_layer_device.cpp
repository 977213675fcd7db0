// The device: resource, view, state and query creation with the checks Direct3D 11 makes at each
// feature level, and the format, sample-count and feature answers from the configured tables.
#include <cstring>

#include "platform/d3d11/d3d11_layer_objects.h"

namespace {

// The layer creates devices only at levels it knows; anything else counts as the highest.
int LevelIndex(D3D_FEATURE_LEVEL level) {
  // FeatureLevelOrder answers negative for a level it doesn't know; index 6 is the last entry of
  // each seven-entry limit table below, so the result never runs past them.
  const int32_t order = FeatureLevelOrder(level);
  return order < 0 ? 6 : order;
}

// The limits each level publishes, indexed by LevelIndex.
constexpr uint32_t kMaxTexture2D[] = {2048, 2048, 4096, 8192, 8192, 16384, 16384};
// Cubes have their own row because the two lowest levels allow faces of only 512, against 2048 for
// a plain 2D texture.
constexpr uint32_t kMaxTextureCube[] = {512, 512, 4096, 8192, 8192, 16384, 16384};
constexpr uint32_t kMaxTexture3D[] = {256, 256, 256, 2048, 2048, 2048, 2048};
// An entry of 1 means no texture arrays at that level. PrepareTexture counts cubes separately,
// since their six faces would exceed it.
constexpr uint32_t kMaxArraySize[] = {1, 1, 1, 512, 512, 2048, 2048};
// 128 << 20 is 134,217,728 bytes, the same for every level.
constexpr uint32_t kMaxBufferBytes = 128u << 20;

// Checks that usage, bind flags and CPU access agree, for buffers and textures alike. hasData
// matters only to immutable resources, which can't be written after creation and so must arrive
// with their contents.
HRESULT CheckUsage(D3D11_USAGE usage, uint32_t bind, uint32_t cpu, bool hasData) {
  if ((cpu & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) != 0) return E_INVALIDARG;
  switch (usage) {
    case D3D11_USAGE_DEFAULT:
      return cpu == 0 ? S_OK : E_INVALIDARG;
    case D3D11_USAGE_IMMUTABLE:
      return cpu == 0 && hasData &&
                     (bind & (D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_STREAM_OUTPUT | D3D11_BIND_RENDER_TARGET |
                              D3D11_BIND_DEPTH_STENCIL)) == 0
                 ? S_OK
                 : E_INVALIDARG;
    // Dynamic means the CPU writes and the GPU only reads: write access must be the sole CPU flag,
    // and no bind flag may let the GPU write.
    case D3D11_USAGE_DYNAMIC:
      return cpu == D3D11_CPU_ACCESS_WRITE && (bind & (D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_STREAM_OUTPUT |
                                                       D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) == 0
                 ? S_OK
                 : E_INVALIDARG;
    // Staging resources can't be bound to the pipeline, so CPU access is their only use and at
    // least one CPU flag is required.
    case D3D11_USAGE_STAGING:
      return bind == 0 && cpu != 0 ? S_OK : E_INVALIDARG;
  }
  // Reached only by a usage value outside the four cases.
  return E_INVALIDARG;
}

// Copies packed rows from the caller's pitch into a subresource; false when the pitches cannot hold
// the rows.
bool FillSubresource(LayerResource::Subresource& entry, const D3D11_SUBRESOURCE_DATA& data, uint32_t samples) {
  if (data.pSysMem == nullptr) return false;
  // The row pitch counts only with more than one row, and the slice pitch below only with more
  // than one slice; a caller may leave an unused pitch at 0.
  if (entry.rows > 1 && data.SysMemPitch < entry.rowPitch) return false;
  const uint32_t slicePitch = entry.rowPitch * entry.rows;
  if (entry.depth > 1 && data.SysMemSlicePitch < slicePitch) return false;
  const auto* source = static_cast<const uint8_t*>(data.pSysMem);
  // A single slice whose rows are already packed, or that has just one row, is contiguous in the
  // source and goes over in one copy.
  if (entry.depth == 1 && (entry.rows == 1 || data.SysMemPitch == entry.rowPitch)) {
    memcpy(entry.bytes.data(), source, static_cast<size_t>(slicePitch));
    return true;
  }
  // Otherwise each row is placed by both pitches. With packed rows of 16 bytes and a source pitch
  // of 20, row 2 is read at offset 40 and written at offset 32, so the caller's padding is
  // dropped.
  for (uint32_t z = 0; z < entry.depth; ++z) {
    for (uint32_t row = 0; row < entry.rows; ++row) {
      memcpy(entry.bytes.data() + static_cast<size_t>(z) * slicePitch * samples +
                 static_cast<size_t>(row) * entry.rowPitch,
             source + static_cast<size_t>(z) * data.SysMemSlicePitch + static_cast<size_t>(row) * data.SysMemPitch,
             entry.rowPitch);
    }
  }
  return true;
}

// The facts CreateView compares with the resource, reduced from the dimension enum of each view
// kind so that one template can check all four. A shape that a view kind can't express stays
// false.
struct ViewShape {
  bool multisampled;
  bool volume;
  bool cube;
  bool buffer;
};
ViewShape ShapeOf(const D3D11_SHADER_RESOURCE_VIEW_DESC& desc) {
  const auto d = desc.ViewDimension;
  return ViewShape{d == D3D11_SRV_DIMENSION_TEXTURE2DMS || d == D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY,
                   d == D3D11_SRV_DIMENSION_TEXTURE3D,
                   d == D3D11_SRV_DIMENSION_TEXTURECUBE || d == D3D11_SRV_DIMENSION_TEXTURECUBEARRAY,
                   d == D3D11_SRV_DIMENSION_BUFFER};
}
ViewShape ShapeOf(const D3D11_RENDER_TARGET_VIEW_DESC& desc) {
  const auto d = desc.ViewDimension;
  return ViewShape{d == D3D11_RTV_DIMENSION_TEXTURE2DMS || d == D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY,
                   d == D3D11_RTV_DIMENSION_TEXTURE3D, false, false};
}
ViewShape ShapeOf(const D3D11_DEPTH_STENCIL_VIEW_DESC& desc) {
  const auto d = desc.ViewDimension;
  return ViewShape{d == D3D11_DSV_DIMENSION_TEXTURE2DMS || d == D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY, false, false,
                   false};
}
// There is no multisampled shape here, so CreateView refuses an explicit description of this kind
// on a texture with more than one sample.
ViewShape ShapeOf(const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc) {
  const auto d = desc.ViewDimension;
  return ViewShape{false, d == D3D11_UAV_DIMENSION_TEXTURE3D, false, d == D3D11_UAV_DIMENSION_BUFFER};
}
// Chosen by the pointer's type alone; the pointer is never read, so a null description works too.
// For a shader-resource description this plain function wins over the template below, which
// answers for the other view kinds.
bool IsShaderView(const D3D11_SHADER_RESOURCE_VIEW_DESC*) { return true; }
template <typename Desc>
bool IsShaderView(const Desc*) {
  return false;
}

}  // namespace

LayerDevice::LayerDevice(const D3D11LayerAdapter& adapter, int32_t adapterIndex, D3D_FEATURE_LEVEL level)
    : LayerObjectCore("device"), adapter_(adapter), adapterIndex_(adapterIndex), level_(level) {}

LayerDevice::~LayerDevice() = default;

// The absent mask is read on each query, so a test can hide an interface after the device exists.
// The bits are independent: hiding Device1 leaves Device2 reachable unless its own bit is set too.
HRESULT LayerDevice::QueryInterface(const GUID& id, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  const uint32_t absent = GetLayerState().config.absentInterfaces;
  if (id == IID_IUnknown || id == IID_ID3D11Device ||
      (id == IID_ID3D11Device1 && (absent & kLayerAbsentDevice1) == 0) ||
      (id == IID_ID3D11Device2 && (absent & kLayerAbsentDevice2) == 0)) {
    *out = static_cast<ID3D11Device2*>(this);
  } else if (id == IID_IDXGIObject || id == IID_IDXGIDevice) {
    *out = static_cast<IDXGIDevice*>(this);
  } else {
    return E_NOINTERFACE;
  }
  // The caller owns this reference. It is added only on the success paths, so E_NOINTERFACE leaves
  // the count alone and the result null.
  AddRef();
  return S_OK;
}

// Checks run from the plain to the special, and the object is built only once all of them pass.
// The caller's pointer is nulled early, so every later failure leaves it null.
HRESULT LayerDevice::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Buffer** out) {
  // Held to the end of the call, so that another thread entering meanwhile counts as a concurrent
  // entry.
  LayerEntryGuard guard;
  if (desc == nullptr || out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // Logged before the checks on the description, so a refused creation shows up in the call log as
  // well.
  GetLayerState().Log("CreateBuffer", "%u,%u,0x%x,0x%x,%s", desc->ByteWidth, desc->Usage, desc->BindFlags,
                      desc->CPUAccessFlags, data != nullptr ? "data" : "none");
  if (desc->ByteWidth == 0 || desc->ByteWidth > kMaxBufferBytes) return E_INVALIDARG;
  HRESULT result = CheckUsage(desc->Usage, desc->BindFlags, desc->CPUAccessFlags, data != nullptr);
  if (!Succeeded(result)) return result;
  if (data != nullptr && data->pSysMem == nullptr) return E_INVALIDARG;
  // Structured buffers: a stride of 4 to 2,048 in steps of 4 that divides the width; neither raw
  // views nor indirect arguments.
  const uint32_t misc = desc->MiscFlags;
  // For example, a stride of 12 with a width of 48 gives four elements, while a width of 64 leaves
  // a remainder of 4 and is refused. The zero test comes before the modulo on the width, which
  // would otherwise divide by zero.
  if ((misc & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0 &&
      (desc->StructureByteStride == 0 || desc->StructureByteStride % 4 != 0 || desc->StructureByteStride > 2048 ||
       desc->ByteWidth % desc->StructureByteStride != 0 ||
       (misc & (D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS | D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS)) != 0)) {
    return E_INVALIDARG;
  }
  // Below level 11_0, raw, structured and indirect-argument buffers are still accepted as long as
  // they don't ask for unordered access.
  if ((misc & (D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS | D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS |
               D3D11_RESOURCE_MISC_BUFFER_STRUCTURED)) != 0 &&
      level_ < D3D_FEATURE_LEVEL_11_0 && (desc->BindFlags & D3D11_BIND_UNORDERED_ACCESS) != 0) {
    return E_INVALIDARG;
  }
  // A tile pool is plain memory handed out in whole tiles: its width is a multiple of the tile
  // size, it is never bound itself, and it needs a configured tier of at least 1.
  if ((misc & D3D11_RESOURCE_MISC_TILE_POOL) != 0 &&
      (desc->ByteWidth % D3D11_TILE_BYTES != 0 || desc->BindFlags != 0 || desc->Usage != D3D11_USAGE_DEFAULT ||
       GetLayerState().config.tiledResourcesTier < 1)) {
    return E_INVALIDARG;
  }
  // Asked after every check, so an invalid description reports E_INVALIDARG and doesn't use up an
  // injected failure meant for a valid creation.
  if (GetLayerState().TakeCreationFailure()) return E_OUTOFMEMORY;
  auto* buffer = new LayerBuffer();
  buffer->dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
  buffer->width = desc->ByteWidth;
  buffer->usage = desc->Usage;
  buffer->bindFlags = desc->BindFlags;
  buffer->cpuAccess = desc->CPUAccessFlags;
  buffer->miscFlags = desc->MiscFlags;
  buffer->structureStride = desc->StructureByteStride;
  // The flag is false when initial data is given, because the copy below then overwrites the full
  // width anyway.
  if (!buffer->Allocate(data == nullptr)) {
    buffer->Release();
    return E_OUTOFMEMORY;
  }
  // Reads ByteWidth bytes, so the caller's memory must be at least that long; the pitches play no
  // part for a buffer.
  if (data != nullptr) memcpy(buffer->subresources[0].bytes.data(), data->pSysMem, desc->ByteWidth);
  *out = buffer;
  return S_OK;
}

// Shared second half of CreateTexture2D and CreateTexture3D: they copy the description into the
// object, and this checks it, resolves the mip count, allocates and fills. It takes no entry
// guard, as both callers hold one. On failure the texture may be half prepared, and the caller
// must release it.
HRESULT LayerDevice::PrepareTexture(LayerResource& texture, const D3D11_SUBRESOURCE_DATA* data, const char* name) {
  const int level = LevelIndex(level_);
  const LayerFormatInfo info = GetLayerFormatInfo(texture.format);
  const bool volume = texture.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
  const bool cube = (texture.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
  // The zero checks come first because the mip count, the cube test and the allocation below all
  // rely on non-zero sizes.
  if (info.elementBytes == 0 || texture.width == 0 || texture.height == 0 || texture.depth == 0 ||
      texture.arraySize == 0) {
    return E_INVALIDARG;
  }
  const uint32_t limit = volume ? kMaxTexture3D[level] : cube ? kMaxTextureCube[level] : kMaxTexture2D[level];
  if (texture.width > limit || texture.height > limit || texture.depth > limit) return E_INVALIDARG;
  // A cube needs square faces and whole groups of six. Below index 4 just one cube is allowed;
  // from there the array limit is divided by six, so 512 slices give 85 cubes and 2048 give 341.
  if (cube && (texture.width != texture.height || texture.arraySize % 6 != 0 ||
               texture.arraySize / 6 > (level >= 4 ? kMaxArraySize[level] / 6 : 1))) {
    return E_INVALIDARG;
  }
  // Cubes are left out, since the limit of 1 at the lowest levels would refuse even a single cube
  // with its six faces.
  if (!cube && texture.arraySize > kMaxArraySize[level]) return E_INVALIDARG;
  // Depth takes part only for volumes. A 256x64 texture has 9 levels, from 256 down to 1.
  const uint32_t fullChain = GetLayerFullMipCount(texture.width, texture.height, volume ? texture.depth : 1);
  // The resolved count is stored in the texture, where CreateView later reads it, and the checks
  // below see it too: a dynamic 64x64 texture asked for with 0 becomes 7 levels and is refused.
  if (texture.mipLevels == 0) texture.mipLevels = fullChain;
  if (texture.mipLevels > fullChain) return E_INVALIDARG;
  HRESULT result = CheckUsage(texture.usage, texture.bindFlags, texture.cpuAccess, data != nullptr);
  if (!Succeeded(result)) return result;
  if (texture.usage == D3D11_USAGE_DYNAMIC && (texture.mipLevels != 1 || texture.arraySize != 1)) {
    return E_INVALIDARG;
  }
  if (texture.samples == 0 || texture.samples > 32) return E_INVALIDARG;
  // Multisampled textures have one mip level, default usage and no initial data. Four samples test
  // bit 4 of the format's mask, 0x10.
  if (texture.samples > 1) {
    const bool supported = (GetLayerState().config.sampleCounts[texture.format] & (1u << texture.samples)) != 0;
    if (!supported || texture.mipLevels != 1 || texture.usage != D3D11_USAGE_DEFAULT || volume || data != nullptr) {
      return E_INVALIDARG;
    }
  }
  // Mip generation reads one level as a shader resource and renders into the next, so both bind
  // flags are required together.
  if ((texture.miscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) != 0 &&
      (texture.bindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) !=
          (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) {
    return E_INVALIDARG;
  }
  if (info.depth && (texture.bindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS)) != 0) {
    return E_INVALIDARG;
  }
  // Typeless formats pass, because the depth format may be named later by the view;
  // CreateDepthStencilView then insists on one.
  if ((texture.bindFlags & D3D11_BIND_DEPTH_STENCIL) != 0 && !info.depth && !info.typeless) return E_INVALIDARG;
  // A tiled texture gets its memory from a pool later, so initial data has nowhere to go. A tile
  // width of 0 marks a format that has no tile layout.
  if ((texture.miscFlags & D3D11_RESOURCE_MISC_TILED) != 0 &&
      (GetLayerState().config.tiledResourcesTier < 1 || level_ < D3D_FEATURE_LEVEL_11_0 || volume || cube ||
       texture.samples != 1 || texture.usage != D3D11_USAGE_DEFAULT || data != nullptr ||
       GetLayerTileShape(texture.format).WidthInTexels == 0)) {
    return E_INVALIDARG;
  }
  if (GetLayerState().TakeCreationFailure()) return E_OUTOFMEMORY;
  // Every entry starts at -1, so no tile refers to pool memory yet. The tile count needs the mip
  // count resolved above.
  if ((texture.miscFlags & D3D11_RESOURCE_MISC_TILED) != 0) texture.tileMap.assign(GetLayerTileCount(texture), -1);
  // Initial data fills every byte of every subresource (rows are packed). Staging textures start
  // undefined, as Direct3D leaves them: whoever maps one writes what it later reads or copies.
  if (!texture.Allocate(data == nullptr && texture.usage != D3D11_USAGE_STAGING)) return E_OUTOFMEMORY;
  if (data != nullptr) {
    // The caller's array must hold one entry per subresource: 2 array slices with 3 mip levels
    // need 6.
    for (uint32_t i = 0; i < texture.SubresourceCount(); ++i) {
      if (!FillSubresource(texture.subresources[i], data[i], texture.samples)) {
        // This is a second log entry under the creating call's name, after the one with its
        // arguments, and tells which subresource was refused.
        GetLayerState().Log(name, "refused: initial data %u", i);
        return E_INVALIDARG;
      }
    }
  }
  return S_OK;
}

// The description goes into a new object before any check, as PrepareTexture works on the object.
// The caller's pointer stays null unless preparation succeeds.
HRESULT LayerDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                     ID3D11Texture2D** out) {
  LayerEntryGuard guard;
  if (desc == nullptr || out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  GetLayerState().Log("CreateTexture2D", "%ux%u,%u,%u,%u,%u,%u,0x%x,0x%x,0x%x,%s", desc->Width, desc->Height,
                      desc->MipLevels, desc->ArraySize, desc->Format, desc->SampleDesc.Count, desc->Usage,
                      desc->BindFlags, desc->CPUAccessFlags, desc->MiscFlags, data != nullptr ? "data" : "none");
  auto* texture = new LayerTexture2D();
  texture->dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  texture->format = desc->Format;
  texture->width = desc->Width;
  texture->height = desc->Height;
  texture->mipLevels = desc->MipLevels;
  texture->arraySize = desc->ArraySize;
  texture->samples = desc->SampleDesc.Count;
  texture->usage = desc->Usage;
  texture->bindFlags = desc->BindFlags;
  texture->cpuAccess = desc->CPUAccessFlags;
  texture->miscFlags = desc->MiscFlags;
  const HRESULT result = PrepareTexture(*texture, data, "CreateTexture2D");
  if (!Succeeded(result)) {
    // Release drops the creation reference, and with it whatever PrepareTexture had already
    // allocated.
    texture->Release();
    return result;
  }
  *out = texture;
  return S_OK;
}

HRESULT LayerDevice::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                     ID3D11Texture3D** out) {
  LayerEntryGuard guard;
  if (desc == nullptr || out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  GetLayerState().Log("CreateTexture3D", "%ux%ux%u,%u,%u,%u,0x%x,0x%x,0x%x,%s", desc->Width, desc->Height, desc->Depth,
                      desc->MipLevels, desc->Format, desc->Usage, desc->BindFlags, desc->CPUAccessFlags,
                      desc->MiscFlags, data != nullptr ? "data" : "none");
  // Volumes have neither an array size nor a sample count in their description, so both keep the
  // object's defaults. PrepareTexture refuses 0 in either, so those defaults must stay non-zero.
  auto* texture = new LayerTexture3D();
  texture->dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
  texture->format = desc->Format;
  texture->width = desc->Width;
  texture->height = desc->Height;
  texture->depth = desc->Depth;
  texture->mipLevels = desc->MipLevels;
  texture->usage = desc->Usage;
  texture->bindFlags = desc->BindFlags;
  texture->cpuAccess = desc->CPUAccessFlags;
  texture->miscFlags = desc->MiscFlags;
  const HRESULT result = PrepareTexture(*texture, data, "CreateTexture3D");
  if (!Succeeded(result)) {
    texture->Release();
    return result;
  }
  *out = texture;
  return S_OK;
}

namespace {

// The flags mean something only for the extended buffer dimension; a plain buffer view counts as
// having none, whatever the field holds.
uint32_t BufferFlagsOf(const D3D11_SHADER_RESOURCE_VIEW_DESC& desc) {
  return desc.ViewDimension == D3D11_SRV_DIMENSION_BUFFEREX ? desc.BufferFlags : 0;
}
uint32_t BufferFlagsOf(const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc) { return desc.BufferFlags; }
template <typename Desc>
uint32_t BufferFlagsOf(const Desc&) {
  return 0;
}
// The general answer for descriptions taken by reference; the overload below wins for unordered
// access. CheckBufferView needs it because the append and counter flags exist only there.
template <typename Desc>
bool IsAccessView(const Desc&) {
  return false;
}
bool IsAccessView(const D3D11_UNORDERED_ACCESS_VIEW_DESC&) { return true; }

// A buffer view by the buffer's kind: raw views need raw-view buffers and the 32-bit typeless
// format, structured buffers views of unknown format, others a format; the element range lies
// inside the buffer; append and counter flags only on structured buffers.
template <typename Desc>
bool CheckBufferView(const LayerResource& buffer, const Desc& desc) {
  const uint32_t flags = BufferFlagsOf(desc);
  // The raw flag has the same bit for shader-resource and unordered-access views, so one test
  // serves both.
  const bool raw = (flags & D3D11_BUFFER_UAV_FLAG_RAW) != 0;
  const bool structured = (buffer.miscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0;
  uint32_t elementBytes = 0;
  if (raw) {
    if ((buffer.miscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS) == 0 ||
        desc.Format != DXGI_FORMAT_R32_TYPELESS) {
      return false;
    }
    elementBytes = 4;
  } else if (structured) {
    if (desc.Format != DXGI_FORMAT_UNKNOWN) return false;
    elementBytes = buffer.structureStride;
  } else {
    // A format without a known element size can't be measured against the buffer, and
    // block-compressed formats have no single-texel elements to address.
    elementBytes = GetLayerFormatInfo(desc.Format).elementBytes;
    if (elementBytes == 0 || GetLayerFormatInfo(desc.Format).block) return false;
  }
  if (IsAccessView(desc) && (flags & (D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER)) != 0 &&
      (!structured || raw)) {
    return false;
  }
  // For buffers the range holds the first element and the element count. First 2, count 4 and a
  // stride of 16 end at byte 96, which the width must reach. The sum is 64-bit, since a first
  // element of UINT32_MAX plus 1 would wrap to 0 in 32 bits and pass.
  const uint64_t end = (uint64_t{desc.Range.FirstArraySlice} + desc.Range.ArraySize) * elementBytes;
  // An empty range is refused, and UINT32_MAX is no shorthand for the rest here, unlike for
  // textures: as a count it ends far beyond the largest buffer.
  return desc.Range.ArraySize != 0 && end <= buffer.width;
}

}  // namespace

// Common path of the four public view creators, with View and Desc deduced from their arguments.
// It logs, checks the bind flag, completes the description into full, compares it with the
// resource and constructs the view from the completed copy.
template <typename View, typename Desc>
HRESULT LayerDevice::CreateView(const char* name, ID3D11Resource* resource, const Desc* desc, uint32_t bindFlag,
                                View** out) {
  LayerEntryGuard guard;
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  LayerResource* layer = AsLayerResource(resource);
  GetLayerState().Log(name, "%s,%u,%u,%u,%u,%u,%u", LayerLabel(resource).c_str(), desc != nullptr ? desc->Format : 0u,
                      desc != nullptr ? desc->ViewDimension : 0u, desc != nullptr ? desc->Range.MostDetailedMip : 0u,
                      desc != nullptr ? desc->Range.MipLevels : 0u, desc != nullptr ? desc->Range.FirstArraySlice : 0u,
                      desc != nullptr ? desc->Range.ArraySize : 0u);
  // Covers a null or foreign resource as well as one created without the bind flag for this kind
  // of view.
  if (layer == nullptr || (layer->bindFlags & bindFlag) == 0) return E_INVALIDARG;
  Desc full{};
  if (desc != nullptr) {
    full = *desc;
  } else {
    // Without a description the view takes the resource's own format, its whole mip chain and all
    // its array slices.
    full.Format = layer->format;
    full.Range = D3D11_VIEW_RANGE{0, layer->mipLevels, 0, layer->arraySize};
  }
  // Only the copy is changed. CheckBufferView further down gets the caller's description, where an
  // unknown format, required for structured buffers, is still visible.
  if (full.Format == DXGI_FORMAT_UNKNOWN) full.Format = layer->format;
  const LayerFormatInfo viewInfo = GetLayerFormatInfo(full.Format);
  const bool isBuffer = layer->dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
  if (!isBuffer) {
    const LayerFormatInfo resourceInfo = GetLayerFormatInfo(layer->format);
    // Views may reinterpret within a format family, such as an R8G8B8A8 typeless texture seen as
    // UNORM or SRGB. The view's own format can't be typeless, so a typeless texture needs a
    // description that names one.
    if (viewInfo.elementBytes == 0 || viewInfo.typeless || viewInfo.family != resourceInfo.family) return E_INVALIDARG;
    if (desc != nullptr) {
      const ViewShape shape = ShapeOf(*desc);
      if (shape.multisampled != (layer->samples > 1)) return E_INVALIDARG;
      if (shape.volume != (layer->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D)) return E_INVALIDARG;
      // This holds in one direction only: a cube texture may also be viewed as plain 2D slices,
      // but a cube view needs a cube texture.
      if (shape.cube && (layer->miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) == 0) return E_INVALIDARG;
      if (shape.buffer) return E_INVALIDARG;
    }
    D3D11_VIEW_RANGE& range = full.Range;
    // Must come before the subtractions below, which would wrap for a first mip beyond the chain.
    if (range.MostDetailedMip >= layer->mipLevels) return E_INVALIDARG;
    if (IsShaderView(desc)) {
      // UINT32_MAX asks for the rest of the chain: 10 levels starting at mip 3 give 7. The other
      // view kinds skip this block, so their mip count isn't checked.
      if (range.MipLevels == UINT32_MAX) range.MipLevels = layer->mipLevels - range.MostDetailedMip;
      if (range.MipLevels == 0 || range.MipLevels > layer->mipLevels - range.MostDetailedMip) return E_INVALIDARG;
    }
    // A volume's slices shrink with the mip level but never below 1: a depth of 16 has 4 slices at
    // mip 2.
    const uint32_t slices =
        layer->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D
            ? (layer->depth >> range.MostDetailedMip > 0 ? layer->depth >> range.MostDetailedMip : 1)
            : layer->arraySize;
    if (range.FirstArraySlice >= slices) return E_INVALIDARG;
    // Both 0 and UINT32_MAX mean all remaining slices; with 6 slices and a first slice of 4, that
    // is 2.
    if (range.ArraySize == UINT32_MAX || range.ArraySize == 0) range.ArraySize = slices - range.FirstArraySlice;
    // Compared by subtraction because first plus count could overflow; the check on the first
    // slice keeps the difference positive.
    if (range.ArraySize > slices - range.FirstArraySlice) return E_INVALIDARG;
  } else if (desc != nullptr && !CheckBufferView(*layer, *desc)) {
    return E_INVALIDARG;
  }
  if (GetLayerState().TakeCreationFailure()) return E_OUTOFMEMORY;
  *out = new View(resource, full);
  return S_OK;
}

HRESULT LayerDevice::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                              ID3D11ShaderResourceView** out) {
  LayerShaderResourceView* view = nullptr;
  const HRESULT result = CreateView("CreateShaderResourceView", resource, desc, D3D11_BIND_SHADER_RESOURCE, &view);
  if (out != nullptr) *out = view;
  return result;
}

HRESULT LayerDevice::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                            ID3D11RenderTargetView** out) {
  LayerRenderTargetView* view = nullptr;
  HRESULT result = CreateView("CreateRenderTargetView", resource, desc, D3D11_BIND_RENDER_TARGET, &view);
  // The format is tested after creation because only CreateView settles it, when the description
  // is missing or leaves it unknown. A refused view is released and nulled, so the caller receives
  // null with E_INVALIDARG.
  if (view != nullptr && GetLayerFormatInfo(view->format).depth) {
    view->Release();
    view = nullptr;
    result = E_INVALIDARG;
  }
  if (out != nullptr) *out = view;
  return result;
}

HRESULT LayerDevice::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                            ID3D11DepthStencilView** out) {
  LayerDepthStencilView* view = nullptr;
  HRESULT result = CreateView("CreateDepthStencilView", resource, desc, D3D11_BIND_DEPTH_STENCIL, &view);
  // The opposite of the render-target rule: the settled format must be a depth format. When
  // CreateView itself failed, view is null and its result is returned unchanged.
  if (view != nullptr && !GetLayerFormatInfo(view->format).depth) {
    view->Release();
    view = nullptr;
    result = E_INVALIDARG;
  }
  if (out != nullptr) *out = view;
  return result;
}

HRESULT LayerDevice::CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                               ID3D11UnorderedAccessView** out) {
  LayerUnorderedAccessView* view = nullptr;
  const HRESULT result = CreateView("CreateUnorderedAccessView", resource, desc, D3D11_BIND_UNORDERED_ACCESS, &view);
  if (out != nullptr) *out = view;
  return result;
}

HRESULT LayerDevice::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) {
  LayerEntryGuard guard;
  if (desc == nullptr || out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  GetLayerState().Log("CreateSamplerState", "0x%x,%u,%u,%u,%u,%u", desc->Filter, desc->AddressU, desc->AddressV,
                      desc->AddressW, desc->MaxAnisotropy, desc->ComparisonFunc);
  // Address modes count from 1 in Direct3D, so a description left at zero is refused here.
  if (desc->MaxAnisotropy > 16 || desc->AddressU == 0 || desc->AddressV == 0 || desc->AddressW == 0) {
    return E_INVALIDARG;
  }
  if (GetLayerState().TakeCreationFailure()) return E_OUTOFMEMORY;
  *out = new LayerSamplerState(*desc);
  return S_OK;
}

HRESULT LayerDevice::CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** out) {
  LayerEntryGuard guard;
  if (desc == nullptr) return E_INVALIDARG;
  GetLayerState().Log("CreateQuery", "%u", desc->Query);
  if (out != nullptr) *out = nullptr;
  const bool timestamp = desc->Query == D3D11_QUERY_TIMESTAMP || desc->Query == D3D11_QUERY_TIMESTAMP_DISJOINT;
  // A timestamp query the configuration turns off answers E_FAIL, distinct from the E_INVALIDARG
  // below for query kinds the layer doesn't offer.
  if (timestamp && !GetLayerState().config.timestampQueries) return E_FAIL;
  if (desc->Query != D3D11_QUERY_EVENT && !timestamp) return E_INVALIDARG;
  // With no place for the result the call is only a question: S_FALSE says the query could be
  // created, and nothing is built. Injected creation failures don't apply to queries.
  if (out == nullptr) return S_FALSE;
  *out = new LayerQuery(desc->Query);
  return S_OK;
}

HRESULT LayerDevice::CheckFormatSupport(DXGI_FORMAT format, uint32_t* out) {
  LayerEntryGuard guard;
  GetLayerState().Log("CheckFormatSupport", "%u", format);
  if (out == nullptr) return E_INVALIDARG;
  *out = 0;
  // The range check comes first because the format indexes the support table below.
  if (format >= kDxgiFormatLimit || GetLayerFormatInfo(format).elementBytes == 0) return E_FAIL;
  *out = GetLayerState().config.formatSupport[format];
  // No configured bits count as an unsupported format, so a test that sets 0 gets both E_FAIL and
  // an empty mask.
  return *out != 0 ? S_OK : E_FAIL;
}

HRESULT LayerDevice::CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t samples, uint32_t* out) {
  LayerEntryGuard guard;
  GetLayerState().Log("CheckMultisampleQualityLevels", "%u,%u", format, samples);
  if (out == nullptr) return E_INVALIDARG;
  *out = 0;
  if (format >= kDxgiFormatLimit || GetLayerFormatInfo(format).elementBytes == 0 || samples == 0 || samples > 32) {
    return E_INVALIDARG;
  }
  // One sample always has a quality level, whatever the mask says. A count that is valid but not
  // configured still returns S_OK with 0 levels, so callers must read the number and not just the
  // result.
  if (samples == 1 || (GetLayerState().config.sampleCounts[format] & (1u << samples)) != 0) *out = 1;
  return S_OK;
}

HRESULT LayerDevice::CheckFeatureSupport(D3D11_FEATURE feature, void* data, uint32_t size) {
  LayerEntryGuard guard;
  GetLayerState().Log("CheckFeatureSupport", "%u,%u", feature, size);
  if (data == nullptr) return E_INVALIDARG;
  const LayerConfiguration& config = GetLayerState().config;
  switch (feature) {
    case D3D11_FEATURE_D3D11_OPTIONS: {
      // Each structure must be passed with its exact size; nothing is written to the caller's
      // memory otherwise.
      if (size != sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS)) return E_INVALIDARG;
      D3D11_FEATURE_DATA_D3D11_OPTIONS options{};
      // The other options stay zero from the initializer and so read as unsupported.
      options.OutputMergerLogicOp = config.logicOperations ? 1 : 0;
      memcpy(data, &options, sizeof(options));
      return S_OK;
    }
    case D3D11_FEATURE_D3D11_OPTIONS1: {
      if (size != sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS1)) return E_INVALIDARG;
      D3D11_FEATURE_DATA_D3D11_OPTIONS1 options{};
      options.TiledResourcesTier = config.tiledResourcesTier;
      memcpy(data, &options, sizeof(options));
      return S_OK;
    }
    // The threading answer is two 32-bit flags, concurrent creation and command lists, both
    // reported as unsupported.
    case D3D11_FEATURE_THREADING: {
      if (size != 8) return E_INVALIDARG;
      memset(data, 0, 8);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

void LayerDevice::GetImmediateContext(ID3D11DeviceContext** out) {
  if (out == nullptr) return;
  *out = context_;
  // The caller gets its own reference and must release it; with no context attached it receives
  // null.
  if (context_ != nullptr) context_->AddRef();
}

// Each successful call builds a new adapter object from the stored adapter and index, owned by the
// caller, so two calls give different pointers for the same adapter.
HRESULT LayerDevice::GetParent(const GUID& id, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (!(id == IID_IDXGIAdapter) && !(id == IID_IDXGIObject) && !(id == IID_IUnknown)) return E_NOINTERFACE;
  *out = static_cast<IDXGIAdapter*>(new LayerAdapter(adapter_, adapterIndex_));
  return S_OK;
}

HRESULT LayerDevice::GetAdapter(IDXGIAdapter** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = new LayerAdapter(adapter_, adapterIndex_);
  return S_OK;
}

HRESULT LayerDevice::SetGPUThreadPriority(int32_t priority) {
  GetLayerState().Log("SetGPUThreadPriority", "%d", priority);
  // An out-of-range priority leaves the stored value as it was, so GetGPUThreadPriority keeps
  // returning the last accepted one.
  if (priority < -7 || priority > 7) return E_INVALIDARG;
  gpuThreadPriority_ = priority;
  return S_OK;
}

HRESULT LayerDevice::GetGPUThreadPriority(int32_t* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = gpuThreadPriority_;
  return S_OK;
}
