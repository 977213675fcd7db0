// VulkanWorker: all queue work of the back-end (submissions and presents) and the final release of
// shared objects. Threaded, it owns a thread that reads commands from a 64 KiB ring the device
// thread writes; unthreaded, every operation runs at once on the calling thread with the same
// effect. Each command is a 4-byte kind and its payload; 8-byte values (handles, pointers, job
// handles) start at the next multiple of 8, and the reader reserves exactly what the writer wrote.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/threads/threaded_ring_buffer.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/thread.h"
#include "graphics/vulkan/vulkan_headers.h"

class RefCounted;
class VulkanCommandBufferSet;
class VulkanRenderDevice;
class VulkanSwapChain;
struct VulkanContext;

enum VulkanWorkerCommand : uint32_t {
  kVulkanWaitForJob = 0,
  kVulkanSetAcquiredImage = 1,
  kVulkanSubmit = 2,
  kVulkanReleaseObject = 3,
  kVulkanSubmitAndPresent = 4,
  kVulkanHandBack = 5,
  kVulkanSync = 6,
  kVulkanQuit = 7,
  // Command buffers of a submission too large for one reservation, ended and kept for the kSubmit
  // that follows.
  kVulkanAppendCommandBuffers = 8,
};

constexpr uint32_t kVulkanWorkerRingSize = 0x10000;
// A kSubmit copies its pointers to the stack below this many bytes, else to the heap.
constexpr uint32_t kVulkanWorkerStackCopyLimit = 2000;
// The most command buffers one ring command carries; larger submissions are split.
constexpr uint32_t kVulkanWorkerBatchLimit = 2048;

class VulkanWorker {
 public:
  VulkanWorker(VulkanRenderDevice* workerDevice, VulkanContext* workerContext, bool isThreaded);
  ~VulkanWorker();
  VulkanWorker(const VulkanWorker&) = delete;
  VulkanWorker& operator=(const VulkanWorker&) = delete;

  // Starts the thread (threaded only). False (reported) when it cannot run; the worker then runs
  // every command inline.
  bool Start();

  // Producer side, on the device thread.
  void QueueJobWait(JobHandle* job);
  void SetAcquiredImage(int32_t index, VkSemaphore semaphore);
  void SubmitCommandBuffers(VulkanCommandBufferSet* const* sets, uint32_t count, VkFence fence);
  void ReleaseObject(RefCounted* object);
  void SubmitAndPresent(VulkanSwapChain* swapChain, int32_t index, VkFence fence);
  void HandBack(VulkanRenderDevice* recordingDevice);
  // Returns once every command written before has run (nothing to wait for unthreaded).
  void Sync();
  // Ends the thread after the commands written before (threaded only).
  void Quit();
  // Returns once count submits that carried a fence have returned. Until its submit returns the
  // worker still uses the fence, and no other thread may wait on it or reset it.
  void WaitForFenceSubmits(uint64_t count);

  // Executors, on the worker thread or inline.
  void SubmitPending(VkFence fence, VkSemaphore signal);
  void AppendCommandBuffers(VulkanCommandBufferSet* const* sets, uint32_t count);
  void EndAndSubmit(VulkanCommandBufferSet* const* sets, uint32_t count, VkFence fence);
  void PresentSubmitted(VulkanSwapChain* swapChain, int32_t index, VkFence fence);
  void Release(RefCounted* object);
  void GiveBack(VulkanRenderDevice* recordingDevice);
  // The worker thread's loop; returns at kQuit.
  void Run();

  bool IsThreaded() const { return threaded != 0; }

  VulkanRenderDevice* device;
  VulkanContext* context;
  uint8_t threaded;
  ThreadedRingBuffer* ring = nullptr;
  Thread* thread = nullptr;
  // Released by kSync; one for the worker's life.
  OsSemaphore* syncSemaphore = nullptr;
  int32_t imageIndex = -1;
  VkSemaphore waitSemaphore = VK_NULL_HANDLE;
  VkSemaphore renderFinished = VK_NULL_HANDLE;
  DynamicArray<VkCommandBuffer> pendingCommandBuffers;
  // kSubmit commands whose pointers were copied to the heap (they held kVulkanWorkerStackCopyLimit
  // bytes or more).
  uint64_t heapCopyCount = 0;
  // Held around every submission and present, and by the swap chain's acquisitions on the device
  // thread: the driver uses the queue for those too.
  Mutex queueAccess;

 private:
  std::atomic<uint64_t> fenceSubmits_{0};  // submits with a fence that have returned
  void WriteKind(VulkanWorkerCommand kind);
  void WritePointer(const void* pointer);
  void WriteHandle(uint64_t handle);
  void WriteSetPointers(VulkanCommandBufferSet* const* sets, uint32_t count);
  void Publish();
  bool started_ = false;
};

uint32_t VulkanWorkerMain(void* worker);
