// The swap chain on an X display (run under xvfb-run) with the software driver: the choice of
// present mode, format and image count, the chain at the window's size, re-creation after an
// out-of-date acquisition (the worker synchronised before the device waits), bad window parameters
// and a refused chain, and the end of a frame into a multisampled back buffer read back from the
// swap-chain image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/math/gradient.h"
#include "graphics/vulkan/tests/vulkan_call_recorder.h"
#include "graphics/vulkan/tests/vulkan_lavapipe_fixture.h"
#include "graphics/vulkan/tests/vulkan_queue_recording.h"
#include "graphics/vulkan/tests/vulkan_render_pass_capture.h"
#include "graphics/vulkan/vulkan_framebuffer_cache.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_render_pass.h"
#include "graphics/vulkan/vulkan_render_surface.h"
#include "graphics/vulkan/vulkan_draw_state.h"
#include "graphics/vulkan/vulkan_render_target_binder.h"
#include "graphics/vulkan/vulkan_swap_chain.h"
#include "graphics/vulkan/vulkan_worker.h"
#include "platform/window/os_display.h"
#include "platform/window/os_window.h"

// The fixture's static member is defined in the test source that uses it; two such definitions in
// one program would break the one-definition rule.
VulkanContext* LavapipeResources::context_ = nullptr;

namespace {
constexpr uint64_t kGenerousWait = 30ull * 1000 * 1000 * 1000;
int gColorSpace = 0;
// Handed to the swap chain code as the source of the colour space setting, so a test changes the
// setting by assigning the variable. SetUp puts it back to 0.
int ColorSpace() { return gColorSpace; }

int gOutOfDateLeft = 0;
// Stands in for the driver's entry and refuses as many acquisitions as the counter says, then
// passes calls on to the entry saved by the recorder. A recorder must therefore exist when the
// entry is replaced and called.
VKAPI_ATTR VkResult VKAPI_CALL AcquireOutOfDateOnce(VkDevice device, VkSwapchainKHR chain, uint64_t timeout,
                                                    VkSemaphore semaphore, VkFence fence, uint32_t* index) {
  if (gOutOfDateLeft > 0) {
    --gOutOfDateLeft;
    // Neither the semaphore nor the index is touched on this path, so the caller can use the same
    // semaphore for its next try.
    return VK_ERROR_OUT_OF_DATE_KHR;
  }
  return reinterpret_cast<PFN_vkAcquireNextImageKHR>(VulkanCallRecorder::Original(kVulkanEntry_vkAcquireNextImageKHR))(
      device, chain, timeout, semaphore, fence, index);
}

// Fails without writing the handle, so a caller must not rely on the output after an error.
VKAPI_ATTR VkResult VKAPI_CALL RefuseSwapchain(VkDevice, const VkSwapchainCreateInfoKHR*, const VkAllocationCallbacks*,
                                               VkSwapchainKHR*) {
  return VK_ERROR_INITIALIZATION_FAILED;
}
}  // namespace

TEST(VulkanSwapChainChoices, PresentModesFollowThePreferenceLists) {
  using Modes = std::vector<VkPresentModeKHR>;
  const VkPresentModeKHR kImmediate = VK_PRESENT_MODE_IMMEDIATE_KHR;
  const VkPresentModeKHR kMailbox = VK_PRESENT_MODE_MAILBOX_KHR;
  const VkPresentModeKHR kFifo = VK_PRESENT_MODE_FIFO_KHR;
  const VkPresentModeKHR kRelaxed = VK_PRESENT_MODE_FIFO_RELAXED_KHR;
  struct Case {
    Modes offered;
    bool sync;
    VkPresentModeKHR chosen;
  };
  // With sync, mailbox is taken when offered and FIFO otherwise; immediate is passed over even
  // when it is there. Without sync, immediate comes first, and mailbox or relaxed FIFO is still
  // taken before plain FIFO. An empty list gives FIFO, the mode Vulkan requires of surfaces that
  // can present.
  const Case cases[] = {
      {{kFifo}, true, kFifo},
      {{kFifo}, false, kFifo},
      {{kFifo, kImmediate}, false, kImmediate},
      {{kFifo, kImmediate}, true, kFifo},
      {{kRelaxed, kFifo}, false, kRelaxed},
      {{kImmediate, kMailbox, kFifo, kRelaxed}, true, kMailbox},
      {{kImmediate, kMailbox, kFifo, kRelaxed}, false, kImmediate},
      {{kMailbox, kFifo}, false, kMailbox},
      {{}, true, kFifo},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PickPresentMode(c.offered.data(), static_cast<uint32_t>(c.offered.size()), c.sync), c.chosen)
        << c.offered.size() << " modes, sync " << c.sync;
  }
}

TEST(VulkanSwapChainChoices, FormatsFollowTheColourSpaceSetting) {
  const VkSurfaceFormatKHR unormFirst[] = {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                                           {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
  // The UNORM format is listed first, so getting sRGB for setting 1 shows that the list is
  // searched. The other settings tried, -1, 0 and 2, all count as not wanting sRGB.
  EXPECT_EQ(PickSurfaceFormat(unormFirst, 2, 1).format, VK_FORMAT_B8G8R8A8_SRGB);
  for (int setting : {-1, 0, 2}) EXPECT_EQ(PickSurfaceFormat(unormFirst, 2, setting).format, VK_FORMAT_B8G8R8A8_UNORM);
  // Only sRGB offered while it is not wanted: the driver's first still serves.
  EXPECT_EQ(PickSurfaceFormat(unormFirst + 1, 1, 0).format, VK_FORMAT_B8G8R8A8_SRGB);
  // No formats at all, with a null list, must give the undefined format instead of reading the
  // list.
  EXPECT_EQ(PickSurfaceFormat(nullptr, 0, 0).format, VK_FORMAT_UNDEFINED);
  for (VkFormat srgb : {VK_FORMAT_R8_SRGB, VK_FORMAT_R8G8_SRGB, VK_FORMAT_R8G8B8_SRGB, VK_FORMAT_B8G8R8_SRGB,
                        VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_A8B8G8R8_SRGB_PACK32}) {
    EXPECT_TRUE(IsSrgbSurfaceFormat(srgb)) << srgb;
  }
  EXPECT_FALSE(IsSrgbSurfaceFormat(VK_FORMAT_R8G8B8A8_UNORM));
}

TEST(VulkanSwapChainChoices, ImageCountsStayWithinTheSurfacesLimits) {
  // Each row is the surface's minimum, its maximum and the expected count. At least two images are
  // wanted, more if the minimum is higher, and a nonzero maximum caps the result: a minimum of 1
  // gives 2, and {2, 1} gives 1. A maximum of 0 means no limit in Vulkan.
  const uint32_t cases[][3] = {{3, 0, 3}, {1, 0, 2}, {2, 2, 2}, {1, 8, 2}, {5, 0, 5}, {2, 1, 1}};
  for (const auto& c : cases) {
    VkSurfaceCapabilitiesKHR capabilities = {};
    capabilities.minImageCount = c[0];
    capabilities.maxImageCount = c[1];
    EXPECT_EQ(PickImageCount(capabilities), c[2]) << c[0] << " " << c[1];
  }
}

// The window is shared by the whole suite, while each test gets a new chain on it. A test may
// delete the chain itself if it sets chain_ to null, which TearDown respects.
class XvfbSwapChain : public LavapipeResources {
 protected:
  static void SetUpTestSuite() {
    LavapipeResources::SetUpTestSuite();
    SetColorSpaceSettingSource(&ColorSpace);
    // A failed creation leaves the handle 0, which SetUp turns into a test failure and
    // TearDownTestSuite skips.
    window_ = CreateOsWindow(0, 0, 320, 240, 0, 0, "Vulkan swap chain");
    if (window_ != 0) ShowOsWindow(window_, true);
  }
  static void TearDownTestSuite() {
    if (window_ != 0) DestroyOsWindow(window_);
    window_ = 0;
    SetColorSpaceSettingSource(nullptr);
  }
  void SetUp() override {
    ASSERT_NE(GetOsDisplay(), nullptr) << "run under xvfb-run";
    ASSERT_NE(window_, 0u);
    LavapipeResources::SetUp();
    // An earlier test may have left the window at another size, and the tests expect to start from
    // 320 x 240.
    ASSERT_TRUE(MoveResizeOsWindow(window_, 0, 0, 320, 240));
    gColorSpace = 0;
    chain_ = new VulkanSwapChain(*context_, nullptr, device_->GetReleaseQueue());
  }
  void TearDown() override {
    if (chain_ != nullptr) {
      // The device must be done with the chain's images before they are destroyed.
      gVulkan.vkDeviceWaitIdle(Device());
      delete chain_;
    }
    LavapipeResources::TearDown();
  }
  static VulkanWindowParams Params(bool sync, int32_t samples = 1) {
    VulkanWindowParams params = {};
    params.display = GetOsDisplay();
    params.window = window_;
    params.width = 320;
    params.height = 240;
    params.verticalSync = sync ? 1 : 0;
    params.samples = samples;
    return params;
  }
  // The caller owns the semaphore and must destroy it, once no pending work uses it.
  VkSemaphore MakeSemaphore() {
    VkSemaphoreCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    EXPECT_EQ(gVulkan.vkCreateSemaphore(Device(), &info, nullptr, &semaphore), VK_SUCCESS);
    return semaphore;
  }
  // Submits the recorded set through an inline worker after the acquisition's semaphore, waits for
  // it and begins the set again.
  void SubmitAfter(VkSemaphore acquired, int32_t index) {
    VulkanWorker worker(device_, context_, false);
    // Gives the worker the acquired image and its semaphore, so the submission waits until that
    // image may be used.
    worker.SetAcquiredImage(index, acquired);
    VulkanCommandBufferSet* sets[1] = {set_};
    const VkFence fence = BeginFrameFence(Device());
    worker.SubmitCommandBuffers(sets, 1, fence);
    // The set can be reset only when its commands are no longer pending on the device, so the wait
    // comes before both the collection and the reset. When this returns, results can be read back
    // and the set is recording again.
    WaitForAllFrames(Device());
    device_->queue_.Collect();
    set_->ResetAndBegin(VK_NULL_HANDLE, VK_NULL_HANDLE);
  }

  static OsWindow window_;
  VulkanSwapChain* chain_ = nullptr;
};
OsWindow XvfbSwapChain::window_ = 0;

TEST_F(XvfbSwapChain, XvfbSurfaceChoosesMailboxAndUnormUnlessLinear) {
  ASSERT_TRUE(chain_->Recreate(Params(true)));
  uint32_t count = 0;
  // Asked twice, as Vulkan enumerations are: a null array returns the number of modes, and the
  // second call fills a vector of that size.
  gVulkan.vkGetPhysicalDeviceSurfacePresentModesKHR(context_->physicalDevice, chain_->surface, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  gVulkan.vkGetPhysicalDeviceSurfacePresentModesKHR(context_->physicalDevice, chain_->surface, &count, modes.data());
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(chain_->presentMode, VK_PRESENT_MODE_MAILBOX_KHR);
  EXPECT_EQ(ChoosePresentMode(context_->physicalDevice, chain_->surface, false), VK_PRESENT_MODE_IMMEDIATE_KHR);
  std::vector<VkSurfaceFormatKHR> formats(16);
  // The count goes in as the room in the vector and comes back as the number of formats written,
  // so one call is enough here.
  count = 16;
  gVulkan.vkGetPhysicalDeviceSurfaceFormatsKHR(context_->physicalDevice, chain_->surface, &count, formats.data());
  ASSERT_GE(count, 2u);
  // This driver lists sRGB first, so the UNORM format of the chain shows that the setting decided
  // and not the driver's order.
  EXPECT_EQ(formats[0].format, VK_FORMAT_B8G8R8A8_SRGB);
  EXPECT_EQ(chain_->surfaceFormat, VK_FORMAT_B8G8R8A8_UNORM);
  // The setting is read again when a format is chosen, so changing it needs no new source
  // function.
  gColorSpace = 1;
  EXPECT_EQ(ChooseSurfaceFormat(context_->physicalDevice, chain_->surface).format, VK_FORMAT_B8G8R8A8_SRGB);
}

TEST_F(XvfbSwapChain, ChainHoldsTheDriversImagesAtTheWindowsSize) {
  struct Case {
    bool sync;
    VkPresentModeKHR mode;
    size_t images;
  };
  // The second round re-creates a chain that is already live. Both rounds ask for 3 images, but a
  // driver may make more than the minimum it is asked for, and in mailbox mode this one makes 5,
  // so the image list must follow the driver's count.
  for (const Case& c : {Case{false, VK_PRESENT_MODE_IMMEDIATE_KHR, 3}, Case{true, VK_PRESENT_MODE_MAILBOX_KHR, 5}}) {
    ASSERT_TRUE(chain_->Recreate(Params(c.sync)));
    EXPECT_EQ(chain_->presentMode, c.mode);
    EXPECT_EQ(chain_->requestedImageCount, 3u);
    EXPECT_EQ(chain_->width, 320u);
    EXPECT_EQ(chain_->height, 240u);
    ASSERT_EQ(chain_->images.size, c.images);
    for (VulkanImage* image : chain_->images) {
      EXPECT_NE(image->image, VK_NULL_HANDLE);
      EXPECT_NE(image->defaultView, VK_NULL_HANDLE);
      EXPECT_EQ(image->usage, 0x13u);
      EXPECT_EQ(image->extent.width, 320u);
    }
  }
  // The images are the driver's: their objects and views go, the images stay the chain's.
  VulkanCallRecorder recorder;
  chain_->DestroySwapChain();
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkDestroyImage), 0u);
  // Five views, one for each image of the mailbox chain left by the loop's last round.
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkDestroyImageView), 5u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkDestroySwapchainKHR), 1u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkDestroySurfaceKHR), 1u);
  EXPECT_EQ(chain_->images.size, 0u);
  EXPECT_EQ(chain_->swapchain, VK_NULL_HANDLE);
  // The chain can be made again.
  EXPECT_TRUE(chain_->Recreate(Params(false)));
}

TEST_F(XvfbSwapChain, OutOfDateAcquireSyncsTheWorkerAndRecreatesAtTheNewSize) {
  ASSERT_TRUE(chain_->Recreate(Params(false)));
  // Started as a real thread here, unlike the inline worker of SubmitAfter, so a submission can
  // still be on its way when the acquisition fails.
  VulkanWorker worker(device_, context_, true);
  ASSERT_TRUE(worker.Start());
  // The chain needs the worker to synchronise with it before waiting for the device.
  chain_->worker = &worker;
  ASSERT_TRUE(MoveResizeOsWindow(window_, 0, 0, 200, 150));
  int32_t x, y, width, height;
  // Reads the size back to be sure that the resize has taken effect before the chain is re-created
  // from it.
  ASSERT_TRUE(GetOsWindowRect(window_, &x, &y, &width, &height));
  ASSERT_EQ(width, 200);
  const VkSemaphore acquired = MakeSemaphore();
  // 99 is beyond any index the chain would give, so the check against the image count shows that
  // the index was really written.
  uint32_t index = 99;
  VkResult result;
  std::vector<QueueEvent> events;
  {
    VulkanCallRecorder recorder;
    QueueRecording queue;
    // The entry is replaced after the recorder is made, since the replacement forwards to what the
    // recorder saved. With the counter at 1, the first acquisition fails and the one after
    // re-creation reaches the driver.
    gVulkan.vkAcquireNextImageKHR = &AcquireOutOfDateOnce;
    gOutOfDateLeft = 1;
    // A slow submission queued before: the device must not wait while the worker still submits.
    queue.SetSubmitDelayMilliseconds(50);
    // An empty submission is enough, because only its place in the order matters. The delay keeps
    // it unfinished when the acquisition starts, so a chain that did not synchronise would record
    // its wait first.
    worker.SubmitCommandBuffers(nullptr, 0, VK_NULL_HANDLE);
    result = chain_->AcquireNextImage(acquired, &index);
    events = queue.Events();
  }
  // Exactly two events, the worker's submission and then the wait for the device. The other order
  // would mean that two threads could use the queue at once.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, QueueEvent::kSubmit);
  EXPECT_EQ(events[1].kind, QueueEvent::kWaitIdle);
  EXPECT_EQ(result, VK_SUCCESS);
  // The chain was made from parameters of 320 x 240, so the new size must come from the window
  // itself.
  EXPECT_EQ(chain_->width, 200u);
  EXPECT_EQ(chain_->height, 150u);
  ASSERT_GT(chain_->images.size, 0u);
  EXPECT_LT(index, chain_->images.size);
  EXPECT_EQ(chain_->images[0]->extent.height, 150u);
  // The acquisition's semaphore is waited for before it goes.
  SubmitAfter(acquired, static_cast<int32_t>(index));
  // The worker is a local and the chain lives until TearDown, so the pointer is cleared before the
  // worker goes.
  chain_->worker = nullptr;
  worker.Quit();
  gVulkan.vkDestroySemaphore(Device(), acquired, nullptr);
}

TEST_F(XvfbSwapChain, BadWindowParametersAndARefusedChainPresentNothing) {
  VulkanCallRecorder recorder;
  VulkanWindowParams noDisplay = Params(false);
  noDisplay.display = nullptr;
  EXPECT_FALSE(chain_->Recreate(noDisplay));
  VulkanWindowParams noWindow = Params(false);
  noWindow.window = 0;
  EXPECT_FALSE(chain_->Recreate(noWindow));
  EXPECT_FALSE(chain_->CreateSurfaceAndSwapChain());
  // Bad parameters must be refused before a surface is asked for, so there is nothing to undo.
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateXlibSurfaceKHR), 0u);
  EXPECT_EQ(chain_->images.size, 0u);
  uint32_t index = 7;
  EXPECT_NE(chain_->AcquireNextImage(VK_NULL_HANDLE, &index), VK_SUCCESS);
  // A failed acquisition leaves the caller's index as it was.
  EXPECT_EQ(index, 7u);
  EXPECT_NE(chain_->Present(VK_NULL_HANDLE, 0), VK_SUCCESS);
  // Without a chain, acquiring and presenting fail on their own; neither call may reach the driver
  // with a null swap chain.
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkAcquireNextImageKHR) + recorder.Count(kVulkanEntry_vkQueuePresentKHR), 0u);

  // From here a surface can be made but no swap chain on it, which tests a creation that fails
  // halfway.
  gVulkan.vkCreateSwapchainKHR = &RefuseSwapchain;
  EXPECT_FALSE(chain_->Recreate(Params(false)));
  EXPECT_EQ(chain_->swapchain, VK_NULL_HANDLE);
  EXPECT_EQ(chain_->images.size, 0u);
  EXPECT_NE(chain_->Present(VK_NULL_HANDLE, 0), VK_SUCCESS);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkQueuePresentKHR), 0u);
  chain_->DestroySwapChain();
  // One surface destroyed over the whole test: the earlier attempts made none, and the one made
  // for the refused chain must neither leak nor be destroyed twice.
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkDestroySurfaceKHR), 1u);
}

TEST_F(XvfbSwapChain, PresentEndOfAMultisampledBackBufferStoresOnlyTheResolve) {
  ASSERT_TRUE(chain_->Recreate(Params(false, 4)));
  VulkanFramebufferCache framebuffers(Device());
  RenderPassCache passes(Device());
  // The cache is a local of this test, so both pointers to it have to be gone before the test
  // returns: the chain is deleted and the manager's pointer is cleared at the end.
  chain_->framebufferCache = &framebuffers;
  manager_->framebufferCache = &framebuffers;
  const VkSemaphore acquired = MakeSemaphore();
  uint32_t index = 0;
  ASSERT_EQ(chain_->AcquireNextImage(acquired, &index), VK_SUCCESS);

  VulkanRenderSurface color;
  InitVulkanRenderSurface(color, true);
  color.backBuffer = 1;
  color.swapChain = chain_;
  VulkanRenderSurface depth;
  InitVulkanRenderSurface(depth, false);
  depth.backBuffer = 1;
  ASSERT_TRUE(SetupBackBufferDepth(depth, Commands(), *manager_, 320, 240, 2, 4));
  depth.swapChain = chain_;
  // Comes after the acquisition because the binding needs the index. With four samples the surface
  // draws into an image of its own, and the swap-chain image becomes the target of the resolve.
  BindBackBufferColor(color, Commands(), *manager_, static_cast<int32_t>(index));
  ASSERT_NE(color.ownImage, nullptr);
  EXPECT_EQ(color.samples, 4);
  EXPECT_TRUE(NeedsResolve(color));
  // The depth buffer is one image shared by all swap-chain images, so the index makes no
  // difference to it.
  EXPECT_EQ(GetSurfaceImage(depth, static_cast<int32_t>(index)), depth.ownImage);

  DrawStateRecord dynamic;
  dynamic.viewport = {0, 0, 320, 240};
  VulkanRenderTargetBinder binder(&dynamic, &framebuffers, &passes);
  binder.ResetForNewImage(static_cast<int32_t>(index), kVulkanLoadActionDontCare);
  RenderTargetSetup setup;
  std::memset(&setup, 0, sizeof setup);
  setup.color[0] = &color;
  setup.colorCount = 1;
  setup.depth = &depth;
  // The capture has to exist before the binder creates and begins its pass, or there would be
  // nothing to look up below.
  RenderPassCapture capture;
  binder.SetRenderTargets(*set_, setup);
  const float blue[4] = {0.2f, 0.6f, 1.0f, 1.0f};
  // Nothing is drawn, so the clear alone has to fill the image. Setting the targets, clearing and
  // ending must together begin a single render pass.
  EXPECT_FALSE(binder.Clear(*set_, kVulkanClearColor | kVulkanClearDepth, blue, 1.0f, 0));
  binder.EndPass(*set_, kVulkanStoreActionDontCare, kVulkanPassEndPresent);
  ASSERT_EQ(capture.Begun().size(), 1u);
  const VkRenderPass ended = capture.Begun()[0].pass;
  // Checked first because the lines below dereference the lookups. Attachment 0 is the
  // multisampled colour, 1 the single-sampled resolve target in the chain's format, 2 the depth.
  ASSERT_NE(RenderPassCapture::FindCreated(ended, 2), nullptr);
  EXPECT_EQ(RenderPassCapture::FindCreated(ended, 0)->samples, VK_SAMPLE_COUNT_4_BIT);
  EXPECT_EQ(RenderPassCapture::FindCreated(ended, 0)->storeOp, VK_ATTACHMENT_STORE_OP_DONT_CARE);
  // The resolve must be stored although the pass is ended with a don't-care action: it is the
  // image to be presented. The four-sample colour and the depth are not needed after the pass, so
  // their stores are dropped.
  EXPECT_EQ(RenderPassCapture::FindCreated(ended, 1)->storeOp, VK_ATTACHMENT_STORE_OP_STORE);
  EXPECT_EQ(RenderPassCapture::FindCreated(ended, 1)->format, VK_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(RenderPassCapture::FindCreated(ended, 2)->storeOp, VK_ATTACHMENT_STORE_OP_DONT_CARE);
  EXPECT_EQ(capture.Begun()[0].extent.width, 320u);

  // The swap-chain image holds the resolved clear, in the chain's B, G, R, A byte order.
  VulkanImage& image = *chain_->GetImage(static_cast<int32_t>(index));
  // The region leaves the row length and image height at 0, which means tightly packed rows, so
  // 307200 bytes hold the whole image.
  const uint32_t bytes = 320 * 240 * 4;
  VulkanBuffer* target = factory_->CreateBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true);
  ASSERT_NE(target, nullptr);
  VkBufferImageCopy region = {};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {320, 240, 1};
  {
    // The copy names the transfer-source layout, and the image must be in that layout when the
    // copy runs.
    ScopedLayout layout(Commands(), image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    gVulkan.vkCmdCopyImageToBuffer(Commands(), image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target->buffer, 1,
                                   &region);
  }
  target->MarkUsed();
  // The image may not be touched before its acquisition has signalled, so the submission waits for
  // the semaphore. It has also finished on return, so the buffer can be mapped at once.
  SubmitAfter(acquired, static_cast<int32_t>(index));
  const uint8_t* mapped = static_cast<const uint8_t*>(target->Map(kVulkanMapRead));
  std::vector<uint8_t> expected;
  for (int p = 0; p < 320 * 240; ++p) {
    // Each channel is rounded to the nearest byte and taken in the order blue, green, red, alpha:
    // 1.0, 0.6, 0.2 and 1.0 give 255, 153, 51 and 255. The format is UNORM, so no sRGB curve is
    // applied.
    for (int c : {2, 1, 0, 3}) expected.push_back(static_cast<uint8_t>(blue[c] * 255.0f + 0.5f));
  }
  EXPECT_EQ(std::vector<uint8_t>(mapped, mapped + bytes), expected);
  ReleaseResource(target);
  ReleaseSurface(color);
  ReleaseSurface(depth);
  // The queue is drained while the framebuffer and render pass caches are still alive, since both
  // end with this test.
  device_->queue_.Drain();
  // Deleted here and not in TearDown, because the chain points to the local framebuffer cache. The
  // null tells TearDown that there is nothing left to delete.
  delete chain_;
  chain_ = nullptr;
  manager_->framebufferCache = nullptr;
  gVulkan.vkDestroySemaphore(Device(), acquired, nullptr);
}
