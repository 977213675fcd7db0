#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "serialization/streams/buffered_block_reader.h"
#include "serialization/streams/file_block_source.h"
#include "serialization/tests/test_support.h"

namespace {

using Call = MemoryFileIO::Call;

std::vector<uint8_t> ReadAll(BufferedBlockReader& reader, uint32_t size) {
  std::vector<uint8_t> out(size);
  for (uint32_t i = 0; i + 2 <= size; i += 2) reader.Read(out.data() + i, 2);
  return out;
}

// Runs of blocks are requested once each, one run ahead of the reader; the last run is shorter and
// nothing is requested past the end. A file smaller than a run is one request.
TEST(FileBlockSource, SequentialReadRequestsEachRunOnceAndOneAhead) {
  struct Case {
    uint32_t size;
    std::vector<Call> calls;
  };
  const uint32_t run = kFileBlocksPerRun * 64;
  const std::vector<Case> cases = {
      {202, {{kAsyncFileRead, 0, 202}}},
      {2 * run + 10, {{kAsyncFileRead, 0, run}, {kAsyncFileRead, run, run}, {kAsyncFileRead, 2 * run, 10}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = CountingBytes(c.size);
    MemoryFileIO files(bytes);
    ReportRecorder reports;
    {
      FileBlockSource source("data.bin", 64, &files);
      EXPECT_EQ(source.GetTotalSize(), c.size);
      BufferedBlockReader reader;
      reader.Reset();
      reader.Attach(&source, 0, c.size);
      EXPECT_EQ(ReadAll(reader, c.size), bytes);
      // The last block is shorter.
      EXPECT_EQ(reader.end - reader.start, 10);
      EXPECT_EQ(reader.Detach(), c.size);
      EXPECT_EQ(files.calls, c.calls) << c.size;
      EXPECT_TRUE(files.closed.empty());
    }
    EXPECT_EQ(files.closed, (std::vector<std::string>{"data.bin"}));
    EXPECT_EQ(reports.Count(), 0u);
  }
}

// Blocks locked out of order, in either run and across run ends, hold their own bytes.
TEST(FileBlockSource, BlocksLockedOutOfOrderHoldTheirBytes) {
  const uint32_t size = 3 * kFileBlocksPerRun * 64 + 30;
  std::vector<uint8_t> bytes = CountingBytes(size);
  MemoryFileIO files(bytes);
  FileBlockSource source("data.bin", 64, &files);
  const uint32_t last = size / 64;
  for (uint32_t index : {kFileBlocksPerRun + 3, 2 * kFileBlocksPerRun + 1, 5u, last, 0u, kFileBlocksPerRun - 1,
                         kFileBlocksPerRun, last - 1}) {
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    ASSERT_TRUE(source.LockBlock(index, &start, &end));
    ASSERT_EQ(end - start, index == last ? 30 : 64) << index;
    EXPECT_TRUE(std::equal(start, end, bytes.begin() + index * 64)) << index;
    source.UnlockBlock(index);
  }
}

TEST(FileBlockSource, LargeReadGoesStraightToTheFile) {
  std::vector<uint8_t> bytes = CountingBytes(30000);
  MemoryFileIO files(bytes);
  FileBlockSource source("big.bin", kObjectFileBlockSize, &files);
  BufferedBlockReader reader;
  reader.Reset();
  reader.Attach(&source, 0, 30000);
  reader.Skip(100);
  std::vector<uint8_t> out(20000);
  reader.ReadLarge(out.data(), 20000);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 100));
  // The small file is one run; the whole block in the middle of the large read still goes direct.
  EXPECT_EQ(files.calls, (std::vector<Call>{{kAsyncFileRead, 0, 30000}, {kAsyncFileRead, 7168, 7168}}));
  reader.Detach();
}

TEST(FileBlockSource, BlockPastTheEndIsEmptyAndNotRequested) {
  MemoryFileIO files(CountingBytes(100));
  FileBlockSource source("small.bin", 64, &files);
  uint8_t* start = nullptr;
  uint8_t* end = nullptr;
  EXPECT_TRUE(source.LockBlock(2, &start, &end));
  EXPECT_EQ(start, end);
  EXPECT_TRUE(files.calls.empty());
}

// The failing block lands in a slot that held another block before; none of those bytes may leak.
// The runs that cover it fail as a whole, yet the blocks before it still read their bytes.
TEST(FileBlockSource, FailedBlockIsReportedOnceAndReadsAsZeros) {
  std::vector<uint8_t> bytes = CountingBytes(256);
  MemoryFileIO files(bytes);
  files.failingOffsets = {192};
  ReportRecorder reports;
  FileBlockSource source("damaged.bin", 64, &files);
  BufferedBlockReader reader;
  reader.Reset();
  reader.Attach(&source, 0, 256);
  std::vector<uint8_t> out = ReadAll(reader, 256);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 192, bytes.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 192, out.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(reader.HasFailed());
  reader.Detach();
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.entries[0].flags, 0x8011u);
  EXPECT_NE(reports.entries[0].text.find("damaged.bin"), std::string::npos);
}

// A read that failed once is not the block's lasting state: the next lock asks the file again. A
// failed run is retried as the one block before the block counts as failed.
TEST(FileBlockSource, AFailedBlockIsReadAgainAtTheNextLock) {
  std::vector<uint8_t> bytes = CountingBytes(128);
  MemoryFileIO files(bytes);
  files.failingOffsets = {0};
  ReportRecorder reports;
  FileBlockSource source("flaky.bin", 64, &files);
  uint8_t* start = nullptr;
  uint8_t* end = nullptr;
  EXPECT_FALSE(source.LockBlock(0, &start, &end));
  source.UnlockBlock(0);
  EXPECT_EQ(reports.Count(), 1u);

  files.failingOffsets.clear();
  ASSERT_TRUE(source.LockBlock(0, &start, &end));
  ASSERT_EQ(end - start, 64);
  EXPECT_TRUE(std::equal(start, end, bytes.begin()));
  source.UnlockBlock(0);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(files.calls, (std::vector<Call>{{kAsyncFileRead, 0, 128}, {kAsyncFileRead, 0, 64}, {kAsyncFileRead, 0, 128}}));
}

TEST(FileBlockSource, FailedDirectReadGivesZeros) {
  MemoryFileIO files(CountingBytes(256));
  files.failingOffsets = {64};
  ReportRecorder reports;
  FileBlockSource source("damaged.bin", 64, &files);
  std::vector<uint8_t> out(128, 0xAB);
  EXPECT_FALSE(source.DirectRead(out.data(), 64, 128));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(reports.Count(), 1u);
}

}  // namespace
