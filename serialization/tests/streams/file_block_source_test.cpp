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

TEST(FileBlockSource, SequentialReadRequestsEachBlockOnceAndOneAhead) {
  std::vector<uint8_t> bytes = CountingBytes(202);
  MemoryFileIO files(bytes);
  ReportRecorder reports;
  {
    FileBlockSource source("data.bin", 64, &files);
    EXPECT_EQ(source.GetTotalSize(), 202u);
    BufferedBlockReader reader;
    reader.Reset();
    reader.Attach(&source, 0, 202);
    EXPECT_EQ(ReadAll(reader, 202), bytes);
    // The last block is shorter, and nothing is requested past the end.
    EXPECT_EQ(reader.end - reader.start, 10);
    EXPECT_EQ(reader.Detach(), 202u);
    EXPECT_EQ(files.calls, (std::vector<Call>{{kAsyncFileRead, 0, 64},
                                              {kAsyncFileRead, 64, 64},
                                              {kAsyncFileRead, 128, 64},
                                              {kAsyncFileRead, 192, 10}}));
    EXPECT_TRUE(files.closed.empty());
  }
  EXPECT_EQ(files.closed, (std::vector<std::string>{"data.bin"}));
  EXPECT_EQ(reports.Count(), 0u);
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
  EXPECT_EQ(files.calls, (std::vector<Call>{{kAsyncFileRead, 0, 7168},
                                            {kAsyncFileRead, 7168, 7168},    // read ahead
                                            {kAsyncFileRead, 7168, 7168},    // the direct read
                                            {kAsyncFileRead, 14336, 7168},
                                            {kAsyncFileRead, 21504, 7168}}));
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

// A read that failed once is not the block's lasting state: the next lock asks the file again.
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
  EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), Call{kAsyncFileRead, 0, 64}), 2);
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
