// The worker that owns the graphics queue: the recording thread writes small commands into a
// single-producer, single-consumer ring and the worker thread performs them in order (execute
// command lists, signal and wait on fences, present, update tile mappings, release objects, reset
// recycled lists). Before a batch of lists executes, the worker reconciles the state each list needs
// a resource in first with the one authoritative state it keeps per resource, and records the
// missing transitions into the previous list of the batch, or into a fix-up list of its own for the
// first one. Disabled, every command is performed at once on the calling thread through the same
// code.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/thread.h"
#include "foundation/threads/threaded_ring_buffer.h"
#include "graphics/d3d12/d3d12_command_list.h"
#include "graphics/d3d12/d3d12_resource_state_record.h"
#include "platform/os/os_thread.h"

class RefCounted;
class D3D12SwapChain;

// A list handed to the queue and the fence value after which it may be reused.
struct D3D12InFlightCommandList {
  uint64_t fenceValue;
  D3D12CommandList* list;
};

class D3D12Worker {
 public:
  enum Command : uint32_t {
    kWaitForRecordingJob = 10001,
    kExecuteCommandLists = 10002,
    kExecuteExternalCommandList = 10003,
    kReleaseObject = 10004,
    kPresent = 10005,
    kReturnContextDevice = 10007,
    kSignalFence = 10008,
    kSetQueueWait = 10009,
    kUpdateTileMappings = 10010,
    kUnmapTileRegion = 10011,
    kQuit = 10012,
    kResetCommandLists = 10013,
  };
  static constexpr uint32_t kRingBytes = 0x10000;
  // A batch or record array larger than this cannot pass the ring in one piece.
  static constexpr uint32_t kMaxPayloadBytes = kRingBytes / 4;
  // Where a context device goes back to its pool (the main device's); null: nowhere.
  using ReturnContextDeviceFunction = void (*)(void* owner, void* contextDevice);

  D3D12Worker() = default;
  ~D3D12Worker() { Destroy(); }
  D3D12Worker(const D3D12Worker&) = delete;
  D3D12Worker& operator=(const D3D12Worker&) = delete;

  // Enabled: the ring and the thread object (started by Start). False (reported) when the ring
  // could not be made; the worker then runs disabled.
  bool Construct(bool enabled);
  bool Start();
  // Quit after everything written so far, and the thread's end; nothing when disabled.
  void Stop();
  void Destroy();
  bool IsEnabled() const { return enabled_; }
  bool HasThread() const { return thread_ != nullptr; }
  void SetContextDeviceReturn(ReturnContextDeviceFunction function, void* owner) {
    returnContextDevice_ = function;
    returnOwner_ = owner;
  }

  // Writer side: one thread (the device's).
  // The worker waits for the job before the next command; recorded, when given, is set by the job
  // (through MarkRecorded) once its item is recorded, and the worker's thread sleeps until then rather
  // than spinning in the job system beside the jobs. A job that completes without setting it ends
  // the wait too; without recorded the worker waits for the job itself.
  void WaitForRecordingJob(JobHandle handle, std::atomic<uint32_t>* recorded);
  // Any thread: recorded is set and the worker's thread, asleep on it, woken.
  void MarkRecorded(std::atomic<uint32_t>* recorded);
  void SubmitCommandLists(uint64_t fenceValue, D3D12CommandList* const* lists, uint32_t count);
  void SubmitExternalCommandList(uint64_t fenceValue, ID3D12CommandList* list, const D3D12ResourceStateRecord* records,
                                 uint32_t count);
  // Drops one reference of object (freed with tag 2) once everything written before has run.
  void ReleaseObject(RefCounted* object);
  void Present(D3D12SwapChain* swapChain, uint32_t syncInterval, uint32_t presentFlags);
  void ReturnContextDevice(void* contextDevice);
  // The pending resets of lists whose GPU work is done (MarkResetPending), off the writer's thread.
  void ResetCommandLists(D3D12CommandList* const* lists, uint32_t count);
  void SignalFence(uint64_t value);
  void SetQueueWait(uint64_t copyFenceValue);
  void UpdateTileMappings(ID3D12Resource* resource, uint32_t regionCount,
                          const D3D12_TILED_RESOURCE_COORDINATE* coordinates, const D3D12_TILE_REGION_SIZE* sizes,
                          ID3D12Heap* heap, uint32_t rangeCount, const D3D12_TILE_RANGE_FLAGS* rangeFlags,
                          const uint32_t* heapRangeStarts, const uint32_t* rangeTileCounts, uint32_t flags);
  void UnmapTileRegion(ID3D12Resource* resource, const D3D12_TILED_RESOURCE_COORDINATE& coordinate,
                       const D3D12_TILE_REGION_SIZE& size);

  // The authoritative states (any thread).
  void SetResourceState(ID3D12Resource* resource, uint32_t state);
  void ForgetResource(ID3D12Resource* resource);
  // False when the resource is not tracked.
  // Entry point for tests' checks: a tracked resource's state; game has no reader.
  bool GetResourceState(ID3D12Resource* resource, uint32_t* state);

  // Thread side: one command; false after Quit.
  bool Step();

  // The actions, on the worker thread (or the caller's when disabled).
  // The barriers list needs first go into previous (still open) or into a fix-up list; the list that
  // received them, or previous when none were needed.
  D3D12CommandList* ResolveInitialStates(D3D12CommandList* list, D3D12CommandList* previous);
  void ExecuteCommandLists(uint64_t fenceValue, D3D12CommandList* const* lists, uint32_t count);
  void ExecuteExternalCommandList(uint64_t fenceValue, ID3D12CommandList* list,
                                  const D3D12ResourceStateRecord* records, uint32_t count);
  void PresentNow(D3D12SwapChain* swapChain, uint32_t syncInterval, uint32_t presentFlags);

  // Entry point for tests' checks: how often the worker's thread has gone to sleep on a recording
  // job; game has no reader.
  uint32_t GetRecordingSleeps() const { return recordingSleeps_.load(std::memory_order_relaxed); }
  size_t GetInFlightFixupCount() const { return inFlightFixups_.size; }
  size_t GetFreeFixupCount() const { return freeFixups_.size; }
  uint64_t GetPendingQueueWait() const { return pendingQueueWait_; }

 private:
  void LockStates() {
    if (enabled_) stateMutex_.Lock();
  }
  void UnlockStates() {
    if (enabled_) stateMutex_.Unlock();
  }
  // Barrier from the recorded state to start for a tracked resource; the recorded state becomes end.
  void ReconcileState(ID3D12Resource* resource, uint32_t start, uint32_t end);
  D3D12CommandList* TakeFixupList();
  void RecycleFixups(uint64_t completed);
  void ApplyQueueWait();
  void Signal(uint64_t value);
  // The tile-mapping commands read from the ring; false when the payload could not be read.
  bool StepUpdateTileMappings();
  bool StepUnmapTileRegion();
  // The thread side of WaitForRecordingJob: a short spin, then sleeps on the semaphore.
  void AwaitRecording(const JobHandle& handle, std::atomic<uint32_t>* recorded);
  // Room in the ring for the command's id (the caller fills the payload and submits).
  bool WriteCommand(Command command);

  bool enabled_ = false;
  ThreadedRingBuffer* ring_ = nullptr;
  Thread* thread_ = nullptr;
  uint64_t pendingQueueWait_ = 0;
  DynamicArray<D3D12CommandList*> freeFixups_;
  DynamicArray<D3D12InFlightCommandList> inFlightFixups_;
  D3D12ResourceStateMap states_;
  Mutex stateMutex_;
  DynamicArray<D3D12_RESOURCE_BARRIER> barriers_;
  static constexpr uint32_t kReleaseBatch = 64;
  uint32_t unreleasedCommands_ = 0;
  // The worker's thread sets sleeping_ before it sleeps on recordedSemaphore_; the job that clears
  // it posts the semaphore once, so every post has exactly one wait that takes it.
  OsSemaphore recordedSemaphore_{};
  bool semaphoreMade_ = false;
  std::atomic<uint32_t> sleeping_{0};
  std::atomic<uint32_t> recordingSleeps_{0};
  ReturnContextDeviceFunction returnContextDevice_ = nullptr;
  void* returnOwner_ = nullptr;
};

uint32_t D3D12WorkerMain(void* worker);
