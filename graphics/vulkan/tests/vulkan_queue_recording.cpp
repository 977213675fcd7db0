/*
 * Swaps four entry points in gVulkan for functions that append to one event list, and hands tests
 * copies of that list. The constructor saves the previous pointers in file-level globals, which
 * the recording functions forward to and the destructor writes back. Since those globals are
 * shared by all instances, only one QueueRecording may be alive at a time: a second would save the
 * recorders themselves as the commands to forward to.
 */
#include "graphics/vulkan/tests/vulkan_queue_recording.h"

#include <chrono>
#include <thread>

namespace {
std::mutex gLock;
std::vector<QueueEvent> gEvents;
int gEnded = 0;
int gDelay = 0;
bool gPassPresents = false;
PFN_vkQueueSubmit gSubmit;
PFN_vkQueuePresentKHR gPresent;
PFN_vkDeviceWaitIdle gWaitIdle;
PFN_vkEndCommandBuffer gEnd;

VKAPI_ATTR VkResult VKAPI_CALL RecordSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* infos, VkFence fence) {
  int delay;
  {
    std::lock_guard<std::mutex> lock(gLock);
    delay = gDelay;
  }
  // Sleeps with the lock released, so presents and idle waits from other threads can enter the
  // list ahead of this submission.
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  {
    std::lock_guard<std::mutex> lock(gLock);
    for (uint32_t i = 0; i < count; ++i) {
      const VkSubmitInfo& info = infos[i];
      QueueEvent event = {};
      event.kind = QueueEvent::kSubmit;
      event.waitCount = info.waitSemaphoreCount;
      event.waitSemaphore = info.waitSemaphoreCount != 0 ? info.pWaitSemaphores[0] : VK_NULL_HANDLE;
      event.waitStage = info.waitSemaphoreCount != 0 ? info.pWaitDstStageMask[0] : 0;
      event.commandBufferCount = info.commandBufferCount;
      event.signalCount = info.signalSemaphoreCount;
      event.signalSemaphore = info.signalSemaphoreCount != 0 ? info.pSignalSemaphores[0] : VK_NULL_HANDLE;
      event.fence = fence;
      // One event per VkSubmitInfo, each carrying the call's fence: two infos give two events,
      // while a fence-only call with count 0 adds none.
      gEvents.push_back(event);
    }
  }
  return fence != VK_NULL_HANDLE ? gSubmit(queue, 0, nullptr, fence) : VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL RecordPresent(VkQueue queue, const VkPresentInfoKHR* info) {
  {
    std::lock_guard<std::mutex> lock(gLock);
    QueueEvent event = {};
    event.kind = QueueEvent::kPresent;
    event.waitCount = info->waitSemaphoreCount;
    event.waitSemaphore = info->waitSemaphoreCount != 0 ? info->pWaitSemaphores[0] : VK_NULL_HANDLE;
    event.imageIndex = info->pImageIndices[0];
    gEvents.push_back(event);
  }
  return gPassPresents ? gPresent(queue, info) : VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL RecordWaitIdle(VkDevice device) {
  {
    std::lock_guard<std::mutex> lock(gLock);
    QueueEvent event = {};
    event.kind = QueueEvent::kWaitIdle;
    gEvents.push_back(event);
  }
  // Waits outside the lock, so other threads can still record meanwhile.
  return gWaitIdle(device);
}

VKAPI_ATTR VkResult VKAPI_CALL RecordEnd(VkCommandBuffer) {
  std::lock_guard<std::mutex> lock(gLock);
  // The driver's command is not called; the buffer is only counted.
  ++gEnded;
  return VK_SUCCESS;
}
}  // namespace

QueueRecording::QueueRecording(bool passPresents) {
  gPassPresents = passPresents;
  gSubmit = gVulkan.vkQueueSubmit;
  gPresent = gVulkan.vkQueuePresentKHR;
  gWaitIdle = gVulkan.vkDeviceWaitIdle;
  gEnd = gVulkan.vkEndCommandBuffer;
  gVulkan.vkQueueSubmit = &RecordSubmit;
  gVulkan.vkQueuePresentKHR = &RecordPresent;
  gVulkan.vkDeviceWaitIdle = &RecordWaitIdle;
  gVulkan.vkEndCommandBuffer = &RecordEnd;
  // Drops events, count and delay left in the globals by an earlier instance.
  Clear();
}

QueueRecording::~QueueRecording() {
  gVulkan.vkQueueSubmit = gSubmit;
  gVulkan.vkQueuePresentKHR = gPresent;
  gVulkan.vkDeviceWaitIdle = gWaitIdle;
  gVulkan.vkEndCommandBuffer = gEnd;
}

std::vector<QueueEvent> QueueRecording::Events() {
  std::lock_guard<std::mutex> lock(gLock);
  // The copy is made before the lock is released.
  return gEvents;
}

int QueueRecording::EndedCommandBuffers() {
  std::lock_guard<std::mutex> lock(gLock);
  return gEnded;
}

void QueueRecording::Clear() {
  std::lock_guard<std::mutex> lock(gLock);
  gEvents.clear();
  gEnded = 0;
  // The delay goes too, so set it again after each Clear.
  gDelay = 0;
}

void QueueRecording::SetSubmitDelayMilliseconds(int milliseconds) {
  std::lock_guard<std::mutex> lock(gLock);
  gDelay = milliseconds;
}
