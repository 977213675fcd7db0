/*
 * Runs the queue submissions, presents and object releases of a Vulkan device, either on a thread
 * of its own or at once on the caller. Each producer method tests started_: if it is set, the
 * method writes a command into the ring and publishes it; otherwise it calls the matching executor
 * directly. Run reads the commands back in the order they were written and calls the same
 * executors. Command buffers gather in pendingCommandBuffers until a submit takes them all,
 * together with the semaphore of the last acquired image. The destructor ends the thread before it
 * frees what the thread uses.
 */
#include "graphics/vulkan/vulkan_worker.h"

#include <cstring>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/memory/ref_counted.h"
#include "foundation/reporting/report.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_swap_chain.h"

namespace {
// Size of a pointer or handle in the ring; WriteHandle, WriteSetPointers and Run must agree on it.
// A submit of one set whose kind lies at offset 0 has its count at 4, the pointer at 8 and the
// fence at 16.
constexpr uint32_t kPointerSize = 8;

// Reads one 8-aligned value. When the reservation gives nothing, the result is a zeroed T, which
// the callers in Run see as a null pointer or handle.
template <typename T>
T ReadAligned(ThreadedRingBuffer& ring) {
  T value{};
  const void* bytes = ring.ReserveRead(sizeof(T), 8);
  if (bytes != nullptr) std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// Reads one 4-byte word, such as a kind, a count or an image index. A signed index goes through
// uint32_t and is cast back, so -1 survives the trip.
uint32_t ReadWord(ThreadedRingBuffer& ring) {
  uint32_t value = 0;
  const void* bytes = ring.ReserveRead(4, 4);
  if (bytes != nullptr) std::memcpy(&value, bytes, 4);
  return value;
}
}  // namespace

// Makes the ring, thread and semaphore only for a threaded worker, but the thread itself does not
// run until Start. The three are kept or dropped together: if one of them fails, all are deleted
// and threaded falls to 0. renderFinished is created in both modes, because inline presents use it
// too.
VulkanWorker::VulkanWorker(VulkanRenderDevice* workerDevice, VulkanContext* workerContext, bool isThreaded)
    : device(workerDevice), context(workerContext), threaded(isThreaded ? 1 : 0) {
  pendingCommandBuffers.tag = kMemoryTagDeviceObject;
  if (threaded != 0) {
    ring = NewTagged<ThreadedRingBuffer>(kMemoryTagDeviceObject);
    thread = NewTagged<Thread>(kMemoryTagDeviceObject);
    syncSemaphore = NewTagged<OsSemaphore>(kMemoryTagDeviceObject);
    // The count starts at 0, so that the wait in Sync blocks until the worker has reached the
    // kVulkanSync command.
    const bool semaphoreMade = syncSemaphore != nullptr && OsSemaphoreInitialize(syncSemaphore, 0);
    if (ring == nullptr || thread == nullptr || !semaphoreMade ||
        !ring->Initialize(ThreadedRingBuffer::kThreaded, kVulkanWorkerRingSize)) {
      // Without its ring the worker runs every command inline.
      ENGINE_REPORT(kReportMemoryError, "Vulkan: the submission worker's thread cannot be had; it runs inline");
      DeleteTagged(ring, kMemoryTagDeviceObject);
      DeleteTagged(thread, kMemoryTagDeviceObject);
      // Only a semaphore that was initialized may be destroyed; one that was merely allocated is
      // just deleted.
      if (semaphoreMade) OsSemaphoreDestroy(syncSemaphore);
      DeleteTagged(syncSemaphore, kMemoryTagDeviceObject);
      ring = nullptr;
      thread = nullptr;
      syncSemaphore = nullptr;
      threaded = 0;
    } else {
      thread->name = "Vulkan submission";
    }
  }
  VkSemaphoreCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  const VkResult result = gVulkan.vkCreateSemaphore(context->device, &info, nullptr, &renderFinished);
  if (result != VK_SUCCESS) {
    VULKAN_REPORT_FAILURE(result, "vkCreateSemaphore");
    // A null handle makes SubmitPending leave out the signal and the destructor skip the destroy.
    renderFinished = VK_NULL_HANDLE;
  }
}

VulkanWorker::~VulkanWorker() {
  // Quit first: it lets the thread finish the queued commands and joins it. The thread reads the
  // ring and uses the semaphores until then, so freeing them earlier would pull them from under
  // it.
  if (started_) Quit();
  // Also after a thread that could not start: the ring, thread and semaphore were made.
  if (syncSemaphore != nullptr) {
    OsSemaphoreDestroy(syncSemaphore);
    DeleteTagged(syncSemaphore, kMemoryTagDeviceObject);
  }
  DeleteTagged(thread, kMemoryTagDeviceObject);
  DeleteTagged(ring, kMemoryTagDeviceObject);
  if (renderFinished != VK_NULL_HANDLE) gVulkan.vkDestroySemaphore(context->device, renderFinished, nullptr);
  pendingCommandBuffers.FreeStorage();
}

bool VulkanWorker::Start() {
  // An unthreaded worker has nothing to start and counts as success, as does a second call.
  if (threaded == 0 || started_) return true;
  thread->SetPriority(kThreadPriorityNormal);
  if (!thread->Run(&VulkanWorkerMain, this)) {
    ENGINE_ERROR("Vulkan: the submission worker's thread cannot be started; it runs inline");
    // started_ stays false, so the producers go on calling the executors inline. The ring and
    // thread objects remain until the destructor.
    threaded = 0;
    return false;
  }
  started_ = true;
  return true;
}

// ---- Producer side ------------------------------------------------------------------------------

void VulkanWorker::WriteKind(VulkanWorkerCommand kind) { ring->WriteValue(static_cast<uint32_t>(kind)); }

void VulkanWorker::WritePointer(const void* pointer) { WriteHandle(reinterpret_cast<uintptr_t>(pointer)); }

// Reserves room aligned to 8, which matches ReadAligned on the other side. Changing the size or
// alignment here alone would shift everything the reader takes after it.
void VulkanWorker::WriteHandle(uint64_t handle) {
  void* room = ring->ReserveWrite(8, 8);
  if (room != nullptr) std::memcpy(room, &handle, 8);
}

void VulkanWorker::WriteSetPointers(VulkanCommandBufferSet* const* sets, uint32_t count) {
  // The count always goes first. With a count of 0 no pointer array follows, and Run skips its
  // reservation in the same case.
  ring->WriteValue(count);
  if (count == 0) return;
  void* room = ring->ReserveWrite(count * kPointerSize, 8);
  if (room != nullptr) std::memcpy(room, sets, count * kPointerSize);
}

void VulkanWorker::Publish() { ring->SubmitWrites(); }

// Makes the worker wait for a job before it runs the commands written later, so a submit queued
// after this cannot overtake the job. Once queued, the caller's handle is cleared, as the copy in
// the ring now stands for the wait.
void VulkanWorker::QueueJobWait(JobHandle* job) {
  if (job == nullptr) return;
  if (!started_) {
    if (job->group != nullptr) WaitForJob(job);
    return;
  }
  WriteKind(kVulkanWaitForJob);
  // The job handle follows the kind directly.
  void* room = ring->ReserveWrite(sizeof(JobHandle), 4);
  if (room != nullptr) std::memcpy(room, job, sizeof(JobHandle));
  Publish();
  *job = JobHandle{};
}

// Goes through the ring rather than setting the fields directly, so that the image and semaphore
// change between the right submits: those queued earlier still see the previous values.
void VulkanWorker::SetAcquiredImage(int32_t index, VkSemaphore semaphore) {
  if (!started_) {
    imageIndex = index;
    waitSemaphore = semaphore;
    return;
  }
  WriteKind(kVulkanSetAcquiredImage);
  ring->WriteValue(index);
  WriteHandle(reinterpret_cast<uint64_t>(semaphore));
  Publish();
}

// The sets are written as pointers, so the objects must live until the worker has run the command;
// the array itself may go once this returns.
void VulkanWorker::SubmitCommandBuffers(VulkanCommandBufferSet* const* sets, uint32_t count, VkFence fence) {
  if (!started_) {
    EndAndSubmit(sets, count, fence);
    return;
  }
  // A submission larger than one reservation goes as several appends and one final submit.
  while (count > kVulkanWorkerBatchLimit) {
    // With 5000 sets, two appends of 2048 go out and the final submit carries the last 904 and the
    // fence. One full batch takes 2048 * 8 = 16384 bytes of the 65536-byte ring.
    WriteKind(kVulkanAppendCommandBuffers);
    WriteSetPointers(sets, kVulkanWorkerBatchLimit);
    Publish();
    sets += kVulkanWorkerBatchLimit;
    count -= kVulkanWorkerBatchLimit;
  }
  WriteKind(kVulkanSubmit);
  WriteSetPointers(sets, count);
  WriteHandle(reinterpret_cast<uint64_t>(fence));
  Publish();
}

// Queued behind earlier commands, so the reference is dropped only after the submits written
// before it have been handed to the queue. That says nothing about whether the GPU has finished
// them.
void VulkanWorker::ReleaseObject(RefCounted* object) {
  if (object == nullptr) return;
  if (!started_) {
    Release(object);
    return;
  }
  WriteKind(kVulkanReleaseObject);
  WritePointer(object);
  Publish();
}

void VulkanWorker::SubmitAndPresent(VulkanSwapChain* swapChain, int32_t index, VkFence fence) {
  if (!started_) {
    PresentSubmitted(swapChain, index, fence);
    return;
  }
  WriteKind(kVulkanSubmitAndPresent);
  WritePointer(swapChain);
  ring->WriteValue(index);
  WriteHandle(reinterpret_cast<uint64_t>(fence));
  Publish();
}

void VulkanWorker::HandBack(VulkanRenderDevice* recordingDevice) {
  if (recordingDevice == nullptr) return;
  if (!started_) {
    GiveBack(recordingDevice);
    return;
  }
  WriteKind(kVulkanHandBack);
  WritePointer(recordingDevice);
  Publish();
}

// Each call puts in one kVulkanSync and takes one release of the semaphore, so the count is back
// at 0 afterwards.
void VulkanWorker::Sync() {
  if (!started_) return;
  WriteKind(kVulkanSync);
  Publish();
  OsSemaphoreWait(syncSemaphore);
}

void VulkanWorker::Quit() {
  if (!started_) return;
  WriteKind(kVulkanQuit);
  Publish();
  // The join must come before started_ is cleared: from then on the producers run the executors on
  // the calling thread, which must not overlap with Run.
  thread->WaitForExit(true);
  started_ = false;
}

// ---- Executors ----------------------------------------------------------------------------------

void VulkanWorker::SubmitPending(VkFence fence, VkSemaphore signal) {
  const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSubmitInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  // Colour output waits for the acquired image, while earlier stages may already run.
  if (waitSemaphore != VK_NULL_HANDLE) {
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &waitSemaphore;
    info.pWaitDstStageMask = &waitStage;
  }
  info.commandBufferCount = static_cast<uint32_t>(pendingCommandBuffers.size);
  info.pCommandBuffers = pendingCommandBuffers.data;
  if (signal != VK_NULL_HANDLE) {
    info.signalSemaphoreCount = 1;
    info.pSignalSemaphores = &signal;
  }
  VkResult result;
  {
    // Vulkan requires access to a queue to be externally synchronized. The lock covers just the
    // call, so other users of the queue are not held up by the bookkeeping.
    MutexLock lock(queueAccess);
    result = gVulkan.vkQueueSubmit(context->graphicsQueue, 1, &info, fence);
  }
  if (result != VK_SUCCESS) VULKAN_REPORT_FAILURE(result, "vkQueueSubmit");
  // A wait uses up the semaphore's signal, so a second submit before the next acquisition must not
  // wait on it again.
  waitSemaphore = VK_NULL_HANDLE;
  pendingCommandBuffers.Clear();
  if (fence != VK_NULL_HANDLE) {
    // Counted after the call has returned, and also when it failed, so that WaitForFenceSubmits
    // does not hang on a failed submit. The release pairs with the acquire loads there.
    fenceSubmits_.fetch_add(1, std::memory_order_release);
    fenceSubmits_.notify_all();
  }
}

// count is a running total over the worker's life, not a number of further submits. With count 3
// and a total of 1, it sleeps on 1, wakes at 2, sleeps again and returns at 3.
void VulkanWorker::WaitForFenceSubmits(uint64_t count) {
  for (uint64_t done = fenceSubmits_.load(std::memory_order_acquire); done < count;
       done = fenceSubmits_.load(std::memory_order_acquire)) {
    fenceSubmits_.wait(done, std::memory_order_acquire);
  }
}

void VulkanWorker::AppendCommandBuffers(VulkanCommandBufferSet* const* sets, uint32_t count) {
  // Room for the whole batch is reserved before any set is ended, on top of what earlier appends
  // left pending.
  if (!pendingCommandBuffers.ReserveElements(pendingCommandBuffers.size + count)) {
    // Nothing of this batch is ended: its buffers stay as they were recorded.
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for %u command buffers to submit", count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (sets[i] == nullptr) continue;
    sets[i]->EndForSubmit();
    // A set without a primary buffer after ending adds nothing to the submit.
    if (sets[i]->primary != VK_NULL_HANDLE) pendingCommandBuffers.PushBack(sets[i]->primary);
  }
}

void VulkanWorker::EndAndSubmit(VulkanCommandBufferSet* const* sets, uint32_t count, VkFence fence) {
  AppendCommandBuffers(sets, count);
  // Submitted even without command buffers, so that the fence is signalled.
  SubmitPending(fence, VK_NULL_HANDLE);
}

void VulkanWorker::PresentSubmitted(VulkanSwapChain* given, int32_t index, VkFence fence) {
  // The submit signals renderFinished and the present below waits on it, so the submit has to come
  // first.
  SubmitPending(fence, renderFinished);
  // The device's swap chain; the one given serves a worker without a device.
  VulkanSwapChain* swapChain = device != nullptr && device->swapChain != nullptr ? device->swapChain : given;
  // An index below 0, such as the initial -1 of imageIndex, means no image to show: the work is
  // still submitted, but nothing is presented.
  if (swapChain != nullptr && index >= 0) {
    MutexLock lock(queueAccess);
    swapChain->Present(renderFinished, static_cast<uint32_t>(index));
  }
}

void VulkanWorker::Release(RefCounted* object) { object->Release(kMemoryTagFrame); }

void VulkanWorker::GiveBack(VulkanRenderDevice* recordingDevice) {
  // A worker made without a device hands the recording device to the current main device instead.
  VulkanRenderDevice* owner = device != nullptr ? device : GetCurrentMainVulkanDevice();
  if (owner != nullptr) owner->PushRecordingDevice(recordingDevice);
}

// Each case reads its payload in exactly the order the producer wrote it, since the ring holds no
// lengths. Most cases copy the values out and call ReleaseReads before the work, so that ring
// space is not held through a long wait or submit.
void VulkanWorker::Run() {
  ThreadedRingBuffer& reader = *ring;
  for (;;) {
    const uint32_t kind = ReadWord(reader);
    switch (kind) {
      case kVulkanWaitForJob: {
        JobHandle job{};
        const void* bytes = reader.ReserveRead(sizeof(JobHandle), 4);
        if (bytes != nullptr) std::memcpy(&job, bytes, sizeof job);
        reader.ReleaseReads();
        if (job.group != nullptr) WaitForJob(&job);
        break;
      }
      case kVulkanSetAcquiredImage: {
        const int32_t index = static_cast<int32_t>(ReadWord(reader));
        const uint64_t semaphore = ReadAligned<uint64_t>(reader);
        reader.ReleaseReads();
        imageIndex = index;
        waitSemaphore = reinterpret_cast<VkSemaphore>(semaphore);
        break;
      }
      // Both kinds carry a count and the set pointers; only kVulkanSubmit has a fence after them.
      case kVulkanSubmit:
      case kVulkanAppendCommandBuffers: {
        const uint32_t count = ReadWord(reader);
        const size_t bytes = static_cast<size_t>(count) * kPointerSize;
        alignas(8) uint8_t stackCopy[kVulkanWorkerStackCopyLimit];
        void* copy = stackCopy;
        // 249 pointers take 1992 bytes and stay on the stack; 250 take exactly 2000 and go to the
        // heap.
        if (bytes >= kVulkanWorkerStackCopyLimit) {
          copy = ENGINE_ALLOCATE(bytes, kMemoryTagThreadTemp);
          ++heapCopyCount;
        }
        const void* pointers = count != 0 ? reader.ReserveRead(static_cast<uint32_t>(bytes), 8) : nullptr;
        // Read before ReleaseReads, while the pointer array is still reserved, because the fence
        // lies behind it in the same command.
        const VkFence fence = kind == kVulkanSubmit ? reinterpret_cast<VkFence>(ReadAligned<uint64_t>(reader))
                                                    : VK_NULL_HANDLE;
        const bool copied = copy != nullptr && pointers != nullptr;
        if (copied) {
          std::memcpy(copy, pointers, bytes);
          reader.ReleaseReads();
        }
        // Without a copy the pointers are used where they lie and given back afterwards.
        VulkanCommandBufferSet* const* sets = static_cast<VulkanCommandBufferSet* const*>(
            copied ? copy : pointers);
        if (kind == kVulkanSubmit) {
          // Runs with a count of 0 when there are no pointers, so that the fence is still
          // submitted and waiters on it are released.
          EndAndSubmit(sets, sets != nullptr ? count : 0, fence);
        } else if (sets != nullptr) {
          AppendCommandBuffers(sets, count);
        }
        if (!copied) reader.ReleaseReads();
        if (copy != stackCopy && copy != nullptr) FreeTagged(copy, kMemoryTagThreadTemp);
        break;
      }
      case kVulkanReleaseObject: {
        RefCounted* object = reinterpret_cast<RefCounted*>(ReadAligned<uint64_t>(reader));
        reader.ReleaseReads();
        if (object != nullptr) Release(object);
        break;
      }
      case kVulkanSubmitAndPresent: {
        VulkanSwapChain* swapChain = reinterpret_cast<VulkanSwapChain*>(ReadAligned<uint64_t>(reader));
        const int32_t index = static_cast<int32_t>(ReadWord(reader));
        const VkFence fence = reinterpret_cast<VkFence>(ReadAligned<uint64_t>(reader));
        reader.ReleaseReads();
        PresentSubmitted(swapChain, index, fence);
        break;
      }
      case kVulkanHandBack: {
        VulkanRenderDevice* recordingDevice = reinterpret_cast<VulkanRenderDevice*>(ReadAligned<uint64_t>(reader));
        reader.ReleaseReads();
        if (recordingDevice != nullptr) GiveBack(recordingDevice);
        break;
      }
      case kVulkanSync:
        reader.ReleaseReads();
        // Reached only after the earlier commands have run, which is what lets Sync return.
        OsSemaphoreRelease(syncSemaphore);
        break;
      case kVulkanQuit:
        reader.ReleaseReads();
        return;
      default:
        reader.ReleaseReads();
        break;
    }
  }
}

// Thread entry given to Thread::Run in Start; the argument is the worker itself.
uint32_t VulkanWorkerMain(void* worker) {
  static_cast<VulkanWorker*>(worker)->Run();
  return 0;
}
