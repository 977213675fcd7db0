// VulkanMainRenderDevice: the Vulkan device the factory makes, the one that owns presentation, the
// submission worker and what every recording device shares (caches, pools, the deferred-release
// queue and the back-buffer surfaces). It recycles command-buffer sets and acquire semaphores by
// the frame that last used them, ends each frame by presenting and collecting, re-creates the swap
// chain for window changes and reads the back buffer back. Recording jobs run on job threads with
// recording devices of their own, whose command buffers the worker submits after the job.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/render_device_shared_maps.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_render_surface.h"
#include "graphics/vulkan/vulkan_live_objects.h"
#include "graphics/vulkan/vulkan_resource.h"
#include "graphics/vulkan/vulkan_swap_chain.h"

class VulkanImage;
class VulkanWorker;
struct ImageView;

constexpr MemoryTag kMemoryTagVulkanRecycleLists = 68;

// The main device's vertex declarations: VulkanChannelLayout records of the device tag.
class VulkanSharedMaps : public RenderDeviceSharedMaps {
 protected:
  void* CreateDeclaration(const VertexLayoutKey& layout) override;
  void ReleaseDeclaration(void* declaration) override;
};

struct BusyCommandBufferSet {
  uint64_t frame;
  VulkanCommandBufferSet* set;
};
struct BusySemaphore {
  uint64_t frame;
  VkSemaphore semaphore;
};

class VulkanMainRenderDevice : public VulkanRenderDevice {
 public:
  VulkanMainRenderDevice(VulkanContext* context, bool graphicsJobs);
  ~VulkanMainRenderDevice() override;

  ReleaseQueue* GetReleaseQueue() override { return &releaseQueue; }
  bool FlushAndWait() override;
  VulkanCommandBufferSet* GetUploadCommandBuffer() override;

  // Frames. FinishGpuWork submits everything recorded and waits until the GPU is idle.
  void BeginFrame() override;
  void PresentFrame(const int32_t* argument) override;
  void FinishGpuWork() override;
  void Flush() override;
  void EndOfFrameMaintenance();
  bool ReadPixels(ImageView* destination, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destinationX,
                  int32_t destinationY) override;
  void* CreateVertexLayout(const VertexLayoutDesc* desc) override;
  int32_t PrepareShutdown() override;
  void ReleaseWhenDone(RefCounted* record, MemoryTag tag) override;
  // With graphics jobs on, each item records on a job thread into a recording device of its own,
  // whose sets the worker submits after the job, in item order; off, the items run here as the base
  // runs them. The jobs record at the same time, each after the dependency only, and the call
  // returns once all of them have recorded.
  void RunParallelCallbacks(int32_t count, ParallelCallback callback, void* const* items, void* userData,
                            const JobHandle* dependency) override;

  // Pools and submission.
  VulkanCommandBufferSet* AcquireCommandBuffer();
  VkSemaphore AcquireSemaphore();
  void SubmitCommandBuffers(VulkanCommandBufferSet* const* sets, uint32_t count, VkFence fence);
  // The frame fence, reset once no submit of the worker is running; it is counted as queued, for
  // every frame fence goes to exactly one submit.
  VkFence BeginFrameFenceAfterSubmits(VkDevice vkDevice);
  void FlushCommandBuffers(VkFence fence);
  void SubmitAndPresent(VkFence fence);
  void RecycleSemaphores(uint64_t completedFrame);
  void RecycleCommandBufferSets(uint64_t completedFrame);
  void TransitionSwapChainImageForPresent(VulkanImage& image, VkCommandBuffer commandBuffer);
  void TransitionSwapChainImageForRendering(VulkanImage& image, VkCommandBuffer commandBuffer);
  // Re-creates the swap chain for the parameters; false when it cannot be made. The size form keeps
  // the chain's other parameters.
  bool ApplyWindowParams(const VulkanWindowParams& params);
  bool ApplyWindowSize(int32_t width, int32_t height);
  bool IsGraphicsJobsEnabled() const { return graphicsJobsEnabled != 0; }

  uint8_t graphicsJobsEnabled;
  VulkanWorker* worker = nullptr;
  // One white texel that sampled bindings with nothing bound read (SetVulkanFallbackTexture).
  VulkanImage* fallbackImage = nullptr;
  VulkanImage* fallbackCubeImage = nullptr;  // its white on six faces, for bindings that sample a cube
  DynamicArray<VulkanCommandBufferSet*> freeCommandBufferSets;
  DynamicArray<BusyCommandBufferSet> busyCommandBufferSets;
  DynamicArray<VkSemaphore> freeSemaphores;
  DynamicArray<BusySemaphore> busySemaphores;
  VulkanSharedMaps sharedMaps;
  VkQueue graphicsQueue;
  ReleaseQueue releaseQueue;
  VulkanRenderSurface backBufferColorSurface;
  VulkanRenderSurface backBufferDepthSurface;
  // The window the chain was made for is known once the display code has asked for a mode.
  bool hasWindow = false;
  // The current chain's image at swapChainImageIndex is acquired (false after the chain was made
  // again until the back buffer is next bound or presented).
  bool imageAcquired = false;
  void PrepareBackBuffer() override;

 private:
  // The chain's next image with a semaphore of the pool, handed to the worker; index -1 (the
  // semaphore idle again) when none can be had.
  void AcquireNextSwapChainImage();
  bool BackBufferBound() const;
  // The fallback texel, cleared white on the current set.
  void CreateFallbackTexture();
  uint64_t fenceSubmitsQueued_ = 0;
};

// The factory's entry for renderer kind 21: null (nothing kept) when no Vulkan device can be had.
RenderDevice* CreateVulkanDevice();
// The display code's entry points for renderer kind 21.
bool SetVulkanScreenMode(int32_t rendererKind, uintptr_t window, int32_t renderWidth, int32_t renderHeight,
                         int32_t width, int32_t height, int32_t refreshRate, bool exclusive, bool stereo,
                         int32_t vsyncCount, int32_t samples, int32_t results[4]);
bool UpdateVulkanWindow(int32_t width, int32_t height);
