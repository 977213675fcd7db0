// Recording jobs of the Vulkan device: items of a parallel render step recorded on job threads, each
// into a recording device of its own whose sets the submission worker submits once the job is done.
// The main device's recorded work is submitted first, so the jobs' passes load what it drew, and
// the worker hands each recording device back to the pool after its submission.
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

bool VulkanRenderDevice::PrepareRecordingJob(VulkanRenderDevice& main, VulkanCommandBufferSet* current,
                                             VulkanCommandBufferSet* upload) {
  CopyStateFrom(&main);
  // The job's own copy of the main table: it shares the shadows and writes a private copy before it
  // changes one, and its uploads go into a ring of its own.
  if (ownConstantBuffers == nullptr) ownConstantBuffers = new (std::nothrow) VulkanConstantBufferManager(nullptr);
  if (ownConstantBuffers == nullptr || main.constantBuffers == nullptr ||
      !ownConstantBuffers->CopyFrom(*main.constantBuffers)) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a recording device's constant buffers");
    return false;
  }
  constantBuffers = ownConstantBuffers;
  pipelineCache = main.pipelineCache;
  framebufferCache = main.framebufferCache;
  renderPassCache = main.renderPassCache;
  backBufferColor = main.backBufferColor;
  backBufferDepth = main.backBufferDepth;
  if (stateTracker == nullptr && !CreateRecordingObjects()) {
    DestroyRecordingObjects();
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a recording device's state");
    return false;
  }
  if (current == nullptr || upload == nullptr || main.stateTracker == nullptr || main.renderTargetBinder == nullptr) {
    return false;
  }
  currentCommandBuffer = current;
  uploadCommandBuffer = upload;
  drawRecorder->ResetApplied();
  // The main device's pass has ended with its contents stored; the job's pass loads them.
  renderTargetBinder->SetRenderTargets(*current, main.renderTargetBinder->setup);
  renderTargetBinder->ResetLoadActions(kVulkanLoadActionLoad);
  stateTracker->SetRenderTargets(main.stateTracker->requested.renderTargets);
  stateTracker->SetViewport(main.stateTracker->userViewport);
  if ((main.stateTracker->requested.recordFlags & kVulkanRecordScissorEnabled) != 0) {
    stateTracker->SetScissor(main.stateTracker->userScissor);
  } else {
    stateTracker->DisableScissor();
  }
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
  UniformBufferRing* ring = constantBuffers != nullptr ? constantBuffers->GetRing() : nullptr;
  if (ring != nullptr && uploadCommandBuffer != nullptr) ring->CopyToDevice(uploadCommandBuffer->primary);
  // The worker submits both sets; the next job takes new ones.
  currentCommandBuffer = nullptr;
  uploadCommandBuffer = nullptr;
}

void VulkanMainRenderDevice::RunParallelCallbacks(int32_t count, ParallelCallback callback, void* const* items,
                                                  void* userData, const JobHandle* dependency) {
  if (graphicsJobsEnabled == 0 || !worker->IsThreaded() || count <= 0 || callback == nullptr || items == nullptr) {
    RenderDevice::RunParallelCallbacks(count, callback, items, userData, dependency);
    return;
  }
  // A clear still folded into the main device's pass runs before the jobs draw over it.
  if (currentCommandBuffer != nullptr && renderTargetBinder->HasPendingClear()) {
    renderTargetBinder->BeginIfPending(*currentCommandBuffer);
  }
  FlushCommandBuffers(VK_NULL_HANDLE);
  JobHandle after = dependency != nullptr ? *dependency : JobHandle{};
  for (int32_t i = 0; i < count; ++i) {
    VulkanRenderDevice* recording = PopRecordingDevice();
    if (recording == nullptr) recording = new (std::nothrow) VulkanRenderDevice(context);
    VulkanCommandBufferSet* sets[2] = {nullptr, nullptr};
    auto* job = recording != nullptr
                    ? static_cast<VulkanRecordingJob*>(ENGINE_ALLOCATE(sizeof(VulkanRecordingJob), kMemoryTagFrame))
                    : nullptr;
    if (job != nullptr) {
      sets[0] = AcquireCommandBuffer();
      sets[1] = sets[0] != nullptr ? AcquireCommandBuffer() : nullptr;
    }
    if (job == nullptr || !recording->PrepareRecordingJob(*this, sets[1], sets[0])) {
      ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a recording job; the item records here");
      // Without a device of its own the item is recorded here, in its place in the order.
      for (VulkanCommandBufferSet* set : sets) {
        if (set != nullptr && freeCommandBufferSets.PushBack(set) == nullptr) {
          SubmitCommandBuffers(&set, 1, VK_NULL_HANDLE);
        }
      }
      if (job != nullptr) ENGINE_FREE(job, kMemoryTagFrame);
      if (recording != nullptr && !PushRecordingDevice(recording)) delete recording;
      if (after.group != nullptr) WaitForJob(&after);
      callback(items[i], userData);
      FlushCommandBuffers(VK_NULL_HANDLE);
      continue;
    }
    *job = {callback, items[i], userData, recording};
    // Each job follows the one before: the items keep their order and the shared objects one thread.
    JobHandle handle{};
    ScheduleJob(&handle, &RunRecordingJob, job, after, kJobFlagNoDefaultDependency);
    JobHandle workerWait = handle;
    worker->QueueJobWait(&workerWait);
    // Upload first: it holds the ring copy and the transfers the job's draws read.
    SubmitCommandBuffers(sets, 2, VK_NULL_HANDLE);
    worker->HandBack(recording);
    after = handle;
  }
  if (after.group != nullptr) WaitForJob(&after);
  // The next draw here opens its pass again on what the jobs stored, with its state applied anew.
  renderTargetBinder->ResetLoadActions(kVulkanLoadActionLoad);
  InvalidateState();
}
