#include "graphics/device/threaded/threaded_render_device.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/threaded/render_worker.h"

ThreadedRenderDevice::ThreadedRenderDevice(RenderWorker* worker)
    : worker_(worker), ring_(&worker->GetRing()), fenceCounter_(worker->GetFenceValue()) {
  // Program values are read on replay, from the sheets the record carries.
  captureParameters = 0;
}

ThreadedRenderDevice::ThreadedRenderDevice(ThreadedRingBuffer* ring) : ring_(ring) {
  captureParameters = 0;
  // A ring that grows is a list recording: its blocks stay inline whatever their size.
  data_.listRecording = ring->GetMode() == ThreadedRingBuffer::kGrowable;
}

ThreadedRenderDevice::~ThreadedRenderDevice() {
  if (ownsWorker_) {
    WriteQuit();
    worker_->Join();
    DeleteTagged(worker_, kMemoryTagDeviceObject);
  }
  // The worker has taken its last record: nobody reads the state records any more.
  for (auto& cache : stateRecords_) {
    for (auto& entry : cache) ENGINE_FREE(entry.second, kMemoryTagDeviceObject);
  }
}

bool ThreadedRenderDevice::BeginRecord(int32_t id) {
  if (localDepth_ > 0) return false;
  return WriteCommandItem(*ring_, id);
}

void ThreadedRenderDevice::EndRecord(bool publish) {
  if (publish) ring_->SubmitWrites();
}

bool ThreadedRenderDevice::WaitForDone() { return worker_ == nullptr || worker_->WaitForDone(); }

void ThreadedRenderDevice::WriteQuit() {
  if (quitWritten_) return;
  quitWritten_ = true;
  WriteCommandItem(*ring_, kDeviceCommandQuit);
  ring_->SubmitWrites();
  WaitForDone();
}

void ThreadedRenderDevice::Flush() { ring_->WakeReader(); }

// Any thread: through the worker's queue; without a worker the program is made on this thread.
GpuProgramBindings* ThreadedRenderDevice::CreateGpuProgram(int32_t type, const DynamicArray<uint8_t, 4>& source,
                                                           int32_t extra) {
  if (worker_ == nullptr) return RenderDevice::CreateGpuProgram(type, source, extra);
  return worker_->RequestGpuProgram(type, source, extra);
}

uint32_t ThreadedRenderDevice::GetNextFenceValue() { return fenceCounter_ + 1 == 0 ? 1 : fenceCounter_ + 1; }

void ThreadedRenderDevice::WaitForFence(uint32_t fence) {
  if (worker_ == nullptr) return;
  ring_->SubmitWrites();
  worker_->WaitForFence(fence);
}

void ThreadedRenderDevice::AcquireThreadOwnership() {
  if (ownershipDepth_++ > 0) return;
  // The worker lets the device go; the recording thread may use it until the release.
  WriteCommandItem(*ring_, kDeviceCommandReleaseDevice);
  ring_->SubmitWrites();
  WaitForDone();
}

void ThreadedRenderDevice::ReleaseThreadOwnership() {
  if (ownershipDepth_ == 0) {
    ENGINE_ERROR("ReleaseThreadOwnership without AcquireThreadOwnership");
    return;
  }
  if (--ownershipDepth_ > 0) return;
  WriteCommandItem(*ring_, kDeviceCommandTakeDevice);
  ring_->SubmitWrites();
  WaitForDone();
}

namespace {
struct WorkerStart {
  int32_t kind;
  bool backendOption;
};
RenderDevice* CreateWorkerBackend(void* userData) {
  const auto* start = static_cast<const WorkerStart*>(userData);
  return CreateBackendDevice(start->kind, start->backendOption);
}
}  // namespace

RenderDevice* CreateThreadedRenderDevice(int32_t kind, uint32_t flags) {
  const bool backendOption = (flags & kDeviceCreateBackendOption) != 0;
  if ((flags & kDeviceCreateWorker) == 0 || (flags & kDeviceCreateNoWorker) != 0) {
    // Recording without a worker waits for the command-list replay on the recording thread.
    LogFormatted("graphics device: recording without a render worker is not available; %s is created directly\n",
                 GetRendererKindName(kind));
    return CreateBackendDevice(kind, backendOption);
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
  device->rendererKind = backendKind;
  device->AdoptWorker();
  return device;
}

void InstallThreadedRenderDevice() { SetRecordingDeviceCreator(&CreateThreadedRenderDevice); }
