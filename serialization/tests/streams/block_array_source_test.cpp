// The block-array source and the generic read through any source's blocks: which blocks a range
// locks, how much of each it copies, the short last block, and ranges past the end.
#include "serialization/streams/block_array_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/tests/report_capture.h"
#include "foundation/text/core_string.h"

namespace {

// A 600-byte source in 256-byte blocks whose byte n holds n % 251; every lock is recorded.
class RecordingSource : public BlockArraySource {
 public:
  RecordingSource() : bytes(600) {
    for (size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<uint8_t>(n % 251);
    // Blocks far apart in memory, as separately allocated blocks are.
    for (int b = 0; b < 3; ++b) {
      storage[b].assign(256, 0xEE);
      for (int k = 0; k < 256 && b * 256 + k < 600; ++k) storage[b][k] = bytes[b * 256 + k];
      table[b] = storage[b].data();
    }
    Construct(table, 600, 256);
  }
  bool LockBlock(uint32_t index, uint8_t** start, uint8_t** end) override {
    locks.push_back(static_cast<int>(index));
    const bool ok = BlockArraySource::LockBlock(index, start, end);
    lengths.push_back(static_cast<int>(*end - *start));
    return ok;
  }
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> storage[3];
  uint8_t* table[3];
  std::vector<int> locks;
  std::vector<int> lengths;
};

TEST(BlockArraySource, ARangeLocksOnlyTheBlocksItTouchesAndCopiesTheirBytes) {
  struct Case {
    uint32_t position, size;
    std::vector<int> locks;
  };
  const Case cases[] = {
      {250, 10, {0, 1}},   // 6 bytes from block 0, 4 from block 1
      {0, 256, {0}},       // ends on a block boundary: block 1 is not locked
      {256, 256, {1}},
      {100, 0, {}},        // nothing read, nothing locked
      {590, 10, {2}},      // the end of the source
      {0, 600, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    RecordingSource source;
    std::vector<uint8_t> out(c.size + 1, 0xAB);
    EXPECT_TRUE(source.DirectRead(out.data(), c.position, c.size));
    EXPECT_EQ(source.locks, c.locks) << c.position << "+" << c.size;
    for (uint32_t k = 0; k < c.size; ++k) ASSERT_EQ(out[k], source.bytes[c.position + k]) << c.position << "+" << k;
    EXPECT_EQ(out[c.size], 0xAB) << "nothing is written past the range";
  }
}

TEST(BlockArraySource, TheLastBlockIsShortAndBlocksPastTheEndAreEmpty) {
  RecordingSource source;
  uint8_t* start = nullptr;
  uint8_t* end = nullptr;
  ASSERT_TRUE(source.LockBlock(2, &start, &end));
  EXPECT_EQ(end - start, 88);
  ASSERT_TRUE(source.LockBlock(3, &start, &end));
  EXPECT_EQ(end - start, 0);
  EXPECT_EQ(source.GetFirstBlock(), source.table[0]);
  EXPECT_EQ(source.GetTotalSize(), 600u);
  EXPECT_EQ(source.GetBlockSize(), 256u);
  CoreString name;
  source.GetName(name);
  EXPECT_EQ(name.Size(), 4u);
}

TEST(BlockArraySource, AReadPastTheEndIsRefusedBeforeAnyBlockIsLocked) {
  ReportCapture reports;
  for (uint32_t position : {595u, 600u, 0xFFFFFFF0u}) {
    RecordingSource source;
    std::vector<uint8_t> out(10, 0xAB);
    EXPECT_FALSE(source.DirectRead(out.data(), position, 10));
    EXPECT_TRUE(source.locks.empty());
    EXPECT_EQ(out, std::vector<uint8_t>(10, 0)) << "the refused read leaves zeros";
  }
  EXPECT_EQ(reports.Count(), 3u);
  BlockArraySource empty(nullptr, 100, 256);
  uint8_t byte = 1;
  EXPECT_FALSE(empty.DirectRead(&byte, 0, 1));
  EXPECT_EQ(empty.GetFirstBlock(), nullptr);
}

}  // namespace
