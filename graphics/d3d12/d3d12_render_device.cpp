/*
 * Implements the Direct3D 12 render device and the context devices that recording jobs draw
 * through. The main device publishes itself in gMainDevice while it is being constructed; context
 * devices reach the shared caches, vertex layouts and buffers through that pointer and get null
 * without it. Construction and destruction are fixed lists of steps whose order matters. Shutdown
 * waits for the jobs, stops the worker and drains the queue before it frees what the GPU may still
 * read. Other Direct3D 12 code calls back into the device through the service table that
 * InstallServices fills.
 */
#include "graphics/d3d12/d3d12_render_device.h"

#include <new>

#include "app/application_settings.h"
#include "app/plugins/native_plugin_loader.h"
#include "app/window/monitor_table.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_capabilities.h"
#include "graphics/d3d12/d3d12_compute_bindings.h"
#include "graphics/d3d12/d3d12_compute_buffers.h"
#include "graphics/d3d12/d3d12_dynamic_vertex_buffer.h"
#include "graphics/d3d12/d3d12_geometry_buffer.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_plugin_interfaces.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/d3d12_samplers.h"
#include "graphics/d3d12/d3d12_swap_chain.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/graphics_capabilities.h"

namespace {

// Set by PublishDevice and cleared by UnpublishDevice. It does not own the device.
D3D12RenderDevice* gMainDevice = nullptr;

constexpr MemoryTag kMemoryTagD3D12Contexts = 68;
constexpr int32_t kD3D12InitialReleaseNodes = 64;
// Direct3D's default mapping, in which each channel reads its own component; a mapping of 0 would
// read the first component into all four.
constexpr uint32_t kD3D12DefaultComponentMapping = 0x1688;

}  // namespace

// ---- D3D12ContextDevice -------------------------------------------------------------------------

namespace {

// A back-buffer record of the device's own; null (reported) when no memory can be had.
template <typename Surface>
Surface* NewBackBufferRecord() {
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(Surface), 16, kMemoryTagDeviceObject);
  if (memory == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for a back-buffer surface record");
    return nullptr;
  }
  auto* surface = new (memory) Surface;
  surface->Construct();
  return surface;
}

// The records alias the views of the swap chain's surfaces they were copied from: only the record
// goes.
void FreeBackBufferRecord(RenderSurface* surface) {
  if (surface != nullptr) ENGINE_FREE(surface, kMemoryTagDeviceObject);
}

}  // namespace

// Runs for the context devices and, as the base class's constructor, for the main device ahead of
// its own steps. No command context is taken here.
D3D12ContextDevice::D3D12ContextDevice() {
  FillD3D12SkinningShaderTable(skinningShaders);
  // The tag goes first, since ReserveElements allocates the storage it labels.
  scratchBarriers.tag = kMemoryTagD3D12Objects;
  scratchBarriers.ReserveElements(64);
  sheetStream.tag = kMemoryTagD3D12Objects;
  rendererKind = kRendererDirect3D12;
  // The swap chains' depth surfaces carry stencil.
  backBufferDepthKind = 2;
  backBufferColor = NewBackBufferRecord<D3D12ColorSurface>();
  backBufferDepth = NewBackBufferRecord<D3D12DepthSurface>();
  // Eight is the number of render targets Direct3D 12 can bind at once; there is only ever one
  // depth target.
  renderTargetHeap.Construct(8, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, false);
  depthStencilHeap.Construct(1, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, false);
  // The main device constructs it again once its null descriptors exist.
  binding.Construct(GetEmptySlotDescriptors());
  ResetState();
}

void D3D12ContextDevice::ResetState() {
  InvalidateStateCache();
  worldMatrix.SetIdentity();
  projectionMatrix.SetIdentity();
  worldViewMatrix.SetIdentity();
  builtins.matrices[kBuiltinMatrixView].SetIdentity();
  builtins.matrices[kBuiltinMatrixInverseView].SetIdentity();
  builtins.matrices[kBuiltinMatrixViewProjection].SetIdentity();
  builtins.matrices[kBuiltinMatrixDeviceProjection].SetIdentity();
  // All three flags are raised so that values derived from the earlier matrices are not reused
  // with the fresh identities.
  transformDirty = kTransformWorldDirty | kTransformViewDirty | kTransformProjectionDirty;
  binding.Reset(true);
}

D3D12ContextDevice::~D3D12ContextDevice() {
  DeleteTagged(skinBinding_, kMemoryTagD3D12Objects);
  skinBinding_ = nullptr;
  DeleteTagged(blitBinding_, kMemoryTagD3D12Objects);
  blitBinding_ = nullptr;
  // The main device has destroyed its blocks and cleared this pointer in
  // DestroyRegistriesAndWorker before this destructor runs, so the null test keeps them from being
  // destroyed twice.
  if (constantBlocks != nullptr) {
    constantBlocks->Destroy();
    DeleteTagged(constantBlocks, kMemoryTagD3D12Objects);
    constantBlocks = nullptr;
  }
  FreeBackBufferRecord(backBufferColor);
  FreeBackBufferRecord(backBufferDepth);
  backBufferColor = nullptr;
  backBufferDepth = nullptr;
  scratchBarriers.Clear();
  scratchBarriers.FreeStorage();
  sheetStream.FreeStorage();
}

bool D3D12ContextDevice::ShouldFlushAtFrameEnd() {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  return main != nullptr && main->UsesGraphicsJobs();
}

// A context device borrows the main device's buffer and does not own it; DrainContextDevicePool
// therefore clears the pointer before deleting the context device. The main device has its own
// version that makes the buffer.
DynamicVertexBuffer* D3D12ContextDevice::CreateDynamicVertexBuffer() {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  return main != nullptr && main != this ? main->GetDynamicVertexBuffer() : nullptr;
}

int32_t D3D12ContextDevice::GetRenderSurfaceRecordSize(bool color) {
  return static_cast<int32_t>(color ? sizeof(D3D12ColorSurface) : sizeof(D3D12DepthSurface));
}

void* D3D12ContextDevice::GetConstantBuffer(int32_t id, int32_t size, const void* data) {
  // A negative size is refused before the cast to unsigned, where -1 would become 4294967295.
  if (constantBlocks == nullptr || size < 0) return nullptr;
  D3D12ConstantBlock* block = constantBlocks->Get(static_cast<uint32_t>(id), static_cast<uint32_t>(size), data);
  return block != nullptr ? block->data : nullptr;
}

namespace {

// States and pipelines are interned once, on the main device. Pipeline keys compare states by
// address, so a recording job has to receive the same record the main device would for an equal
// description. The create and get methods below answer null when there are no caches.
D3D12ObjectCaches* MainCaches() {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  return main != nullptr ? main->GetObjectCaches() : nullptr;
}

}  // namespace

const BlendState* D3D12ContextDevice::CreateBlendState(const BlendStateDesc* desc) {
  D3D12ObjectCaches* caches = MainCaches();
  return desc != nullptr && caches != nullptr ? caches->states.CreateBlendState(*desc) : nullptr;
}
const DepthState* D3D12ContextDevice::CreateDepthState(const DepthStateDesc* desc) {
  D3D12ObjectCaches* caches = MainCaches();
  return desc != nullptr && caches != nullptr ? caches->states.CreateDepthState(*desc) : nullptr;
}
const StencilState* D3D12ContextDevice::CreateStencilState(const StencilStateDesc* desc) {
  D3D12ObjectCaches* caches = MainCaches();
  return desc != nullptr && caches != nullptr ? caches->states.CreateStencilState(*desc) : nullptr;
}
const RasterState* D3D12ContextDevice::CreateRasterState(const RasterStateDesc* desc) {
  D3D12ObjectCaches* caches = MainCaches();
  return desc != nullptr && caches != nullptr ? caches->states.CreateRasterState(*desc) : nullptr;
}
D3D12RootSignatureRecord* D3D12ContextDevice::GetRootSignature(const RootSignatureKey& key) {
  D3D12ObjectCaches* caches = MainCaches();
  return caches != nullptr ? caches->GetRootSignature(key) : nullptr;
}
ID3D12PipelineState* D3D12ContextDevice::GetGraphicsPipelineState(const D3D12GraphicsPipelineKey& key) {
  D3D12ObjectCaches* caches = MainCaches();
  return caches != nullptr ? caches->GetGraphicsPipelineState(key) : nullptr;
}
ID3D12PipelineState* D3D12ContextDevice::GetComputePipelineState(const ComputePipelineKey& key) {
  D3D12ObjectCaches* caches = MainCaches();
  return caches != nullptr ? caches->GetComputePipelineState(key) : nullptr;
}

void* D3D12ContextDevice::CreateVertexLayout(const VertexLayoutDesc* desc) {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  return main != nullptr && desc != nullptr ? main->GetSharedMaps().GetOrCreate(*desc) : nullptr;
}

DeviceBuffer* D3D12ContextDevice::CreateIndexBuffer() {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  return main != nullptr ? main->CreateIndexBuffer() : nullptr;
}
DeviceBuffer* D3D12ContextDevice::CreateVertexBuffer() {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  return main != nullptr ? main->CreateVertexBuffer() : nullptr;
}
void D3D12ContextDevice::DeleteBuffer(DeviceBuffer* buffer) {
  if (D3D12RenderDevice* main = GetD3D12RenderDevice()) main->DeleteBuffer(buffer);
}

// ---- Buffer objects -----------------------------------------------------------------------------

namespace {

// Every DeviceBuffer this device hands out is one of its geometry buffers.
D3D12GeometryBuffer* AsGeometryBuffer(DeviceBuffer* buffer) { return static_cast<D3D12GeometryBuffer*>(buffer); }

// Makes the buffer object and links it into the device's resource list. A failed allocation is
// reported and then takes the same way out as success, so the mutex is released in both cases and
// the caller gets null.
DeviceBuffer* NewGeometryBuffer(D3D12RenderDevice* device, int32_t kind) {
  // Recording jobs reach this through their context devices: the lists change under the mutex.
  const bool locked = device->UsesGraphicsJobs();
  // Without graphics jobs the lists have no second thread to contend with, and the lock is left
  // out. The flag is read once so that locking and unlocking agree.
  if (locked) device->GetDeviceMutex().Lock();
  D3D12GeometryBuffer* buffer = NewTagged<D3D12GeometryBuffer>(kMemoryTagD3D12Objects, kind);
  if (buffer != nullptr) {
    device->LinkResource(buffer);
  } else {
    ENGINE_ERROR("Direct3D 12: no memory for a %s buffer object", kind == kDeviceBufferIndex ? "index" : "vertex");
  }
  if (locked) device->GetDeviceMutex().Unlock();
  return buffer;
}

}  // namespace

DeviceBuffer* D3D12RenderDevice::CreateIndexBuffer() { return NewGeometryBuffer(this, kDeviceBufferIndex); }
DeviceBuffer* D3D12RenderDevice::CreateVertexBuffer() { return NewGeometryBuffer(this, kDeviceBufferVertex); }

void D3D12RenderDevice::UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t hint, int32_t size,
                                     const void* data, int32_t) {
  if (buffer != nullptr) AsGeometryBuffer(buffer)->Update(usage, hint, size, data);
}

void* D3D12RenderDevice::MapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) {
  return buffer != nullptr ? AsGeometryBuffer(buffer)->Lock(offset, size) : nullptr;
}

void D3D12RenderDevice::UnmapBuffer(DeviceBuffer* buffer, int32_t) {
  if (buffer != nullptr) AsGeometryBuffer(buffer)->Unlock();
}

// The buffer leaves the resource list before it is deleted, and both happen under one lock, so
// another thread walking the list under the mutex never meets a freed object.
void D3D12RenderDevice::DeleteBuffer(DeviceBuffer* buffer) {
  if (buffer == nullptr) return;
  const bool locked = graphicsJobs_;
  if (locked) deviceMutex_.Lock();
  UnlinkResource(buffer);
  DeleteTagged(AsGeometryBuffer(buffer), kMemoryTagD3D12Objects);
  if (locked) deviceMutex_.Unlock();
}

ID3D12Resource* D3D12RenderDevice::GetNativeBuffer(DeviceBuffer* buffer) {
  return buffer != nullptr ? AsGeometryBuffer(buffer)->GetResource() : nullptr;
}

// ---- Creation -----------------------------------------------------------------------------------

RenderDevice* CreateD3D12Device() {
  const ApplicationSettings* settings = GetApplicationSettings();
  // Without settings the device is made without graphics jobs.
  return CreateD3D12Device(settings != nullptr && settings->graphicsJobs);
}

RenderDevice* CreateD3D12Device(bool graphicsJobs) {
  // This load is paired with UnloadDirect3D12: below when no memory can be had, otherwise at the
  // end of the device's destructor. A caller that gets null has nothing to undo.
  if (!LoadDirect3D12()) return nullptr;
  InitD3D12FormatTable();
  if (GraphicsCapabilities* capabilities = GetGraphicsCapabilities()) FillD3D12Capabilities(*capabilities);
  void* memory = AllocateTagged(sizeof(D3D12RenderDevice), 16, kMemoryTagD3D12Objects, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for the device");
    UnloadDirect3D12();
    return nullptr;
  }
  return new (memory) D3D12RenderDevice(graphicsJobs);
}

D3D12RenderDevice* GetD3D12RenderDevice() { return gMainDevice; }

// Takes over the caller's reference. With a device the release is put off until the GPU can no
// longer be using the resource; without one there is no frame to wait for and it happens at once.
void RetireD3D12Resource(ID3D12Resource* resource) {
  if (resource == nullptr) return;
  if (gMainDevice != nullptr) {
    gMainDevice->ReleaseWhenRetired(resource);
  } else {
    resource->Release();
  }
}

D3D12RenderDevice::D3D12RenderDevice(bool graphicsJobs) : graphicsJobs_(graphicsJobs) {
  // The order follows the dependencies. PublishDevice precedes the steps that may look the device
  // up, ConstructRegistries precedes CreateNullDescriptors, which allocates from viewDescriptors_,
  // and the fences, the copy uploader and the frame slots precede UseCurrentSlotRetireLists, which
  // puts them into the service table. NotifyCreated follows the worker and the first context, so a
  // plug-in told of the device can already queue work.
  ConstructCaches();
  ConstructArrays();
  PublishDevice();
  ConstructSamplers();
  ConstructRegistries();
  ConstructCommandSignatures();
  ConstructFences();
  ConstructCopyUploader();
  ConstructReleaseNodePool();
  ConstructMasterRetireLists();
  ConstructFrameSlots();
  ConstructContextDevicePool();
  CreateNullDescriptors();
  ConstructMainSwapChain();
  ConstructWorker();
  TakeFirstContext();
  UseCurrentSlotRetireLists();
  NotifyCreated();
  ConstructDisplayWindows();
}

// The shared maps are a member.
void D3D12RenderDevice::ConstructCaches() {
  caches_ = NewTagged<D3D12ObjectCaches>(kMemoryTagD3D12Objects);
  // Construction goes on without caches: the methods that use them answer null, and the shutdown
  // steps test the pointer.
  if (caches_ == nullptr) ENGINE_ERROR("Direct3D 12: no memory for the state and pipeline caches");
}

void D3D12RenderDevice::ConstructArrays() {
  freeContexts_.tag = kMemoryTagD3D12Contexts;
  inFlightContexts_.tag = kMemoryTagD3D12Contexts;
  freeContexts_.ReserveElements(8);
  inFlightContexts_.ReserveElements(8);
}

// Programs are made for the device that is published: the factory comes and goes with it.
void D3D12RenderDevice::PublishDevice() {
  gMainDevice = this;
  SetGpuProgramFactory(kRendererDirect3D12, &CreateD3D12GpuProgramForType);
}

void D3D12RenderDevice::ConstructSamplers() { InitD3D12SamplerCache(); }

// The view descriptors exist from here: the null descriptors come from them. The texture registry
// and the pipeline caches join here.
void D3D12RenderDevice::ConstructRegistries() {
  // The pointer is a field of the base class. GetConstantBuffer answers null while it is null, so
  // a failed allocation is reported here and tolerated there.
  constantBlocks = NewTagged<ConstantBlockMap>(kMemoryTagD3D12Objects);
  if (constantBlocks != nullptr) {
    constantBlocks->Construct();
  } else {
    ENGINE_ERROR("Direct3D 12: no memory for the constant blocks");
  }
  viewDescriptors_.Construct(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 0);
  renderTargetViews_.Construct(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 0);
  textures_.Construct(&viewDescriptors_);
}

// Describes a single indirect argument. The root signature passed is null because such a command
// changes no root arguments; Direct3D needs one only when it does. A failure is reported and
// answered with null, which the shutdown tests for before releasing.
ID3D12CommandSignature* D3D12RenderDevice::CreateCommandSignature(D3D12_INDIRECT_ARGUMENT_TYPE type,
                                                                  uint32_t stride) {
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr) return nullptr;
  D3D12_INDIRECT_ARGUMENT_DESC argument{};
  argument.Type = type;
  D3D12_COMMAND_SIGNATURE_DESC desc{};
  desc.ByteStride = stride;
  desc.NumArgumentDescs = 1;
  desc.pArgumentDescs = &argument;
  desc.NodeMask = 0;
  ID3D12CommandSignature* signature = nullptr;
  const HRESULT result = device->CreateCommandSignature(&desc, nullptr, IID_ID3D12CommandSignature,
                                                        reinterpret_cast<void**>(&signature));
  if (!D3D12Succeeded(result)) {
    ENGINE_ERROR("Direct3D 12: an indirect command signature could not be made (0x%08X)",
                 static_cast<uint32_t>(result));
    return nullptr;
  }
  return signature;
}

void D3D12RenderDevice::ConstructCommandSignatures() {
  // The strides are the sizes of Direct3D's argument records: a draw has four 32-bit values (16
  // bytes), a dispatch three group counts (12 bytes).
  drawIndirectSignature_ = CreateCommandSignature(D3D12_INDIRECT_ARGUMENT_TYPE_DRAW, 16);
  dispatchIndirectSignature_ = CreateCommandSignature(D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH, 12);
}

void D3D12RenderDevice::ConstructFences() {
  frameFence_.Construct(kD3D12InitialFrameFenceValue);
  copyFence_.Construct(0);
}

// The result is kept because two later steps depend on it: InstallServices offers the uploader
// only when it was made, and DestroyFencesAndSignatures destroys it only then.
void D3D12RenderDevice::ConstructCopyUploader() { copyUploaderMade_ = copyUploader_.Construct(kD3D12UploadPageBytes); }

// Stocks the pool with raw memory ahead of the first frame. Running out of memory ends the loop
// early without a report; the nodes pushed so far remain usable.
void D3D12RenderDevice::ConstructReleaseNodePool() {
  for (int32_t i = 0; i < kD3D12InitialReleaseNodes; ++i) {
    void* node = ENGINE_ALLOCATE(sizeof(D3D12ReleaseNode), kMemoryTagD3D12Objects);
    if (node == nullptr) break;
    releaseNodes_.Push(node);
  }
}

// The master lists are the three recycling pools, members of the device.
void D3D12RenderDevice::ConstructMasterRetireLists() {}

void D3D12RenderDevice::ConstructFrameSlots() {
  frameSlotIndex_ = 0;
  // The frame fence is constructed with this same value, so a slot that has never been used looks
  // finished.
  for (D3D12FrameSlot& slot : frameSlots_) slot.fenceValue = kD3D12InitialFrameFenceValue;
}

// The pool starts empty: parallel recording makes context devices on demand.
void D3D12RenderDevice::ConstructContextDevicePool() { contextDevicesMade_ = 0; }

void D3D12RenderDevice::CreateNullDescriptors() {
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr) return;
  // Descriptors for empty slots: 0 is a constant buffer, 1 a texture, 2 a buffer to read, 3 a
  // buffer with unordered access. A descriptor table needs a valid descriptor in a slot even when
  // nothing is bound. Each allocation may have failed, which its null record shows, so each is
  // tested before its view is written.
  for (D3D12Descriptor& descriptor : nullDescriptors_) descriptor = viewDescriptors_.Allocate();
  if (nullDescriptors_[0].record != nullptr) {
    // An address and size of zero are how a null constant buffer view is described.
    D3D12_CONSTANT_BUFFER_VIEW_DESC constants{};
    device->CreateConstantBufferView(&constants, nullDescriptors_[0].handle);
  }
  D3D12_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_R8G8B8A8_UINT;
  view.Shader4ComponentMapping = kD3D12DefaultComponentMapping;
  if (nullDescriptors_[1].record != nullptr) {
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D.MipLevels = 1;
    // With a null resource Direct3D cannot derive the view's kind, so the format and dimension
    // have to be given; reads through such a view return zero.
    device->CreateShaderResourceView(nullptr, &view, nullDescriptors_[1].handle);
  }
  if (nullDescriptors_[2].record != nullptr) {
    // The texture and buffer parts share a union. Clearing the whole description keeps the
    // MipLevels set for the texture from being read as a field of the buffer view.
    view = D3D12_SHADER_RESOURCE_VIEW_DESC{};
    view.Format = DXGI_FORMAT_R8G8B8A8_UINT;
    view.Shader4ComponentMapping = kD3D12DefaultComponentMapping;
    view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    device->CreateShaderResourceView(nullptr, &view, nullDescriptors_[2].handle);
  }
  if (nullDescriptors_[3].record != nullptr) {
    D3D12_UNORDERED_ACCESS_VIEW_DESC access{};
    access.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    access.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    device->CreateUnorderedAccessView(nullptr, nullptr, &access, nullDescriptors_[3].handle);
  }
  binding.Construct(GetEmptySlotDescriptors());
  // The compute tables hold this device's empty descriptors from their next use.
  ResetD3D12ComputeBindings();
}

// Its first surface pair is copied into the device's back-buffer records.
void D3D12RenderDevice::ConstructMainSwapChain() {
  mainSwapChain_ = NewTagged<D3D12SwapChain>(kMemoryTagD3D12Objects, D3D12SwapChain::kFlagMainWindow);
  if (mainSwapChain_ == nullptr) ENGINE_ERROR("Direct3D 12: no memory for the main swap chain");
  SetRenderSwapChain(mainSwapChain_);
}

// Makes the chain's first colour and depth surfaces the current ones. A null chain is recorded but
// leaves the surfaces as they were.
void D3D12RenderDevice::SetRenderSwapChain(D3D12SwapChain* swapChain) {
  renderSwapChain_ = swapChain;
  if (swapChain != nullptr) MakeWindowSurfacesCurrent(&swapChain->colorSurfaces[0], &swapChain->depthSurfaces[0]);
}

// Keeps pointers to the swap chain's own surfaces next to the copies in the back-buffer records.
// The pointers are only good while that chain lives, so DestroyMainSwapChain clears them.
void D3D12RenderDevice::MakeWindowSurfacesCurrent(D3D12ColorSurface* color, D3D12DepthSurface* depth) {
  windowColor_ = color;
  windowDepth_ = depth;
  SetBackBufferSurfaces(color, depth);
}

void D3D12RenderDevice::ConstructWorker() {
  const bool threaded = GetGraphicsOptions().threadingMode != kThreadingDirect;
  worker_.Construct(threaded);
  // Set before Start, so the worker never runs without a way to hand a context device back.
  worker_.SetContextDeviceReturn(&D3D12RenderDevice::ReturnContextDeviceTo, this);
  worker_.Start();
  LogFormatted(threaded ? "Direct3D 12: queue commands run on the queue worker thread\n"
                        : "Direct3D 12: queue commands run on the calling thread (threading off)\n");
}

void D3D12RenderDevice::TakeFirstContext() { TakeContext(); }

// InstallServices copies the retire-list pointer into the service table, so changing the slot
// without reinstalling would leave other code retiring into the old slot's lists.
void D3D12RenderDevice::UseCurrentSlotRetireLists() {
  currentRetireLists = &frameSlots_[frameSlotIndex_].retireLists;
  InstallServices();
}

// Plug-ins told of the device find its tables already published.
void D3D12RenderDevice::NotifyCreated() {
  RegisterD3D12PluginInterfaces();
  NotifyGraphicsDeviceEvent(nullptr, kRendererDirect3D12, kGraphicsDeviceCreated);
}

void D3D12RenderDevice::ConstructDisplayWindows() {
  displayCount_ = GetMonitorCount();
  activeDisplay_ = 0;
  displayWindows_.Init();
}

void D3D12RenderDevice::SetActiveDisplay(int32_t display) {
  activeDisplay_ = display;
  // A display without a window of its own leaves the frame on the chain it renders into.
  displayWindows_.SelectForRendering(display);
}

// Fills the table through which other Direct3D 12 code reaches the device. The lambdas capture
// nothing and get the device back from the owner argument. This can run repeatedly, and each run
// picks up the current retire lists.
void D3D12RenderDevice::InstallServices() {
  services_.owner = this;
  services_.cbvSrvUavHeapPool = &cbvSrvUavHeapPool_;
  services_.samplerHeapPool = &samplerHeapPool_;
  services_.uploadPagePool = &uploadPagePool_;
  services_.retireLists = currentRetireLists;
  services_.createTransientUploadBuffer = [](void* owner, uint64_t size) {
    return static_cast<D3D12RenderDevice*>(owner)->CreateTransientUploadBuffer(size);
  };
  services_.deferRelease = [](void* owner, IUnknown* object) {
    static_cast<D3D12RenderDevice*>(owner)->ReleaseWhenRetired(object);
  };
  services_.frameFence = &frameFence_;
  services_.copyFence = &copyFence_;
  services_.copyUploader = copyUploaderMade_ ? &copyUploader_ : nullptr;
  services_.setQueueWait = [](void* owner, uint64_t value) {
    static_cast<D3D12RenderDevice*>(owner)->worker_.SetQueueWait(value);
  };
  // A recording job's uploads and dynamic draws go into its own device's list, never the main one.
  services_.currentContext = [](void* owner) -> D3D12CommandContext* {
    D3D12ContextDevice* recording = GetD3D12RecordingDevice();
    return recording != nullptr ? recording->currentContext : static_cast<D3D12RenderDevice*>(owner)->currentContext;
  };
  // Goes to the recording job's device if there is one on this thread, otherwise to the owner. A
  // draw that names no vertex layout uses the one in the pipeline key currently wanted by that
  // device, and a draw without indices passes a null index view.
  services_.draw = [](void* owner, const D3D12DynamicDraw& draw) {
    D3D12ContextDevice* device = GetD3D12RecordingDevice();
    if (device == nullptr) device = static_cast<D3D12RenderDevice*>(owner);
    device->DrawNativeBuffers(draw.views, draw.viewCount, draw.indexed ? &draw.indexView : nullptr, draw.ranges,
                              draw.rangeCount,
                              draw.layout != nullptr ? draw.layout : device->binding.desired.pipelineKey.vertexLayout);
  };
  // Answers false for an unknown id and leaves the output untouched. For a known buffer any part
  // that is missing comes back as a null resource or a zero handle, so callers have to test each
  // one.
  services_.findComputeBuffer = [](void*, int32_t id, D3D12ComputeBufferViews* out) {
    const D3D12ComputeBufferRecord* record = FindComputeBuffer(id);
    if (record == nullptr) return false;
    out->resource = record->buffer != nullptr ? record->buffer->GetResource() : nullptr;
    out->shaderView = record->shaderView.record != nullptr ? record->shaderView.handle : D3D12_CPU_DESCRIPTOR_HANDLE{0};
    out->unorderedView =
        record->unorderedView.record != nullptr ? record->unorderedView.handle : D3D12_CPU_DESCRIPTOR_HANDLE{0};
    return true;
  };
  services_.isMultithreaded = [](void* owner) { return static_cast<D3D12RenderDevice*>(owner)->graphicsJobs_; };
  // The same mutex that guards the creation and deletion of buffer objects.
  services_.uploadMutex = &deviceMutex_;
  // The table is a member of this device, so the pointer has to be withdrawn before the device
  // goes; UnpublishDevice does that.
  SetD3D12DeviceServices(&services_);
}

// Allocation and Construct can each fail. A context that could not be constructed is deleted
// again, so the caller gets either a usable one or null.
D3D12CommandContext* D3D12RenderDevice::NewCommandContext() {
  D3D12CommandContext* context = NewTagged<D3D12CommandContext>(kMemoryTagD3D12Objects);
  if (context == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for a command-list context");
  } else if (!context->Construct()) {
    DeleteTagged(context, kMemoryTagD3D12Objects);
    context = nullptr;
  }
  return context;
}

// Reuses the most recently freed context: with three free, the size drops to 2 and data[2] is
// taken. A reused one has to be prepared again, while a new one comes from Construct. When neither
// can be had, currentContext becomes null.
void D3D12RenderDevice::TakeContext() {
  D3D12CommandContext* context = nullptr;
  if (freeContexts_.size > 0) {
    context = freeContexts_.data[--freeContexts_.size];
    context->PrepareForRecording();
  } else {
    context = NewCommandContext();
  }
  currentContext = context;
}

// ---- Shutdown -----------------------------------------------------------------------------------

D3D12RenderDevice::~D3D12RenderDevice() {
  // A recording job still running touches the worker after its item is marked recorded.
  WaitForParallelJobs();
  // The swap chains go while the worker still runs, since queued presents name them. The worker
  // stops before the queue is drained from this thread, and the frame slots run their deletions
  // while the caches and registries those deletions need still exist. Moving a step means checking
  // what it still uses.
  DestroyDisplayWindows();
  NotifyShutdown();
  DestroyMainSwapChain();
  RetireCurrentContext();
  StopWorker();
  ReadCompletedValue();
  DrainContextDevicePool();
  DestroyBlitBuffers();
  ReleaseOwnResources();
  RetireFrameSlots();
  ReleaseMasterRetireLists();
  FreeReleaseNodePool();
  FreeNullDescriptors();
  DestroyContexts();
  ClearSharedMaps();
  DestroyFencesAndSignatures();
  DestroyPipelineCaches();
  DestroyRegistriesAndWorker();
  DestroyStateCaches();
  UnpublishDevice();
}

// Presents still queued for the worker name the swap chains that go next: they run first. Then the
// per-display windows and their swap chains go here.
void D3D12RenderDevice::DestroyDisplayWindows() {
  if (frameFence_.fence != nullptr && GetD3D12DirectQueue() != nullptr) {
    // The signal is queued behind the presents, so once the fence reaches the value they have all
    // been taken. Without a fence or a queue there is nothing to wait for.
    const uint64_t value = frameFence_.NextValue();
    worker_.SignalFence(value);
    frameFence_.WaitFor(value);
  }
  displayWindows_.Destroy();
  displayCount_ = 0;
}

void D3D12RenderDevice::NotifyShutdown() {
  LogFormatted("Direct3D 12: shutting down after %llu frames (frame fence at %llu)\n",
               static_cast<unsigned long long>(framesEnded_), static_cast<unsigned long long>(frameFence_.nextValue));
  // Plug-ins hear of the shutdown while the device is still published and its worker still runs.
  NotifyGraphicsDeviceEvent(nullptr, kRendererDirect3D12, kGraphicsDeviceShutdown);
}

void D3D12RenderDevice::DestroyMainSwapChain() {
  if (mainSwapChain_ == nullptr) return;
  mainSwapChain_->Destroy();
  DeleteTagged(mainSwapChain_, kMemoryTagD3D12Objects);
  mainSwapChain_ = nullptr;
  renderSwapChain_ = nullptr;
  windowColor_ = nullptr;
  windowDepth_ = nullptr;
}

// An unsubmitted context is retired without executing it.
void D3D12RenderDevice::RetireCurrentContext() {
  if (currentContext == nullptr) return;
  // Filed under the fence's present value, which the final signal in ReadCompletedValue passes, so
  // DestroyContexts finds it finished like the rest. PushBack answers null when the array cannot
  // grow; the context was never submitted, so it can then be deleted at once.
  if (inFlightContexts_.PushBack(D3D12InFlightContext{frameFence_.nextValue, currentContext}) == nullptr) {
    DeleteTagged(currentContext, kMemoryTagD3D12Objects);
  }
  currentContext = nullptr;
}

void D3D12RenderDevice::StopWorker() { worker_.Stop(); }

// Everything below releases memory and objects the GPU may still read: the queue is drained first.
void D3D12RenderDevice::ReadCompletedValue() {
  // The worker is gone, so the signal goes to the queue directly from this thread.
  if (ID3D12CommandQueue* queue = GetD3D12DirectQueue(); queue != nullptr && frameFence_.fence != nullptr) {
    const uint64_t last = frameFence_.NextValue();
    frameFence_.Signal(last, queue);
    frameFence_.WaitFor(last);
  }
  // Without a fence the highest possible value is taken, so that everything in flight counts as
  // completed.
  completedAtShutdown_ = frameFence_.fence != nullptr ? frameFence_.GetCompletedValue() : ~0ull;
}

// The worker has stopped: every context device is back on the pool. Their views and heaps go while
// the device that made them still exists; the dynamic vertex buffer they name is this device's.
void D3D12RenderDevice::DrainContextDevicePool() {
  while (auto* node = static_cast<D3D12ContextDeviceNode*>(contextDevicePool_.Pop())) {
    D3D12ContextDevice* context = node->device;
    context->renderTargetHeap.Release();
    context->depthStencilHeap.Release();
    // Borrowed from the main device; left in place, the base class would free it with the context
    // device.
    context->dynamicVertexBuffer = nullptr;
    context->currentContext = nullptr;
    DeleteTagged(context, kMemoryTagD3D12Objects);
    ENGINE_FREE(node, kMemoryTagD3D12Objects);
  }
  while (void* node = contextDeviceNodes_.Pop()) ENGINE_FREE(node, kMemoryTagD3D12Objects);
}

// The blit quad's buffers go while the deferred release still takes their resources.
void D3D12RenderDevice::DestroyBlitBuffers() { DestroyBlitQuad(); }

void D3D12RenderDevice::ReleaseOwnResources() {
  renderTargetHeap.Release();
  depthStencilHeap.Release();
  DestroyDynamicVertexBuffer();
  // Compute buffers the engine left behind go with the device that made their views.
  DestroyAllComputeBuffers(&viewDescriptors_);
  // The compute tables still name descriptors of this device, which are about to be freed.
  ResetD3D12ComputeBindings();
  ReleaseCommonResources();
  currentRetireLists = nullptr;
}

void D3D12RenderDevice::RetireFrameSlots() {
  // The worker has stopped and no job records: the last frame's new entries join the main maps, so
  // that the deletions below find every pipeline state of their programs.
  if (caches_ != nullptr) caches_->MergePending();
  // The queue has been drained, so no slot needs waiting for. Its pages go back and its deletions
  // run before what remains in its lists is cleared.
  for (D3D12FrameSlot& slot : frameSlots_) {
    ReturnSlotPages(&slot);
    RunDeletions(&slot);
    ClearD3D12RetireList(&slot.retireLists.uploadPages, nullptr);
    ClearD3D12RetireList(&slot.retireLists.cbvSrvUavHeaps, nullptr);
    ClearD3D12RetireList(&slot.retireLists.samplerHeaps, nullptr);
  }
}

// Comes after RetireFrameSlots, which may still hand pages and heaps back to these pools.
void D3D12RenderDevice::ReleaseMasterRetireLists() {
  ClearD3D12Pool(&cbvSrvUavHeapPool_, DestroyD3D12DescriptorHeap);
  ClearD3D12Pool(&samplerHeapPool_, DestroyD3D12DescriptorHeap);
  ClearD3D12Pool(&uploadPagePool_, [](void* page) { DestroyD3D12UploadPage(static_cast<D3D12UploadPage*>(page)); });
}

// The nodes are plain memory with no destructor to run, so freeing them is enough.
void D3D12RenderDevice::FreeReleaseNodePool() {
  while (void* node = releaseNodes_.Pop()) ENGINE_FREE(node, kMemoryTagD3D12Objects);
}

// Has to come before viewDescriptors_ is destroyed, because the descriptors are handed back to it.
// Those whose allocation failed have a null record and are skipped.
void D3D12RenderDevice::FreeNullDescriptors() {
  for (D3D12Descriptor& descriptor : nullDescriptors_) {
    if (descriptor.record != nullptr) viewDescriptors_.Free(&descriptor);
  }
}

void D3D12RenderDevice::DestroyContexts() {
  // Moves the contexts whose fence value has been reached onto the free list, so that each context
  // is in just one of the two lists and is deleted once.
  RecycleCompletedCommandLists(&inFlightContexts_, &freeContexts_, completedAtShutdown_);
  for (D3D12CommandContext* context : freeContexts_) DeleteTagged(context, kMemoryTagD3D12Objects);
  // None is left in flight after the drain; any that is goes with the device all the same.
  for (D3D12InFlightContext& entry : inFlightContexts_) DeleteTagged(entry.list, kMemoryTagD3D12Objects);
  freeContexts_.Clear();
  freeContexts_.FreeStorage();
  inFlightContexts_.Clear();
  inFlightContexts_.FreeStorage();
}

void D3D12RenderDevice::ClearSharedMaps() { sharedMaps_.ClearRegisteredObjectMap(); }

void D3D12RenderDevice::DestroyFencesAndSignatures() {
  if (copyUploaderMade_) copyUploader_.Destroy();
  copyUploaderMade_ = false;
  copyFence_.Destroy();
  frameFence_.Destroy();
  if (drawIndirectSignature_ != nullptr) drawIndirectSignature_->Release();
  if (dispatchIndirectSignature_ != nullptr) dispatchIndirectSignature_->Release();
  drawIndirectSignature_ = nullptr;
  dispatchIndirectSignature_ = nullptr;
}

// Releases only pipelines and root signatures. The interned states follow in DestroyStateCaches,
// because pipeline keys hold their addresses.
void D3D12RenderDevice::DestroyPipelineCaches() {
  if (caches_ == nullptr) return;
  LogFormatted("Direct3D 12: releasing %u graphics and %u compute pipeline states and %u root signatures\n",
               caches_->graphicsPipelines.GetMainSize() + caches_->graphicsPipelines.GetSideSize(),
               caches_->computePipelines.GetMainSize() + caches_->computePipelines.GetSideSize(),
               caches_->rootSignatures.GetMainSize() + caches_->rootSignatures.GetSideSize());
  caches_->ReleasePipelines();
}

void D3D12RenderDevice::DestroyRegistriesAndWorker() {
  if (constantBlocks != nullptr) {
    constantBlocks->Destroy();
    DeleteTagged(constantBlocks, kMemoryTagD3D12Objects);
    constantBlocks = nullptr;
  }
  // The texture registry was given the address of viewDescriptors_, so it goes first.
  textures_.Destroy();
  viewDescriptors_.Destroy();
  renderTargetViews_.Destroy();
  worker_.Destroy();
}

void D3D12RenderDevice::DestroyStateCaches() {
  if (caches_ == nullptr) return;
  InternedStateCaches& states = caches_->states;
  // New states wait in side maps. Folding them in first lets the main sizes alone give the full
  // count, where DestroyPipelineCaches has to add both.
  states.FoldSideMaps();
  LogFormatted("Direct3D 12: freeing %u blend, %u depth, %u stencil and %u raster states\n", states.blend.GetMainSize(),
               states.depth.GetMainSize(), states.stencil.GetMainSize(), states.raster.GetMainSize());
  caches_->ReleaseStates();
  DeleteTagged(caches_, kMemoryTagD3D12Objects);
  caches_ = nullptr;
}

void D3D12RenderDevice::UnpublishDevice() {
  DestroyD3D12SamplerCache();
  // Only the published device withdraws the program factory and the pointer.
  if (gMainDevice == this) {
    SetGpuProgramFactory(kRendererDirect3D12, nullptr);
    gMainDevice = nullptr;
  }
  SetD3D12DeviceServices(nullptr);
  // The base class's destructor still runs after this, which is why ReleaseOwnResources let go of
  // its descriptor heaps earlier.
  UnloadDirect3D12();
}

// ---- Operations this back-end does not support --------------------------------------------------
//
// | Operation                  | Answer        | Why                                                  |
// |----------------------------|---------------|------------------------------------------------------|
// | LinkConstantBufferVariants | logs a line   | constant blocks are keyed per program, never linked   |
// |                            | (once)        |                                                      |
// | SetStereoEyeMask           | nothing       | stereo eyes are separate passes on this device        |
// | SetStereoTargetEye         | nothing       | as above                                              |
// | RunRecordedEvent           | error report  | recorded command buffers carry no device events here  |
// | WaitForTextureUpload       | error, 0      | uploads complete within the frame's own lists         |

void D3D12RenderDevice::LinkConstantBufferVariants(int32_t, int32_t, int32_t, int32_t) {
  // The flag is kept per device, so repeated calls do not flood the log.
  if (linkedConstantBuffersRefusalLogged_) return;
  linkedConstantBuffersRefusalLogged_ = true;
  LogFormatted("Direct3D 12: linked constant buffers are not supported\n");
}

void D3D12RenderDevice::SetStereoEyeMask(int32_t) {}

void D3D12RenderDevice::SetStereoTargetEye(int32_t) {}

void D3D12RenderDevice::RunRecordedEvent(int32_t, int32_t) {
  ENGINE_ERROR("Direct3D 12: recorded device events are not supported");
}

int32_t D3D12RenderDevice::WaitForTextureUpload(int32_t, int32_t, const uint64_t*, int32_t) {
  ENGINE_ERROR("Direct3D 12: waiting for a texture upload is not supported");
  return 0;
}

void* D3D12RenderDevice::GetNativeDevice() { return GetD3D12Device(); }

// Made on first request and the same one answered after; the base frees it under the device-object
// tag at shutdown.
DynamicVertexBuffer* D3D12RenderDevice::CreateDynamicVertexBuffer() {
  // A failed allocation leaves the pointer null, so the next request tries again.
  if (dynamicVertexBuffer != nullptr) return dynamicVertexBuffer;
  dynamicVertexBuffer = NewTagged<D3D12DynamicVertexBuffer>(kMemoryTagDeviceObject);
  if (dynamicVertexBuffer == nullptr) ENGINE_ERROR("Direct3D 12: no memory for the dynamic vertex buffer");
  return dynamicVertexBuffer;
}
