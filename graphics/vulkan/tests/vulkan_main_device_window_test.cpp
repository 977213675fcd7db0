// The main device's window changes on an X display of its own: the swap chain re-created for new
// parameters, with the back buffer bound (the pass ends, the next image is acquired and bound) and
// with an off-screen target bound (neither), and a chain that cannot be made answered false.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/vulkan/tests/vulkan_call_recorder.h"
#include "graphics/vulkan/tests/vulkan_main_device_fixture.h"
#include "graphics/vulkan/vulkan_capabilities.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_main_render_device.h"
#include "graphics/vulkan/vulkan_render_pass.h"
#include "graphics/vulkan/vulkan_render_target_binder.h"
#include "platform/window/os_display.h"
#include "platform/window/os_window.h"

namespace {

class XvfbMainDevice : public LavapipeMainDeviceTest {
 protected:
  static void SetUpTestSuite() {
    LavapipeMainDeviceTest::SetUpTestSuite();
    window_ = CreateOsWindow(0, 0, 320, 240, 0, 0, "Vulkan main device");
    if (window_ != 0) ShowOsWindow(window_, true);
  }
  static void TearDownTestSuite() {
    if (window_ != 0) DestroyOsWindow(window_);
    window_ = 0;
  }
  void SetUp() override {
    if (context_ == nullptr) GTEST_SKIP() << "no Vulkan device";
    ASSERT_NE(GetOsDisplay(), nullptr) << "run under xvfb-run";
    ASSERT_NE(window_, 0u);
    ASSERT_TRUE(MoveResizeOsWindow(window_, 0, 0, 320, 240));
    LavapipeMainDeviceTest::SetUp();
  }
  // The window takes the size first, as the display code changes it before the chain follows.
  static VulkanWindowParams Params(int32_t width, int32_t height) {
    EXPECT_TRUE(MoveResizeOsWindow(window_, 0, 0, width, height));
    VulkanWindowParams params = {};
    params.display = GetOsDisplay();
    params.window = window_;
    params.width = width;
    params.height = height;
    params.depthKind = 2;
    params.samples = 1;
    return params;
  }
  void BindBackBuffer() {
    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof setup);
    setup.color[0] = device_->backBufferColor;
    setup.colorCount = 1;
    setup.depth = device_->backBufferDepth;
    device_->ApplyRenderTargets(&setup);
    device_->SetViewport({0, 0, device_->backBufferColor->width, device_->backBufferColor->height});
  }

  static OsWindow window_;
};
OsWindow XvfbMainDevice::window_ = 0;

TEST_F(XvfbMainDevice, WithTheBackBufferBoundTheChainIsMadeAgainAndTheNextImageAcquired) {
  ASSERT_TRUE(device_->ApplyWindowParams(Params(320, 240)));
  BindBackBuffer();
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  device_->Clear(kVulkanClearColor, grey, 1.0f, 0);
  device_->renderTargetBinder->BeginIfPending(*device_->currentCommandBuffer);
  ASSERT_EQ(device_->renderTargetBinder->open, 1);
  VulkanCallRecorder recorder;
  ASSERT_TRUE(device_->ApplyWindowParams(Params(200, 150)));
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkAcquireNextImageKHR), 1u);
  EXPECT_EQ(device_->renderTargetBinder->open, 0);
  EXPECT_EQ(device_->swapChain->width, 200u);
  EXPECT_EQ(device_->backBufferColor->width, 200);
  EXPECT_EQ(device_->backBufferColor->height, 150);
  EXPECT_GE(device_->swapChainImageIndex, 0);
  device_->PresentFrame(nullptr);
}

TEST_F(XvfbMainDevice, WithAnOffscreenTargetBoundThePassGoesOnAndNoImageIsAcquired) {
  ASSERT_TRUE(device_->ApplyWindowParams(Params(320, 240)));
  RenderSurface* target = nullptr;
  ASSERT_TRUE(device_->CreateColorSurface(&target, 0, 32, 32, 1, 1, 2, 0, 0));
  RenderTargetSetup setup;
  std::memset(&setup, 0, sizeof setup);
  setup.color[0] = target;
  setup.colorCount = 1;
  device_->ApplyRenderTargets(&setup);
  device_->SetViewport({0, 0, 32, 32});
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  device_->Clear(kVulkanClearColor, grey, 1.0f, 0);
  device_->renderTargetBinder->BeginIfPending(*device_->currentCommandBuffer);
  ASSERT_EQ(device_->renderTargetBinder->open, 1);
  VulkanCommandBufferSet* recording = device_->currentCommandBuffer;
  VulkanCallRecorder recorder;
  ASSERT_TRUE(device_->ApplyWindowParams(Params(200, 150)));
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateSwapchainKHR), 1u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkAcquireNextImageKHR), 0u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdEndRenderPass), 0u);
  EXPECT_EQ(device_->renderTargetBinder->open, 1);
  EXPECT_EQ(device_->currentCommandBuffer, recording) << "the pass's set was not submitted";
  EXPECT_EQ(device_->swapChain->width, 200u);
  EXPECT_FALSE(device_->imageAcquired);
  // Binding the back buffer takes the new chain's first image.
  device_->renderTargetBinder->EndPass(*device_->currentCommandBuffer, kVulkanNoDepthStore, kVulkanPassEndStoreAll);
  BindBackBuffer();
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkAcquireNextImageKHR), 1u);
  EXPECT_TRUE(device_->imageAcquired);
  device_->PresentFrame(nullptr);
  device_->FinishGpuWork();
  device_->DestroyRenderSurface(target);
}

// A chain that cannot be made (no window among the parameters) is answered false to the display code.
TEST_F(XvfbMainDevice, AChainThatCannotBeMadeAnswersFalse) {
  VulkanWindowParams params = Params(320, 240);
  params.window = 0;
  EXPECT_FALSE(device_->ApplyWindowParams(params));
  EXPECT_FALSE(UpdateVulkanWindow(200, 150));
}

}  // namespace
