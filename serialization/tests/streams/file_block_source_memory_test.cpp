// The file block source on the real heaps, where fresh system memory can be refused.
#include <gtest/gtest.h>

#include <vector>

#include "platform/os/system_allocator.h"
#include "serialization/streams/buffered_block_reader.h"
#include "serialization/streams/file_block_source.h"
#include "serialization/tests/test_support.h"

namespace {

bool FailRequestsOfARun(size_t size, void* runBytes) { return size >= *static_cast<size_t*>(runBytes); }

// Runs only make reading faster: a source that finds no room for its runs reads the same bytes one
// block a request, and says nothing about it.
TEST(FileBlockSourceMemory, WithoutRoomForRunsBlocksAreReadOneAtATime) {
  const uint32_t blockSize = 64 * 1024;
  const uint32_t size = 20 * blockSize + 100;
  std::vector<uint8_t> bytes = CountingBytes(size);
  MemoryFileIO files(bytes);
  ReportRecorder reports;
  size_t runBytes = size_t(blockSize) * 16;
  SetSystemAllocationFailureHook(FailRequestsOfARun, &runBytes);
  FileBlockSource source("data.bin", blockSize, &files);
  SetSystemAllocationFailureHook(nullptr, nullptr);
  ASSERT_EQ(source.blocksPerRun, 1u);

  BufferedBlockReader reader;
  reader.Reset();
  reader.Attach(&source, 0, size);
  std::vector<uint8_t> out(size);
  for (uint32_t i = 0; i < size; i += 4) reader.Read(out.data() + i, 4);  // small reads go through blocks
  EXPECT_EQ(out, bytes);
  reader.Detach();
  ASSERT_FALSE(files.calls.empty());
  for (const MemoryFileIO::Call& call : files.calls) EXPECT_LE(call.size, blockSize);
  EXPECT_EQ(reports.Count(), 0u);
}

}  // namespace
