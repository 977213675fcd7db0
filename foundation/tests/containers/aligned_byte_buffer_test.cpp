/*
 * Checks how the buffer places records and grows, and that a copy is independent. Append rounds
 * the start and the length of a record up to its alignment, so usedSize advances by whole spans.
 * Growth may move the storage, so expected addresses are computed from the current data pointer.
 */
#include "foundation/containers/aligned_byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr MemoryTag kTag = 22;

bool Aligned64(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer) % 64 == 0; }

TEST(AlignedByteBufferTest, GrowsByTheStepOrByTheRecordsSpanWhicheverIsLarger) {
  AlignedByteBuffer buffer;
  ASSERT_TRUE(buffer.Construct(kTag, 256, 8192));
  EXPECT_TRUE(Aligned64(buffer.data));
  // 230 bytes at alignment 16 span 240, which still fits in 256.
  uint8_t* first = buffer.Append(230, 16);
  ASSERT_EQ(first, buffer.data);
  std::memset(first, 7, 230);
  EXPECT_EQ(buffer.usedSize, 240u);

  // 40 bytes from 240 need bytes beyond 256: one step, not just the 40.
  uint8_t* record = buffer.Append(40, 16);
  ASSERT_NE(record, nullptr);
  // The span is 48 and 240 + 48 = 288; the step is larger than the span, so 256 + 8192 = 8448.
  EXPECT_EQ(buffer.capacity, 8448u);
  EXPECT_EQ(record, buffer.data + 240);
  EXPECT_EQ(buffer.usedSize, 288u);
  EXPECT_TRUE(Aligned64(buffer.data));
  EXPECT_EQ(buffer.data[229], 7);  // contents kept

  // A record larger than the step grows the capacity by its span.
  record = buffer.Append(20000, 64);
  ASSERT_NE(record, nullptr);
  // The start rounds from 288 up to 320, and 20000 bytes span 313 * 64 = 20032.
  EXPECT_EQ(record, buffer.data + 320);
  EXPECT_EQ(buffer.capacity, 8448u + 20032u);
  EXPECT_EQ(buffer.usedSize, 320u + 20032u);
  buffer.Destroy();

  // Padding that starts a record past the capacity still reaches its end.
  AlignedByteBuffer small;
  ASSERT_TRUE(small.Construct(kTag, 100, 0));
  ASSERT_NE(small.Append(90, 1), nullptr);
  // The start rounds from 90 to 128 and the span is 64, so the end is 192. Adding only the span to
  // the capacity would give 164, too little.
  uint8_t* padded = small.Append(8, 64);
  ASSERT_EQ(padded, small.data + 128);
  EXPECT_EQ(small.usedSize, 192u);
  EXPECT_GE(small.capacity, 192u);
  std::memset(padded, 1, 64);
  small.Destroy();
}

TEST(AlignedByteBufferTest, CopiesOwnTheirStorage) {
  AlignedByteBuffer original;
  ASSERT_TRUE(original.Construct(kTag, 256, 1024));
  std::memcpy(original.Append(5, 4), "hello", 5);
  AlignedByteBuffer copy;
  ASSERT_TRUE(copy.CopyConstruct(original));
  EXPECT_NE(copy.data, original.data);
  EXPECT_TRUE(Aligned64(copy.data));
  EXPECT_EQ(copy.usedSize, original.usedSize);
  EXPECT_EQ(copy.capacity, 256u);
  EXPECT_EQ(std::memcmp(copy.data, "hello", 5), 0);
  // Outgrows the copy's 256 bytes; the original must keep its capacity and contents.
  ASSERT_NE(copy.Append(4000, 4), nullptr);
  copy.data[0] = 'j';
  EXPECT_EQ(original.capacity, 256u);
  EXPECT_EQ(std::memcmp(original.data, "hello", 5), 0);
  copy.Destroy();
  original.Destroy();
}

}  // namespace
