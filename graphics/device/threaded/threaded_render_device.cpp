#include "graphics/device/threaded/threaded_render_device.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/threaded/parallel_recording.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_device_records.h"

ThreadedRenderDevice::ThreadedRenderDevice(RenderWorker* worker)
    : worker_(worker), ring_(&worker->GetRing()), fenceCounter_(worker->GetFenceValue()) {
  geometryJobs.shared = worker->GetClientGeometryJobHandles();
  CreateBackBufferRecords();
  // Program values are read on replay, from the sheets the record carries.
  captureParameters = 0;
}

ThreadedRenderDevice::ThreadedRenderDevice(ThreadedRingBuffer* ring) : ring_(ring) {
  captureParameters = 0;
  // A ring that grows is a list recording: its blocks stay inline whatever their size.
  data_.listRecording = ring->GetMode() == ThreadedRingBuffer::kGrowable;
  CreateBackBufferRecords();
}

ThreadedRenderDevice::ThreadedRenderDevice(RenderWorker* worker, RenderDevice* backend)
    : worker_(worker), ring_(&ownRing_), fenceCounter_(worker->GetFenceValue()) {
  replaysHere_ = ownRing_.Initialize(ThreadedRingBuffer::kGrowable, 0);
  geometryJobs.shared = worker->GetClientGeometryJobHandles();
  // Data blocks stay inline in the growing ring, as in a recorded list.
  data_.listRecording = true;
  captureParameters = 0;
  CreateBackBufferRecords();
  worker->ReplayOnto(backend);
  BindBackendDevice(backend);
}

void ThreadedRenderDevice::ReplayRecorded() {
  // Inside a list the records belong to the list; a replay in progress takes the rest itself.
  if (!IsDirect() || replaying_ || ring_ != DirectRing()) return;
  ring_->SubmitWrites();
  if (ring_->GetDataSize() == 0) return;
  replaying_ = true;
  WriteCommandItem(*ring_, kDeviceCommandEndList);
  ring_->SubmitWrites();
  // What the back-end asks of the current device while it replays is the back-end's own.
  RenderDevice* previous = GetCurrentRenderDevice();
  RenderWorker* replayer = DirectReplayer();
  SetCurrentRenderDevice(replayer->GetBackend());
  replayer->ExecuteNestedRing(ring_->GetBuffer(), ring_->GetDataSize());
  SetCurrentRenderDevice(previous);
  ring_->ResetPositions();
  replaying_ = false;
}

void ThreadedRenderDevice::FinishOperation() {
  if (workerGroupDirect_) {
    ReplayRecorded();
    workerGroupDirect_ = false;
    ring_ = &listRing_;
    return;
  }
  if (ownedDirect_) ReplayRecorded();
}

bool ThreadedRenderDevice::CreateBackBufferRecords() {
  RenderSurface** records[2] = {&backBufferColor, &backBufferDepth};
  for (int32_t i = 0; i < 2; ++i) {
    // The base's allocation, not the operation: creating these records sends nothing.
    RenderSurface* surface = RenderDevice::CreateRenderSurface(i == 0);
    if (surface == nullptr) return false;
    static_cast<ThreadedSurfaceRecord*>(surface)->referenceCount = 1;
    surface->backBuffer = 1;
    *records[i] = surface;
  }
  return true;
}

namespace {
// A back-buffer record takes the description of the surface it stands for and names the back-end's
// surface behind it (null: none, the worker asks its back-end for the back buffer at replay).
void BindBackBufferRecord(RenderSurface* record, const RenderSurface* description, RenderSurface* backend) {
  if (record == nullptr) return;
  static_cast<ThreadedSurfaceRecord*>(record)->backend = backend;
  if (description != nullptr) std::memcpy(static_cast<void*>(record), description, sizeof(RenderSurface));
  record->backBuffer = 1;
}
}  // namespace

void ThreadedRenderDevice::BindBackendDevice(RenderDevice* backend) {
  backend_ = backend;
  RenderSurface* color = nullptr;
  RenderSurface* depth = nullptr;
  if (backend != nullptr) {
    rendererKind = backend->rendererKind;
    backend->GetBackBufferColorSurface(&color);
    backend->GetBackBufferDepthSurface(&depth);
  } else {
    rendererKind = kRendererNull;
  }
  BindBackBufferRecord(backBufferColor, color, color);
  BindBackBufferRecord(backBufferDepth, depth, depth);
}

// The main device's back-buffer records were bound to the back-end before the worker ran, and only
// the worker renews them, while the main device waits: copying them here reads nothing the worker
// is writing.
void ThreadedRenderDevice::ShareBackBuffersOf(const ThreadedRenderDevice& main) {
  if (&main == this) return;
  rendererKind = main.rendererKind;
  const RenderSurface* const shared[2] = {main.backBufferColor, main.backBufferDepth};
  RenderSurface* const own[2] = {backBufferColor, backBufferDepth};
  for (int32_t i = 0; i < 2; ++i) {
    if (shared[i] == nullptr) continue;
    BindBackBufferRecord(own[i], shared[i], static_cast<const ThreadedSurfaceRecord*>(shared[i])->backend);
  }
}

RenderSurface** ThreadedRenderDevice::GetActiveColorSurface(RenderSurface** out, int32_t index) {
  if (out == nullptr) return out;
  *out = index >= 0 && index < kMaxColorSurfaces ? activeColor_[index] : nullptr;
  if (*out == nullptr && index == 0) *out = backBufferColor;
  return out;
}

RenderSurface** ThreadedRenderDevice::GetActiveDepthSurface(RenderSurface** out) {
  if (out != nullptr) *out = activeDepth_ != nullptr ? activeDepth_ : backBufferDepth;
  return out;
}

// A record whose size was never given (the back buffer before the back-end said) answers its
// back-end surface's.
int32_t ThreadedRenderDevice::GetActiveTargetWidth() {
  RenderSurface* surface = nullptr;
  GetActiveColorSurface(&surface, 0);
  if (surface == nullptr) return 0;
  if (surface->width != 0) return surface->width;
  const RenderSurface* backend = BackendSurfaceOf(surface);
  return backend != nullptr ? backend->width : 0;
}

int32_t ThreadedRenderDevice::GetActiveTargetHeight() {
  RenderSurface* surface = nullptr;
  GetActiveColorSurface(&surface, 0);
  if (surface == nullptr) return 0;
  if (surface->height != 0) return surface->height;
  const RenderSurface* backend = BackendSurfaceOf(surface);
  return backend != nullptr ? backend->height : 0;
}

bool ThreadedRenderDevice::IsDeviceReady() { return backend_ == nullptr || backend_->IsDeviceReady(); }

ThreadedRenderDevice::~ThreadedRenderDevice() {
  if (replaysHere_) {
    ReplayRecorded();
    replaysHere_ = false;
    if (backend_ != nullptr) {
      backend_->ReleaseCommonResources();
      ForgetBackendRenderDevice(backend_);
      DeleteTagged(backend_, kMemoryTagDeviceObject);
      backend_ = nullptr;
    }
    DeleteTagged(worker_, kMemoryTagDeviceObject);
    worker_ = nullptr;
  } else if (ownsWorker_) {
    WriteQuit();
    worker_->Join();
    DeleteTagged(worker_, kMemoryTagDeviceObject);
  }
  // The worker has replayed every item ring by now.
  if (ownPool_ != nullptr) DeleteTagged(ownPool_, kMemoryTagDeviceObject);
  DeleteTagged(directReplayer_, kMemoryTagDeviceObject);
  directReplayer_ = nullptr;
  // The worker has taken its last record: nobody reads the state records any more.
  for (auto& cache : stateRecords_) {
    for (auto& entry : cache) ENGINE_FREE(entry.second, kMemoryTagDeviceObject);
  }
  DestroyDynamicVertexBuffer();
  // Only the recording side's handles live here; their jobs were the back-end's.
  if (geometryJobs.handlesReady) geometryJobs.handles.Destroy();
  geometryJobs.handlesReady = false;
  for (RenderSurface** record : {&backBufferColor, &backBufferDepth}) {
    if (*record != nullptr) ENGINE_FREE(*record, kMemoryTagDeviceObject);
    *record = nullptr;
  }
  // The last recording device releases every shared layout record.
  if (vertexLayouts_ != nullptr) RecordingVertexLayouts::Release();
  vertexLayouts_ = nullptr;
}

void* ThreadedRenderDevice::CreateVertexLayout(const VertexLayoutDesc* desc) {
  return desc != nullptr && vertexLayouts_ != nullptr ? vertexLayouts_->GetOrCreate(*desc) : nullptr;
}

void ThreadedRenderDevice::PublishVertexLayouts() {
  if (vertexLayouts_ != nullptr) vertexLayouts_->PublishPending();
}

bool ThreadedRenderDevice::BeginRecord(int32_t id) {
  if (localDepth_ > 0) return false;
  // Without a worker thread the worker group reaches the back-end at once, also while a list records.
  if (replaysHere_ && listDepth_ > 0 && ring_ == &listRing_ && operationDepth_ > 0 && IsWorkerGroupCommand(id)) {
    ring_ = &ownRing_;
    workerGroupDirect_ = true;
  }
  if (ring_ == &listRing_ && IsOneShotCommand(id)) listNotReusable_ = true;
  return WriteCommandItem(*ring_, id);
}

void ThreadedRenderDevice::EndRecord(bool publish) {
  if (!publish) return;
  ring_->SubmitWrites();
  ReplayRecorded();
}

// Inside a list nothing is replayed until the list runs: there is nothing to wait for.
// A pooled device shares the worker's done signal with the main device and never waits on it.
bool ThreadedRenderDevice::WaitForDone() {
  if (IsDirect() && listDepth_ == 0) {
    ReplayRecorded();
    return !worker_->HasFailed();
  }
  return worker_ == nullptr || listDepth_ > 0 || pool_ != nullptr || worker_->WaitForDone();
}

void ThreadedRenderDevice::WriteQuit() {
  if (quitWritten_) return;
  // The quit record is the worker's: a device ended while its thread owns the back-end gives it back.
  while (ownedDirect_ && ownershipDepth_ > 0) ReleaseThreadOwnership();
  quitWritten_ = true;
  WriteCommandItem(*ring_, kDeviceCommandQuit);
  ring_->SubmitWrites();
  WaitForDone();
}

void ThreadedRenderDevice::Flush() {
  if (IsDirect()) {
    ReplayRecorded();
    return;
  }
  ring_->WakeReader();
}

// Any thread: through the worker's queue; without a worker the program is made on this thread.
GpuProgramBindings* ThreadedRenderDevice::CreateGpuProgram(int32_t type, const DynamicArray<uint8_t, 4>& source,
                                                           int32_t extra) {
  if (worker_ == nullptr) return RenderDevice::CreateGpuProgram(type, source, extra);
  // The back-end is this thread's: what it is asked to draw so far comes first.
  if (IsDirect()) {
    ReplayRecorded();
    return backend_ != nullptr ? backend_->CreateGpuProgram(type, source, extra) : nullptr;
  }
  return worker_->RequestGpuProgram(type, source, extra);
}

// Without a worker thread there are no fences: everything recorded has run by the time it is asked.
uint32_t ThreadedRenderDevice::GetNextFenceValue() {
  if (replaysHere_) return 0;
  return fenceCounter_ + 1 == 0 ? 1 : fenceCounter_ + 1;
}

void ThreadedRenderDevice::WaitForFence(uint32_t fence) {
  if (worker_ == nullptr) return;
  if (replaysHere_) {
    ReplayRecorded();
    return;
  }
  // A fence this device never inserted would never be reached: the wait would not return.
  if (static_cast<int32_t>(fence - fenceCounter_) > 0) {
    ENGINE_ERROR("WaitForFence: fence %u was never inserted (the last inserted is %u)", fence, fenceCounter_);
    return;
  }
  ring_->SubmitWrites();
  if (ownedDirect_) ReplayRecorded();
  worker_->WaitForFence(fence);
}

void ThreadedRenderDevice::AcquireThreadOwnership() {
  if (ownershipDepth_++ > 0) return;
  // The worker lets the device go; the recording thread may use it until the release.
  WriteCommandItem(*ring_, kDeviceCommandReleaseDevice);
  ring_->SubmitWrites();
  WaitForDone();
  // The worker has let go of the back-end's context: this thread may make it current.
  RenderDevice* backend = worker_ != nullptr ? worker_->GetBackend() : nullptr;
  if (backend == nullptr || replaysHere_ || pool_ != nullptr) return;
  backend->OnRenderThreadChanged(true);
  if (directReplayer_ == nullptr) directReplayer_ = NewTagged<RenderWorker>(kMemoryTagDeviceObject);
  if (directReplayer_ == nullptr) {
    // Without a replayer of its own the calls keep travelling to the worker, which replays them
    // after the release.
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the direct calls of the owning thread");
    return;
  }
  directReplayer_->ReplayOnto(backend);
  // From here every call reaches the back-end on this thread before it returns.
  ownedRingAside_ = BaseRing();
  ownedListRecordingAside_ = BaseListRecording();
  directRing_.ResetPositions();
  BaseRing() = &directRing_;
  BaseListRecording() = true;
  ownedDirect_ = true;
}

void ThreadedRenderDevice::ReleaseThreadOwnership() {
  if (ownershipDepth_ == 0) {
    ENGINE_ERROR("ReleaseThreadOwnership without AcquireThreadOwnership");
    return;
  }
  if (--ownershipDepth_ > 0) return;
  if (ownedDirect_) {
    ReplayRecorded();
    ownedDirect_ = false;
    BaseRing() = ownedRingAside_;
    BaseListRecording() = ownedListRecordingAside_;
    ownedRingAside_ = nullptr;
  }
  // A context is current on one thread at a time: this one lets it go before the worker takes it.
  RenderDevice* backend = worker_ != nullptr ? worker_->GetBackend() : nullptr;
  if (backend != nullptr && !replaysHere_ && pool_ == nullptr) backend->OnRenderThreadChanged(false);
  WriteCommandItem(*ring_, kDeviceCommandTakeDevice);
  ring_->SubmitWrites();
  WaitForDone();
}

namespace {
struct WorkerStart {
  int32_t kind;
  bool backendOption;
};
// On the render worker: the real device is registered with that thread as its thread, so callers that
// need the real device (native objects, plug-ins, capabilities) find it.
RenderDevice* CreateWorkerBackend(void* userData) {
  const auto* start = static_cast<const WorkerStart*>(userData);
  RenderDevice* backend = CreateBackendDevice(start->kind, start->backendOption);
  if (backend != nullptr) SetBackendRenderDevice(backend);
  return backend;
}
}  // namespace

RenderDevice* CreateThreadedRenderDevice(int32_t kind, uint32_t flags) {
  const bool backendOption = (flags & kDeviceCreateBackendOption) != 0;
  if ((flags & kDeviceCreateWorker) == 0 || (flags & kDeviceCreateNoWorker) != 0) {
    // No thread: the back-end is made here, and the device replays its records here.
    RenderDevice* backend = CreateBackendDevice(kind, backendOption);
    if (backend == nullptr) return nullptr;
    SetBackendRenderDevice(backend);
    auto* worker = NewTagged<RenderWorker>(kMemoryTagDeviceObject);
    auto* device = worker != nullptr ? NewTagged<ThreadedRenderDevice>(kMemoryTagDeviceObject, worker, backend) : nullptr;
    if (device == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Out of memory for the recording device");
      if (worker != nullptr) DeleteTagged(worker, kMemoryTagDeviceObject);
      backend->ReleaseCommonResources();
      DestroyBackendRenderDevice();
      return nullptr;
    }
    return device;
  }
  auto* worker = NewTagged<RenderWorker>(kMemoryTagDeviceObject);
  if (worker == nullptr) return nullptr;
  // Until a back-end of the kind is linked in, the worker runs the null device behind the stream.
  int32_t backendKind = kind;
  if (GetBackendDeviceFactory(kind) == nullptr && IsOpenGLRendererKind(kind)) {
    LogFormatted("graphics device: no %s back-end in this build; the render worker runs the null device\n",
                 GetRendererKindName(kind));
    backendKind = kRendererNull;
  }
  WorkerStart start{backendKind, backendOption};
  if (!worker->Start(&CreateWorkerBackend, &start)) {
    DeleteTagged(worker, kMemoryTagDeviceObject);
    return nullptr;
  }
  auto* device = NewTagged<ThreadedRenderDevice>(kMemoryTagDeviceObject, worker);
  if (device == nullptr) {
    // Without a device to write it, the quit record is written here.
    WriteCommandItem(worker->GetRing(), kDeviceCommandQuit);
    worker->GetRing().SubmitWrites();
    worker->WaitForDone();
    DeleteTagged(worker, kMemoryTagDeviceObject);
    return nullptr;
  }
  device->BindBackendDevice(worker->GetBackend());
  device->AdoptWorker();
  return device;
}

void InstallThreadedRenderDevice() { SetRecordingDeviceCreator(&CreateThreadedRenderDevice); }

void ThreadedRenderDevice::WriteSetSRGBWrite(bool enable) {
  srgbWrite_ = enable;
  if (!BeginRecord(kDeviceCommandSetSRGBWrite)) return;
  WriteCommandItem(*ring_, enable);
}
void RenderWorker::ReplaySetSRGBWrite(ThreadedRingBuffer& ring) { backend_->SetSRGBWrite(ReadCommandItem<bool>(ring)); }
