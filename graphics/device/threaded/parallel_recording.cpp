/*
 * Lets jobs record the items of a batch at the same time while the worker still replays them in
 * item order. The main device writes a switch record per item that names a pooled device's ring,
 * and the item's job fills that ring and closes it with an end record. On a switch the worker
 * leaves the main ring, replays the item's ring up to the end record and comes back. The end
 * record also returns the device to its pool, so a device passes from recording thread to job to
 * worker, and the pool's lists are guarded by its lock.
 */
#include "graphics/device/threaded/parallel_recording.h"

#include <atomic>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"

namespace {
// Relaxed order is enough because no other data is published through this flag.
std::atomic<bool> gParallelRecording{false};

// One item's job: what it calls, and the pooled device it records into.
struct ParallelItemJob {
  ParallelCallback callback;
  void* item;
  void* userData;
  ThreadedRenderDevice* device;
};

// Runs on a job thread and owns the job record, which it deletes at the end.
void RunParallelItem(void* data) {
  auto* job = static_cast<ParallelItemJob*>(data);
  RenderDevice* previous = GetCurrentRenderDevice();
  // The callback finds its device through the current-device setting, so the pooled device must be
  // in place before the call and the earlier one put back afterwards.
  SetCurrentRenderDevice(job->device);
  // State goes into the ring ahead of the item's commands, because the back-end still has whatever
  // the previously replayed ring left set.
  job->device->ResendCachedState();
  job->callback(job->item, job->userData);
  // This is the last use of the device here. Once the end record is out, the worker may return it
  // to the pool and another item may acquire it.
  job->device->WriteJobEnd();
  SetCurrentRenderDevice(previous);
  DeleteTagged(job, kMemoryTagDeviceObject);
}
}  // namespace

void SetParallelRecordingEnabled(bool enabled) { gParallelRecording.store(enabled, std::memory_order_relaxed); }
bool IsParallelRecordingEnabled() { return gParallelRecording.load(std::memory_order_relaxed); }

// Takes the most recently freed device, or makes one. The lock is not held while a device is
// constructed, so a Release from the worker need not wait for that.
ThreadedRenderDevice* RecordingDevicePool::Acquire() {
  ThreadedRenderDevice* device = nullptr;
  {
    MutexLock hold(lock_);
    if (free_.size > 0) device = free_.data[--free_.size];
  }
  if (device == nullptr) {
    device = NewTagged<ThreadedRenderDevice>(kMemoryTagDeviceObject, worker_, this);
    if (device == nullptr) return nullptr;
    // Without a ring the device has nowhere to record, so it counts as a failed acquire and the
    // caller records the item itself.
    if (!device->HasOwnRing()) {
      DeleteTagged(device, kMemoryTagDeviceObject);
      return nullptr;
    }
  }
  MutexLock hold(lock_);
  if (inUse_.PushBack(device) == nullptr) {
    ENGINE_ERROR("parallel recording: no memory to track a pooled device");
  }
  return device;
}

void RecordingDevicePool::Release(ThreadedRenderDevice* device) {
  MutexLock hold(lock_);
  for (size_t i = 0; i < inUse_.size; ++i) {
    if (inUse_.data[i] != device) continue;
    if (free_.PushBack(device) == nullptr) return;  // stays in use: it is freed with the pool
    // The device is added to the free list before this removal, so a failed push leaves it tracked
    // in one list.
    for (size_t j = i + 1; j < inUse_.size; ++j) inUse_.data[j - 1] = inUse_.data[j];
    --inUse_.size;
    return;
  }
}

// Deletes devices in use as well as free ones, so no job may still be recording and the worker may
// not be replaying a pooled ring.
void RecordingDevicePool::DestroyAll() {
  MutexLock hold(lock_);
  for (DynamicArray<ThreadedRenderDevice*>* list : {&free_, &inUse_}) {
    for (ThreadedRenderDevice* device : *list) DeleteTagged(device, kMemoryTagDeviceObject);
    list->FreeStorage();
    list->data = nullptr;
    list->size = 0;
    list->capacity = 0;
  }
}

size_t RecordingDevicePool::GetDeviceCount() {
  MutexLock hold(lock_);
  return free_.size + inUse_.size;
}

// ---- The main device ------------------------------------------------------------------------------

void ThreadedRenderDevice::RunParallelCallbacks(int32_t count, ParallelCallback callback, void* const* items,
                                                void* userData, const JobHandle* dependency) {
  // Falls back to the base class where rings cannot be switched: no worker, a device that is
  // itself pooled, or a command list being recorded. The switch flag and empty or null input lead
  // there too.
  if (worker_ == nullptr || pool_ != nullptr || listDepth_ > 0 || !IsParallelRecordingEnabled() || count <= 0 ||
      callback == nullptr || items == nullptr) {
    RenderDevice::RunParallelCallbacks(count, callback, items, userData, dependency);
    return;
  }
  if (ownPool_ == nullptr) {
    ownPool_ = NewTagged<RecordingDevicePool>(kMemoryTagDeviceObject, worker_);
    if (ownPool_ == nullptr) {
      RenderDevice::RunParallelCallbacks(count, callback, items, userData, dependency);
      return;
    }
  }
  JobBatchDispatcher dispatcher(0, -1);
  const JobHandle after = dependency != nullptr ? *dependency : JobHandle{};
  RenderDevice* current = GetCurrentRenderDevice();
  for (int32_t i = 0; i < count; ++i) {
    ThreadedRenderDevice* device = ownPool_->Acquire();
    auto* job = device != nullptr ? NewTagged<ParallelItemJob>(kMemoryTagDeviceObject) : nullptr;
    if (job == nullptr) {
      // Without a device of its own the item is recorded here, in its place in the order.
      if (device != nullptr) ownPool_->Release(device);
      callback(items[i], userData);
      continue;
    }
    device->ShareBackBuffersOf(*this);
    // The state is copied on this thread before the job is added, so the job does not read the
    // main device while later calls change it.
    device->CopyStateFrom(current != nullptr ? current : this);
    *job = {callback, items[i], userData, device};
    // The order of these records fixes the replay order, not the order in which jobs finish. If
    // the job of item 2 is done first, its ring still waits until those of items 0 and 1 have been
    // replayed.
    if (BeginRecord(kDeviceCommandSwitchRing)) WriteCommandItem(*ring_, &device->GetRing());
    AddParallelJob(&RunParallelItem, job, after, dispatcher);
  }
  // The item rings leave their own state in the back-end, so the main device states its values
  // again behind the last switch record.
  ResendCachedState();
  ring_->SubmitWrites();
  dispatcher.Kick();
}

// Entry point for tests' checks: the recording devices in the pool; game has no reader.
size_t ThreadedRenderDevice::GetPooledDeviceCount() const {
  return ownPool_ != nullptr ? ownPool_->GetDeviceCount() : 0;
}

// ---- A pooled device ------------------------------------------------------------------------------

// A pooled device is made on the recording thread while the worker may be replaying into the
// back-end: it asks the back-end nothing. Its renderer kind and back buffer come from the main
// device at every acquire (ShareBackBuffersOf).
ThreadedRenderDevice::ThreadedRenderDevice(RenderWorker* worker, RecordingDevicePool* pool)
    : worker_(worker), backend_(worker->GetBackend()), pool_(pool) {
  // When the ring cannot be made, ring_ is not set here; Acquire finds out through HasOwnRing and
  // deletes the device.
  if (ownRing_.Initialize(ThreadedRingBuffer::kThreaded, kWorkerRingSize)) ring_ = &ownRing_;
  geometryJobs.shared = worker->GetClientGeometryJobHandles();
  CreateBackBufferRecords();
}

void ThreadedRenderDevice::WriteJobEnd() {
  // Written to the device's own ring as the item's last record; without it the worker would go on
  // waiting on this ring.
  if (!BeginRecord(kDeviceCommandReturnPooledDevice)) return;
  WriteCommandItem(*ring_, this);
  EndRecord(true);
}

void ThreadedRenderDevice::ReturnToPool() {
  if (pool_ != nullptr) pool_->Release(this);
}

void ThreadedRenderDevice::CopyStateFrom(const RenderDevice* source) {
  if (source == nullptr || source == this) return;
  RenderDevice::CopyStateFrom(source);
  // The active surfaces are not carried over: a pooled device starts with none and a color count
  // of 1, whatever the source had bound.
  for (RenderSurface*& surface : activeColor_) surface = nullptr;
  activeDepth_ = nullptr;
  activeColorCount_ = 1;
  // This value belongs to the recording device class, so a source of another class leaves the
  // present one unchanged.
  if (const auto* recorder = dynamic_cast<const ThreadedRenderDevice*>(source)) srgbWrite_ = recorder->srgbWrite_;
}

void ThreadedRenderDevice::ResendCachedState() {
  SetInvertProjectionMatrix(invertProjection);
  SetInvertCulling(invertCulling);
  SetForcedCullMode(forcedCullMode);
  SetGlobalDepthBias(depthBias, slopeDepthBias);
  SetSRGBWrite(srgbWrite_);
}

// ---- The worker -----------------------------------------------------------------------------------

// The worker reads the item's ring, waiting for the job to publish, until the item's end record.
void RenderWorker::ReplayJobRing(ThreadedRingBuffer& ring) {
  auto* jobRing = ReadCommandItem<ThreadedRingBuffer*>(ring);
  // Gives back the main ring's bytes before the long stay in the item's ring, so that the
  // recording thread can keep writing meanwhile.
  ring.ReleaseReads();
  if (jobRing == nullptr) return;
  // ReplayJobEnd sets the flag from inside ExecuteCommand, which ends the loop. A command that
  // fails ends the replay of this ring early.
  jobEnded_ = false;
  while (!jobEnded_) {
    if (!ExecuteCommand(*jobRing)) return;
  }
  jobEnded_ = false;
}

void RenderWorker::ReplayJobEnd(ThreadedRingBuffer& ring) {
  auto* device = ReadCommandItem<ThreadedRenderDevice*>(ring);
  // This ring belongs to the device being returned, so its reads are released first. After
  // ReturnToPool another item may already be recording into it.
  ring.ReleaseReads();
  if (device != nullptr) device->ReturnToPool();
  jobEnded_ = true;
}
