// The Direct3D 12 devices. D3D12ContextDevice records one thread's work into one command-list
// context; D3D12RenderDevice is the one main device: it owns the queue worker, the frame fence and
// three frame slots, the recycling pools, deferred release, the main swap chain and the descriptor
// allocator of views. It keeps the CPU at most three frames ahead of the GPU: a frame slot's pages,
// lists and deletions are recycled only once the fence value of the frame that used them completed.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/lock_free_stack.h"
#include "foundation/threads/mutex.h"
#include "graphics/d3d12/d3d12_binding_state.h"
#include "graphics/d3d12/d3d12_command_list.h"
#include "graphics/d3d12/d3d12_constant_blocks.h"
#include "graphics/d3d12/d3d12_descriptors.h"
#include "graphics/d3d12/d3d12_display_windows.h"
#include "graphics/d3d12/d3d12_device_creation.h"
#include "graphics/d3d12/d3d12_device_services.h"
#include "graphics/d3d12/d3d12_fence.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_object_caches.h"
#include "graphics/d3d12/d3d12_skinning_shaders.h"
#include "graphics/d3d12/d3d12_textures.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/d3d12/d3d12_worker.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_shared_maps.h"

class D3D12SwapChain;
class D3D12BonePaletteBuffer;
class D3D12GeometryBuffer;
class D3D12ColorSurface;
class D3D12DepthSurface;
struct D3D12ComputeShader;

constexpr uint64_t kD3D12InitialFrameFenceValue = 3;
constexpr int32_t kD3D12FrameSlotCount = 3;
// What retired upload pages are filled with when poisoning is on.
constexpr uint8_t kD3D12RetiredPagePoison = 0xDD;

class D3D12ContextDevice : public RenderDevice {
 public:
  D3D12ContextDevice();
  ~D3D12ContextDevice() override;

  // Shared code's question whether device objects may be touched from several threads.
  bool ShouldFlushAtFrameEnd() override;
  // The main device's: objects that exist once per process are made by it alone.
  DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
  // The back-buffer records are the device's colour and depth surface records.
  int32_t GetRenderSurfaceRecordSize(bool color) override;
  // The CPU copy of the constant buffer (id, size), made when new; null on a device without blocks.
  void* GetConstantBuffer(int32_t id, int32_t size, const void* data) override;
  // The main device's interned records: equal descriptions give one pointer on every device.
  const BlendState* CreateBlendState(const BlendStateDesc* desc) override;
  const DepthState* CreateDepthState(const DepthStateDesc* desc) override;
  const StencilState* CreateStencilState(const StencilStateDesc* desc) override;
  const RasterState* CreateRasterState(const RasterStateDesc* desc) override;
  // The main device's cached objects, made on a miss (null without a main device; a pipeline state
  // or root signature that could not be made stays null).
  D3D12RootSignatureRecord* GetRootSignature(const RootSignatureKey& key);
  ID3D12PipelineState* GetGraphicsPipelineState(const D3D12GraphicsPipelineKey& key);
  ID3D12PipelineState* GetComputePipelineState(const ComputePipelineKey& key);
  // The input layout of a vertex layout, made once in the main device's shared maps (null without
  // a main device).
  void* CreateVertexLayout(const VertexLayoutDesc* desc) override;
  // A pooled recording device takes the main device's state: the base's copy, the binding state,
  // a copy of its constant blocks (which the bindings then point into), a command-list context of
  // the main device's and its current retire lists. From any other device only the base's copy.
  void CopyStateFrom(const RenderDevice* source) override;
  // Buffer objects all belong to the main device's lists: a context device hands these to it.
  DeviceBuffer* CreateIndexBuffer() override;
  DeviceBuffer* CreateVertexBuffer() override;
  void DeleteBuffer(DeviceBuffer* buffer) override;

  // Render-state setters: they write the binding state, which the next draw applies.
  void SetBlendState(const BlendState* state) override;
  void SetRasterState(const RasterState* state) override;
  void SetDepthState(const DepthState* state) override;
  void SetStencilState(const StencilState* state, int32_t stencilRef) override;
  void SetSRGBWrite(bool enable) override;
  bool GetSRGBWrite() override;
  void SetGlobalDepthBias(float bias, float slopeBias) override;
  void SetInvertCulling(bool invert) override;
  void SetForcedCullMode(int32_t mode) override;
  // The fill mode of the pipeline states the next draws take.
  void SetWireframe(bool enable) override;
  bool GetWireframe() override;
  void SetInvertProjectionMatrix(bool invert) override;
  // Rectangles in the engine's convention; on a back buffer they are flipped to top-left origin.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_VIEWPORT_OPERATIONS)
  // Stages 1 (vertex) to 5 (domain).
  void SetTextures(int32_t stage, int32_t count, const TextureBinding* entries) override;
  void SetGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                      uint32_t flags) override;
  // The recorded form: the same programs and parameter objects, and each stage's value block, which
  // its program writes into the constant blocks (and whose textures it binds) when the vertex and
  // the pixel stage both have one.
  void ApplyGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                        const uint8_t* const* valueBlocks) override;
  bool HasProgramForStage(int32_t stage) override;
  // Applies the sheet's values to the bound programs at once: a per-draw sheet set after the pass
  // (the UI's batches set their textures so) reaches the next draw.
  void SetShaderValues(const ShaderValueSheet* values) override;
  // Compute buffers and unordered-access views of the graphics stages, kept by the binding state.
  void SetBufferSrv(int32_t stage, int32_t slot, int32_t buffer);
  void SetTextureUav(int32_t slot, TextureId texture);
  void SetBufferUav(int32_t slot, int32_t buffer);
  void ResetUavs();
  bool AreUavsDirty() const;
  // The texture leaves every slot first: slots hold the sampler descriptor the change replaces.
  void SetTextureParameters(TextureId texture, int32_t dimension, int32_t filter, int32_t wrapU, int32_t wrapV,
                            int32_t wrapW, int32_t anisotropy, float mipBias, int32_t comparison) override;
  // The texture's sampler state (mode 1 switches comparison off); nothing for an id without a record.
  void SetTextureSampling(TextureId texture, int32_t filter, int32_t wrap, int32_t anisotropy, float mipBias, bool flag,
                          int32_t mode);
  // Textures (see d3d12_textures.h): each operation first takes the texture out of every slot.
  // UploadTexture2D takes dimension 2 only; data shorter than the shape needs is refused.
  void UploadTexture2D(TextureId texture, int32_t dimension, const void* data, int32_t dataSize, int32_t width,
                       int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t usageMode,
                       int32_t colorSpace) override;
  void UploadTextureCube(TextureId texture, const void* data, int32_t faceDataSize, int32_t dataSize, int32_t size,
                         int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace) override;
  void UploadTexture2DArray(TextureId texture, const void* data, int32_t sliceDataSize, int32_t width, int32_t height,
                            int32_t sliceCount, int32_t format, int32_t mipCount, uint32_t uploadFlags,
                            int32_t colorSpace) override;
  void UploadTextureCubeArray(TextureId texture, const void* data, int32_t faceDataSize, int32_t size, int32_t cubeCount,
                              int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace) override;
  void UploadTexture3D(TextureId texture, const void* data, int32_t dataSize, int32_t width, int32_t height,
                       int32_t depth, int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
  // Rows of a rectangle of one subresource (the mip word), repacked to a 256-byte pitch.
  void UpdateTextureRegion(TextureId texture, int32_t mip, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t format, const void* data, int32_t dataSize, int32_t colorSpace) override;
  void DeleteTexture(TextureId texture) override;
  void* GetNativeTexture(TextureId texture) override;
  TileSize CreateSparseTexture(TextureId texture, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                               int32_t colorSpace) override;
  // Maps and fills the tile, or unmaps it when no pixels are given.
  void UpdateSparseTextureTile(TextureId texture, int32_t x, int32_t y, int32_t mip, const void* pixels,
                               int32_t dataSize, int32_t rowPitch) override;
  // Render surfaces (d3d12_surface_resources.cpp). A resource that cannot be made is reported and
  // answers false, with no views; the format word is the render-texture format or the depth format.
  bool CreateColorSurfaceResource(RenderSurface* surface, int32_t format) override;
  bool CreateDepthSurfaceResource(RenderSurface* surface, int32_t depthFormat) override;
  void ReleaseRenderSurfaceResource(RenderSurface* surface) override;
  void DestroyRenderSurface(RenderSurface* surface) override;
  void CopyRenderSurface(RenderSurface* destination, const RenderSurface* source) override;
  // Copies, resolves and read-backs (d3d12_copies.cpp). Copies need formats of one typeless family;
  // read rectangles are given from the bottom of the active target and must lie inside it; a read
  // submits the current list and waits for the GPU. A region copy takes one subresource to another:
  // mip + element x mipCount on both sides.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_TEXTURE_COPY_OPERATIONS)
  // The source depth surface (the active one when none is given) into the destination's resource.
  void ResolveDepthToTexture(RenderSurface* source, RenderSurface* destination) override;
  // Surfaces of one dimension, format and size; a plain copy when neither is multisampled.
  void ResolveRenderSurface(RenderSurface* source, RenderSurface* destination) override;
  void CopyTargetToTexture(RenderSurface* destination, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                           int32_t height) override;
  void GrabIntoRenderSurface(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                             int32_t height) override;
  // The surface's mip chain, each level drawn from the one above it (every face of a cube); nothing
  // unless it is a mipmapped colour surface with per-mip views.
  void GenerateSurfaceMips(RenderSurface** surface) override;
  // Targets of the binding state from the setup; outgoing automatic-mip targets get their mips first.
  void ApplyRenderTargets(const RenderTargetSetup* setup) override;
  // RGBA8 and BGRA8 targets, as 32-bit RGBA rows from the bottom.
  bool ReadPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) override;
  bool ReadPixels(ImageView* destination, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destinationX,
                  int32_t destinationY) override;
  // Applies the targets, then clears them with the depth turned round (1 - depth).
  void Clear(uint32_t flags, const float* color, float depth, int32_t stencil) override;
  // Draws. The list's DrawBuffers draws from geometry buffers (indices always 16-bit); DrawNativeBuffers
  // from native views (the dynamic vertex buffer and internal quads). Instance count 0 draws one.
  void DrawBuffers(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount, const DrawRange* ranges,
                   int32_t rangeCount, VertexLayoutEntry* layout, uint32_t channelMask) override;
  void DrawNativeBuffers(const D3D12_VERTEX_BUFFER_VIEW* views, int32_t viewCount,
                         const D3D12_INDEX_BUFFER_VIEW* indexView, const DrawRange* ranges, int32_t rangeCount,
                         const D3D12VertexLayout* layout);
  void DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) override;
  // The four draw arguments (vertex count, instance count, first vertex, first instance) from a
  // compute buffer's bytes at the offset; nothing for an unregistered buffer, or for arguments past
  // its end or off a word boundary (reported).
  void DrawProceduralIndirect(int32_t topology, int32_t argumentBufferId, int32_t byteOffset) override;
  // A compute buffer's first size bytes, read after the work recorded so far (the list is submitted
  // and the GPU waited for); more than the buffer holds is refused (reported), nothing written.
  void ReadComputeBufferData(int32_t computeBufferId, void* destination, int32_t size) override;

  // Compute (d3d12_compute.cpp). Programs keep a copy of their bytecode; compute buffers live in
  // the process-wide registry and dispatches bind from the process-wide compute tables.
  DeviceHandleCell* CreateComputeProgram(DeviceHandleCell* cell, const void* data, int32_t size) override;
  // The shader goes once the GPU is done with the frames that used it.
  void DestroyComputeProgram(DeviceHandleCell* cell) override;
  void CreateComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells, const int32_t* sizes) override;
  // Each buffer leaves every constant-buffer slot first.
  void DestroyComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells) override;
  // Every slot cleared, then each entry with a slot bound there; entry i's bytes (sizes[i] from
  // data + offsets[i], refused when outside dataSize) are copied when bit i mod 32 of the mask is set.
  void SetComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells, uint32_t dirtyMask, int32_t dataSize,
                                 const void* data, const int32_t* sizes, const int32_t* offsets,
                                 const int32_t* bindPoints) override;
  void SetComputeResources(const ComputeResourceTables* tables) override;
  // An indirect dispatch takes three group counts from a compute buffer's bytes at the offset; nothing
  // is recorded for an unregistered buffer, arguments past its end or an offset off a word boundary
  // (reported).
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_COMPUTE_DISPATCH_OPERATIONS)
  // count x stride bytes in 64 bits: a size past 32 bits, a count or stride of 0 or less, a
  // structured stride that is not a multiple of 4 up to 2048, or a raw size that is not whole
  // words is refused (reported) and nothing is registered. Flag bit 0 raw; either bit of
  // kComputeBufferCounterFlags adds a 4-byte append counter starting at 0 (not to a raw buffer:
  // reported, made without).
  void CreateComputeBuffer(int32_t computeBufferId, int32_t count, int32_t stride, uint32_t flags) override;
  void DestroyComputeBuffer(int32_t computeBufferId) override;
  // More bytes than the buffer holds are refused (reported) and nothing is copied.
  void SetComputeBufferData(int32_t computeBufferId, const void* data, int32_t size) override;
  void SetComputeBufferCounter(int32_t computeBufferId, int32_t value) override;
  // The source's counter as 4 bytes at the offset of the destination, which must hold them.
  void CopyComputeBufferCount(int32_t sourceBufferId, int32_t destinationBufferId, int32_t destinationOffset) override;
  void* GetNativeBuffer(int32_t computeBufferId) override;
  // Unordered-access views of the graphics stages (the binding state's first kD3D12UavSources slots).
  void SetRandomWriteBuffer(int32_t index, int32_t computeBufferId) override;
  void SetRandomWriteTexture(int32_t index, RenderSurface* target) override;
  void ClearRandomWriteTargets() override;
  bool HasRandomWriteTargets() override;

  // GPU skinning (d3d12_gpu_skinning.cpp). A skin buffer is a D3D12BonePaletteBuffer; SkinMesh's
  // source stride names its channels (12 position, 24 with the normal, 28 with the tangent, 40 with
  // both).
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_SKINNING_OPERATIONS)
  // The skinning draw: vertexCount points of the source and bone-weight streams through the table's
  // program, writing the skinned vertices into the destination (a buffer of usage 3) through a
  // temporary unordered-access view. False when nothing was drawn: a bone count other than 1, 2 or
  // 4 (reported once), a palette without resource or view, buffers too small for the vertices
  // (reported once), or no pipeline state.
  bool SkinOnGpu(const D3D12GeometryBuffer* source, uint32_t sourceStride, const D3D12GeometryBuffer* weights,
                 const D3D12BonePaletteBuffer& palette, D3D12GeometryBuffer* destination, int32_t vertexCount,
                 int32_t bones, uint32_t channels);
  // Model-view again when the world or view moved, then the built-in matrices the bound programs
  // read, into their constant blocks.
  void BeforeDraw();
  // False (reported once) when a bound program cannot draw the topology; else the topology and the
  // layout become the desired state's.
  bool ValidateDrawTopology(int32_t topology, const D3D12VertexLayout* layout);
  // Construction's state: culling and forced cull mode as the base starts them, identity matrices
  // all marked changed, nothing bound but the targets.
  void ResetState();
  // The empty slots of the binding state: the main device's null views and the default sampler.
  D3D12EmptySlotDescriptors GetEmptySlotDescriptors() const;

  D3D12BindingState binding;
  D3D12SkinningShader skinningShaders[kD3D12SkinningShaderCount];
  // Made by the main device's construction, or for a pooled recording device on its first use.
  ConstantBlockMap* constantBlocks = nullptr;
  D3D12CommandContext* currentContext = nullptr;
  D3D12RetireLists* currentRetireLists = nullptr;
  // A pooled recording device's: set by its job once the item is recorded (the queue waits on it).
  std::atomic<uint32_t> itemRecorded{0};
  D3D12DescriptorHeap renderTargetHeap;   // 8 RTVs
  D3D12DescriptorHeap depthStencilHeap;   // 1 DSV
  DynamicArray<D3D12_RESOURCE_BARRIER> scratchBarriers;
  DynamicArray<uint8_t> sheetStream;  // a value sheet's stream for one stage's program

 private:
  // The skinning draw's tables (palette view and destination view), made at its first use.
  D3D12BindingState* skinBinding_ = nullptr;
  // The blit quad's tables (the source view and its sampler), made at its first use.
  D3D12BindingState* blitBinding_ = nullptr;
  // The blit quad into the targets over width x height, sampling the source view with the built-in
  // sampler through the built-in pixel shader; vertices, when given, replace the quad's own (which
  // spans the whole source). False when nothing was drawn.
  bool DrawBlitQuad(const D3D12RenderTargetSet& targets, D3D12_CPU_DESCRIPTOR_HANDLE source, int32_t pixelShader,
                    int32_t sampler, int32_t width, int32_t height,
                    const D3D12_VERTEX_BUFFER_VIEW* vertices = nullptr);
  // The active target's rectangle (rows given from the bottom) drawn into the destination's corner
  // through the blit quad, for a destination of another format family; false when nothing was drawn.
  bool BlitTargetInto(D3D12ColorSurface* destination, int32_t x, int32_t y, int32_t width, int32_t height);
  // Levels 1 and below of one face, each from the level above.
  void GenerateFaceMips(D3D12ColorSurface* surface, int32_t face);
  // Validation, built-ins and the state applied; false when the draw is skipped.
  bool PrepareDraw(int32_t topology, const D3D12VertexLayout* layout);
  void DrawRecords(const DrawRange* ranges, int32_t count, bool indexed, bool topologyPerRecord);
};

// A context handed to the queue and the fence value after which it may record again.
struct D3D12InFlightContext {
  uint64_t fenceValue;
  D3D12CommandContext* list;
};

// One deferred release: what the object is and the object.
struct D3D12ReleaseNode {
  D3D12ReleaseNode* next;
  void* object;
  int32_t kind;
};

// One idle context device on the pool (the stack links the nodes through their first word).
struct D3D12ContextDeviceNode {
  D3D12ContextDeviceNode* next;
  D3D12ContextDevice* device;
};

struct D3D12FrameSlot {
  uint64_t fenceValue = kD3D12InitialFrameFenceValue;
  D3D12RetireLists retireLists;
  LockFreeStack deletions;  // D3D12ReleaseNode
};

// The shared object maps of this device; its vertex declarations are the vertex-layout code's
// D3D12VertexLayout objects.
class D3D12SharedMaps final : public RenderDeviceSharedMaps {
 public:
  ~D3D12SharedMaps() override { ClearRegisteredObjectMap(); }

 protected:
  void* CreateDeclaration(const VertexLayoutKey& channels) override;
  void ReleaseDeclaration(void* declaration) override;
};

class D3D12RenderDevice : public D3D12ContextDevice {
 public:
  enum ReleaseKind : int32_t {
    kReleaseProgram = 0,
    kReleaseComObject = 1,
    kReleaseComputeShader = 2,
    kReleaseSmallTextureSlot = 3,
    kReleaseLargeTextureRange = 4,
  };

  explicit D3D12RenderDevice(bool graphicsJobs);
  ~D3D12RenderDevice() override;

  // Operations of the list.
  // Frames are drawn once the layer's device and the caches exist (construction got through).
  bool IsDeviceReady() override { return caches_ != nullptr && GetD3D12Device() != nullptr; }
  bool ShouldFlushAtFrameEnd() override { return graphicsJobs_; }
  void Flush() override { SubmitCurrentCommandList(); }
  void FinishGpuWork() override;
  void PresentFrame(const int32_t* argument) override;
  void DestroyGpuProgram(GpuProgramBindings* program) override { DestroyProgramWhenRetired(program); }
  void ReleaseWhenDone(RefCounted* record, MemoryTag tag) override;
  void* GetNativeDevice() override;
  DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
  // The display whose window receives the next frame (0: the main window); a display without a
  // window keeps the current render target.
  void SetActiveDisplay(int32_t display) override;
  void OpenDisplayOutput(int32_t display) override { OpenDisplayWindow(display); }
  // A window with its swap chain on a further monitor; false when none can be opened there.
  bool OpenDisplayWindow(int32_t display) { return displayWindows_.Open(display); }
  D3D12DisplayWindows& GetDisplayWindows() { return displayWindows_; }
  int32_t GetFrameRingSize() override { return kD3D12FrameSlotCount; }
  int32_t GetFrameRingIndex() override { return static_cast<int32_t>(frameSlotIndex_); }
  // Five operations this back-end does not support (see the table in the source).
  void LinkConstantBufferVariants(int32_t first, int32_t second, int32_t third, int32_t size) override;
  void SetStereoEyeMask(int32_t mask) override;
  void SetStereoTargetEye(int32_t eye) override;
  void RunRecordedEvent(int32_t first, int32_t second) override;
  int32_t WaitForTextureUpload(int32_t first, int32_t item, const uint64_t* value, int32_t last) override;

  // Vertex and index buffer objects (D3D12GeometryBuffer), linked into the device's lists.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_BUFFER_OPERATIONS)
  // The list's form takes a compute-buffer id; this one answers a geometry buffer's resource.
  using D3D12ContextDevice::GetNativeBuffer;
  ID3D12Resource* GetNativeBuffer(DeviceBuffer* buffer);

  // With graphics jobs each item is replayed by a job on a pooled context device of its own, and
  // the worker executes the items' lists in item order once every job is done; without them (or
  // for items no context device could be had for) the items replay here one after another.
  void RunParallelCallbacks(int32_t count, ParallelCallback callback, void* const* items, void* userData,
                            const JobHandle* dependency) override;
  // Back to the idle pool (on the worker thread once the device's list was executed): no command
  // context and no retire lists are kept.
  void ReturnContextDevice(D3D12ContextDevice* contextDevice);
  // The worker's destination for returned context devices (owner: the main device).
  static void ReturnContextDeviceTo(void* owner, void* contextDevice);
  // A free command-list context as it is (a closed one is reset by its new user), or a new one;
  // null (reported) when none could be made.
  D3D12CommandContext* TakeContextForRecording();
  // How many context devices parallel recording has made so far (they live until shutdown).
  int32_t GetContextDevicesMade() const { return contextDevicesMade_; }
  size_t GetInFlightContextCount() const { return inFlightContexts_.size; }

  // Submission and frame pacing.
  void SubmitCurrentCommandList();
  // Executes the context alone, waits until the GPU finished it and hands it back for recording.
  D3D12CommandContext* SubmitAndWait(D3D12CommandContext* context);
  void PresentSwapChain(D3D12SwapChain* swapChain, bool isLast);

  // Deferred release: the object goes once the frame it was released in has completed on the GPU.
  void ReleaseWhenRetired(IUnknown* object);
  // A small-texture heap slot is handed out again only once the frames that may still sample the
  // texture placed in it have completed.
  void FreeSmallTextureSlotWhenRetired(int32_t handle);
  // The same for a range of the large-texture heap, by its offset.
  void FreeLargeTextureRangeWhenRetired(int64_t offset);
  void DestroyProgramWhenRetired(GpuProgramBindings* program);
  // Takes the holder's shader and clears the holder; nothing when it is empty.
  void DestroyComputeShaderWhenRetired(D3D12ComputeShader** holder);
  // A mapped upload buffer that lives for the current frame; a null address (reported) when it
  // could not be created or mapped.
  D3D12UploadAllocation CreateTransientUploadBuffer(uint64_t size);

  D3D12Worker& GetWorker() { return worker_; }
  D3D12Fence& GetFrameFence() { return frameFence_; }
  const D3D12FrameSlot& GetFrameSlot(int32_t index) const { return frameSlots_[index]; }
  int32_t GetCurrentFrameSlot() const { return static_cast<int32_t>(frameSlotIndex_); }
  uint64_t GetFramesEnded() const { return framesEnded_; }
  D3D12SwapChain* GetMainSwapChain() const { return mainSwapChain_; }
  // The chain the frame renders into: the main one unless a display window was selected.
  D3D12SwapChain* GetRenderSwapChain() const { return renderSwapChain_; }
  // Makes the chain the render target: its first surface pair becomes the window's current one.
  void SetRenderSwapChain(D3D12SwapChain* swapChain);
  // The window's current colour and depth surfaces (the back-buffer records follow them).
  void MakeWindowSurfacesCurrent(D3D12ColorSurface* color, D3D12DepthSurface* depth);
  D3D12ColorSurface* GetWindowColorSurface() const { return windowColor_; }
  D3D12DepthSurface* GetWindowDepthSurface() const { return windowDepth_; }
  D3D12DescriptorAllocator& GetViewDescriptorAllocator() { return viewDescriptors_; }
  // Render-target views kept beyond a draw (the per-mip views of surfaces): they live in heaps of
  // their own type, as a view written into a shader-view heap would corrupt it.
  D3D12DescriptorAllocator& GetRenderTargetViewAllocator() { return renderTargetViews_; }
  // The indirect signatures made at construction (draw: stride 16; dispatch: stride 12); null when
  // they could not be made.
  ID3D12CommandSignature* GetDrawIndirectSignature() const { return drawIndirectSignature_; }
  ID3D12CommandSignature* GetDispatchIndirectSignature() const { return dispatchIndirectSignature_; }
  D3D12TextureRegistry& GetTextureRegistry();
  D3D12SharedMaps& GetSharedMaps() { return sharedMaps_; }
  const D3D12Descriptor& GetNullDescriptor(int32_t index) const { return nullDescriptors_[index]; }
  D3D12RecyclePool& GetUploadPagePool() { return uploadPagePool_; }
  bool UsesGraphicsJobs() const { return graphicsJobs_; }
  int32_t GetActiveDisplay() const { return activeDisplay_; }
  Mutex& GetDeviceMutex() { return deviceMutex_; }
  // Whether the caller runs on the thread that made the device (the one writer of the worker's ring).
  bool IsOnDeviceThread() const { return std::this_thread::get_id() == deviceThread_; }
  // Whether retired upload pages are overwritten with kD3D12RetiredPagePoison as they return to the
  // pool, so that a late read shows (on by default in debug builds).
  void SetPoisonRetiredPages(bool on) { poisonRetiredPages_ = on; }
  // The seven caches; null only when no memory could be had for them.
  D3D12ObjectCaches* GetObjectCaches() { return caches_; }
  // The pipeline states built from the stage record or the compute bytecode (deferred releases,
  // after the frame's merge); how many went.
  uint32_t RemovePipelineStatesOfProgram(const D3D12ShaderBytecode* stage);
  uint32_t RemovePipelineStatesOfComputeShader(const void* bytecode);

 private:
  // Construction, in order.
  void ConstructCaches();
  void ConstructArrays();
  void PublishDevice();
  void ConstructSamplers();
  void ConstructRegistries();
  void ConstructCommandSignatures();
  void ConstructFences();
  void ConstructCopyUploader();
  void ConstructReleaseNodePool();
  void ConstructMasterRetireLists();
  void ConstructFrameSlots();
  void ConstructContextDevicePool();
  void CreateNullDescriptors();
  void ConstructMainSwapChain();
  void ConstructWorker();
  void TakeFirstContext();
  void UseCurrentSlotRetireLists();
  void NotifyCreated();
  void ConstructDisplayWindows();
  void InstallServices();

  // Shutdown, in order.
  void DestroyDisplayWindows();
  void NotifyShutdown();
  void DestroyMainSwapChain();
  void RetireCurrentContext();
  void StopWorker();
  void ReadCompletedValue();
  void DrainContextDevicePool();
  void DestroyBlitBuffers();
  void ReleaseOwnResources();
  void RetireFrameSlots();
  void ReleaseMasterRetireLists();
  void FreeReleaseNodePool();
  void FreeNullDescriptors();
  void DestroyContexts();
  void ClearSharedMaps();
  void DestroyFencesAndSignatures();
  void DestroyPipelineCaches();
  void DestroyRegistriesAndWorker();
  void DestroyStateCaches();
  void UnpublishDevice();

  void TakeContext();
  D3D12CommandContext* NewCommandContext();
  // An idle context device, or null when the pool is empty.
  D3D12ContextDevice* PopContextDevice();
  // The frame's end that PresentFrame runs: signal, then wait for the slot three frames back.
  void EndFrameStep();
  void RunDeletions(D3D12FrameSlot* slot);
  void DestroyReleased(int32_t kind, void* object);
  void ReturnSlotPages(D3D12FrameSlot* slot);
  void DeferRelease(int32_t kind, void* object);
  ID3D12CommandSignature* CreateCommandSignature(D3D12_INDIRECT_ARGUMENT_TYPE type, uint32_t stride);

  bool graphicsJobs_;
  D3D12ObjectCaches* caches_ = nullptr;
  D3D12SharedMaps sharedMaps_;
  D3D12Worker worker_;
  D3D12DescriptorAllocator viewDescriptors_;
  D3D12DescriptorAllocator renderTargetViews_;
  D3D12TextureRegistry textures_;
  ID3D12CommandSignature* drawIndirectSignature_ = nullptr;
  ID3D12CommandSignature* dispatchIndirectSignature_ = nullptr;
  D3D12SwapChain* mainSwapChain_ = nullptr;
  D3D12SwapChain* renderSwapChain_ = nullptr;
  D3D12DisplayWindows displayWindows_;
  D3D12ColorSurface* windowColor_ = nullptr;
  D3D12DepthSurface* windowDepth_ = nullptr;
  D3D12Fence frameFence_;
  D3D12Fence copyFence_;
  D3D12CopyUploader copyUploader_;
  bool copyUploaderMade_ = false;
  DynamicArray<D3D12CommandContext*> freeContexts_;
  DynamicArray<D3D12InFlightContext> inFlightContexts_;
  LockFreeStack releaseNodes_;
  // Idle context devices (D3D12ContextDeviceNode) and the nodes not holding one.
  LockFreeStack contextDevicePool_;
  LockFreeStack contextDeviceNodes_;
  int32_t contextDevicesMade_ = 0;
  bool parallelRecordingLogged_ = false;
  std::thread::id deviceThread_ = std::this_thread::get_id();
  D3D12RecyclePool cbvSrvUavHeapPool_;
  D3D12RecyclePool samplerHeapPool_;
  D3D12RecyclePool uploadPagePool_;
  uint64_t frameSlotIndex_ = 0;
  D3D12FrameSlot frameSlots_[kD3D12FrameSlotCount];
  Mutex deviceMutex_;
  int32_t activeDisplay_ = 0;
  int32_t displayCount_ = 0;
  D3D12Descriptor nullDescriptors_[4] = {};
  uint64_t completedAtShutdown_ = 0;
  uint64_t framesEnded_ = 0;
  // Whether the refusal to link constant buffers was said: it is said once, however often asked.
  bool linkedConstantBuffersRefusalLogged_ = false;
  D3D12DeviceServices services_;
#ifdef NDEBUG
  bool poisonRetiredPages_ = false;
#else
  bool poisonRetiredPages_ = true;
#endif
};

// The main device, or null when none exists.
D3D12RenderDevice* GetD3D12RenderDevice();
// The context device the recording job on the calling thread replays its item on, or null outside
// such a job.
D3D12ContextDevice* GetD3D12RecordingDevice();
// The resource goes through the main device's deferred release, or at once without a main device;
// nothing for null.
void RetireD3D12Resource(ID3D12Resource* resource);
