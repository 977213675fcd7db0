/*
 * Sets up a Vulkan device, readies it to record on behalf of the main device, creates render
 * surfaces and keeps a pool of idle recording devices. CopyStateFrom borrows the main device's
 * shared objects and then gives this device its own command-buffer set, constant table, binder and
 * recorder; copiedForRecording_ reports whether all of that succeeded. The pool moves small nodes
 * between two lock-free stacks, one holding idle devices and one holding spare nodes.
 */
#include "graphics/vulkan/vulkan_render_device.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_draw_recording.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_main_render_device.h"
#include "graphics/vulkan/vulkan_render_pass.h"
#include "graphics/vulkan/vulkan_render_surface.h"
#include "graphics/vulkan/vulkan_render_target_binder.h"

namespace {
VulkanRenderDevice* gMainVulkanDevice = nullptr;

// The link word comes first: the stacks chain nodes through it.
struct RecordingDeviceNode {
  void* next;
  VulkanRenderDevice* device;
};
// Two 8-byte pointers; a build with another pointer size stops here.
static_assert(sizeof(RecordingDeviceNode) == 16);

// Frees the nodes only; the devices they point to are left alone.
void FreeNodes(LockFreeStack& stack) {
  while (void* node = stack.Pop()) ENGINE_FREE(node, kMemoryTagDeviceObject);
}
}  // namespace

VulkanRenderDevice::VulkanRenderDevice(VulkanContext* vulkanContext) : context(vulkanContext) {
  ResetDrawStateRecord(appliedState);
  InvalidateStateCache();
  rendererKind = kRendererVulkan;
  depthBias = 0.0f;
  slopeDepthBias = 0.0f;
  invertCulling = false;
  captureParameters = 1;
  forcedCullMode = -1;
  maxQueuedFrames = 2;
}

VulkanRenderDevice::~VulkanRenderDevice() {
  // The shared objects belong to the main device and are not destroyed here; the recording devices
  // in the pool are their creator's.
  DestroyRecordingObjects();
  FreeNodes(recordingDevicePool);
  FreeNodes(recordingDeviceNodes);
  // Destroying a recording device must leave the main device registered, so the pointer is cleared
  // only by the device it names.
  if (gMainVulkanDevice == this) gMainVulkanDevice = nullptr;
}

// Works in two stages: any Vulkan source lends its shared objects, but only the registered main
// device goes on to the recording setup. PrepareRecordingJob reads copiedForRecording_ afterwards
// to learn the outcome.
void VulkanRenderDevice::CopyStateFrom(const RenderDevice* source) {
  RenderDevice::CopyStateFrom(source);
  if (source == nullptr || source == this || source->GetRendererKind() != kRendererVulkan) return;
  // The renderer kind tested above is what makes this cast valid.
  const VulkanRenderDevice& main = static_cast<const VulkanRenderDevice&>(*source);
  swapChainImageIndex = main.swapChainImageIndex;
  memoryAllocator = main.memoryAllocator;
  resourceTable = main.resourceTable;
  bufferFactory = main.bufferFactory;
  stateCaches = main.stateCaches;
  defaultVertexBuffer = main.defaultVertexBuffer;
  for (int i = 0; i < kVulkanBuiltinSamplerCount; ++i) builtinSamplers[i] = main.builtinSamplers[i];
  pipelineCache = main.pipelineCache;
  framebufferCache = main.framebufferCache;
  renderPassCache = main.renderPassCache;
  backBufferColor = main.backBufferColor;
  backBufferDepth = main.backBufferDepth;
  copiedForRecording_ = false;
  auto* pool = dynamic_cast<VulkanMainRenderDevice*>(GetCurrentMainVulkanDevice());
  if (pool == nullptr || pool != source || main.renderTargetBinder == nullptr) return;
  // EndRecordingJob clears the pointer, so a device from the pool takes a new set here. If a later
  // step fails, the set stays in currentCommandBuffer, from where RunParallelCallbacks takes it
  // back.
  if (currentCommandBuffer == nullptr) currentCommandBuffer = pool->AcquireCommandBuffer();
  if (currentCommandBuffer == nullptr) return;
  // The job's own copy of the main table: it shares the shadows and writes a private copy before it
  // changes one, and its uploads go into a ring of its own.
  if (!constantBuffers.CopyFrom(main.constantBuffers)) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: a recording device's constant buffers cannot be had");
    return;
  }
  // The recorder stands for both recording objects: null means they must be made. After a failure
  // they are destroyed, so that a half-made pair is not used.
  if (drawRecorder == nullptr && !CreateRecordingObjects()) {
    DestroyRecordingObjects();
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a recording device's state");
    return;
  }
  // A recorder kept from an earlier job remembers state that went into another command buffer, and
  // Vulkan carries no such state over to a new one.
  drawRecorder->ResetApplied();
  // The main device's pass has ended with its contents stored; this device's pass loads them.
  renderTargetBinder->SetRenderTargets(*currentCommandBuffer, main.renderTargetBinder->setup);
  // Must follow SetRenderTargets: the copied setup may ask for a clear, which would wipe what the
  // main device has drawn.
  renderTargetBinder->ResetLoadActions(kVulkanLoadActionLoad);
  stateTracker.SetRenderTargets(main.stateTracker.requested.renderTargets);
  stateTracker.SetViewport(main.stateTracker.userViewport);
  if ((main.stateTracker.requested.recordFlags & kVulkanRecordScissorEnabled) != 0) {
    stateTracker.SetScissor(main.stateTracker.userScissor);
  } else {
    // Disabled explicitly, since a reused device may still hold the scissor of its last job.
    stateTracker.DisableScissor();
  }
  // Set last, so that each failed step above leaves it false.
  copiedForRecording_ = true;
}

namespace {
// The upload set, which runs before the current one and never inside a render pass; the current
// set for a device that has none.
VkCommandBuffer SurfaceCommands(VulkanRenderDevice& device) {
  const VulkanCommandBufferSet* set = device.GetUploadCommandBuffer();
  if (set == nullptr) set = device.currentCommandBuffer;
  return set != nullptr ? set->current : VK_NULL_HANDLE;
}

// A null surface fails silently, the other cases with an error. The check may itself acquire the
// upload set, which the creation call then uses.
bool CanMakeSurfaces(VulkanRenderDevice& device, const RenderSurface* surface) {
  if (surface == nullptr) return false;
  if (device.resourceTable == nullptr || SurfaceCommands(device) == VK_NULL_HANDLE) {
    ENGINE_ERROR("Vulkan: a render surface cannot be made before the device records");
    return false;
  }
  return true;
}
}  // namespace

// Colour and depth surfaces share one record type, so the argument does not matter.
int32_t VulkanRenderDevice::GetRenderSurfaceRecordSize(bool) { return sizeof(VulkanRenderSurface); }

bool VulkanRenderDevice::CreateColorSurfaceResource(RenderSurface* surface, int32_t createArgument) {
  if (!CanMakeSurfaces(*this, surface)) return false;
  return ::CreateColorSurface(*AsVulkanSurface(surface), SurfaceCommands(*this), *resourceTable, createArgument);
}

bool VulkanRenderDevice::CreateDepthSurfaceResource(RenderSurface* surface, int32_t createArgument) {
  if (!CanMakeSurfaces(*this, surface)) return false;
  return ::CreateDepthSurface(*AsVulkanSurface(surface), SurfaceCommands(*this), *resourceTable, createArgument);
}

void VulkanRenderDevice::ReleaseRenderSurfaceResource(RenderSurface* surface) {
  if (surface != nullptr) ReleaseSurface(*AsVulkanSurface(surface));
}

VulkanRenderDevice* GetCurrentMainVulkanDevice() { return gMainVulkanDevice; }
void SetCurrentMainVulkanDevice(VulkanRenderDevice* device) { gMainVulkanDevice = device; }

// Reuses a spare node before allocating one. On false the device is not in the pool and stays with
// the caller; RunParallelCallbacks deletes it then.
bool VulkanRenderDevice::PushRecordingDevice(VulkanRenderDevice* recordingDevice) {
  void* node = recordingDeviceNodes.Pop();
  if (node == nullptr) node = ENGINE_ALLOCATE(sizeof(RecordingDeviceNode), kMemoryTagDeviceObject);
  if (node == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a recording device handed back");
    return false;
  }
  // Filled in before the push, because another thread may pop the node as soon as it is on the
  // stack.
  static_cast<RecordingDeviceNode*>(node)->device = recordingDevice;
  recordingDevicePool.Push(node);
  return true;
}

VulkanRenderDevice* VulkanRenderDevice::PopRecordingDevice() {
  void* node = recordingDevicePool.Pop();
  if (node == nullptr) return nullptr;
  // Read before the node goes back to the spares, where a concurrent PushRecordingDevice could
  // take it and overwrite the pointer.
  VulkanRenderDevice* recordingDevice = static_cast<RecordingDeviceNode*>(node)->device;
  recordingDeviceNodes.Push(node);
  return recordingDevice;
}
