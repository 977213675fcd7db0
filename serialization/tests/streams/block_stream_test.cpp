#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "serialization/streams/buffered_block_reader.h"
#include "serialization/streams/buffered_block_writer.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/test_support.h"

namespace {

template <class T>
T LittleEndianAt(const std::vector<uint8_t>& bytes, size_t position) {
  T value;
  std::memcpy(&value, bytes.data() + position, sizeof(T));
  return value;
}

// Mixed widths read one after the other: with small blocks most of them straddle a block end.
TEST(BufferedBlockReader, ValuesStraddlingBlockEndsAreAssembled) {
  for (uint32_t blockSize : {8u, 12u, 256u}) {
    SCOPED_TRACE(blockSize);
    std::vector<uint8_t> bytes = CountingBytes(200);
    VectorBlockSource source(bytes, blockSize);
    ReportRecorder reports;
    BufferedBlockReader reader;
    reader.Reset();
    reader.Attach(&source, 3, 190);
    size_t position = 3;
    for (int round = 0; round < 12; ++round) {
      uint8_t u8;
      uint16_t u16;
      uint32_t u32;
      uint64_t u64;
      reader.Read(&u8, 1);
      EXPECT_EQ(u8, bytes[position]);
      reader.Read(&u16, 2);
      EXPECT_EQ(u16, LittleEndianAt<uint16_t>(bytes, position + 1));
      reader.Read(&u32, 4);
      EXPECT_EQ(u32, LittleEndianAt<uint32_t>(bytes, position + 3));
      reader.Read(&u64, 8);
      EXPECT_EQ(u64, LittleEndianAt<uint64_t>(bytes, position + 7));
      position += 15;
      ASSERT_EQ(reader.GetPosition(), position);
    }
    EXPECT_EQ(reader.Detach(), position);
    EXPECT_EQ(source.lockCount, 0);
    EXPECT_EQ(reports.Count(), 0u);
  }
}

TEST(BufferedBlockReader, LargeReadMovesWholeBlocksStraightIntoTheBuffer) {
  std::vector<uint8_t> bytes = CountingBytes(30000);
  VectorBlockSource source(bytes, 7168);
  BufferedBlockReader reader;
  reader.Reset();
  reader.Attach(&source, 0, 30000);
  reader.Skip(100);
  std::vector<uint8_t> out(20000);
  reader.ReadLarge(out.data(), 20000);
  // 7068 bytes through the cache, one direct read of block 1, the last 5764 through the cache.
  EXPECT_EQ(source.directReads, (std::vector<VectorBlockSource::Range>{{7168, 7168}}));
  EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 100));
  EXPECT_EQ(reader.GetPosition(), 20100u);
  uint32_t next;
  reader.Read(&next, 4);
  EXPECT_EQ(next, LittleEndianAt<uint32_t>(bytes, 20100));
  EXPECT_FALSE(reader.HasFailed());
}

TEST(BufferedBlockReader, ReadingPastTheRangeReportsOnceAndYieldsZeros) {
  std::vector<uint8_t> bytes = CountingBytes(64);
  VectorBlockSource source(bytes, 8);
  ReportRecorder reports;
  BufferedBlockReader reader;
  reader.Reset();
  reader.Attach(&source, 8, 16);
  uint32_t value;
  for (int i = 0; i < 4; ++i) reader.Read(&value, 4);
  EXPECT_EQ(value, LittleEndianAt<uint32_t>(bytes, 20));
  EXPECT_EQ(reports.Count(), 0u);

  reader.Read(&value, 4);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.entries[0].flags, 0x8011u);
  EXPECT_NE(reports.entries[0].text.find("test bytes"), std::string::npos);
  EXPECT_TRUE(reader.HasFailed());

  // Later slow and large reads give zeros without a further report.
  uint64_t wide = ~0ull;
  reader.Read(&wide, 8);
  std::vector<uint8_t> large(40, 0xAB);
  reader.ReadLarge(large.data(), 40);
  EXPECT_EQ(wide, 0u);
  EXPECT_TRUE(std::all_of(large.begin(), large.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(reports.Count(), 1u);
  // The end position tells the caller that more was consumed than the range holds.
  EXPECT_GT(reader.Detach(), 24u);
  EXPECT_EQ(source.lockCount, 0);
}

// A stored offset past the source's end fails at Attach: one report, zeros, and the end position
// stays where the range began, without a further lock.
TEST(BufferedBlockReader, AttachingPastTheSourceEndReportsOnce) {
  for (uint32_t offset : {64u, 70u, 100u}) {
    SCOPED_TRACE(offset);
    VectorBlockSource source(CountingBytes(64), 8);
    ReportRecorder reports;
    BufferedBlockReader reader;
    reader.Reset();
    reader.Attach(&source, offset, 16);
    EXPECT_EQ(reports.Count(), offset > 64 ? 1u : 0u);
    EXPECT_EQ(reader.HasFailed(), offset > 64);
    uint32_t value = ~0u;
    reader.Read(&value, 4);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_TRUE(reader.HasFailed());
    EXPECT_EQ(source.lockCalls, 1);
    EXPECT_GE(reader.Detach(), offset);
    EXPECT_EQ(source.lockCount, 0);
  }
}

TEST(BufferedBlockReader, FirstBlockEndsAtTheRange) {
  DynamicArray<uint8_t> bytes;
  std::vector<uint8_t> content = CountingBytes(256);
  bytes.BorrowBuffer(content.data(), content.size());
  MemoryBlockSource source(bytes);
  ReportRecorder reports;
  BufferedBlockReader reader;
  reader.Reset();
  reader.Attach(&source, 0, 6);
  uint32_t value;
  reader.Read(&value, 4);
  EXPECT_EQ(value, LittleEndianAt<uint32_t>(content, 0));
  // Bytes 4..7 are in the locked block, but 6 and 7 are outside the range.
  reader.Read(&value, 4);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(reports.Count(), 1u);
}

// The memory source hands the reader all its following blocks at once: reads cross block ends
// without another lock, a seek inside that span keeps it, and the range still ends the span.
TEST(BufferedBlockReader, MemorySpanReadsOnToTheRangeEndAndNoFurther) {
  DynamicArray<uint8_t> bytes;
  std::vector<uint8_t> content = CountingBytes(3000);
  bytes.BorrowBuffer(content.data(), content.size());
  MemoryBlockSource source(bytes);
  ReportRecorder reports;
  BufferedBlockReader reader;
  reader.Reset();
  reader.Attach(&source, 100, 1000);
  std::vector<uint8_t> out(996);
  for (uint32_t i = 0; i < out.size(); i += 12) reader.Read(out.data() + i, 12);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), content.begin() + 100));
  EXPECT_EQ(source.GetLockCount(), 1);
  reader.Seek(300);
  uint32_t value = 0;
  reader.Read(&value, 4);
  EXPECT_EQ(value, LittleEndianAt<uint32_t>(content, 300));
  reader.Seek(1096);
  reader.Read(&value, 4);
  EXPECT_EQ(value, LittleEndianAt<uint32_t>(content, 1096));
  EXPECT_EQ(reports.Count(), 0u);
  // Bytes 1100 and on are in the source's buffer but past the range.
  reader.Read(&value, 4);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_TRUE(reader.HasFailed());
  reader.Detach();
  EXPECT_EQ(source.GetLockCount(), 0);
}

// Counts and skips from damaged data must neither wrap around nor let a huge count through.
TEST(BufferedBlockReader, OversizedCountsAndSkipsAreRangeViolations) {
  std::vector<uint8_t> bytes = CountingBytes(64);
  struct Case {
    const char* name;
    void (*act)(BufferedBlockReader&);
  };
  const Case cases[] = {
      {"count of 4-byte elements beyond the range",
       [](BufferedBlockReader& r) { EXPECT_EQ(r.CheckCount(0x7FFFFFFF, 4), 0u); }},
      {"count that only fits when multiplied in 32 bits",
       [](BufferedBlockReader& r) { EXPECT_EQ(r.CheckCount(0x40000001, 4), 0u); }},
      {"skip that wraps a 32-bit position back into the range", [](BufferedBlockReader& r) { r.Skip(0xFFFFFFFE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorBlockSource source(bytes, 8);
    ReportRecorder reports;
    BufferedBlockReader reader;
    reader.Reset();
    reader.Attach(&source, 0, 64);
    reader.Skip(8);
    c.act(reader);
    EXPECT_TRUE(reader.HasFailed());
    size_t reported = reports.Count();
    EXPECT_GE(reported, 1u);
    uint32_t value = 1;
    reader.Read(&value, 4);
    EXPECT_EQ(value, 0u);
    reader.Detach();
    EXPECT_EQ(reports.Count(), reported);
  }
  VectorBlockSource source(bytes, 8);
  BufferedBlockReader reader;
  reader.Reset();
  reader.Attach(&source, 0, 64);
  reader.Skip(8);
  EXPECT_EQ(reader.CheckCount(14, 4), 14u);  // exactly the 56 bytes left
  EXPECT_FALSE(reader.HasFailed());
}

TEST(BufferedBlockReader, FailedBlockReadsAsZeros) {
  std::vector<uint8_t> bytes = CountingBytes(32);
  VectorBlockSource source(bytes, 8);
  source.failingBlock = 1;
  BufferedBlockReader reader;
  reader.Reset();
  reader.Attach(&source, 0, 32);
  uint32_t values[6];
  for (uint32_t& v : values) reader.Read(&v, 4);
  EXPECT_EQ(values[1], LittleEndianAt<uint32_t>(bytes, 4));
  EXPECT_EQ(values[2], 0u);
  EXPECT_EQ(values[3], 0u);
  EXPECT_EQ(values[4], 0u);  // the reader has failed: later blocks read as zeros too
  EXPECT_TRUE(reader.HasFailed());
}

struct WriterCase {
  const char* name;
  uint32_t before;  // bytes written first
  uint32_t size;    // then one write of this many bytes
  int32_t blockIndex;
  uint32_t cursorOffset;
};

TEST(BufferedBlockWriter, WritesReachingTheBlockEndMoveToTheNextBlock) {
  const WriterCase cases[] = {
      {"4-byte value ending on the block end", 252, 4, 1, 0},
      {"4-byte value one byte short of the end", 251, 4, 0, 255},
      {"a whole block from a block boundary", 0, 256, 1, 0},
      {"a whole block from inside a block", 10, 256, 1, 10},
      {"three blocks", 0, 768, 3, 0},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicArray<uint8_t> bytes;
    MemoryBlockSink sink(bytes);
    BufferedBlockWriter writer;
    writer.Attach(&sink);
    std::vector<uint8_t> data = CountingBytes(c.before + c.size);
    writer.Write(data.data(), c.before);
    if (c.size == 4) {
      writer.WriteInline(data.data() + c.before, 4);
    } else {
      writer.Write(data.data() + c.before, c.size);
    }
    EXPECT_EQ(writer.blockIndex, c.blockIndex);
    EXPECT_EQ(static_cast<uint32_t>(writer.cursor - writer.start), c.cursorOffset);
    EXPECT_EQ(writer.GetPosition(), c.before + c.size);
    EXPECT_TRUE(writer.Finish());
    ASSERT_EQ(bytes.size, c.before + c.size);
    EXPECT_EQ(std::memcmp(bytes.data, data.data(), bytes.size), 0);
    bytes.FreeStorage();
  }
}

TEST(BufferedBlockWriter, PadWritesZerosToTheNextMultipleOfFour) {
  DynamicArray<uint8_t> bytes;
  MemoryBlockSink sink(bytes);
  BufferedBlockWriter writer;
  writer.Attach(&sink);
  const uint8_t one = 0xEE;
  writer.Pad();  // already aligned: nothing
  EXPECT_EQ(writer.GetPosition(), 0u);
  for (int i = 0; i < 255; ++i) writer.WriteInline(&one, 1);
  writer.Pad();  // crosses into block 1
  EXPECT_EQ(writer.GetPosition(), 256u);
  writer.WriteInline(&one, 1);
  writer.Pad();
  EXPECT_EQ(writer.GetPosition(), 260u);
  EXPECT_TRUE(writer.Finish());
  ASSERT_EQ(bytes.size, 260u);
  EXPECT_EQ(bytes[255], 0);
  EXPECT_EQ(bytes[256], 0xEE);
  EXPECT_EQ(bytes[257] | bytes[258] | bytes[259], 0);
  bytes.FreeStorage();
}

// What the sink wrote, the source gives back, through every kind of read.
TEST(MemoryBlockStreams, BytesWrittenThroughTheSinkReadBackThroughTheSource) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  std::vector<uint8_t> data = CountingBytes(3000);
  {
    MemoryBlockSink sink(bytes);
    BufferedBlockWriter writer;
    writer.Attach(&sink);
    for (uint32_t i = 0; i < 1000; i += 5) writer.WriteInline(data.data() + i, 5);
    writer.Write(data.data() + 1000, 2000);
    ASSERT_TRUE(writer.Finish());
  }
  ASSERT_EQ(bytes.size, 3000u);
  EXPECT_EQ(bytes.Capacity(), 3000u);  // shrunk to the final size
  MemoryBlockSource source(bytes);
  BufferedBlockReader reader;
  reader.Reset();
  reader.Attach(&source, 0, 3000);
  std::vector<uint8_t> out(3000);
  for (uint32_t i = 0; i < 1000; i += 5) reader.Read(out.data() + i, 5);
  reader.ReadLarge(out.data() + 1000, 2000);
  EXPECT_EQ(out, data);
  EXPECT_EQ(reader.Detach(), 3000u);
  EXPECT_EQ(source.GetLockCount(), 0);
  EXPECT_FALSE(reader.HasFailed());
  bytes.FreeStorage();
}

}  // namespace
