/*
 * Paces the CPU against the GPU with a ring of fences, where frame f uses slot f % N. For each
 * frame, BeginFrameFence resets the slot, the caller submits work that signals it, and
 * AdvanceFrame waits for the oldest slot before it is reused.
 */
#include "graphics/vulkan/vulkan_frame_fences.h"

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_entry_points.h"

namespace {
struct FrameFenceRing {
  uint64_t currentFrame = 0;
  uint64_t completedFrame = 0;
  uint64_t fenceCount = 0;
  DynamicArray<VkFence> fences;
};
FrameFenceRing gRing;

void WaitForFence(VkDevice device, VkFence fence) {
  const VkResult result = gVulkan.vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
  // A failed wait, such as on a lost device, is logged and the callers' frame numbers move on.
  if (result != VK_SUCCESS) VULKAN_REPORT_FAILURE(result, "vkWaitForFences");
}
}  // namespace

bool CreateFrameFences(VkDevice device, uint64_t count) {
  // With a null device this only forgets old handles, so an earlier ring must already have been
  // destroyed with its own device.
  DestroyFrameFences(VK_NULL_HANDLE);
  if (count == 0) return false;
  gRing.fences.tag = kMemoryTagDeviceArray;
  if (!gRing.fences.ReserveElements(count)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    VkFenceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VkFence fence = VK_NULL_HANDLE;
    const VkResult result = gVulkan.vkCreateFence(device, &info, nullptr, &fence);
    if (result != VK_SUCCESS || fence == VK_NULL_HANDLE) {
      VULKAN_REPORT_FAILURE(result, "vkCreateFence");
      DestroyFrameFences(device);
      return false;
    }
    gRing.fences.PushBack(fence);
  }
  // With N = 2 the first frame is 2 in slot 0. The first AdvanceFrame makes it 3 and finds slot 1
  // still signalled from creation; the next makes it 4 and waits for frame 2.
  gRing.currentFrame = count;
  gRing.completedFrame = 0;
  gRing.fenceCount = count;
  return true;
}

void DestroyFrameFences(VkDevice device) {
  if (device != VK_NULL_HANDLE && gVulkan.vkDestroyFence != nullptr) {
    for (VkFence fence : gRing.fences) gVulkan.vkDestroyFence(device, fence, nullptr);
  }
  gRing.fences.FreeStorage();
  gRing.fences.size = 0;
  gRing.fences.capacity = 0;
  gRing.fenceCount = 0;
}

uint64_t GetCurrentFrame() { return gRing.currentFrame; }
uint64_t GetCompletedFrame() { return gRing.completedFrame; }

VkFence BeginFrameFence(VkDevice device) {
  if (gRing.fenceCount == 0) return VK_NULL_HANDLE;
  VkFence fence = gRing.fences[gRing.currentFrame % gRing.fenceCount];
  // After this reset a submission must signal the fence, or the next unlimited wait on it never
  // returns.
  gVulkan.vkResetFences(device, 1, &fence);
  return fence;
}

void AdvanceFrame(VkDevice device) {
  gRing.currentFrame += 1;
  gRing.completedFrame += 1;
  if (gRing.fenceCount == 0) return;
  // The fence of the frame now numbered completedFrame: its submission was the oldest in flight.
  WaitForFence(device, gRing.fences[gRing.currentFrame % gRing.fenceCount]);
}

void WaitForAllFrames(VkDevice device) {
  if (gRing.fenceCount != 0) WaitForFence(device, gRing.fences[gRing.currentFrame % gRing.fenceCount]);
  // Submissions complete in order, so everything so far is done; jumping by N keeps the invariant.
  gRing.completedFrame = gRing.currentFrame;
  // With N = 2 and frame 5, completed becomes 5 and current 7, which maps to the same, already
  // signalled slot.
  gRing.currentFrame += gRing.fenceCount;
}
