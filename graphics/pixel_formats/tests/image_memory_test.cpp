// Image buffers that cannot be had, on the real heaps so that the system allocator's failure hook is
// reached: the operation is refused with a report and the view keeps what it had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/image_operations.h"
#include "graphics/pixel_formats/image_view.h"

namespace {

constexpr size_t kLimit = 64u << 20;

TEST(ImageMemory, FailedBuffersChangeNothing) {
  ImageView view;
  ASSERT_TRUE(view.Allocate(4, 4, kPixelFormatRGBA32));
  view.Row(0)[0] = 42;
  uint8_t* pixels = view.pixels;
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    EXPECT_FALSE(view.Allocate(8192, 8192, kPixelFormatRGBA32));                 // 256 MiB
    EXPECT_FALSE(view.Reallocate(8192, 8192, kPixelFormatRGBA32, false));
    EXPECT_FALSE(view.ResizeTo(8192, 8192, kPixelFormatRGBA32, 0));
  }
  EXPECT_GE(reports.Count(), 3u);
  EXPECT_EQ(view.pixels, pixels);
  EXPECT_EQ(view.width, 4);
  EXPECT_EQ(view.rowBytes, 16);
  EXPECT_EQ(view.Row(0)[0], 42);
  EXPECT_TRUE(view.ResizeTo(2, 2, kPixelFormatRGBA32, 0));  // with memory it resizes
  view.Free();
}

TEST(ImageMemory, FailedScratchRowsLeaveTheDestination) {
  // A resize whose converted rows (two of 9M pixels in the working format) cannot be had.
  ImageView wide, small;
  ASSERT_TRUE(wide.Allocate(9 << 20, 1, kPixelFormatRGB565));
  ASSERT_TRUE(small.Allocate(2, 1, kPixelFormatARGB32));
  small.Row(0)[0] = 7;
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    ImageBlit(wide, small, 2);
  }
  ASSERT_GE(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("Cannot resize"), std::string::npos);
  EXPECT_EQ(small.Row(0)[0], 7);
  ImageBlit(wide, small, 2);  // with memory the blit runs
  EXPECT_EQ(small.Row(0)[0], 255);
  wide.Free();
  small.Free();
}

TEST(ImageMemory, FailedRegionBufferGivesNoRegion) {
  const int32_t size = 4096;
  std::vector<uint8_t> blocks(CalculateImageSize(size, size, kPixelFormatBC6H));  // a 256 MiB float region
  ReportCapture reports;
  DecodedBlockRegion region;
  {
    FailAllocationsAbove failing(kLimit);
    region = DecodeBlockRegion(size, size, blocks.data(), kPixelFormatBC6H, 0, 0, size, size);
  }
  EXPECT_EQ(region.buffer, nullptr);
  EXPECT_GE(reports.Count(), 1u);
}

}  // namespace
