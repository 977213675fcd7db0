// The tests' recording queue: vkQueueSubmit, vkQueuePresentKHR, vkDeviceWaitIdle and
// vkEndCommandBuffer replaced by commands that note what they were given, under a lock (the
// submission worker calls them from its own thread). A submission with a fence still goes to the
// driver without command buffers or semaphores, so that the fence is signalled; presents reach the
// driver only when passPresents is set.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "graphics/vulkan/vulkan_entry_points.h"

struct QueueEvent {
  enum Kind { kSubmit, kPresent, kWaitIdle } kind;
  uint32_t waitCount;
  VkSemaphore waitSemaphore;
  VkPipelineStageFlags waitStage;
  uint32_t commandBufferCount;
  uint32_t signalCount;
  VkSemaphore signalSemaphore;
  VkFence fence;
  uint32_t imageIndex;

  bool operator==(const QueueEvent& other) const {
    return kind == other.kind && waitCount == other.waitCount && waitSemaphore == other.waitSemaphore &&
           waitStage == other.waitStage && commandBufferCount == other.commandBufferCount &&
           signalCount == other.signalCount && signalSemaphore == other.signalSemaphore && fence == other.fence &&
           imageIndex == other.imageIndex;
  }
};

class QueueRecording {
 public:
  // Installs the recording commands over what gVulkan holds; the destructor puts those back.
  explicit QueueRecording(bool passPresents = false);
  ~QueueRecording();
  QueueRecording(const QueueRecording&) = delete;
  QueueRecording& operator=(const QueueRecording&) = delete;

  std::vector<QueueEvent> Events();
  int EndedCommandBuffers();
  void Clear();
  // Each recorded submission first sleeps this long, so that a caller that does not wait for the
  // worker sees its own commands overtake the submission.
  void SetSubmitDelayMilliseconds(int milliseconds);
};
