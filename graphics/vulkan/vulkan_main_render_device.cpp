#include "graphics/vulkan/vulkan_main_render_device.h"

#include <cstring>
#include <new>

#include "app/application_settings.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_capabilities.h"
#include "graphics/vulkan/vulkan_channel_layout.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_compute_program.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_draw_recording.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_frame_fences.h"
#include "graphics/vulkan/vulkan_framebuffer_cache.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_image_transfers.h"
#include "graphics/vulkan/vulkan_pipeline_cache.h"
#include "graphics/vulkan/vulkan_render_pass.h"
#include "graphics/vulkan/vulkan_render_target_binder.h"
#include "graphics/vulkan/vulkan_sampler.h"
#include "graphics/vulkan/vulkan_skinning.h"
#include "graphics/device/interned_state_caches.h"
#include "graphics/vulkan/vulkan_worker.h"
#include "platform/window/os_display.h"
#include "graphics/pixel_formats/image_view.h"

void* VulkanSharedMaps::CreateDeclaration(const VertexLayoutKey& layout) {
  void* memory = ENGINE_ALLOCATE(sizeof(VulkanChannelLayout), kMemoryTagDeviceObject);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a vertex declaration");
    return nullptr;
  }
  return new (memory) VulkanChannelLayout(MakeVulkanChannelLayout(layout));
}

void VulkanSharedMaps::ReleaseDeclaration(void* declaration) {
  if (declaration != nullptr) ENGINE_FREE(declaration, kMemoryTagDeviceObject);
}

namespace {
constexpr int kRecordingDeviceNodeCount = 64;
constexpr size_t kRecycleListCapacity = 8;

template <typename T>
void PrepareList(DynamicArray<T>& list) {
  list.tag = kMemoryTagVulkanRecycleLists;
  list.ReserveElements(kRecycleListCapacity);
}

// The front entries whose frame has completed move to the free list, in order.
template <typename Busy, typename Item, typename Take>
void RecycleFront(DynamicArray<Busy>& busy, DynamicArray<Item>& free, uint64_t completed, Take take) {
  size_t moved = 0;
  while (moved < busy.size && busy[moved].frame <= completed) {
    if (free.PushBack(take(busy[moved])) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a recycle list; the rest stays busy");
      break;
    }
    ++moved;
  }
  if (moved == 0) return;
  std::memmove(static_cast<void*>(busy.data), busy.data + moved, (busy.size - moved) * sizeof(Busy));
  busy.size -= moved;
}

void ImageBarrier(VulkanImage& image, VkCommandBuffer commandBuffer, VkImageLayout oldLayout, uint32_t sourceAccess,
                  VkImageLayout newLayout, uint32_t destinationAccess, VkPipelineStageFlags sourceStage,
                  VkPipelineStageFlags destinationStage) {
  VkImageMemoryBarrier barrier = {};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = sourceAccess;
  barrier.dstAccessMask = destinationAccess;
  barrier.oldLayout = oldLayout;
  barrier.newLayout = newLayout;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image.image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  gVulkan.vkCmdPipelineBarrier(commandBuffer, sourceStage, destinationStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
  image.layout = newLayout;
  image.accessMask = destinationAccess;
}
}  // namespace

VulkanMainRenderDevice::VulkanMainRenderDevice(VulkanContext* vulkanContext, bool graphicsJobs)
    : VulkanRenderDevice(vulkanContext),
      graphicsJobsEnabled(graphicsJobs ? 1 : 0),
      graphicsQueue(vulkanContext->graphicsQueue),
      releaseQueue(vulkanContext->device) {
  PrepareList(freeCommandBufferSets);
  PrepareList(busyCommandBufferSets);
  PrepareList(freeSemaphores);
  PrepareList(busySemaphores);
  InitVulkanRenderSurface(backBufferColorSurface, true);
  InitVulkanRenderSurface(backBufferDepthSurface, false);
  SetCurrentMainVulkanDevice(this);
  SetVulkanShaderDevice(vulkanContext->device);
  SetGpuProgramFactory(kRendererVulkan, &CreateVulkanProgramForType);
  InstallVulkanLiveObjectCounting();
  const VkDevice vkDevice = vulkanContext->device;
  renderPassCache = new RenderPassCache(vkDevice);
  framebufferCache = new VulkanFramebufferCache(vkDevice);
  for (int i = 0; i < kRecordingDeviceNodeCount; ++i) {
    if (void* node = ENGINE_ALLOCATE(16, kMemoryTagDeviceObject)) recordingDeviceNodes.Push(node);
  }
  pipelineCache = new GraphicsPipelineCache(vkDevice, renderPassCache);
  bufferFactory = new VulkanBufferFactory(vulkanContext->physicalDevice, vkDevice);
  memoryAllocator = bufferFactory->allocator;
  constantBuffers.Init(bufferFactory);
  resourceTable =
      new VulkanImageManager(vulkanContext->physicalDevice, vkDevice, bufferFactory, framebufferCache, &releaseQueue);
  stateCaches = new InternedStateCaches;
  swapChain = new VulkanSwapChain(*vulkanContext, framebufferCache, &releaseQueue);
  backBufferColorSurface.backBuffer = 1;
  backBufferColorSurface.swapChain = swapChain;
  backBufferDepthSurface.backBuffer = 1;
  backBufferDepthSurface.swapChain = swapChain;
  backBufferColor = &backBufferColorSurface;
  backBufferDepth = &backBufferDepthSurface;
  worker = new VulkanWorker(this, vulkanContext, graphicsJobsEnabled != 0);
  worker->Start();
  if (worker->IsThreaded()) swapChain->worker = worker;
  defaultVertexBuffer = bufferFactory->CreateBuffer(16, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, true);
  if (defaultVertexBuffer != nullptr) {
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(defaultVertexBuffer->Map(kVulkanMapWrite), ones, sizeof ones);
    defaultVertexBuffer->Unmap(kVulkanMapWrite);
  }
  CreateRecordingObjects();
  EnsureCurrentCommandBuffer();
  // Point and bilinear filtering, each clamped and repeated, without depth comparison (shadow mode 1).
  const int32_t filters[kVulkanBuiltinSamplerCount] = {0, 1, 0, 1};
  const int32_t wraps[kVulkanBuiltinSamplerCount] = {1, 1, 0, 0};
  for (int i = 0; i < kVulkanBuiltinSamplerCount; ++i) {
    builtinSamplers[i] = resourceTable->CreateSampler(MakeSamplerKey(filters[i], wraps[i], 1, 0.0f, 1, 1));
  }
  CreateFallbackTexture();
}

void VulkanMainRenderDevice::CreateFallbackTexture() {
  VulkanCommandBufferSet* set = currentCommandBuffer;
  if (set == nullptr || builtinSamplers[0] == nullptr) return;
  fallbackImage = resourceTable->CreateImage(kVulkanImage2D, 1, {1, 1, 1}, VK_FORMAT_R8G8B8A8_UNORM, 1,
                                             VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                             VK_SAMPLE_COUNT_1_BIT, false);
  if (fallbackImage == nullptr) return;
  fallbackImage->CreateViews(context->device, kVulkanImage2D, VkComponentMapping{});
  fallbackImage->TransitionTo(set->primary, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const VkClearColorValue white = {{1.0f, 1.0f, 1.0f, 1.0f}};
  const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  gVulkan.vkCmdClearColorImage(set->primary, fallbackImage->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &white, 1,
                               &range);
  fallbackImage->TransitionTo(set->primary, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  fallbackImage->MarkUsed();
  // The same white on the six faces of a cube, for the bindings that sample one.
  fallbackCubeImage = resourceTable->CreateImage(kVulkanImageCube, 6, {1, 1, 1}, VK_FORMAT_R8G8B8A8_UNORM, 1,
                                                 VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                                 VK_SAMPLE_COUNT_1_BIT, false);
  VkImageView cubeView = VK_NULL_HANDLE;
  if (fallbackCubeImage != nullptr) {
    fallbackCubeImage->CreateViews(context->device, kVulkanImageCube, VkComponentMapping{});
    fallbackCubeImage->TransitionTo(set->primary, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkImageSubresourceRange faces = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 6};
    gVulkan.vkCmdClearColorImage(set->primary, fallbackCubeImage->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &white,
                                 1, &faces);
    fallbackCubeImage->TransitionTo(set->primary, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    fallbackCubeImage->MarkUsed();
    cubeView = fallbackCubeImage->defaultView;
  }
  SetVulkanFallbackTexture(fallbackImage->defaultView, builtinSamplers[0]->sampler, cubeView);
}

// The frame's fence is reset on this thread while the worker may still be inside the submit that
// signalled it (a software driver signals before the submit returns): the reset waits for the
// worker to leave the queue.
VkFence VulkanMainRenderDevice::BeginFrameFenceAfterSubmits(VkDevice vkDevice) {
  if (worker == nullptr) return BeginFrameFence(vkDevice);
  MutexLock lock(worker->queueAccess);
  const VkFence fence = BeginFrameFence(vkDevice);
  if (fence != VK_NULL_HANDLE) ++fenceSubmitsQueued_;
  return fence;
}

VulkanMainRenderDevice::~VulkanMainRenderDevice() {
  // 1
  const VkDevice vkDevice = context->device;
  if (currentCommandBuffer != nullptr && renderTargetBinder != nullptr) {
    renderTargetBinder->EndPassDiscard(*currentCommandBuffer);
  }
  FlushCommandBuffers(BeginFrameFenceAfterSubmits(vkDevice));
  // 3 and 4; the worker's own semaphore goes only once the queue is idle (the last present waits
  // for it).
  worker->Quit();
  WaitForAllFrames(vkDevice);
  gVulkan.vkQueueWaitIdle(graphicsQueue);
  delete worker;
  worker = nullptr;
  swapChain->worker = nullptr;
  EndOfFrameMaintenance();
  RecycleCommandBufferSets(~uint64_t{0});
  RecycleSemaphores(~uint64_t{0});
  // 5 and 6
  ReleaseCommonResources();
  DestroyDynamicVertexBuffer();
  constantBuffers.Shutdown();
  // 2: the default values go after the last draws that read them.
  if (defaultVertexBuffer != nullptr) ReleaseResource(defaultVertexBuffer);
  defaultVertexBuffer = nullptr;
  SetVulkanFallbackTexture(VK_NULL_HANDLE, VK_NULL_HANDLE);
  if (fallbackImage != nullptr) ReleaseResource(fallbackImage);
  fallbackImage = nullptr;
  if (fallbackCubeImage != nullptr) ReleaseResource(fallbackCubeImage);
  fallbackCubeImage = nullptr;
  // 7
  for (VulkanSampler*& sampler : builtinSamplers) {
    if (sampler != nullptr) ReleaseResource(sampler);
    sampler = nullptr;
  }
  ReleaseSurface(backBufferColorSurface);
  ReleaseSurface(backBufferDepthSurface);
  backBufferColor = nullptr;
  backBufferDepth = nullptr;
  sharedMaps.ClearRegisteredObjectMap();
  DestroyRecordingObjects();
  while (VulkanRenderDevice* recording = PopRecordingDevice()) delete recording;
  releaseQueue.Drain();
  // 9 (before the sets, whose submissions waited for them)
  while (freeSemaphores.size != 0) {
    const VkSemaphore semaphore = freeSemaphores[--freeSemaphores.size];
    if (semaphore == VK_NULL_HANDLE) break;
    gVulkan.vkDestroySemaphore(vkDevice, semaphore, nullptr);
  }
  // 8
  while (freeCommandBufferSets.size != 0) {
    VulkanCommandBufferSet* set = freeCommandBufferSets[--freeCommandBufferSets.size];
    if (set == nullptr) break;
    set->~VulkanCommandBufferSet();
    ENGINE_FREE(set, kMemoryTagDeviceObject);
  }
  // 10
  delete stateCaches;
  stateCaches = nullptr;
  constantBuffers.ReleaseAll();
  releaseQueue.Drain();
  swapChain->DestroySwapChain();
  releaseQueue.Drain();
  delete resourceTable;
  resourceTable = nullptr;
  releaseQueue.Drain();
  delete bufferFactory;
  bufferFactory = nullptr;
  memoryAllocator = nullptr;
  delete swapChain;
  swapChain = nullptr;
  // 11
  pipelineCache->DestroyAllPipelines();
  delete pipelineCache;
  pipelineCache = nullptr;
  DestroySharedEmptySetLayout();
  DestroyVulkanSkinningKernel();
  // 12
  delete framebufferCache;
  framebufferCache = nullptr;
  delete renderPassCache;
  renderPassCache = nullptr;
  // Everything the device made is gone by now; what is left is reported.
  const VulkanLiveObjectCounts live = GetVulkanLiveObjectCounts();
  LogFormatted("Vulkan: live at shutdown: %lld images, %lld buffers, %lld pipelines, %lld framebuffers\n",
               static_cast<long long>(live.images), static_cast<long long>(live.buffers),
               static_cast<long long>(live.pipelines), static_cast<long long>(live.framebuffers));
  if (!(live == VulkanLiveObjectCounts{})) ENGINE_ERROR("Vulkan: the device leaves objects behind at shutdown");
  RemoveVulkanLiveObjectCounting();
  // 13
  SetCurrentMainVulkanDevice(nullptr);
  SetVulkanShaderDevice(VK_NULL_HANDLE);
  SetGpuProgramFactory(kRendererVulkan, nullptr);
  freeCommandBufferSets.FreeStorage();
  busyCommandBufferSets.FreeStorage();
  freeSemaphores.FreeStorage();
  busySemaphores.FreeStorage();
}

bool VulkanMainRenderDevice::FlushAndWait() {
  FinishGpuWork();
  return true;
}

VulkanCommandBufferSet* VulkanMainRenderDevice::GetUploadCommandBuffer() {
  if (uploadCommandBuffer == nullptr) uploadCommandBuffer = AcquireCommandBuffer();
  return uploadCommandBuffer;
}

bool VulkanMainRenderDevice::BackBufferBound() const {
  const RenderTargetSetup& targets = stateTracker.requested.renderTargets;
  return (targets.colorCount == 1 && targets.color[0] == backBufferColor) || targets.depth == backBufferDepth;
}

void VulkanMainRenderDevice::BeginFrame() {
  RenderDevice::BeginFrame();
  EnsureCurrentCommandBuffer();
}

void VulkanMainRenderDevice::AcquireNextSwapChainImage() {
  const VkSemaphore semaphore = AcquireSemaphore();
  uint32_t index = 0;
  const VkResult result = semaphore != VK_NULL_HANDLE ? swapChain->AcquireNextImage(semaphore, &index)
                                                      : VK_ERROR_OUT_OF_HOST_MEMORY;
  // A suboptimal chain still gave an image (and will signal the semaphore).
  if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
    // No acquisition signals the semaphore: it is idle again.
    if (semaphore != VK_NULL_HANDLE && freeSemaphores.PushBack(semaphore) == nullptr) {
      gVulkan.vkDestroySemaphore(context->device, semaphore, nullptr);
    }
    swapChainImageIndex = -1;
    worker->SetAcquiredImage(-1, VK_NULL_HANDLE);
    return;
  }
  swapChainImageIndex = static_cast<int32_t>(index);
  imageAcquired = true;
  worker->SetAcquiredImage(swapChainImageIndex, semaphore);
  if (busySemaphores.PushBack({GetCurrentFrame(), semaphore}) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for the busy semaphores");
  }
}

void VulkanMainRenderDevice::PrepareBackBuffer() {
  if (imageAcquired || swapChain->swapchain == VK_NULL_HANDLE) return;
  VulkanCommandBufferSet* set = EnsureCurrentCommandBuffer();
  if (set == nullptr) return;
  AcquireNextSwapChainImage();
  VulkanImage* image = swapChainImageIndex >= 0 ? swapChain->GetImage(swapChainImageIndex) : nullptr;
  if (image == nullptr) return;
  TransitionSwapChainImageForRendering(*image, set->primary);
  BindBackBufferColor(backBufferColorSurface, set->primary, *resourceTable, swapChainImageIndex);
  renderTargetBinder->ResetForNewImage(swapChainImageIndex, kVulkanLoadActionDontCare);
}

void VulkanMainRenderDevice::PresentFrame(const int32_t*) {
  const VkDevice vkDevice = context->device;
  // A chain made again while the back buffer was not bound has no image yet.
  PrepareBackBuffer();
  VulkanCommandBufferSet* set = EnsureCurrentCommandBuffer();
  // 1 and 2
  if (set != nullptr) renderTargetBinder->EndPass(*set, kVulkanNoDepthStore, kVulkanPassEndPresent);
  VulkanImage* image = swapChainImageIndex >= 0 ? swapChain->GetImage(swapChainImageIndex) : nullptr;
  if (set != nullptr && image != nullptr) TransitionSwapChainImageForPresent(*image, set->primary);
  // 3 and 4
  const VkFence fence = BeginFrameFenceAfterSubmits(vkDevice);
  if (image != nullptr) {
    SubmitAndPresent(fence);
  } else {
    FlushCommandBuffers(fence);
  }
  // 5 and 6. The fence waited for went to the worker kVulkanFrameFenceCount - 1 fences ago or
  // earlier; a worker running late may still be inside that submit, which the wait must not overlap.
  if (worker != nullptr && fenceSubmitsQueued_ >= kVulkanFrameFenceCount) {
    worker->WaitForFenceSubmits(fenceSubmitsQueued_ + 1 - kVulkanFrameFenceCount);
  }
  AdvanceFrame(vkDevice);
  EndOfFrameMaintenance();
  // 7
  if (swapChain->swapchain != VK_NULL_HANDLE) AcquireNextSwapChainImage();
  // 8 and 9
  set = EnsureCurrentCommandBuffer();
  VulkanImage* next = swapChainImageIndex >= 0 ? swapChain->GetImage(swapChainImageIndex) : nullptr;
  if (set != nullptr && next != nullptr) {
    TransitionSwapChainImageForRendering(*next, set->primary);
    backBufferColorSurface.pending[0] = kVulkanLoadActionDontCare;
    backBufferDepthSurface.pending[0] = kVulkanLoadActionDontCare;
    BindBackBufferColor(backBufferColorSurface, set->primary, *resourceTable, swapChainImageIndex);
    renderTargetBinder->ResetForNewImage(swapChainImageIndex, kVulkanLoadActionDontCare);
  }
  ++frameBytes[0];
}

void VulkanMainRenderDevice::EndOfFrameMaintenance() {
  constantBuffers.EndFrame();
  pipelineCache->FoldSideMap();
  releaseQueue.Collect();
  stateCaches->FoldSideMaps();
  sharedMaps.PublishPending();
  const uint64_t completed = GetCompletedFrame();
  RecycleSemaphores(completed);
  RecycleCommandBufferSets(completed);
}

void VulkanMainRenderDevice::FinishGpuWork() {
  const VkDevice vkDevice = context->device;
  const VkFence fence = BeginFrameFenceAfterSubmits(vkDevice);
  FlushCommandBuffers(fence);
  worker->Sync();
  WaitForAllFrames(vkDevice);
  gVulkan.vkQueueWaitIdle(graphicsQueue);
  EndOfFrameMaintenance();
  EnsureCurrentCommandBuffer();
}

void VulkanMainRenderDevice::Flush() {
  if (currentCommandBuffer != nullptr) {
    renderTargetBinder->EndPass(*currentCommandBuffer, kVulkanNoDepthStore, kVulkanPassEndStoreAll);
  }
  FinishGpuWork();
  // The targets are bound again and load what the pass stored.
  renderTargetBinder->ResetLoadActions(kVulkanLoadActionLoad);
}

int32_t VulkanMainRenderDevice::PrepareShutdown() {
  FinishGpuWork();
  return 0;
}

void VulkanMainRenderDevice::ReleaseWhenDone(RefCounted* record, MemoryTag tag) {
  if (record == nullptr) return;
  if (worker->IsThreaded()) {
    worker->ReleaseObject(record);
  } else {
    RenderDevice::ReleaseWhenDone(record, tag);
  }
}

void* VulkanMainRenderDevice::CreateVertexLayout(const VertexLayoutDesc* desc) {
  return desc != nullptr ? sharedMaps.GetOrCreate(*desc) : nullptr;
}

VulkanCommandBufferSet* VulkanMainRenderDevice::AcquireCommandBuffer() {
  if (freeCommandBufferSets.size != 0) {
    VulkanCommandBufferSet* set = freeCommandBufferSets[--freeCommandBufferSets.size];
    set->ResetAndBegin(VK_NULL_HANDLE, VK_NULL_HANDLE);
    return set;
  }
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(VulkanCommandBufferSet), 16, kMemoryTagDeviceObject);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a command-buffer set");
    return nullptr;
  }
  VulkanCommandBufferSet* set =
      new (memory) VulkanCommandBufferSet(context->device, context->queueFamilyIndex, false, bufferFactory);
  set->ResetAndBegin(VK_NULL_HANDLE, VK_NULL_HANDLE);
  return set;
}

VkSemaphore VulkanMainRenderDevice::AcquireSemaphore() {
  VkSemaphore semaphore = VK_NULL_HANDLE;
  if (freeSemaphores.size != 0) semaphore = freeSemaphores[--freeSemaphores.size];
  if (semaphore != VK_NULL_HANDLE) return semaphore;
  VkSemaphoreCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  const VkResult result = gVulkan.vkCreateSemaphore(context->device, &info, nullptr, &semaphore);
  if (result != VK_SUCCESS) {
    VULKAN_REPORT_FAILURE(result, "vkCreateSemaphore");
    return VK_NULL_HANDLE;
  }
  return semaphore;
}

void VulkanMainRenderDevice::SubmitCommandBuffers(VulkanCommandBufferSet* const* sets, uint32_t count, VkFence fence) {
  worker->SubmitCommandBuffers(sets, count, fence);
  const uint64_t frame = GetCurrentFrame();
  for (uint32_t i = 0; i < count; ++i) {
    if (busyCommandBufferSets.PushBack({frame, sets[i]}) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for the busy command-buffer sets");
    }
    if (sets[i] == currentCommandBuffer) currentCommandBuffer = nullptr;
    if (sets[i] == uploadCommandBuffer) uploadCommandBuffer = nullptr;
  }
}

void VulkanMainRenderDevice::FlushCommandBuffers(VkFence fence) {
  VulkanCommandBufferSet* sets[2];
  uint32_t count = 0;
  // Constant values written since the last copy reach the device copy of the ring first.
  UniformBufferRing* ring = constantBuffers.GetRing();
  if (ring != nullptr && ring->mirrored != 0 && ring->copiedOffset < ring->writeOffset) GetUploadCommandBuffer();
  if (uploadCommandBuffer != nullptr) {
    if (ring != nullptr) ring->CopyToDevice(uploadCommandBuffer->primary);
    sets[count++] = uploadCommandBuffer;
  }
  if (currentCommandBuffer != nullptr) {
    if (renderTargetBinder != nullptr && renderTargetBinder->open != 0) {
      renderTargetBinder->EndPass(*currentCommandBuffer, kVulkanNoDepthStore, kVulkanPassEndStoreAll);
      renderTargetBinder->ResetLoadActions(kVulkanLoadActionLoad);
    }
    sets[count++] = currentCommandBuffer;
  }
  SubmitCommandBuffers(sets, count, fence);
}

void VulkanMainRenderDevice::SubmitAndPresent(VkFence fence) {
  FlushCommandBuffers(VK_NULL_HANDLE);
  worker->SubmitAndPresent(swapChain, swapChainImageIndex, fence);
}

void VulkanMainRenderDevice::RecycleSemaphores(uint64_t completedFrame) {
  RecycleFront(busySemaphores, freeSemaphores, completedFrame, [](const BusySemaphore& b) { return b.semaphore; });
}

void VulkanMainRenderDevice::RecycleCommandBufferSets(uint64_t completedFrame) {
  RecycleFront(busyCommandBufferSets, freeCommandBufferSets, completedFrame,
               [](const BusyCommandBufferSet& b) { return b.set; });
}

void VulkanMainRenderDevice::TransitionSwapChainImageForPresent(VulkanImage& image, VkCommandBuffer commandBuffer) {
  ImageBarrier(image, commandBuffer, image.layout, image.accessMask, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
               VK_ACCESS_MEMORY_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
               VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
}

void VulkanMainRenderDevice::TransitionSwapChainImageForRendering(VulkanImage& image, VkCommandBuffer commandBuffer) {
  ImageBarrier(image, commandBuffer, VK_IMAGE_LAYOUT_UNDEFINED, 0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
               VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
}

bool VulkanMainRenderDevice::ApplyWindowParams(const VulkanWindowParams& params) {
  // 1
  const bool bound = BackBufferBound();
  if (bound && currentCommandBuffer != nullptr) renderTargetBinder->EndPassDiscard(*currentCommandBuffer);
  // 2
  if (uploadCommandBuffer != nullptr || (bound && currentCommandBuffer != nullptr)) {
    VulkanCommandBufferSet* sets[2];
    uint32_t count = 0;
    if (uploadCommandBuffer != nullptr) {
      if (UniformBufferRing* ring = constantBuffers.GetRing()) ring->CopyToDevice(uploadCommandBuffer->primary);
      sets[count++] = uploadCommandBuffer;
    }
    if (bound && currentCommandBuffer != nullptr) sets[count++] = currentCommandBuffer;
    SubmitCommandBuffers(sets, count, VK_NULL_HANDLE);
  }
  // 3: the worker's queue work first, so that the queue is never used from two threads.
  worker->Sync();
  gVulkan.vkDeviceWaitIdle(context->device);
  // 4
  const bool made = swapChain->Recreate(params);
  hasWindow = made;
  // The image acquired before belonged to the chain that went; with the back buffer bound the next
  // one is acquired now, otherwise when the back buffer is next bound or presented.
  imageAcquired = false;
  if (!made) {
    swapChainImageIndex = -1;
    return false;
  }
  // 5
  if (bound) AcquireNextSwapChainImage();
  // 6
  backBufferColorSurface.width = static_cast<int32_t>(swapChain->width);
  backBufferColorSurface.height = static_cast<int32_t>(swapChain->height);
  // 7
  VulkanCommandBufferSet* set = EnsureCurrentCommandBuffer();
  if (set == nullptr) return false;
  // 8
  SetupBackBufferDepth(backBufferDepthSurface, set->primary, *resourceTable, static_cast<int32_t>(swapChain->width),
                       static_cast<int32_t>(swapChain->height), params.depthKind, params.samples);
  backBufferDepthSurface.swapChain = swapChain;
  backBufferDepthSurface.backBuffer = 1;
  if (imageAcquired) {
    if (VulkanImage* image = swapChain->GetImage(swapChainImageIndex)) {
      TransitionSwapChainImageForRendering(*image, set->primary);
    }
    BindBackBufferColor(backBufferColorSurface, set->primary, *resourceTable, swapChainImageIndex);
  }
  // 9
  if (bound) {
    stateTracker.ReapplyViewportAndScissor();
    stateTracker.SetRenderTargets(stateTracker.requested.renderTargets);
    renderTargetBinder->ResetForNewImage(swapChainImageIndex, kVulkanLoadActionDontCare);
  }
  return true;
}

bool VulkanMainRenderDevice::ApplyWindowSize(int32_t width, int32_t height) {
  VulkanWindowParams params = swapChain->windowParams;
  params.width = width;
  params.height = height;
  return ApplyWindowParams(params);
}

bool VulkanMainRenderDevice::ReadPixels(ImageView* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                                        int32_t destinationX, int32_t destinationY) {
  if (destination == nullptr || backBufferColor == nullptr || width <= 0 || height <= 0) return false;
  const RenderTargetSetup& targets = stateTracker.requested.renderTargets;
  VulkanRenderSurface* surface =
      AsVulkanSurface(targets.colorCount > 0 && targets.color[0] != nullptr ? targets.color[0] : backBufferColor);
  VulkanCommandBufferSet* set = EnsureCurrentCommandBuffer();
  if (set == nullptr) return false;
  renderTargetBinder->EndPass(*set, kVulkanNoDepthStore, kVulkanPassEndStoreAll);
  const bool multisampled = surface->samples > 1 && surface->ownImage != nullptr;
  VulkanImage* source = multisampled ? surface->ownImage : GetSurfaceImage(*surface, swapChainImageIndex);
  if (source == nullptr) return false;
  const VkCommandBuffer commands = set->primary;
  VulkanImage* resolved = nullptr;
  if (multisampled) {
    resolved = resourceTable->CreateImageLike(*source, VK_SAMPLE_COUNT_1_BIT);
    if (resolved == nullptr) return false;
    ResolveMip(commands, *source, *resolved, 0, 0);
    source = resolved;
  }
  // Only the rectangle asked for is copied out; y counts from the bottom. The back buffer's rows run
  // from the top; every other target's from the bottom, as the negative viewport draws them.
  const bool topDown = surface == AsVulkanSurface(backBufferColor);
  const int64_t imageWidth = source->extent.width;
  const int64_t imageHeight = source->extent.height;
  if (x < 0 || y < 0 || x + static_cast<int64_t>(width) > imageWidth || y + static_cast<int64_t>(height) > imageHeight) {
    if (resolved != nullptr) ReleaseResource(resolved);
    renderTargetBinder->ResetLoadActions(kVulkanLoadActionLoad);
    return false;
  }
  const uint32_t rowBytes = static_cast<uint32_t>(width) * 4;
  VulkanBuffer* readable = bufferFactory->CreateBuffer(rowBytes * static_cast<uint32_t>(height),
                                                       VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true);
  if (readable == nullptr) {
    if (resolved != nullptr) ReleaseResource(resolved);
    return false;
  }
  const VkOffset3D corner = {x, topDown ? static_cast<int32_t>(imageHeight - y - height) : y, 0};
  const VkExtent3D extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  VulkanImage* staged = source;
  VkOffset3D copyCorner = corner;
  // One vendor's copies out of these images go wrong: the rectangle is blitted into an image of its
  // own first.
  VulkanImage* blitted = nullptr;
  if (GetGraphicsCapabilities()->backend.vulkan.vulkanIsVendor104A != 0) {
    blitted = resourceTable->CreateImageWithUsage(source->format, kVulkanImage2D, 1, extent, false,
                                                  VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                                  VK_SAMPLE_COUNT_1_BIT);
    if (blitted != nullptr) {
      const VkOffset3D from[2] = {corner, {corner.x + width, corner.y + height, 1}};
      const VkOffset3D to[2] = {{0, 0, 0}, {width, height, 1}};
      BlitImageRegion(commands, *source, 0, 0, from, *blitted, 0, 0, to);
      staged = blitted;
      copyCorner = {0, 0, 0};
    }
  }
  {
    ScopedLayout layout(commands, *staged, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy region = {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = copyCorner;
    region.imageExtent = extent;
    gVulkan.vkCmdCopyImageToBuffer(commands, staged->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readable->buffer, 1,
                                   &region);
  }
  readable->MarkUsed();
  source->MarkUsed();
  if (blitted != nullptr) {
    blitted->MarkUsed();
    ReleaseResource(blitted);
  }
  const VkFormat format = source->format;
  FinishGpuWork();
  bool done = false;
  if (uint8_t* mapped = static_cast<uint8_t*>(readable->Map(kVulkanMapRead))) {
    ImageView part;
    part.Init(width, height, static_cast<int32_t>(rowBytes), static_cast<TextureFormat>(ReadbackTextureFormat(format)),
              mapped);
    // Rows bottom-up, as the OpenGL read-back gives them.
    if (topDown) part.FlipVertically();
    ImageView target = destination->GetSubRect(destinationX, destinationY, width, height);
    target.BlitFrom(part, 0);
    done = true;
    readable->Unmap(kVulkanMapRead);
  }
  ReleaseResource(readable);
  if (resolved != nullptr) ReleaseResource(resolved);
  renderTargetBinder->ResetLoadActions(kVulkanLoadActionLoad);
  return done;
}

int32_t VulkanRenderDevice::ReadbackTextureFormat(VkFormat format) {
  switch (format) {
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB: return 14;
    case VK_FORMAT_R16G16B16A16_SFLOAT: return 17;
    case VK_FORMAT_R32G32B32A32_SFLOAT: return 20;
    default: return 4;
  }
}

RenderDevice* CreateVulkanDevice() {
  VulkanContext* vulkanContext = GetVulkanContext() != nullptr ? GetVulkanContext() : CreateVulkanContext();
  if (vulkanContext == nullptr) return nullptr;
  FillVulkanCapabilities(*GetGraphicsCapabilities(), *vulkanContext);
  SetVulkanShaderDevice(vulkanContext->device);
  const ApplicationSettings* settings = GetApplicationSettings();
  const bool graphicsJobs = settings != nullptr && settings->graphicsJobs;
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(VulkanMainRenderDevice), 16, kMemoryTagDeviceObject);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for the device");
    return nullptr;
  }
  return new (memory) VulkanMainRenderDevice(vulkanContext, graphicsJobs);
}

namespace {
// The largest sample count at or below the request that colour and depth targets both take.
int32_t SupportedSampleCount(VkPhysicalDevice physicalDevice, int32_t requested) {
  VkPhysicalDeviceProperties properties = {};
  gVulkan.vkGetPhysicalDeviceProperties(physicalDevice, &properties);
  const VkSampleCountFlags counts =
      properties.limits.framebufferColorSampleCounts & properties.limits.framebufferDepthSampleCounts;
  int32_t samples = 1;
  for (int32_t n = 2; n <= 64 && n <= requested; n *= 2) {
    if ((counts & static_cast<VkSampleCountFlags>(n)) != 0) samples = n;
  }
  return samples;
}

VulkanMainRenderDevice* MainDevice() {
  VulkanRenderDevice* device = GetCurrentMainVulkanDevice();
  return device != nullptr ? dynamic_cast<VulkanMainRenderDevice*>(device) : nullptr;
}
}  // namespace

bool SetVulkanScreenMode(int32_t, uintptr_t window, int32_t renderWidth, int32_t renderHeight, int32_t width,
                         int32_t height, int32_t refreshRate, bool exclusive, bool, int32_t vsyncCount, int32_t samples,
                         int32_t results[4]) {
  VulkanMainRenderDevice* device = MainDevice();
  if (device == nullptr) return false;
  LogFormatted("Vulkan: screen mode %d x %d%s\n", width, height, exclusive ? " (exclusive)" : "");
  VulkanWindowParams params = {};
  params.display = GetOsDisplay();
  params.window = window;
  params.width = renderWidth > 0 ? renderWidth : width;
  params.height = renderHeight > 0 ? renderHeight : height;
  params.fullScreen = exclusive ? 1 : 0;
  params.refreshRate = refreshRate;
  params.depthKind = 2;
  params.verticalSync = vsyncCount;
  params.samples = SupportedSampleCount(device->context->physicalDevice, samples);
  const bool made = device->ApplyWindowParams(params);
  if (results != nullptr) {
    results[0] = made ? static_cast<int32_t>(device->swapChain->width) : -1;
    results[1] = made ? static_cast<int32_t>(device->swapChain->height) : -1;
  }
  return made;
}

bool UpdateVulkanWindow(int32_t width, int32_t height) {
  VulkanMainRenderDevice* device = MainDevice();
  if (device == nullptr || !device->hasWindow) return false;
  return device->ApplyWindowSize(width, height);
}
