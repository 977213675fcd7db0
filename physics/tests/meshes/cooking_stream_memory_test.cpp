// A cooking stream whose growth the memory manager cannot serve, on the real heaps so that the
// system allocator's failure hook is reached: the write is refused with a report and the stream
// keeps what it held.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "physics/meshes/cooking_stream.h"

namespace {

constexpr size_t kLimit = size_t{16} << 20;

TEST(CookingStreamMemory, GrowthWithoutMemoryIsRefusedAndKeepsTheBytes) {
  CookingStream stream(nullptr, 0);
  const uint8_t first[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(stream.write(first, sizeof first), 5u);
  const uint32_t capacity = stream.GetCapacity();
  std::vector<uint8_t> large(size_t{32} << 20, 0x5A);
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    EXPECT_EQ(stream.write(large.data(), static_cast<uint32_t>(large.size())), 0u);
  }
  // The memory manager's own report, then the stream's.
  ASSERT_GE(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("cooking stream"), std::string::npos) << reports.Last();
  EXPECT_EQ(stream.GetSize(), 5u);
  EXPECT_EQ(stream.GetCapacity(), capacity);
  uint8_t back[8] = {};
  EXPECT_EQ(stream.read(back, sizeof back), 5u);
  EXPECT_EQ(std::memcmp(back, first, 5), 0);
}

}  // namespace
