// The layer's objects: reference counts and ids, resources whose every subresource is memory, views
// that check their resource, states, queries, the device and its immediate context, and the DXGI
// factory, adapters and outputs. Internal to the layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11/d3d11_api.h"
#include "platform/d3d11/d3d11_layer_formats.h"
#include "platform/d3d11/d3d11_layer_state.h"

// What every object has: its id in the log, its reference count and its debug name.
class LayerObjectCore {
 public:
  // The kind becomes the prefix of the label. Construction draws an id from the shared layer state
  // and raises the live object count, so merely creating an object is visible through the control
  // object.
  explicit LayerObjectCore(const char* kind);
  // Lowers the live count that the constructor raised, so an object somebody forgot to release
  // shows up as a count that does not come back down.
  virtual ~LayerObjectCore();
  // A copy would carry the same id and a reference count that belongs to the holders of another
  // object, so copying is ruled out.
  LayerObjectCore(const LayerObjectCore&) = delete;
  LayerObjectCore& operator=(const LayerObjectCore&) = delete;

  // The atomic increment yields the new count, which is what AddRef returns.
  uint32_t AddReference() { return ++references_; }
  // Returns the count after the drop. Because the decrement is atomic, exactly one of several
  // releasing threads sees 0, and that one deletes the object.
  uint32_t DropReference() { return --references_; }
  // A snapshot: another thread may change the count before the caller uses it, so it suits reports
  // rather than decisions about lifetime.
  uint32_t References() const { return references_.load(); }
  // Keeps the debug object name and accepts other ids without storing them. Size 0 clears the
  // name; null data with a nonzero size is E_INVALIDARG.
  HRESULT StorePrivateData(const GUID& id, uint32_t size, const void* data);
  // "kind#id".
  const std::string& Label() const { return label_; }
  int32_t Id() const { return id_; }
  // Refers to the stored string itself, so the text is valid while the object lives and until its
  // name is set again.
  const std::string& DebugName() const { return debugName_; }

 private:
  // Starts at 1: whoever calls new owns that first reference. D3D11CreateDevice hands it straight
  // to the caller without a further AddRef, while CreateFactory drops it once QueryInterface has
  // taken another.
  std::atomic<uint32_t> references_{1};
  int32_t id_;
  std::string label_;
  std::string debugName_;
};

// Implements the interface's counting on top of LayerObjectCore. It is expanded in each final
// class, because that class joins the interface with the core and delete must destroy the whole
// object. The count is kept in a local since no member may be read after the delete. Use it once
// per class and touch nothing of the object after a Release that may be the last.
#define ENGINE_LAYER_REFERENCE_METHODS                  \
  uint32_t AddRef() override { return AddReference(); } \
  uint32_t Release() override {                         \
    const uint32_t left = DropReference();              \
    if (left == 0) delete this;                         \
    return left;                                        \
  }

// For objects that also accept private data: resources, views, samplers, queries and the context.
// The device, swap chain, factory, adapter and output take the counting macro alone.
#define ENGINE_LAYER_CHILD_METHODS                                                   \
  ENGINE_LAYER_REFERENCE_METHODS                                                     \
  HRESULT SetPrivateData(const GUID& id, uint32_t size, const void* data) override { \
    return StorePrivateData(id, size, data);                                         \
  }

// The label of any layer object (or "null").
std::string LayerLabel(IUnknown* object);

// Memory of the layer's subresources. Freed blocks are kept (up to a bound) and handed out again
// for the same size, as a driver keeps its allocations, so that uploads of recurring sizes do not
// fault fresh pages in each time.
uint8_t* AcquireLayerMemory(size_t size, bool zeroed);
// The size must be the one the block was requested with, because it is the key under which the
// block is found again and counted against the bound. A null block is ignored, so empty owners
// need no test of their own.
void ReturnLayerMemory(uint8_t* block, size_t size);

// The bytes of one subresource, indexed and copied like a byte vector.
class LayerBlock {
 public:
  // An empty block owns nothing: data() is null and size() is 0.
  LayerBlock() = default;
  // Also runs for blocks that were moved from, whose null pointer makes the return do nothing.
  ~LayerBlock() { ReturnLayerMemory(data_, size_); }
  // Two owners would hand the same memory back twice. CopyFrom makes an explicit copy, and unlike
  // a copy constructor it can report that the memory could not be had.
  LayerBlock(const LayerBlock&) = delete;
  LayerBlock& operator=(const LayerBlock&) = delete;
  // Takes over the memory and empties the source, so only one of the two returns it. This is what
  // lets a finished Subresource move into the vector without copying its bytes.
  LayerBlock(LayerBlock&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  // Swapping hands the old memory to the source, which returns it when it is destroyed or
  // reallocated. Assigning a block to itself changes nothing.
  LayerBlock& operator=(LayerBlock&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  // size bytes: zeroed, or (zeroed false) left for the caller to fill whole; false when they cannot
  // be had.
  bool Allocate(size_t size, bool zeroed = true) {
    // The new block is obtained before the old one is given back. When that fails, the old
    // contents and size are untouched; the price is that both exist for a moment. Old contents are
    // not carried over to the new block.
    uint8_t* block = AcquireLayerMemory(size, zeroed);
    if (block == nullptr) return false;
    ReturnLayerMemory(data_, size_);
    data_ = block;
    size_ = size;
    return true;
  }
  // Replaces the contents with size copies of the low byte of value. Zeroing is skipped since
  // memset writes the whole block; on failure the previous contents remain.
  bool Fill(size_t size, int value) {
    if (!Allocate(size, false)) return false;
    memset(data_, value, size);
    return true;
  }
  // Takes the size of the other block as well as its bytes, so the previous size does not matter.
  // When the memory cannot be had, this block keeps what it held.
  bool CopyFrom(const LayerBlock& other) {
    if (!Allocate(other.size_, false)) return false;
    memcpy(data_, other.data_, other.size_);
    return true;
  }
  // Null before the first successful Allocate. After Allocate(0) it is non-null, though size() is
  // 0 and nothing may be read. A later Allocate, a move or destruction ends the pointer's
  // validity.
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // The index is not checked; the caller must keep it below size().
  uint8_t& operator[](size_t index) { return data_[index]; }
  const uint8_t& operator[](size_t index) const { return data_[index]; }

 private:
  uint8_t* data_ = nullptr;
  // The size as requested, so 0 stays 0 even though the pool rounds it up to one byte. Both pool
  // functions round alike, so returning with this value finds the right key.
  size_t size_ = 0;
};

// The storage and description shared by buffers and textures.
class LayerResource : public LayerObjectCore {
 public:
  // The kind passes through to the label; the description below starts at defaults that the
  // creator overwrites before calling Allocate.
  explicit LayerResource(const char* kind) : LayerObjectCore(kind) {}
  ~LayerResource() override {
    if (tilePool != nullptr) tilePool->Release();
  }

  // Decides the layout in Allocate: a buffer is one row of bytes, a 3D texture ignores arraySize,
  // and anything else is laid out as mips of arraySize slices.
  D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  // Drives row pitch and row count for textures. With a format missing from the format table, the
  // pitch and so the block size come out as 0.
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  uint32_t width = 0;  // bytes for buffers
  uint32_t height = 1;
  uint32_t depth = 1;  // 3D textures
  // At least 1 for a resource with storage: Allocate makes slices * mipLevels entries, so 0 would
  // leave no subresources.
  uint32_t mipLevels = 1;
  // Each slice has a full set of mips of its own. A 3D texture uses depth instead.
  uint32_t arraySize = 1;
  // Multiplies the bytes of a subresource without changing its pitch or rows: 64x64 texels of 4
  // bytes with 4 samples have pitch 256, 64 rows and 65536 bytes.
  uint32_t samples = 1;
  D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
  uint32_t bindFlags = 0;
  uint32_t cpuAccess = 0;
  uint32_t miscFlags = 0;
  // Reported back in a buffer's description; Allocate does not use it.
  uint32_t structureStride = 0;

  // Can be moved but not copied, because it owns a LayerBlock. The number fields have no
  // initialisers, so make one with braces, as Allocate does, or they hold garbage.
  struct Subresource {
    LayerBlock bytes;
    uint32_t width;
    // Texels, and so different from rows for block formats: a height of 10 texels is 3 rows of
    // blocks.
    uint32_t height;
    // The depth slices follow each other in bytes, so slice z of a single-sample texture starts at
    // z * rows * rowPitch.
    uint32_t depth;
    // Tightly packed, with no padding for alignment. Code that copies from a caller's memory must
    // step by the caller's pitch on one side and by this one on the other.
    uint32_t rowPitch;
    uint32_t rows;  // rows of blocks for block formats
    // False on a new entry. It is kept per subresource, so one mip can be mapped while its
    // neighbours are not.
    bool mapped;
  };
  // Indexed by mip + slice * mipLevels: with 3 mips, mip 1 of slice 2 is entry 7. Calling Allocate
  // again replaces the entries, which ends any pointer into their bytes.
  std::vector<Subresource> subresources;

  // 0 before Allocate and after a failed one, so checking an index against it refuses access to
  // storage that does not exist.
  uint32_t SubresourceCount() const { return static_cast<uint32_t>(subresources.size()); }
  // Tiled textures: the pool tile each of its tiles (mip by mip, row by row) is mapped to, -1 for
  // none, and the pool (a reference) the mappings refer to.
  std::vector<int64_t> tileMap;
  // A raw pointer that the destructor releases. Whoever stores a pool here must take a reference
  // first and drop the pool it replaces, or the counts go wrong.
  ID3D11Buffer* tilePool = nullptr;
  // Lays out the subresources (mip-major within each slice), zero-filled unless the caller fills
  // every byte at once (initial data); false when the memory cannot be had.
  bool Allocate(bool zeroed = true);
};

// The resource behind a layer interface pointer; null for a foreign object.
LayerResource* AsLayerResource(ID3D11Resource* resource);

// Tiles of a tiled texture: the texels of one 64 KiB tile (0 for formats that cannot be tiled),
// the mips that hold whole tiles, and the number of those tiles.
D3D11_TILE_SHAPE GetLayerTileShape(DXGI_FORMAT format);
uint32_t GetLayerStandardMips(const LayerResource& texture);
uint32_t GetLayerTileCount(const LayerResource& texture);

// Joins the interface callers see with the storage the layer works on. AsLayerResource crosses
// from one to the other with dynamic_cast, so shared code can treat buffers and textures alike.
class LayerBuffer final : public ID3D11Buffer, public LayerResource {
 public:
  LayerBuffer() : LayerResource("buf") {}
  // Answers the ids of IUnknown, ID3D11Resource and ID3D11Buffer, all with the same pointer.
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_CHILD_METHODS
  void GetType(D3D11_RESOURCE_DIMENSION* out) override { *out = D3D11_RESOURCE_DIMENSION_BUFFER; }
  // Rebuilds the description from the shared fields instead of storing a copy; width is given out
  // as the byte size.
  void GetDesc(D3D11_BUFFER_DESC* out) override;
};

class LayerTexture2D final : public ID3D11Texture2D, public LayerResource {
 public:
  LayerTexture2D() : LayerResource("tex2d") {}
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_CHILD_METHODS
  void GetType(D3D11_RESOURCE_DIMENSION* out) override { *out = D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
  // The sample count comes from samples, while the sample quality is reported as 0 whatever was
  // asked for at creation.
  void GetDesc(D3D11_TEXTURE2D_DESC* out) override;
};

class LayerTexture3D final : public ID3D11Texture3D, public LayerResource {
 public:
  LayerTexture3D() : LayerResource("tex3d") {}
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_CHILD_METHODS
  void GetType(D3D11_RESOURCE_DIMENSION* out) override { *out = D3D11_RESOURCE_DIMENSION_TEXTURE3D; }
  // The 3D description has no array size or sample count, so those two fields stay out of it.
  void GetDesc(D3D11_TEXTURE3D_DESC* out) override;
};

// What the views share: the resource they hold a reference to, the format and the range.
class LayerViewCore : public LayerObjectCore {
 public:
  // The resource must not be null, since the constructor calls AddRef on it. The view then keeps
  // the resource alive even after the caller has released it.
  LayerViewCore(const char* kind, ID3D11Resource* resource, DXGI_FORMAT format, const D3D11_VIEW_RANGE& range);
  // May drop the last reference, in which case the resource and its memory go together with the
  // view.
  ~LayerViewCore() override;

  // Counted once on behalf of this view. Pointing it elsewhere without moving that reference would
  // unbalance both resources.
  ID3D11Resource* resource;
  // The view's own format, which may differ from that of the resource, for instance a typed format
  // over a typeless texture.
  DXGI_FORMAT format;
  D3D11_VIEW_RANGE range;
};

// GetResource takes a reference for the caller, who must release it; forgetting that keeps the
// resource alive after the view is gone.
#define ENGINE_LAYER_VIEW_METHODS                   \
  ENGINE_LAYER_CHILD_METHODS                        \
  void GetResource(ID3D11Resource** out) override { \
    resource->AddRef();                             \
    *out = resource;                                \
  }

// The format and range are held twice: in the description given back by GetDesc and in
// LayerViewCore, where code that handles views of any kind can read them. The other view classes
// follow the same pattern. Both copies are set at construction and must agree.
class LayerShaderResourceView final : public ID3D11ShaderResourceView, public LayerViewCore {
 public:
  // Copies the description, so the caller's structure may go away afterwards. It arrives by
  // reference, so a default for a null description has to be worked out before this point.
  LayerShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC& desc)
      : LayerViewCore("srv", resource, desc.Format, desc.Range), desc_(desc) {}
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_VIEW_METHODS
  void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* out) override { *out = desc_; }

 private:
  D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
};

// Keeps its resource alive while it exists, so a texture bound as a target through this view
// outlives the caller's own reference.
class LayerRenderTargetView final : public ID3D11RenderTargetView, public LayerViewCore {
 public:
  LayerRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC& desc)
      : LayerViewCore("rtv", resource, desc.Format, desc.Range), desc_(desc) {}
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_VIEW_METHODS
  void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* out) override { *out = desc_; }

 private:
  D3D11_RENDER_TARGET_VIEW_DESC desc_;
};

// Has its own label prefix, "dsv", which lets a log line tell a depth view from a colour view of
// the same resource.
class LayerDepthStencilView final : public ID3D11DepthStencilView, public LayerViewCore {
 public:
  LayerDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC& desc)
      : LayerViewCore("dsv", resource, desc.Format, desc.Range), desc_(desc) {}
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_VIEW_METHODS
  void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* out) override { *out = desc_; }

 private:
  D3D11_DEPTH_STENCIL_VIEW_DESC desc_;
};

class LayerUnorderedAccessView final : public ID3D11UnorderedAccessView, public LayerViewCore {
 public:
  LayerUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc)
      : LayerViewCore("uav", resource, desc.Format, desc.Range), desc_(desc) {}
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_VIEW_METHODS
  void GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* out) override { *out = desc_; }
  // Belongs to the view, not to the resource: two views of the same buffer count separately, and a
  // new view starts at 0.
  uint32_t counter = 0;  // append and counter views

 private:
  D3D11_UNORDERED_ACCESS_VIEW_DESC desc_;
};

// Refers to no device or resource, so it can outlive both; it is just the copied description with
// an id and a count.
class LayerSamplerState final : public ID3D11SamplerState, public LayerObjectCore {
 public:
  explicit LayerSamplerState(const D3D11_SAMPLER_DESC& desc) : LayerObjectCore("smp"), desc_(desc) {}
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_CHILD_METHODS
  void GetDesc(D3D11_SAMPLER_DESC* out) override { *out = desc_; }

 private:
  D3D11_SAMPLER_DESC desc_;
};

class LayerQuery final : public ID3D11Query, public LayerObjectCore {
 public:
  // The parameter hides the member of the same name: inside the initialiser the outer kind is the
  // member and the inner one the parameter, while "query" is the label prefix.
  explicit LayerQuery(D3D11_QUERY kind) : LayerObjectCore("query"), kind(kind) {}
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_CHILD_METHODS
  D3D11_QUERY kind;
  // A new query has not been ended, which is a different state from ended with polls still left.
  bool ended = false;
  // Counts down, so a test can make a result arrive late in a repeatable way, without depending on
  // time.
  int32_t pollsLeft = 0;  // GetData answers S_FALSE this many more times
};

// The context and the device refer to each other; a pointer is enough here, so the full class can
// follow later.
class LayerDevice;

// Holds the bound state of the graphics and compute stages and receives the work recorded against
// it. Bound objects stay alive through references held here, so releasing a texture does not
// destroy it while it is bound. Nothing in the class declares a lock of its own.
class LayerContext final : public ID3D11DeviceContext2, public LayerObjectCore {
 public:
  // Needs a finished device, so D3D11CreateDevice makes the device first, then the context, and
  // joins the two with SetContext. The new context's first reference goes to the caller, or is
  // released at once when no context was asked for.
  explicit LayerContext(LayerDevice* device);
  ~LayerContext() override;
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_CHILD_METHODS

  HRESULT Map(ID3D11Resource* resource, uint32_t subresource, D3D11_MAP type, uint32_t flags,
              D3D11_MAPPED_SUBRESOURCE* out) override;
  void Unmap(ID3D11Resource* resource, uint32_t subresource) override;
  void UpdateSubresource(ID3D11Resource* destination, uint32_t subresource, const D3D11_BOX* box, const void* data,
                         uint32_t rowPitch, uint32_t depthPitch) override;
  void CopySubresourceRegion(ID3D11Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                             uint32_t z, ID3D11Resource* source, uint32_t sourceSubresource,
                             const D3D11_BOX* box) override;
  void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
  void OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override;
  void OMSetRenderTargetsAndUnorderedAccessViews(uint32_t count, ID3D11RenderTargetView* const* views,
                                                 ID3D11DepthStencilView* depth, uint32_t uavStart, uint32_t uavCount,
                                                 ID3D11UnorderedAccessView* const* uavs,
                                                 const uint32_t* initialCounts) override;
  void GenerateMips(ID3D11ShaderResourceView* view) override;
  void VSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) override;
  void PSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) override;
  void GSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) override;
  void HSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) override;
  void DSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) override;
  void VSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) override;
  void PSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) override;
  void GSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) override;
  void HSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) override;
  void DSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) override;
  void ClearState() override;
  void Flush() override;
  void OMSetBlendState(ID3D11BlendState* state, const float factor[4], uint32_t sampleMask) override;
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, uint32_t stencilRef) override;
  void RSSetState(ID3D11RasterizerState* state) override;
  void VSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) override;
  void PSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) override;
  void GSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) override;
  void HSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) override;
  void DSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) override;
  void IASetInputLayout(ID3D11InputLayout* layout) override;
  void IASetVertexBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers, const uint32_t* strides,
                          const uint32_t* offsets) override;
  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, uint32_t offset) override;
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
  void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, uint32_t count) override;
  void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, uint32_t count) override;
  void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, uint32_t count) override;
  void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances, uint32_t count) override;
  void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances, uint32_t count) override;
  void Draw(uint32_t vertexCount, uint32_t firstVertex) override;
  void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
  void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex,
                     uint32_t firstInstance) override;
  void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                            uint32_t firstInstance) override;
  void DrawInstancedIndirect(ID3D11Buffer* arguments, uint32_t offset) override;
  void DrawIndexedInstancedIndirect(ID3D11Buffer* arguments, uint32_t offset) override;
  void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) override;
  void ClearDepthStencilView(ID3D11DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) override;
  void SOSetTargets(uint32_t count, ID3D11Buffer* const* buffers, const uint32_t* offsets) override;
  void VSGetShader(ID3D11VertexShader** shader, ID3D11ClassInstance** instances, uint32_t* count) override;
  void PSGetShader(ID3D11PixelShader** shader, ID3D11ClassInstance** instances, uint32_t* count) override;
  void GSGetShader(ID3D11GeometryShader** shader, ID3D11ClassInstance** instances, uint32_t* count) override;
  void HSGetShader(ID3D11HullShader** shader, ID3D11ClassInstance** instances, uint32_t* count) override;
  void DSGetShader(ID3D11DomainShader** shader, ID3D11ClassInstance** instances, uint32_t* count) override;
  void IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) override;
  void VSGetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView** views) override;
  void OMGetDepthStencilState(ID3D11DepthStencilState** state, uint32_t* stencilRef) override;
  HRESULT UpdateTileMappings(ID3D11Resource* resource, uint32_t regionCount,
                             const D3D11_TILED_RESOURCE_COORDINATE* coordinates, const D3D11_TILE_REGION_SIZE* sizes,
                             ID3D11Buffer* pool, uint32_t rangeCount, const uint32_t* rangeFlags,
                             const uint32_t* poolStartOffsets, const uint32_t* rangeTileCounts,
                             uint32_t flags) override;
  void UpdateTiles(ID3D11Resource* resource, const D3D11_TILED_RESOURCE_COORDINATE* coordinate,
                   const D3D11_TILE_REGION_SIZE* size, const void* data, uint32_t flags) override;
  HRESULT ResizeTilePool(ID3D11Buffer* pool, uint64_t bytes) override;
  void RSSetViewports(uint32_t count, const D3D11_VIEWPORT* viewports) override;
  void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, uint32_t count) override;
  void CSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) override;
  void CSSetUnorderedAccessViews(uint32_t slot, uint32_t count, ID3D11UnorderedAccessView* const* views,
                                 const uint32_t* initialCounts) override;
  void CSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) override;
  void CSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) override;
  void CSGetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView** views) override;
  void CSGetUnorderedAccessViews(uint32_t slot, uint32_t count, ID3D11UnorderedAccessView** views) override;
  void Dispatch(uint32_t x, uint32_t y, uint32_t z) override;
  void DispatchIndirect(ID3D11Buffer* arguments, uint32_t offset) override;
  void CopyStructureCount(ID3D11Buffer* destination, uint32_t offset, ID3D11UnorderedAccessView* view) override;
  void OMGetRenderTargets(uint32_t count, ID3D11RenderTargetView** views, ID3D11DepthStencilView** depth) override;
  void ResolveSubresource(ID3D11Resource* destination, uint32_t destinationSubresource, ID3D11Resource* source,
                          uint32_t sourceSubresource, DXGI_FORMAT format) override;
  void RSSetScissorRects(uint32_t count, const D3D11_RECT* rects) override;
  void End(ID3D11Query* query) override;
  HRESULT GetData(ID3D11Query* query, void* data, uint32_t size, uint32_t flags) override;

  // What is bound; every pointer holds a reference. Stages 1 to 5 (vertex to domain); row 0 unused.
  static constexpr int32_t kStages = 6;
  // The slot arrays are plain C arrays, so a bind must keep slot + count within these sizes: 120 +
  // 8 fits the 128 views, 121 + 8 does not.
  static constexpr uint32_t kViewSlots = 128;
  static constexpr uint32_t kSamplerSlots = 16;
  static constexpr uint32_t kConstantSlots = 14;
  static constexpr uint32_t kVertexSlots = 32;
  // Has no initialisers and no destructor. It must be created with braces so that the pointers
  // start null, and its references must be dropped by hand; overwriting or clearing the struct
  // alone would leak them.
  struct Bindings {
    // Held through the common base type, so one array serves vertex, pixel and the other shader
    // kinds; the row number tells which kind it is.
    ID3D11DeviceChild* shaders[kStages];
    // The stage number indexes the row directly, with no subtraction, at the cost of an empty row
    // 0. The table has 6 * 128 = 768 pointers, so copying the struct is not cheap.
    ID3D11ShaderResourceView* views[kStages][kViewSlots];
    ID3D11SamplerState* samplers[kStages][kSamplerSlots];
    ID3D11Buffer* constants[kStages][kConstantSlots];
    ID3D11InputLayout* layout;
    // This array and the next two run in parallel: slot i has its buffer, stride and offset at the
    // same index and they must change together.
    ID3D11Buffer* vertexBuffers[kVertexSlots];
    uint32_t strides[kVertexSlots];
    uint32_t offsets[kVertexSlots];
    ID3D11Buffer* indexBuffer;
    // Belongs to the index buffer above it and decides how wide one index is, so it means nothing
    // while that pointer is null.
    DXGI_FORMAT indexFormat;
    uint32_t indexOffset;
    uint32_t topology;
    // Eight is Direct3D 11's limit on simultaneous render targets, so a larger count would run
    // past the array.
    ID3D11RenderTargetView* targets[8];
    ID3D11DepthStencilView* depth;
    // There is room for one stream output buffer and its offset, although the public call takes a
    // count.
    ID3D11Buffer* streamTarget;
    uint32_t streamOffset;
    ID3D11DepthStencilState* depthStencil;
    uint32_t stencilRef;
  };

 private:
  // Takes the call name and stage as parameters in place of one body per stage. A stage must be 1
  // to 5 to stay inside the table and off the unused row.
  void SetShaderResources(const char* name, int32_t stage, uint32_t slot, uint32_t count,
                          ID3D11ShaderResourceView* const* views);
  void SetSamplers(const char* name, int32_t stage, uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers);
  void SetConstantBuffers(const char* name, int32_t stage, uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers);
  // Takes the shader as ID3D11DeviceChild, matching the table it is kept in, so the type no longer
  // guards against a shader of the wrong stage; the stage passed in must be right.
  void SetShader(const char* name, int32_t stage, ID3D11DeviceChild* shader, uint32_t instanceCount);
  void SetTargets(uint32_t count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth);
  // Checks what the draw needs, unbinds hazards and counts it; false (reason kept) when refused.
  bool CheckDraw(const char* name, bool indexed, uint32_t count, uint32_t instanceCount, uint32_t first,
                 int32_t baseVertex, uint32_t firstInstance);
  // Exists because Bindings cannot release anything itself. Pointers must be nulled once released,
  // or a second pass would release them again.
  void ReleaseBindings();
  // Checks the group counts and the bound compute shader; logs and counts the dispatch.
  void CheckDispatch(const char* name, uint32_t x, uint32_t y, uint32_t z);
  // This direction is the counted one: the device lives at least as long as its context.
  LayerDevice* device_;  // holds a reference
  // The braces set every pointer to null and every number to 0, which lets RebindLayerObject test
  // a slot that was never used.
  Bindings bound_{};
  // The compute stage; every pointer holds a reference.
  struct ComputeBindings {
    // Kept apart from Bindings because compute is not among the stages 1 to 5, so binding views
    // for compute leaves the graphics tables alone.
    ID3D11ComputeShader* shader;
    ID3D11ShaderResourceView* views[kViewSlots];
    // Only compute has a table of access views here; its bound is the API's constant for compute
    // slots and not one of the sizes above.
    ID3D11UnorderedAccessView* accessViews[D3D11_CS_UAV_SLOT_COUNT];
    ID3D11SamplerState* samplers[kSamplerSlots];
    ID3D11Buffer* constants[kConstantSlots];
  };
  // Zeroed for the same reason as the graphics bindings, and like them it needs its references
  // dropped by hand.
  ComputeBindings compute_{};
};

// Holds a reference to value in slot, dropping the one slot held.
template <typename Interface>
void RebindLayerObject(Interface*& slot, Interface* value) {
  // Must come before the Release. Rebinding the object already held with a count of 1 goes 1, 2,
  // 1; the other way round it would reach 0 and be deleted, and the slot would then point at freed
  // memory.
  if (value != nullptr) value->AddRef();
  // A null value simply empties the slot, so unbinding needs no separate function.
  if (slot != nullptr) slot->Release();
  slot = value;
}

// Exposes the Direct3D and the DXGI device as one object. Both interfaces declare AddRef and
// Release; the single pair defined here overrides both, so a reference taken through either counts
// the same. A conversion to IUnknown has to name one of the two interfaces, as each brings its
// own.
class LayerDevice final : public ID3D11Device2, public IDXGIDevice, public LayerObjectCore {
 public:
  // The adapter is copied, so changing the configured adapter list later does not alter a device
  // that already exists. The level has been chosen by then: D3D11CreateDevice takes the first
  // requested level not above the adapter's maximum, so a list of 11_0, 10_1 on a 10_1 adapter
  // gives 10_1.
  LayerDevice(const D3D11LayerAdapter& adapter, int32_t adapterIndex, D3D_FEATURE_LEVEL level);
  ~LayerDevice() override;
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_REFERENCE_METHODS

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** out) override;
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture2D** out) override;
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture3D** out) override;
  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** out) override;
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** out) override;
  HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** out) override;
  HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                    ID3D11UnorderedAccessView** out) override;
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) override;
  HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** out) override;
  HRESULT CheckFormatSupport(DXGI_FORMAT format, uint32_t* out) override;
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t samples, uint32_t* out) override;
  HRESULT CheckFeatureSupport(D3D11_FEATURE feature, void* data, uint32_t size) override;
  // Fixed at creation, so callers may ask once and keep the answer.
  D3D_FEATURE_LEVEL GetFeatureLevel() override { return level_; }
  void GetImmediateContext(ID3D11DeviceContext** out) override;
  HRESULT CreateVertexShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                             ID3D11VertexShader** out) override;
  HRESULT CreatePixelShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                            ID3D11PixelShader** out) override;
  HRESULT CreateGeometryShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                               ID3D11GeometryShader** out) override;
  HRESULT CreateHullShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                           ID3D11HullShader** out) override;
  HRESULT CreateGeometryShaderWithStreamOutput(const void* bytecode, size_t length,
                                               const D3D11_SO_DECLARATION_ENTRY* entries, uint32_t entryCount,
                                               const uint32_t* strides, uint32_t strideCount, uint32_t rasterizedStream,
                                               ID3D11ClassLinkage* linkage, ID3D11GeometryShader** out) override;
  HRESULT CreateDomainShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                             ID3D11DomainShader** out) override;
  HRESULT CreateComputeShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                              ID3D11ComputeShader** out) override;
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, const void* signature,
                            size_t signatureLength, ID3D11InputLayout** out) override;
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) override;
  HRESULT CreateBlendState1(const D3D11_BLEND_DESC1* desc, ID3D11BlendState1** out) override;
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out) override;
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out) override;

  HRESULT GetParent(const GUID& id, void** out) override;
  HRESULT GetAdapter(IDXGIAdapter** out) override;
  HRESULT SetGPUThreadPriority(int32_t priority) override;
  HRESULT GetGPUThreadPriority(int32_t* out) override;
  void GetResourceTiling(ID3D11Resource* resource, uint32_t* tileCount, D3D11_PACKED_MIP_DESC* packedMips,
                         D3D11_TILE_SHAPE* shape) override;

  // Completes the pair once both objects exist. It stores the pointer without AddRef on purpose:
  // if each held a reference to the other, neither count could reach 0.
  void SetContext(LayerContext* context) { context_ = context; }
  // The same value as GetFeatureLevel, but const and without a virtual call.
  D3D_FEATURE_LEVEL Level() const { return level_; }

 private:
  // Checks and fills a new texture's description and storage; the error code, else S_OK.
  HRESULT PrepareTexture(LayerResource& texture, const D3D11_SUBRESOURCE_DATA* data, const char* name);
  // Stamps out one creation path per shader type: Shader is the class to make, Interface the type
  // handed back. Both the kind and the stage are passed in, so each caller must give the pair that
  // fits its types.
  template <typename Shader, typename Interface>
  HRESULT CreateShader(const char* name, const char* kind, int32_t stage, const void* bytecode, size_t length,
                       ID3D11ClassLinkage* linkage, Interface** out);
  // Shares view creation in the same way; bindFlag is the flag that belongs to the kind of view
  // being made.
  template <typename View, typename Desc>
  HRESULT CreateView(const char* name, ID3D11Resource* resource, const Desc* desc, uint32_t bindFlag, View** out);

  D3D11LayerAdapter adapter_;
  // -1 when the device came from no listed adapter, as with the WARP driver type; check for that
  // before using it as an index.
  int32_t adapterIndex_;
  int32_t gpuThreadPriority_ = 0;
  D3D_FEATURE_LEVEL level_;
  LayerContext* context_ = nullptr;  // no reference: the context holds one to the device
};

// A swap chain over one back buffer texture (the one GetBuffer gives; the others of a flip chain are
// never reached by the caller) and the last image it presented, resolved to one sample.
class LayerSwapChain final : public IDXGISwapChain1, public LayerObjectCore {
 public:
  // Construction leaves the back buffer null. Making it is a separate step because it can fail,
  // which CreateBackBuffer reports by returning false and a constructor could not.
  LayerSwapChain(LayerDevice* device, DXGI_WINDOW window, const DXGI_SWAP_CHAIN_DESC1& desc, DXGI_RATIONAL refresh);
  ~LayerSwapChain() override;
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_REFERENCE_METHODS
  HRESULT GetParent(const GUID& id, void** out) override;
  HRESULT Present(uint32_t syncInterval, uint32_t flags) override;
  HRESULT GetBuffer(uint32_t index, const GUID& id, void** out) override;
  HRESULT SetFullscreenState(int32_t fullscreen, IDXGIOutput* output) override;
  HRESULT GetFullscreenState(int32_t* fullscreen, IDXGIOutput** output) override;
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* out) override;
  HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* out) override;
  HRESULT ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, DXGI_FORMAT format, uint32_t flags) override;
  HRESULT ResizeTarget(const DXGI_MODE_DESC* mode) override;

  // Makes the back buffer for the description; false when the device refuses it.
  bool CreateBackBuffer();
  // The last presented image: rows of width * 4 bytes (the buffer's format), or empty.
  const LayerBlock& PresentedImage() const { return presented_; }
  // 0 until something has been presented. The control object's GetPresentedImage relies on that
  // and answers false while the width is 0.
  uint32_t PresentedWidth() const { return presentedWidth_; }
  uint32_t PresentedHeight() const { return presentedHeight_; }

 private:
  // Keeps the device alive for as long as the swap chain needs it to make buffers, even when the
  // application has released its own reference.
  LayerDevice* device_;  // holds a reference
  DXGI_WINDOW window_;
  // Passed by reference at construction and stored by value, so the caller's structure need not
  // outlive the call.
  DXGI_SWAP_CHAIN_DESC1 desc_;
  DXGI_RATIONAL refresh_;
  bool fullscreen_ = false;
  // Null whenever fullscreen_ is false; the flag, the pointer and its reference have to change
  // together.
  IDXGIOutput* output_ = nullptr;  // holds a reference while full screen
  // The concrete class and not the interface, so that its subresource bytes can be reached without
  // a cast.
  LayerTexture2D* buffer_ = nullptr;
  // Memory separate from the back buffer, so drawing the next frame does not disturb the image a
  // test is reading. At 4 bytes a pixel, 800x600 takes 1,920,000 bytes.
  LayerBlock presented_;
  uint32_t presentedWidth_ = 0;
  uint32_t presentedHeight_ = 0;
};

// Checks a swap chain's description against the window, the device and the configuration; the
// error code, else S_OK.
HRESULT CheckLayerSwapChain(IUnknown* device, DXGI_WINDOW window, const DXGI_SWAP_CHAIN_DESC1& desc);

// Has no fields of its own: adapters and options come from the shared layer state at each call.
// Any two factories therefore answer alike, which is why an adapter can make a new one when asked
// for its parent.
class LayerFactory final : public IDXGIFactory2, public LayerObjectCore {
 public:
  LayerFactory() : LayerObjectCore("factory") {}
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_REFERENCE_METHODS
  HRESULT GetParent(const GUID& id, void** out) override;
  // Gives a new adapter object per call, so enumerating index 0 twice yields different pointers
  // and ids with the same description. The end of the list is DXGI_ERROR_NOT_FOUND, which stops a
  // caller's loop.
  HRESULT EnumAdapters(uint32_t index, IDXGIAdapter** out) override;
  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out) override;
  HRESULT MakeWindowAssociation(DXGI_WINDOW window, uint32_t flags) override;
  int32_t IsWindowedStereoEnabled() override;
  HRESULT CreateSwapChainForHwnd(IUnknown* device, DXGI_WINDOW window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                 const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc, IDXGIOutput* restrictToOutput,
                                 IDXGISwapChain1** out) override;
};

// Carries a copy of one configured entry, so it keeps its answers when the adapter list is
// replaced after enumeration.
class LayerAdapter final : public IDXGIAdapter, public LayerObjectCore {
 public:
  LayerAdapter(const D3D11LayerAdapter& adapter, int32_t index)
      : LayerObjectCore("adapter"), adapter_(adapter), index_(index) {}
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_REFERENCE_METHODS
  HRESULT GetParent(const GUID& id, void** out) override;
  // Valid indices run from 0 to outputCount - 1; with a count of 0 the first call already answers
  // DXGI_ERROR_NOT_FOUND.
  HRESULT EnumOutputs(uint32_t index, IDXGIOutput** out) override;
  HRESULT GetDesc(DXGI_ADAPTER_DESC* out) override;
  // The position in the list at enumeration time. D3D11CreateDevice records it and passes it to
  // the device.
  int32_t Index() const { return index_; }
  // A reference into this object; copy it, as D3D11CreateDevice does, if it must outlast the
  // adapter.
  const D3D11LayerAdapter& Description() const { return adapter_; }

 private:
  D3D11LayerAdapter adapter_;
  int32_t index_;
};

// The description is computed from the index alone and does not depend on the adapter, so output 0
// of two adapters has the same name and rectangle.
class LayerOutput final : public IDXGIOutput, public LayerObjectCore {
 public:
  explicit LayerOutput(uint32_t index) : LayerObjectCore("output"), index_(index) {}
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_REFERENCE_METHODS
  HRESULT GetParent(const GUID& id, void** out) override;
  HRESULT GetDesc(DXGI_OUTPUT_DESC* out) override;

 private:
  // Fixes the place on the desktop: each output is 1920 wide, so index 2 starts at x = 3840.
  uint32_t index_;
};
