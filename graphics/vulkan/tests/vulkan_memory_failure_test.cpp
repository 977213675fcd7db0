// Memory that cannot be had, on the real heaps so that the system allocator's failure hook is
// reached: a driver claiming more extensions than the program can hold gives no context, and the
// claim of a count the driver then does not fill is cut to what it filled.
#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"
#include "graphics/vulkan/tests/fake_vulkan_fixture.h"
#include "graphics/vulkan/tests/vulkan_log_capture.h"
#include "graphics/vulkan/vulkan_context.h"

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
}  // namespace
