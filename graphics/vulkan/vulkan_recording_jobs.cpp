// Recording jobs of the Vulkan device: items of a parallel render step recorded at the same time on
// job threads, each into a recording device of its own (its own command-buffer sets, state tracker,
// binder and copy of the constant table) whose sets the submission worker submits once the job is
// done, in item order. The main device's recorded work is submitted first, so the jobs' passes load
// what it drew, and the worker hands each recording device back to the pool after its submission.
// What the jobs share (pipelines, render passes, framebuffers, state objects, samplers, memory,
// program layouts) is guarded by its owner.
#include <new>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_draw_recording.h"
#include "graphics/vulkan/vulkan_main_render_device.h"
#include "graphics/vulkan/vulkan_render_target_binder.h"
#include "graphics/vulkan/vulkan_uniform_ring.h"
#include "graphics/vulkan/vulkan_worker.h"

namespace {
// One item's job; frame memory, freed by the job itself.
struct VulkanRecordingJob {
  ParallelCallback callback;
  void* item;
  void* userData;
  VulkanRenderDevice* device;
};

void RunRecordingJob(void* data) {
  auto* job = static_cast<VulkanRecordingJob*>(data);
  RenderDevice* previous = GetCurrentRenderDevice();
  SetCurrentRenderDevice(job->device);
  job->callback(job->item, job->userData);
  job->device->EndRecordingJob();
  SetCurrentRenderDevice(previous);
  ENGINE_FREE(job, kMemoryTagFrame);
}
}  // namespace

bool VulkanRenderDevice::PrepareRecordingJob(VulkanRenderDevice& main, VulkanCommandBufferSet* upload) {
  CopyStateFrom(&main);
  if (!copiedForRecording_ || upload == nullptr) return false;
  uploadCommandBuffer = upload;
  return true;
}

void VulkanRenderDevice::EndRecordingJob() {
  if (currentCommandBuffer != nullptr && renderTargetBinder != nullptr) {
    // A clear folded into a pass that nothing drew into still runs.
    if (renderTargetBinder->HasPendingClear()) renderTargetBinder->BeginIfPending(*currentCommandBuffer);
    if (renderTargetBinder->open != 0) {
      renderTargetBinder->EndPass(*currentCommandBuffer, kVulkanNoDepthStore, kVulkanPassEndStoreAll);
    }
  }
  UniformBufferRing* ring = constantBuffers.GetRing();
  if (ring != nullptr && uploadCommandBuffer != nullptr) ring->CopyToDevice(uploadCommandBuffer->primary);
  // The worker submits both sets; the next job takes new ones.
  currentCommandBuffer = nullptr;
  uploadCommandBuffer = nullptr;
}

namespace {
// Waits for every job scheduled so far, in order, and forgets them.
void WaitForRecordingJobs(JobHandle* handles, int32_t& count) {
  for (int32_t i = 0; i < count; ++i) {
    if (handles[i].group != nullptr) WaitForJob(&handles[i]);
  }
  count = 0;
}
}  // namespace

void VulkanMainRenderDevice::RunParallelCallbacks(int32_t count, ParallelCallback callback, void* const* items,
                                                  void* userData, const JobHandle* dependency) {
  if (graphicsJobsEnabled == 0 || !worker->IsThreaded() || count <= 0 || callback == nullptr || items == nullptr) {
    RenderDevice::RunParallelCallbacks(count, callback, items, userData, dependency);
    return;
  }
  // The handles of the jobs in flight, so that the call can return once all of them have recorded.
  auto* handles = static_cast<JobHandle*>(ENGINE_ALLOCATE(sizeof(JobHandle) * static_cast<size_t>(count),
                                                          kMemoryTagFrame));
  if (handles == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for recording jobs; the items record here");
    RenderDevice::RunParallelCallbacks(count, callback, items, userData, dependency);
    return;
  }
  // A clear still folded into the main device's pass runs before the jobs draw over it.
  if (currentCommandBuffer != nullptr && renderTargetBinder->HasPendingClear()) {
    renderTargetBinder->BeginIfPending(*currentCommandBuffer);
  }
  FlushCommandBuffers(VK_NULL_HANDLE);
  JobHandle after = dependency != nullptr ? *dependency : JobHandle{};
  int32_t scheduled = 0;
  for (int32_t i = 0; i < count; ++i) {
    VulkanRenderDevice* recording = PopRecordingDevice();
    if (recording == nullptr) recording = new (std::nothrow) VulkanRenderDevice(context);
    auto* job = recording != nullptr
                    ? static_cast<VulkanRecordingJob*>(ENGINE_ALLOCATE(sizeof(VulkanRecordingJob), kMemoryTagFrame))
                    : nullptr;
    VulkanCommandBufferSet* upload = job != nullptr ? AcquireCommandBuffer() : nullptr;
    if (job == nullptr || !recording->PrepareRecordingJob(*this, upload)) {
      ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a recording job; the item records here");
      // Without a device of its own the item is recorded here, in its place in the order: after the
      // jobs before it, whose submissions the worker has queued ahead of this device's.
      VulkanCommandBufferSet* sets[2] = {upload, recording != nullptr ? recording->currentCommandBuffer : nullptr};
      if (recording != nullptr) recording->currentCommandBuffer = nullptr;
      for (VulkanCommandBufferSet* set : sets) {
        if (set != nullptr && freeCommandBufferSets.PushBack(set) == nullptr) {
          SubmitCommandBuffers(&set, 1, VK_NULL_HANDLE);
        }
      }
      if (job != nullptr) ENGINE_FREE(job, kMemoryTagFrame);
      if (recording != nullptr && !PushRecordingDevice(recording)) delete recording;
      WaitForRecordingJobs(handles, scheduled);
      if (after.group != nullptr) WaitForJob(&after);
      callback(items[i], userData);
      FlushCommandBuffers(VK_NULL_HANDLE);
      continue;
    }
    // The sets are taken before the job starts: at its end the job lets go of them.
    VulkanCommandBufferSet* sets[2] = {upload, recording->currentCommandBuffer};
    *job = {callback, items[i], userData, recording};
    // Every job waits only for the step's dependency, so the items record at the same time; the
    // worker waits for them one after another and submits their sets in item order.
    JobHandle handle{};
    ScheduleJob(&handle, &RunRecordingJob, job, after, kJobFlagNoDefaultDependency);
    handles[scheduled++] = handle;
    JobHandle workerWait = handle;
    worker->QueueJobWait(&workerWait);
    // Upload first: it holds the ring copy and the transfers the job's draws read.
    SubmitCommandBuffers(sets, 2, VK_NULL_HANDLE);
    worker->HandBack(recording);
  }
  WaitForRecordingJobs(handles, scheduled);
  ENGINE_FREE(handles, kMemoryTagFrame);
  // The next draw here opens its pass again on what the jobs stored, with its state applied anew.
  renderTargetBinder->ResetLoadActions(kVulkanLoadActionLoad);
  InvalidateState();
}
