// Memory that cannot be had while a texture or a constant buffer is made, on the real heaps so that
// the system allocator's failure hook is reached, on the software driver: a block texture decoded on
// the CPU whose decoding buffer cannot be had is reported and leaves nothing behind; a constant
// buffer whose shadow cannot be had is reported and changes no table; a submission whose command
// buffers cannot be listed ends none of them.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/vulkan/tests/vulkan_call_recorder.h"
#include "graphics/vulkan/tests/vulkan_lavapipe_fixture.h"
#include "graphics/vulkan/tests/vulkan_queue_recording.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_worker.h"
#include "graphics/vulkan/vulkan_formats.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/pixel_formats/texture_format.h"

VulkanContext* LavapipeResources::context_ = nullptr;

namespace {
TEST_F(LavapipeResources, DecodingBufferThatCannotBeHeldLeavesNoTexture) {
  // 2050 x 2050 is not a whole number of blocks: its decoding goes through a 16 MiB buffer of its own.
  constexpr int32_t kSize = 2050;
  const std::vector<uint8_t> blocks(CalculateImageSize(kSize, kSize, kPixelFormatDXT1), 0x3C);
  VulkanTextureSource source;
  source.pixels = blocks.data();
  source.byteCount = blocks.size();
  const VkFormatProperties saved = GetVulkanFormatInfo(VK_FORMAT_BC1_RGBA_UNORM_BLOCK).properties;
  SetFormatProperties(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VkFormatProperties{});
  VulkanCallRecorder recorder;
  {
    ReportCapture reports;
    FailAllocationsAbove failing(8u << 20);
    EXPECT_EQ(manager_->CreateTexture(Commands(), kVulkanImage2D, source, {kSize, kSize, 1}, kPixelFormatDXT1, false, 1,
                                      0),
              nullptr);
    bool decodingReported = false;
    for (const CapturedReport& report : reports.reports) {
      decodingReported |= report.text.find("out of memory decoding a texture") != std::string::npos;
    }
    EXPECT_TRUE(decodingReported);
  }
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdCopyBufferToImage), 0u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateImage), recorder.Count(kVulkanEntry_vkDestroyImage));
  ASSERT_TRUE(device_->FlushAndWait());
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateBuffer), recorder.Count(kVulkanEntry_vkDestroyBuffer));
  // With the memory there, the same texture is made.
  VulkanImage* image =
      manager_->CreateTexture(Commands(), kVulkanImage2D, source, {kSize, kSize, 1}, kPixelFormatDXT1, false, 1, 0);
  SetFormatProperties(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, saved);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->format, VK_FORMAT_R8G8B8A8_UNORM);
  ReleaseResource(image);
}

bool Reported(const ReportCapture& reports, const char* text) {
  for (const CapturedReport& report : reports.reports) {
    if (report.text.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(LavapipeResources, ConstantBuffersThatCannotBeHeldChangeNoTable) {
  constexpr uint32_t kLarge = 16u << 20;
  VulkanConstantBufferManager buffers(factory_);
  ASSERT_NE(buffers.FindOrCreate(1, 16), nullptr);
  {
    ReportCapture reports;
    FailAllocationsAbove failing(kLarge / 2);
    EXPECT_EQ(buffers.FindOrCreate(2, kLarge), nullptr);
    EXPECT_TRUE(Reported(reports, "out of memory for a constant buffer"));
  }
  EXPECT_EQ(buffers.GetRecordCount(), 1u);
  EXPECT_EQ(buffers.GetKeyIndex()->entries.size, 1u);
  EXPECT_EQ(buffers.Find(2), nullptr);
  VulkanConstantBuffer* large = buffers.FindOrCreate(2, kLarge);
  ASSERT_NE(large, nullptr);
  // A shared shadow whose private copy cannot be had keeps both tables' bytes.
  VulkanConstantBufferManager recording;
  ASSERT_TRUE(recording.CopyFrom(buffers));
  const std::vector<uint8_t> ones(16, 1);
  ConstantBufferWriteContext context = buffers.OpenWriteContext(large, false);
  {
    ReportCapture reports;
    FailAllocationsAbove failing(kLarge / 2);
    EXPECT_FALSE(buffers.WriteValues(context, ones.data(), 16, 0));
    EXPECT_TRUE(Reported(reports, "out of memory for a constant buffer's copy"));
  }
  buffers.CloseWriteContext(context);
  EXPECT_EQ(large->shadow, recording.Find(2)->shadow);
  EXPECT_EQ(large->shadow->data[0], 0);
  EXPECT_EQ(large->dirty, 0);
}
TEST_F(LavapipeResources, SubmissionWhoseBuffersCannotBeListedEndsNone) {
  VulkanWorker worker(device_, context_, false);
  QueueRecording queue;
  // 16 MiB of command buffers to list, more than a heap region: the list is a system allocation.
  std::vector<VulkanCommandBufferSet*> sets(size_t{1} << 21, set_);
  {
    ReportCapture reports;
    FailAllocationsAbove failing(8u << 20);
    worker.SubmitCommandBuffers(sets.data(), static_cast<uint32_t>(sets.size()), VK_NULL_HANDLE);
    EXPECT_TRUE(Reported(reports, "out of memory for 2097152 command buffers to submit"));
  }
  EXPECT_EQ(queue.EndedCommandBuffers(), 0);
  // The submission still goes, without them, so that its fence would be signalled.
  const std::vector<QueueEvent> events = queue.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].commandBufferCount, 0u);
}
}  // namespace
