// VulkanResource and the deferred-release queue. The GPU runs up to two frames behind the recording
// thread, so a Vulkan object the engine gives up may still be read by work in flight. Every such
// object remembers the last frame that used it; releasing it destroys it at once when that frame has
// completed, and otherwise queues it until it has. Resources are allocated under the device-object
// memory tag (NewVulkanResource) and destroyed in the order they were released.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/mutex.h"
#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_headers.h"

class ReleaseQueue;

struct VulkanLastUse {
  uint64_t frame;
  uint8_t neverUsed;
};

class VulkanResource {
 public:
  explicit VulkanResource(ReleaseQueue* queue);
  // Goes to the release queue of the current main Vulkan device (none when there is no device).
  VulkanResource();
  virtual ~VulkanResource() = default;
  VulkanResource(const VulkanResource&) = delete;
  VulkanResource& operator=(const VulkanResource&) = delete;

  virtual VulkanLastUse GetLastUse() const {
    return {lastUseFrame.load(std::memory_order_relaxed), neverUsed.load(std::memory_order_relaxed)};
  }
  // Stamps the resource with the current frame; every recorded command that uses it calls this,
  // also from recording jobs that share the resource, hence atomic stamps. Readers decide on
  // release only after the jobs of the frame have been joined.
  void MarkUsed();
  // Used, and in a frame the GPU has not finished.
  bool IsInUse() const;

  ReleaseQueue* releaseQueue;
  std::atomic<uint64_t> lastUseFrame{0};
  std::atomic<uint8_t> neverUsed{1};
};

// Allocates and constructs a resource under the device-object tag; null (reported) when memory runs out.
template <typename T, typename... Arguments>
T* NewVulkanResource(Arguments&&... arguments) {
  void* memory = AllocateAligned(sizeof(T), kMemoryTagDeviceObject, alignof(T) > 16 ? alignof(T) : 16, __FILE__,
                                 __LINE__);
  return memory != nullptr ? new (memory) T(std::forward<Arguments>(arguments)...) : nullptr;
}
// Runs the destructor and frees the resource's memory.
void DestroyVulkanResource(VulkanResource* resource);
// Destroys the resource now when the GPU is done with it, else queues it on its release queue.
void ReleaseResource(VulkanResource* resource);

class ReleaseQueue {
 public:
  explicit ReleaseQueue(VkDevice device);
  // Drains the queue.
  ~ReleaseQueue();
  ReleaseQueue(const ReleaseQueue&) = delete;
  ReleaseQueue& operator=(const ReleaseQueue&) = delete;

  // Appends a resource still in use. When the queue cannot grow the failure is reported and the
  // resource is destroyed after the device has gone idle, so nothing is lost or destroyed early.
  void Append(VulkanResource* resource);
  // Destroys queued resources from the front while the front one is no longer in use (frame end).
  void Collect();
  // Waits for the device to go idle, then destroys everything queued (shutdown).
  void Drain();
  size_t Size();
  VkDevice GetDevice() const { return device_; }

 private:
  VkDevice device_;
  DynamicArray<VulkanResource*> items_;
  size_t head_ = 0;  // items_[head_ .. size) are queued, oldest first
  Mutex mutex_;
};
