// Presenting on Mesa's software Vulkan driver into a 320 x 240 window (run under xvfb-run) with
// IMMEDIATE presents: 1,000 frames of acquire, a clear of the swap-chain image, submit and present,
// through the submission worker (threaded, then inline) against the same frames as a plain loop
// calling vkAcquireNextImageKHR, vkQueueSubmit and vkQueuePresentKHR on the calling thread, in one
// program. Timed is the calling thread's CPU time per frame (what the device thread spends; time
// it sleeps in a blocking call is not its work). x_plain is the worker's time over the plain loop's
// (goals: threaded at most 0.5, inline at most 1.2); wall_x_plain compares the wall-clock times.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>

#include "bench/bench_support.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_swap_chain.h"
#include "graphics/vulkan/vulkan_worker.h"
#include "platform/window/os_display.h"
#include "platform/window/os_window.h"

namespace {
constexpr int kFrames = 1000;
// Frames in flight: slot n owns sets[n], fences[n] and acquired[n], and none of the three may be
// reused until that slot's fence has signalled.
constexpr int kSlots = 3;
constexpr uint64_t kNoTimeout = UINT64_MAX;

// Counts only the CPU time of the thread that calls it, so both readings of a difference must come
// from the same thread. Work done on a worker's own thread does not appear in it.
double ThreadCpuNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double WallNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// One instance serves both benchmarks and both kinds of run. Each run must therefore hand it back
// drained, with every fence signalled and chain->worker null.
struct Scene {
  VulkanContext* context = nullptr;
  OsWindow window = 0;
  VulkanSwapChain* chain = nullptr;
  VulkanCommandBufferSet* sets[kSlots] = {};
  VkFence fences[kSlots] = {};
  VkSemaphore acquired[kSlots] = {};
  VkSemaphore rendered = VK_NULL_HANDLE;  // the plain loop's
  // Never reset between runs. A run of 1,000 frames that starts at slot 0 ends at slot 0 (999 %
  // 3), so the next one starts at slot 1.
  int frame = 0;
};

// Stops at the first thing that is missing and returns false with the scene only partly filled, so
// a caller must check the result before touching any member.
bool SetUp(Scene& scene) {
  if (GetOsDisplay() == nullptr) return false;
  scene.context = CreateVulkanContext();
  if (scene.context == nullptr) return false;
  scene.window = CreateOsWindow(0, 0, 320, 240, 0, 0, "Vulkan present benchmark");
  if (scene.window == 0) return false;
  ShowOsWindow(scene.window, true);
  scene.chain = new VulkanSwapChain(*scene.context, nullptr, nullptr);
  VulkanWindowParams params = {};
  params.display = GetOsDisplay();
  params.window = scene.window;
  params.width = 320;
  params.height = 240;
  params.verticalSync = 0;
  params.samples = 1;
  // The mode is checked only after Recreate has succeeded. Any other mode is refused because a
  // mode such as FIFO would pace the frames to the display, and the times would measure that wait.
  if (!scene.chain->Recreate(params) || scene.chain->presentMode != VK_PRESENT_MODE_IMMEDIATE_KHR) return false;
  const VkDevice device = scene.context->device;
  VkFenceCreateInfo fenceInfo = {};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  // Created signalled because BeginSlot waits on a slot's fence before anything has been submitted
  // with it; an unsignalled one would block the first frame forever.
  fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  VkSemaphoreCreateInfo semaphoreInfo = {};
  semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  for (int i = 0; i < kSlots; ++i) {
    scene.sets[i] = new VulkanCommandBufferSet(device, scene.context->queueFamilyIndex, false);
    gVulkan.vkCreateFence(device, &fenceInfo, nullptr, &scene.fences[i]);
    gVulkan.vkCreateSemaphore(device, &semaphoreInfo, nullptr, &scene.acquired[i]);
  }
  gVulkan.vkCreateSemaphore(device, &semaphoreInfo, nullptr, &scene.rendered);
  return true;
}

// The frame's slot, free again, with its set recording. A fence is waited for only once it has been
// submitted (the worker may not have reached it yet).
int BeginSlot(Scene& scene, VulkanWorker* worker) {
  // Frames 0, 1, 2, 3 get slots 0, 1, 2, 0. The increment happens here, so RecordClear already
  // sees the next frame's number.
  const int slot = scene.frame++ % kSlots;
  // A signalled fence means the slot's last submission is complete, since the fence was reset
  // before that submission. Sync is then skipped, and the calling thread need not wait for the
  // worker.
  if (worker != nullptr && gVulkan.vkGetFenceStatus(scene.context->device, scene.fences[slot]) != VK_SUCCESS) {
    worker->Sync();
  }
  // The order matters: the wait proves the GPU is done with the slot, the reset leaves the fence
  // unsignalled as the next submit requires, and only then may the command buffers be recorded
  // again.
  gVulkan.vkWaitForFences(scene.context->device, 1, &scene.fences[slot], VK_TRUE, kNoTimeout);
  gVulkan.vkResetFences(scene.context->device, 1, &scene.fences[slot]);
  scene.sets[slot]->ResetAndBegin(VK_NULL_HANDLE, VK_NULL_HANDLE);
  return slot;
}

void Barrier(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags access) {
  VkImageMemoryBarrier barrier = {};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = 0;
  barrier.dstAccessMask = access;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // ALL_COMMANDS as the source stage includes the colour output stage at which PlainFrames waits
  // for its acquire semaphore, so the layout change cannot run before the image is acquired.
  gVulkan.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
}

void RecordClear(Scene& scene, int slot, uint32_t index) {
  const VkCommandBuffer commands = scene.sets[slot]->current;
  const VkImage image = scene.chain->images[index]->image;
  // Varies the colour from frame to frame: a count of 1 gives 1/255, 255 gives 1.0 and 256 starts
  // again at 0.
  const float shade = static_cast<float>(scene.frame % 256) / 255.0f;
  const VkClearColorValue color = {{shade, 0.5f, 1.0f - shade, 1.0f}};
  const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // UNDEFINED lets the driver discard the old contents, which is fine because the clear overwrites
  // the whole image. It also spares tracking whether an image has been presented before.
  Barrier(commands, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
          VK_ACCESS_TRANSFER_WRITE_BIT);
  gVulkan.vkCmdClearColorImage(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
  Barrier(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 0);
}

// The fences cover the submitted clears; the idle wait covers whatever else is on the queues. With
// a worker, call Sync first, so that every fence has been submitted and no other thread is using
// the queues.
void Drain(Scene& scene) {
  gVulkan.vkWaitForFences(scene.context->device, kSlots, scene.fences, VK_TRUE, kNoTimeout);
  gVulkan.vkDeviceWaitIdle(scene.context->device);
}

struct Times {
  double cpu;
  double wall;
};

Times WorkerFrames(Scene& scene, bool threaded) {
  VulkanWorker worker(nullptr, scene.context, threaded);
  worker.Start();
  // The chain borrows a worker that lives on this stack frame, so the pointer must be cleared
  // before the function returns.
  scene.chain->worker = &worker;
  // The clocks start after Start, which keeps the worker's start-up out of the figures.
  const double cpu = ThreadCpuNanoseconds();
  const double wall = WallNanoseconds();
  for (int i = 0; i < kFrames; ++i) {
    const int slot = BeginSlot(scene, &worker);
    uint32_t index = 0;
    scene.chain->AcquireNextImage(scene.acquired[slot], &index);
    RecordClear(scene, slot, index);
    worker.SetAcquiredImage(static_cast<int32_t>(index), scene.acquired[slot]);
    worker.SubmitCommandBuffers(&scene.sets[slot], 1, VK_NULL_HANDLE);
    // Passes on the slot's fence, the one BeginSlot waits for when the slot comes round three
    // frames later.
    worker.SubmitAndPresent(scene.chain, static_cast<int32_t>(index), scene.fences[slot]);
  }
  // Read before Sync and Drain, so finishing the frames still pending is not charged to the loop.
  // PlainFrames reads its clocks at the same point.
  const Times times = {ThreadCpuNanoseconds() - cpu, WallNanoseconds() - wall};
  worker.Sync();
  Drain(scene);
  scene.chain->worker = nullptr;
  worker.Quit();
  return times;
}

// Uses the same slots, swap chain and RecordClear as WorkerFrames, so the two differ only in how a
// frame is acquired, submitted and presented. BeginSlot gets no worker because each fence is
// submitted on this thread.
Times PlainFrames(Scene& scene) {
  const VkDevice device = scene.context->device;
  const double cpu = ThreadCpuNanoseconds();
  const double wall = WallNanoseconds();
  for (int i = 0; i < kFrames; ++i) {
    const int slot = BeginSlot(scene, nullptr);
    uint32_t index = 0;
    gVulkan.vkAcquireNextImageKHR(device, scene.chain->swapchain, kNoTimeout, scene.acquired[slot], VK_NULL_HANDLE,
                                  &index);
    RecordClear(scene, slot, index);
    gVulkan.vkEndCommandBuffer(scene.sets[slot]->current);
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &scene.acquired[slot];
    submit.pWaitDstStageMask = &stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &scene.sets[slot]->primary;
    submit.signalSemaphoreCount = 1;
    // Signalled when the clear has finished and waited on by the present below, so the image is
    // not shown before it is drawn.
    submit.pSignalSemaphores = &scene.rendered;
    gVulkan.vkQueueSubmit(scene.context->graphicsQueue, 1, &submit, scene.fences[slot]);
    VkPresentInfoKHR present = {};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &scene.rendered;
    present.swapchainCount = 1;
    present.pSwapchains = &scene.chain->swapchain;
    present.pImageIndices = &index;
    gVulkan.vkQueuePresentKHR(scene.context->presentQueue, &present);
  }
  const Times times = {ThreadCpuNanoseconds() - cpu, WallNanoseconds() - wall};
  Drain(scene);
  return times;
}

// The statics run SetUp once, on the first call, and keep its result. After a failure it is not
// tried again, and both benchmarks are skipped.
Scene& GetScene(bool* ready) {
  static Scene scene;
  static bool madeReady = SetUp(scene);
  *ready = madeReady;
  return scene;
}

void PresentAgainstPlain(benchmark::State& state, bool threaded) {
  bool ready = false;
  Scene& scene = GetScene(&ready);
  if (!ready) {
    state.SkipWithError("no X display, no software Vulkan device or no IMMEDIATE presents");
    return;
  }
  PairedTimes cpu;
  PairedTimes wall;
  for (auto _ : state) {
    // The two runs alternate within each iteration, so a slow spell of the machine tends to hit
    // both sides.
    const Times engine = WorkerFrames(scene, threaded);
    const Times plain = PlainFrames(scene);
    cpu.engine += engine.cpu;
    cpu.peer += plain.cpu;
    wall.engine += engine.wall;
    wall.peer += plain.wall;
  }
  cpu.Report(state, "plain", kFrames);
  // A ratio of summed times, not a mean of ratios: 600 ms against 800 ms in total gives 0.75. A
  // zero peer time reports 0 instead of dividing by it.
  state.counters["wall_x_plain"] = wall.peer > 0 ? wall.engine / wall.peer : 0;
}

void BM_ThreadedWorkerPresents(benchmark::State& state) { PresentAgainstPlain(state, true); }
void BM_InlineWorkerPresents(benchmark::State& state) { PresentAgainstPlain(state, false); }

BENCHMARK(BM_ThreadedWorkerPresents)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InlineWorkerPresents)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

int main(int argc, char** argv) {
  // The software driver alone, whatever else is installed.
  setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  // The final 0 keeps a value already set in the environment. Both variables must be in place
  // before SetUp creates the Vulkan context, because the loader reads them to find its drivers;
  // older loaders know only this name.
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  return RunWithRatios(argc, argv);
}
