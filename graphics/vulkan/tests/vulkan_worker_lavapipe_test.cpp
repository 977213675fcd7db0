// The submission worker on the software driver, through the recording queue: the same submissions
// and presents threaded and inline, the acquire semaphore waited for once, fences signalled by
// empty submissions, the stack and heap copies of large submissions, releases, hand-backs and
// Sync.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "foundation/memory/ref_counted.h"
#include "graphics/vulkan/tests/vulkan_queue_recording.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_swap_chain.h"
#include "graphics/vulkan/vulkan_worker.h"

namespace {
constexpr uint64_t kGenerousWait = 30ull * 1000 * 1000 * 1000;

struct Counted : RefCounted {
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }
  int* destroyed_;
};

class LavapipeWorker : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    context_ = GetVulkanContext() != nullptr ? GetVulkanContext() : CreateVulkanContext();
  }
  void SetUp() override {
    ASSERT_NE(context_, nullptr);
    device_ = new VulkanRenderDevice(context_);
    set_ = new VulkanCommandBufferSet(context_->device, context_->queueFamilyIndex, false);
    chain_ = new VulkanSwapChain(*context_, nullptr, nullptr);
    // Presents go to the recording queue only; the chain needs a handle to present at all.
    chain_->swapchain = reinterpret_cast<VkSwapchainKHR>(uintptr_t{0x5C});
    device_->swapChain = chain_;
  }
  void TearDown() override {
    chain_->swapchain = VK_NULL_HANDLE;
    delete chain_;
    delete set_;
    delete device_;
  }
  VkFence MakeFence() {
    VkFenceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkFence fence = VK_NULL_HANDLE;
    EXPECT_EQ(gVulkan.vkCreateFence(context_->device, &info, nullptr, &fence), VK_SUCCESS);
    fences_.push_back(fence);
    return fence;
  }
  void DestroyFences() {
    for (VkFence fence : fences_) gVulkan.vkDestroyFence(context_->device, fence, nullptr);
    fences_.clear();
  }
  // A frame as the device drives it: acquire, two flushes, present.
  void DriveFrame(VulkanWorker& worker, VkSemaphore acquired, VkFence frameFence) {
    VulkanCommandBufferSet* sets[2] = {set_, set_};
    worker.SetAcquiredImage(1, acquired);
    worker.SubmitCommandBuffers(sets, 2, VK_NULL_HANDLE);
    worker.SubmitCommandBuffers(sets, 1, VK_NULL_HANDLE);
    worker.SubmitAndPresent(chain_, 1, frameFence);
    worker.Sync();
  }

  static VulkanContext* context_;
  VulkanRenderDevice* device_ = nullptr;
  VulkanCommandBufferSet* set_ = nullptr;
  VulkanSwapChain* chain_ = nullptr;
  std::vector<VkFence> fences_;
};
VulkanContext* LavapipeWorker::context_ = nullptr;

const VkSemaphore kAcquired = reinterpret_cast<VkSemaphore>(uintptr_t{0xAC});

TEST_F(LavapipeWorker, ThreadedAndInlineModesGiveTheSameSubmissionsAndPresents) {
  std::vector<QueueEvent> seen[2];
  for (int threaded = 0; threaded < 2; ++threaded) {
    QueueRecording queue;
    VulkanWorker worker(device_, context_, threaded != 0);
    ASSERT_TRUE(worker.Start());
    EXPECT_EQ(worker.IsThreaded(), threaded != 0);
    DriveFrame(worker, kAcquired, VK_NULL_HANDLE);
    seen[threaded] = queue.Events();
    EXPECT_EQ(queue.EndedCommandBuffers(), 3);
    worker.Quit();
  }
  ASSERT_EQ(seen[0].size(), 4u);
  // Only the first submission after the acquisition waits, at the colour-output stage.
  EXPECT_EQ(seen[0][0].waitSemaphore, kAcquired);
  EXPECT_EQ(seen[0][0].waitStage, 0x400u);
  EXPECT_EQ(seen[0][0].commandBufferCount, 2u);
  EXPECT_EQ(seen[0][1].waitCount, 0u);
  EXPECT_EQ(seen[0][1].commandBufferCount, 1u);
  // The present's submission signals what the present waits on.
  EXPECT_EQ(seen[0][2].commandBufferCount, 0u);
  EXPECT_EQ(seen[0][2].signalCount, 1u);
  EXPECT_EQ(seen[0][3].kind, QueueEvent::kPresent);
  EXPECT_EQ(seen[0][3].waitSemaphore, seen[0][2].signalSemaphore);
  EXPECT_EQ(seen[0][3].imageIndex, 1u);
  // The render-finished semaphores differ between the two workers; all else is the same.
  for (QueueEvent* events : {&seen[0][2], &seen[0][3], &seen[1][2], &seen[1][3]}) events->signalSemaphore =
      events->waitSemaphore = VK_NULL_HANDLE;
  EXPECT_EQ(seen[0], seen[1]);
}

TEST_P(LavapipeWorker, EmptySubmissionStillSignalsItsFence) {
  QueueRecording queue;
  VulkanWorker worker(device_, context_, GetParam());
  ASSERT_TRUE(worker.Start());
  const VkFence fence = MakeFence();
  worker.SubmitCommandBuffers(nullptr, 0, fence);
  // The fence is the worker's until its submission has been made.
  worker.Sync();
  EXPECT_EQ(gVulkan.vkWaitForFences(context_->device, 1, &fence, VK_TRUE, kGenerousWait), VK_SUCCESS);
  const std::vector<QueueEvent> events = queue.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].commandBufferCount, 0u);
  EXPECT_EQ(events[0].fence, fence);
  worker.Quit();
  DestroyFences();
}

TEST_P(LavapipeWorker, SyncReturnsAfterEachOfItsCommands) {
  QueueRecording queue;
  VulkanWorker worker(device_, context_, GetParam());
  ASSERT_TRUE(worker.Start());
  // The submissions are slow; Sync still returns only after each has been made.
  queue.SetSubmitDelayMilliseconds(20);
  for (size_t round = 1; round <= 2; ++round) {
    worker.SubmitCommandBuffers(nullptr, 0, VK_NULL_HANDLE);
    worker.Sync();
    EXPECT_EQ(queue.Events().size(), round);
  }
  // A job handle of zero waits for nothing and is passed over.
  JobHandle none{};
  worker.QueueJobWait(&none);
  worker.SubmitCommandBuffers(nullptr, 0, VK_NULL_HANDLE);
  worker.Sync();
  EXPECT_EQ(queue.Events().size(), 3u);
  worker.Quit();
}

TEST_F(LavapipeWorker, LargeSubmissionsCopyTheirPointersToTheHeap) {
  QueueRecording queue;
  VulkanWorker worker(device_, context_, true);
  ASSERT_TRUE(worker.Start());
  std::vector<VulkanCommandBufferSet*> sets(5000, set_);
  // 249 pointers (1,992 bytes) fit the stack copy; 250 (2,000 bytes) go to the heap.
  worker.SubmitCommandBuffers(sets.data(), 249, VK_NULL_HANDLE);
  worker.Sync();
  EXPECT_EQ(worker.heapCopyCount, 0u);
  worker.SubmitCommandBuffers(sets.data(), 250, VK_NULL_HANDLE);
  worker.Sync();
  EXPECT_EQ(worker.heapCopyCount, 1u);
  // More than one ring command carries: one submission all the same.
  worker.SubmitCommandBuffers(sets.data(), 5000, VK_NULL_HANDLE);
  worker.Sync();
  const std::vector<QueueEvent> events = queue.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].commandBufferCount, 249u);
  EXPECT_EQ(events[1].commandBufferCount, 250u);
  EXPECT_EQ(events[2].commandBufferCount, 5000u);
  EXPECT_EQ(queue.EndedCommandBuffers(), 249 + 250 + 5000);
  worker.Quit();
}

TEST_P(LavapipeWorker, ReleasesAndHandBacksRunInOrder) {
  QueueRecording queue;
  VulkanWorker worker(device_, context_, GetParam());
  ASSERT_TRUE(worker.Start());
  int destroyed = 0;
  Counted* shared = NewTagged<Counted>(kMemoryTagFrame, &destroyed);
  ASSERT_NE(shared, nullptr);
  shared->AddReference();  // the device thread's own reference
  worker.ReleaseObject(shared);
  worker.Sync();
  EXPECT_EQ(destroyed, 0);
  worker.ReleaseObject(shared);
  worker.Sync();
  EXPECT_EQ(destroyed, 1);

  VulkanRenderDevice recording(context_);
  worker.HandBack(&recording);
  worker.Sync();
  EXPECT_EQ(device_->PopRecordingDevice(), &recording);
  EXPECT_EQ(device_->PopRecordingDevice(), nullptr);
  worker.HandBack(&recording);  // the spare node serves again
  worker.Sync();
  EXPECT_EQ(device_->PopRecordingDevice(), &recording);
  worker.Quit();
}

INSTANTIATE_TEST_SUITE_P(Modes, LavapipeWorker, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "Inline"; });
}  // namespace
