// Vertex blocks that cannot be had, on the real heaps so that the system allocator's failure hook is
// reached: a layout change is refused with a report and keeps the layout and the vertices it had.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "graphics/vertex_channels/vertex_data.h"
#include "graphics/vertex_channels/vertex_data_storage.h"

namespace {

constexpr size_t kLimit = 64u << 20;
constexpr uint32_t kHugeCount = 4000000;  // 28 bytes a vertex: 112 MB
constexpr uint32_t kTwoStreams[kVertexStreamCount] = {0x03, 0x04, 0, 0};
constexpr uint32_t kOneStream[kVertexStreamCount] = {0x07, 0, 0, 0};

TEST(VertexMemory, FailedBlocksKeepTheLayoutAndTheVertices) {
  for (const uint32_t* streams : {kTwoStreams, kOneStream}) {
    VertexData v;
    ASSERT_TRUE(v.ChangeLayout(3, 0x07, 0, streams, kDefaultChannelFormats));
    for (uint32_t i = 0; i < v.dataSize; ++i) v.data[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> bytes(v.data, v.data + v.dataSize);
    VertexData before;
    ASSERT_TRUE(before.CopyConstruct(v, v.channelMask));
    ReportCapture reports;
    {
      FailAllocationsAbove failing(kLimit);
      // One stream grows in place (a reallocation), two streams through a new block.
      EXPECT_FALSE(v.ChangeLayout(kHugeCount, 0, 0, streams, kDefaultChannelFormats));
    }
    EXPECT_GE(reports.Count(), 1u);
    EXPECT_EQ(v.vertexCount, 3u);
    EXPECT_EQ(v.dataSize, before.dataSize);
    EXPECT_EQ(std::memcmp(v.streams, before.streams, sizeof v.streams), 0);
    EXPECT_EQ(std::memcmp(v.channels, before.channels, sizeof v.channels), 0);
    ASSERT_NE(v.data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(v.data, v.data + v.dataSize), bytes);
  }
}

TEST(VertexMemory, FailedCopiesAndStoredBlocksGiveEmptyVertexData) {
  VertexData big;
  big.BuildLayout(kHugeCount, 0x07, 0, kTwoStreams, kDefaultChannelFormats);
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    EXPECT_EQ(PrepareStoredVertexBlock(big, big.dataSize), nullptr);
  }
  EXPECT_EQ(big.vertexCount, 0u);
  EXPECT_EQ(big.channelMask, 0u);

  VertexData source;
  const uint32_t single[kVertexStreamCount] = {0x01, 0, 0, 0};
  source.BuildLayout(kHugeCount * 2, 0x01, 0, single, kDefaultChannelFormats);  // no block needed to copy a layout
  VertexData copy;
  {
    FailAllocationsAbove failing(kLimit);
    EXPECT_FALSE(copy.CopyConstruct(source, 0x01));
  }
  EXPECT_EQ(copy.data, nullptr);
  EXPECT_EQ(copy.vertexCount, 0u);
  EXPECT_GE(reports.Count(), 2u);
}

}  // namespace
