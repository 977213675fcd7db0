// The memory sink on the real heaps, where the shrink at the end of a write can fail.
#include <gtest/gtest.h>

#include <vector>

#include "platform/os/system_allocator.h"
#include "serialization/streams/buffered_block_writer.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/test_support.h"

namespace {

bool FailEveryAllocation(size_t, void*) { return true; }

// Six MiB is beyond a region, so the trimmed copy needs fresh system memory, which is refused.
TEST(MemoryBlockSink, AFailedShrinkKeepsTheWrittenBytes) {
  constexpr uint32_t kSize = 6 * 1024 * 1024 + 100;
  std::vector<uint8_t> data = CountingBytes(kSize);
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  {
    MemoryBlockSink sink(bytes);
    BufferedBlockWriter writer;
    writer.Attach(&sink);
    writer.Write(data.data(), kSize);
    ASSERT_GT(bytes.Capacity(), kSize);
    ReportRecorder reports;
    SetSystemAllocationFailureHook(FailEveryAllocation, nullptr);
    const bool finished = writer.Finish();
    SetSystemAllocationFailureHook(nullptr, nullptr);
    EXPECT_TRUE(finished);
  }
  ASSERT_NE(bytes.data, nullptr);
  ASSERT_EQ(bytes.size, kSize);
  EXPECT_GT(bytes.Capacity(), kSize);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.data));
  bytes.FreeStorage();
}

}  // namespace
