/*
 * Stamps resources with the frame that last used them and puts off their destruction until the GPU
 * has completed that frame. ReleaseResource sends a busy resource to its ReleaseQueue, where
 * Collect takes finished ones off and Drain empties the queue after a device wait. The queue is an
 * array with a moving head: removal advances head_, and Append closes the gap when the array is
 * full.
 */
#include "graphics/vulkan/vulkan_resource.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_frame_fences.h"
#include "graphics/vulkan/vulkan_render_device.h"

VulkanResource::VulkanResource(ReleaseQueue* queue) : releaseQueue(queue) {}

VulkanResource::VulkanResource() : releaseQueue(nullptr) {
  if (VulkanRenderDevice* device = GetCurrentMainVulkanDevice(); device != nullptr) {
    releaseQueue = device->GetReleaseQueue();
  }
}

void VulkanResource::MarkUsed() {
  // Stores only what changes: the stamp of a resource every draw uses stays on a shared cache line.
  const uint64_t frame = GetCurrentFrame();
  if (lastUseFrame.load(std::memory_order_relaxed) != frame) lastUseFrame.store(frame, std::memory_order_relaxed);
  if (neverUsed.load(std::memory_order_relaxed) != 0) neverUsed.store(0, std::memory_order_relaxed);
}

bool VulkanResource::IsInUse() const {
  const VulkanLastUse use = GetLastUse();
  // With frame 7 completed, a last use in frame 8 counts as in use and one in frame 7 does not.
  return use.neverUsed == 0 && use.frame > GetCompletedFrame();
}

void DestroyVulkanResource(VulkanResource* resource) {
  if (resource == nullptr) return;
  resource->~VulkanResource();
  // The address freed is that of the base, so VulkanResource has to sit at the start of the
  // allocated object.
  FreeTagged(resource, kMemoryTagDeviceObject);
}

void ReleaseResource(VulkanResource* resource) {
  if (resource == nullptr) return;
  if (resource->IsInUse() && resource->releaseQueue != nullptr) {
    resource->releaseQueue->Append(resource);
  } else {
    DestroyVulkanResource(resource);
  }
}

ReleaseQueue::ReleaseQueue(VkDevice device) : device_(device) { items_.tag = kMemoryTagDeviceArray; }

ReleaseQueue::~ReleaseQueue() {
  Drain();
  items_.FreeStorage();
}

void ReleaseQueue::Append(VulkanResource* resource) {
  {
    MutexLock lock(mutex_);
    // Room is made at the front before the array grows.
    if (head_ != 0 && items_.size == items_.Capacity()) {
      // With head_ at 3 and size 8, the five queued pointers move to the front and size becomes 5.
      std::memmove(items_.data, items_.data + head_, (items_.size - head_) * sizeof(VulkanResource*));
      items_.size -= head_;
      head_ = 0;
    }
    if (items_.PushBack(resource) != nullptr) return;
  }
  ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for the release queue; waiting for the GPU to destroy now");
  if (device_ != VK_NULL_HANDLE && gVulkan.vkDeviceWaitIdle != nullptr) gVulkan.vkDeviceWaitIdle(device_);
  DestroyVulkanResource(resource);
}

void ReleaseQueue::Collect() {
  MutexLock lock(mutex_);
  while (head_ < items_.size) {
    VulkanResource* front = items_[head_];
    // Later entries wait behind the front one even when finished: with frame 7 completed, last
    // uses of 5, 9 and 6 free only the first.
    if (front->IsInUse()) break;
    // Taken off first: a destructor may release further resources into this queue.
    ++head_;
    DestroyVulkanResource(front);
  }
  if (head_ == items_.size) {
    items_.size = 0;
    head_ = 0;
  }
}

void ReleaseQueue::Drain() {
  if (device_ != VK_NULL_HANDLE && gVulkan.vkDeviceWaitIdle != nullptr) gVulkan.vkDeviceWaitIdle(device_);
  MutexLock lock(mutex_);
  while (head_ < items_.size) DestroyVulkanResource(items_[head_++]);
  items_.size = 0;
  head_ = 0;
}

size_t ReleaseQueue::Size() {
  MutexLock lock(mutex_);
  return items_.size - head_;
}
