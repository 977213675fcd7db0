// Parallel recording on the Direct3D 12 devices: the items of one call are replayed at the same time
// by jobs, each on a pooled context device that records into a command-list context of its own; the
// worker waits for the jobs in item order, executes their lists in one batch in that order, and only
// then hands each context device back to the pool.
#include <new>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/device/render_device_registry.h"

namespace {

thread_local D3D12ContextDevice* tRecordingDevice = nullptr;

// One item's job; frame memory, freed by the job itself.
struct D3D12RecordingJob {
  ParallelCallback callback;
  void* item;
  void* userData;
  D3D12ContextDevice* device;
  D3D12Worker* worker;
};

void ExecuteRecordedStreamJob(void* data) {
  auto* job = static_cast<D3D12RecordingJob*>(data);
  RenderDevice* previous = GetCurrentRenderDevice();
  D3D12ContextDevice* device = job->device;
  // A free context's reset was handed to the queue's thread when its frame was recycled; if the
  // queue has not got to it yet, it is done here (one closed since is reset here too: its GPU work
  // is done, so it may record again).
  if (device->currentContext != nullptr) device->currentContext->PrepareForRecording();
  D3D12ContextDevice* previousRecording = tRecordingDevice;
  SetCurrentRenderDevice(device);
  tRecordingDevice = device;
  job->callback(job->item, job->userData);
  tRecordingDevice = previousRecording;
  SetCurrentRenderDevice(previous);
  D3D12Worker* worker = job->worker;
  ENGINE_FREE(job, kMemoryTagFrame);
  // The last touch of the device: once marked, the queue may execute its list and pool it again.
  worker->MarkRecorded(&device->itemRecorded);
}

// The three per-item arrays of one call: on the stack while they are small.
struct RecordingArrays {
  static constexpr size_t kStackBytes = 2000;
  alignas(16) unsigned char stack[kStackBytes];
  void* heap = nullptr;
  D3D12ContextDevice** devices = nullptr;
  D3D12CommandList** lists = nullptr;
  JobHandle* handles = nullptr;

  bool Allocate(int32_t count) {
    const size_t n = static_cast<size_t>(count);
    const size_t bytes = n * (sizeof(JobHandle) + sizeof(D3D12ContextDevice*) + sizeof(D3D12CommandList*));
    void* block = stack;
    if (bytes >= kStackBytes) {
      heap = AllocateTagged(bytes, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
      if (heap == nullptr) return false;
      block = heap;
    }
    handles = static_cast<JobHandle*>(block);
    devices = reinterpret_cast<D3D12ContextDevice**>(handles + n);
    lists = reinterpret_cast<D3D12CommandList**>(devices + n);
    return true;
  }
  ~RecordingArrays() {
    if (heap != nullptr) ENGINE_FREE(heap, kMemoryTagThreadTemp);
  }
};

}  // namespace

D3D12ContextDevice* GetD3D12RecordingDevice() { return tRecordingDevice; }

void D3D12ContextDevice::CopyStateFrom(const RenderDevice* source) {
  RenderDevice::CopyStateFrom(source);
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  if (main == nullptr || source != main || this == main) return;
  worldMatrix = main->worldMatrix;
  binding = main->binding;
  if (constantBlocks == nullptr) {
    constantBlocks = NewTagged<ConstantBlockMap>(kMemoryTagD3D12Objects);
    if (constantBlocks != nullptr) {
      constantBlocks->Construct();
    } else {
      ENGINE_ERROR("Direct3D 12: no memory for a recording device's constant blocks");
    }
  }
  if (constantBlocks != nullptr && main->constantBlocks != nullptr) {
    constantBlocks->CopyFrom(*main->constantBlocks);
    // The copied bindings named the main device's blocks, which it may change while the job runs.
    binding.BindConstantBlocks(*constantBlocks);
  }
  if (currentContext == nullptr) currentContext = main->TakeContextForRecording();
  // Pages and deferred releases the job makes belong to the current frame.
  currentRetireLists = main->currentRetireLists;
}

D3D12CommandContext* D3D12RenderDevice::TakeContextForRecording() {
  if (freeContexts_.size > 0) return freeContexts_.data[--freeContexts_.size];
  return NewCommandContext();
}

D3D12ContextDevice* D3D12RenderDevice::PopContextDevice() {
  auto* node = static_cast<D3D12ContextDeviceNode*>(contextDevicePool_.Pop());
  if (node == nullptr) return nullptr;
  D3D12ContextDevice* device = node->device;
  contextDeviceNodes_.Push(node);
  return device;
}

void D3D12RenderDevice::ReturnContextDevice(D3D12ContextDevice* contextDevice) {
  if (contextDevice == nullptr) return;
  contextDevice->currentContext = nullptr;
  contextDevice->currentRetireLists = nullptr;
  auto* node = static_cast<D3D12ContextDeviceNode*>(contextDeviceNodes_.Pop());
  if (node == nullptr) {
    node = static_cast<D3D12ContextDeviceNode*>(ENGINE_ALLOCATE(sizeof(D3D12ContextDeviceNode), kMemoryTagD3D12Objects));
  }
  if (node == nullptr) {
    // Without a node the device cannot wait in the pool; the next call makes another.
    ENGINE_ERROR("Direct3D 12: no memory to pool a recording device; it is destroyed");
    contextDevice->renderTargetHeap.Release();
    contextDevice->depthStencilHeap.Release();
    contextDevice->dynamicVertexBuffer = nullptr;
    DeleteTagged(contextDevice, kMemoryTagD3D12Objects);
    return;
  }
  node->device = contextDevice;
  contextDevicePool_.Push(node);
}

void D3D12RenderDevice::ReturnContextDeviceTo(void* owner, void* contextDevice) {
  static_cast<D3D12RenderDevice*>(owner)->ReturnContextDevice(static_cast<D3D12ContextDevice*>(contextDevice));
}

void D3D12RenderDevice::RunParallelCallbacks(int32_t count, ParallelCallback callback, void* const* items,
                                             void* userData, const JobHandle* dependency) {
  if (!graphicsJobs_ || count <= 0 || callback == nullptr || items == nullptr) {
    RenderDevice::RunParallelCallbacks(count, callback, items, userData, dependency);
    return;
  }
  // Everything recorded so far executes before the items. A context that has recorded nothing
  // stays: its later commands follow the items anyway, and submitting it would hand the worker an
  // empty list and take another context for nothing.
  if (currentContext == nullptr || currentContext->GetRecordingState() != D3D12CommandList::kIdle) {
    SubmitCurrentCommandList();
  }
  RecordingArrays arrays;
  if (!arrays.Allocate(count) ||
      !inFlightContexts_.ReserveElements(inFlightContexts_.size + static_cast<size_t>(count))) {
    ENGINE_ERROR("Direct3D 12: no memory to record %d items in parallel; they are replayed here", count);
    RenderDevice::RunParallelCallbacks(count, callback, items, userData, dependency);
    return;
  }
  const JobHandle after = dependency != nullptr ? *dependency : JobHandle{};
  JobBatchDispatcher dispatcher(0, -1);
  int32_t prepared = 0;
  for (; prepared < count; ++prepared) {
    D3D12ContextDevice* context = PopContextDevice();
    if (context == nullptr) {
      void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(D3D12ContextDevice), 16, kMemoryTagD3D12Objects);
      if (memory != nullptr) {
        context = new (memory) D3D12ContextDevice;
        ++contextDevicesMade_;
      }
    }
    if (context == nullptr) break;
    context->ResetState();
    context->CopyStateFrom(this);
    auto* job = static_cast<D3D12RecordingJob*>(
        context->currentContext != nullptr
            ? ENGINE_ALLOCATE_ALIGNED(sizeof(D3D12RecordingJob), 16, kMemoryTagFrame)
            : nullptr);
    if (job == nullptr) {
      if (context->currentContext != nullptr) freeContexts_.PushBack(context->currentContext);
      ReturnContextDevice(context);
      break;
    }
    context->itemRecorded.store(0, std::memory_order_relaxed);
    *job = D3D12RecordingJob{callback, items[prepared], userData, context, &worker_};
    arrays.devices[prepared] = context;
    arrays.lists[prepared] = context->currentContext;
    const size_t before = parallelJobs.size;
    AddParallelJob(&ExecuteRecordedStreamJob, job, after, dispatcher);
    if (parallelJobs.size == before) {
      // The job could not be kept for the frame's end: it runs here, in its place.
      if (after.group != nullptr) WaitForJobKeepHandle(&after);
      ExecuteRecordedStreamJob(job);
      arrays.handles[prepared] = JobHandle{};
    } else {
      arrays.handles[prepared] = parallelJobs.data[parallelJobs.size - 1];
    }
  }
  if (prepared < count) {
    ENGINE_ERROR("Direct3D 12: no recording device for %d of %d items; they are replayed here", count - prepared,
                 count);
  }
  // The jobs start before the worker's waits are written: a ring filled by waits would otherwise
  // block this thread while the worker waits for a job that never started.
  dispatcher.Kick();
  for (int32_t i = 0; i < prepared; ++i) {
    worker_.WaitForRecordingJob(arrays.handles[i], &arrays.devices[i]->itemRecorded);
  }
  const uint64_t value = frameFence_.nextValue + 1;
  constexpr int32_t kBatch = static_cast<int32_t>(D3D12Worker::kMaxPayloadBytes / sizeof(D3D12CommandList*));
  for (int32_t first = 0; first < prepared; first += kBatch) {
    const int32_t n = prepared - first < kBatch ? prepared - first : kBatch;
    worker_.SubmitCommandLists(value, arrays.lists + first, static_cast<uint32_t>(n));
  }
  if (!parallelRecordingLogged_ && prepared > 0) {
    parallelRecordingLogged_ = true;
    LogFormatted("Direct3D 12: %d items recorded in parallel by jobs on context devices (%d made so far)\n", prepared,
                 contextDevicesMade_);
  }
  for (int32_t i = 0; i < prepared; ++i) {
    inFlightContexts_.PushBack(D3D12InFlightContext{value, arrays.devices[i]->currentContext});
    worker_.ReturnContextDevice(arrays.devices[i]);
  }
  // Items left without a device replay here after the jobs' lists, in their place in the order.
  if (prepared < count) {
    if (after.group != nullptr) WaitForJobKeepHandle(&after);
    for (int32_t i = prepared; i < count; ++i) callback(items[i], userData);
  }
}
