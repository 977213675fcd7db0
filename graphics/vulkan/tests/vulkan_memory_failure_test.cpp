// Memory that cannot be had, on the real heaps so that the system allocator's failure hook is
// reached: a driver claiming more extensions than the program can hold gives no context, and the
// claim of a count the driver then does not fill is cut to what it filled.
#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"
#include "graphics/vulkan/tests/fake_vulkan_fixture.h"
#include "graphics/vulkan/tests/vulkan_log_capture.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_main_render_device.h"
#include "graphics/vulkan/vulkan_resource.h"

namespace {
TEST_F(FakeVulkan, OversizedExtensionCountThatCannotBeHeldGivesNoContext) {
  gFakeScript.reportedInstanceExtensionCount = 4000000;  // about 1 GB of extension records
  {
    ReportCapture reports;
    VulkanLogCapture log;
    FailAllocationsAbove failing(64u << 20);
    EXPECT_EQ(CreateVulkanContext(), nullptr);
    EXPECT_EQ(log.CountContaining("out of memory while listing the instance extensions"), 1);
    EXPECT_GE(reports.Count(), 1u);  // the allocator's own report
  }
  EXPECT_EQ(gFakeScript.instancesAlive, 0);
  // A count the program can hold, of which the driver fills only what it has, is cut to that.
  gFakeScript.reportedInstanceExtensionCount = 1000;
  VulkanContext* context = CreateVulkanContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(Names(context->enabledInstanceExtensions), (std::vector<std::string>{"VK_KHR_surface", "VK_KHR_xlib_surface"}));
}

struct Counted : VulkanResource {
  Counted(ReleaseQueue* queue, int* destroyed) : VulkanResource(queue), destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }
  int* destroyed_;
};

TEST_F(FakeVulkan, ReleaseQueueThatCannotGrowDestroysAfterTheDeviceIsIdle) {
  VulkanContext* context = CreateVulkanContext();
  ASSERT_NE(context, nullptr);
  int destroyed = 0;
  {
    ReleaseQueue queue(context->device);
    // Fill the queue up to a capacity whose doubling (16 MiB) the failure hook refuses.
    constexpr size_t kFull = size_t{1} << 20;
    for (size_t i = 0; i < kFull; ++i) {
      Counted* resource = NewVulkanResource<Counted>(&queue, &destroyed);
      ASSERT_NE(resource, nullptr);
      resource->MarkUsed();
      ReleaseResource(resource);
    }
    ASSERT_EQ(queue.Size(), kFull);
    Counted* last = NewVulkanResource<Counted>(&queue, &destroyed);
    last->MarkUsed();
    const int waitsBefore = gFakeScript.deviceWaitIdleCalls;
    {
      ReportCapture reports;
      FailAllocationsAbove failing(4u << 20);
      ReleaseResource(last);
      EXPECT_GE(reports.Count(), 1u);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(gFakeScript.deviceWaitIdleCalls, waitsBefore + 1);
    EXPECT_EQ(queue.Size(), kFull);
  }
  EXPECT_EQ(destroyed, static_cast<int>((size_t{1} << 20) + 1));
}
// The device object that cannot be had: the factory answers null (reported) and no main device is
// left behind.
TEST_F(FakeVulkan, ADeviceObjectThatCannotBeHadGivesNoDevice) {
  ASSERT_GT(sizeof(VulkanMainRenderDevice), size_t{4096});
  ReportCapture reports;
  RenderDevice* device = nullptr;
  {
    FailAllocationsAbove failing(sizeof(VulkanMainRenderDevice) - 1);
    device = CreateVulkanDevice();
  }
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(GetCurrentMainVulkanDevice(), nullptr);
  EXPECT_GE(reports.Count(), 1u);
}

}  // namespace
