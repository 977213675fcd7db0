// The last-use stamp of a resource shared by recording jobs: jobs on several threads stamp it at
// once (a data race a ThreadSanitizer build reports unless the stamps are atomic), and after they
// are joined it reads as used in the current frame.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "graphics/vulkan/vulkan_frame_fences.h"
#include "graphics/vulkan/vulkan_resource.h"

namespace {
TEST(VulkanResourceStamp, JobsStampingOneResourceAtOnceLeaveItUsedInTheCurrentFrame) {
  VulkanResource shared(nullptr);
  EXPECT_EQ(shared.GetLastUse().neverUsed, 1);
  std::vector<std::thread> jobs;
  for (int j = 0; j < 4; ++j) {
    jobs.emplace_back([&shared] {
      for (int i = 0; i < 200; ++i) shared.MarkUsed();
    });
  }
  for (std::thread& job : jobs) job.join();
  const VulkanLastUse use = shared.GetLastUse();
  EXPECT_EQ(use.neverUsed, 0);
  EXPECT_EQ(use.frame, GetCurrentFrame());
}
}  // namespace
