// VulkanRenderDevice: the Vulkan implementation of RenderDevice, recording draws, dispatches,
// transfers and state changes into Vulkan command buffers. It serves in two roles: the main device
// (a derived class that adds the objects that exist once per process: worker, swap chain, pools,
// pipeline cache and the deferred-release queue) and recording devices, one per recording job, that
// borrow the main device's shared objects. This class holds what both have; the shared pointers of a
// recording device always point at the main device's objects. Members that later parts of the
// back-end fill start null.
#pragma once

#include <cstdint>

#include "foundation/threads/lock_free_stack.h"
#include "graphics/device/render_device.h"
#include "graphics/vulkan/vulkan_context.h"

class ReleaseQueue;
class VulkanBufferFactory;
class VulkanCommandBufferSet;
class VulkanImageManager;
class VulkanMemoryAllocator;
class VulkanRenderTargetBinder;
class VulkanSampler;
class VulkanStateCaches;
class VulkanSwapChain;
class VulkanVertexBuffer;

constexpr int kVulkanBuiltinSamplerCount = 4;

class VulkanRenderDevice : public RenderDevice {
 public:
  explicit VulkanRenderDevice(VulkanContext* context);
  ~VulkanRenderDevice() override;

  // The base render state of source, and, when source is a Vulkan device, its swap-chain image and
  // its shared objects.
  void CopyStateFrom(const RenderDevice* source) override;
  // The deferred-release queue; the main device owns it, a recording device has none of its own.
  virtual ReleaseQueue* GetReleaseQueue() { return nullptr; }
  // Submits what the current set holds, waits for the GPU and begins the set again, so that results
  // can be read on the CPU. False when the device has no submission path (the worker adds it).
  virtual bool FlushAndWait() { return false; }

  // Surfaces are VulkanRenderSurface records; their images are made into the upload set (the current
  // set when there is none). False (reported) without a set or an image manager.
  int32_t GetRenderSurfaceRecordSize(bool color) override;
  bool CreateColorSurfaceResource(RenderSurface* surface, int32_t createArgument) override;
  bool CreateDepthSurfaceResource(RenderSurface* surface, int32_t createArgument) override;
  void ReleaseRenderSurfaceResource(RenderSurface* surface) override;

  VulkanContext* context;  // not owned
  VulkanCommandBufferSet* currentCommandBuffer = nullptr;  // the set being recorded
  VulkanCommandBufferSet* uploadCommandBuffer = nullptr;   // transfers that precede the current set
  // Owned by the main device.
  VulkanMemoryAllocator* memoryAllocator = nullptr;
  VulkanImageManager* resourceTable = nullptr;
  VulkanBufferFactory* bufferFactory = nullptr;
  VulkanStateCaches* stateCaches = nullptr;
  int32_t swapChainImageIndex = -1;  // -1 before the first acquisition
  VulkanRenderTargetBinder* renderTargetBinder = nullptr;  // a recording device has its own
  // Created by the main device's initialisation and shared.
  VulkanVertexBuffer* defaultVertexBuffer = nullptr;
  VulkanSampler* builtinSamplers[kVulkanBuiltinSamplerCount] = {};
  VulkanSwapChain* swapChain = nullptr;  // the main device's; presented by the worker

  // Recording devices handed back by the submission worker once the work recorded before them has
  // been submitted. Pushing takes a spare node or a new one; false (reported) when none can be had.
  bool PushRecordingDevice(VulkanRenderDevice* recordingDevice);
  // The device handed back last, or null.
  VulkanRenderDevice* PopRecordingDevice();
  LockFreeStack recordingDevicePool;
  LockFreeStack recordingDeviceNodes;  // spare nodes
};

// The main Vulkan device, set by its initialisation; null when there is none.
VulkanRenderDevice* GetCurrentMainVulkanDevice();
void SetCurrentMainVulkanDevice(VulkanRenderDevice* device);
