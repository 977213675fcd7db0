/*
 * Checks how DynamicArray grows, who owns its buffer and how that buffer is released, reading the
 * public data, size, capacity and tag directly. A buffer is either owned or borrowed through
 * BorrowBuffer, and the first growth beyond a borrowed one turns the array into an owner. The
 * elements and the buffer are handled apart: Clear empties the array, FreeStorage gives back an
 * owned buffer and leaves size alone. Tests therefore set the tag before growing and release the
 * storage explicitly at the end.
 */
#include "foundation/containers/dynamic_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/text/core_string.h"
#include "foundation/reporting/report.h"

namespace {

constexpr MemoryTag kTestTag = 40;

TEST(DynamicArrayTest, EmptyArrayIsFourZeroWords) {
  static_assert(sizeof(DynamicArray<int>) == 4 * sizeof(uintptr_t));
  DynamicArray<int> array;
  array.tag = kTestTag;
  // Non-zero fields make the comparison below meaningful, since a new array might already consist
  // of zero bytes.
  array.size = 7;
  ZeroFourWords(&array);
  unsigned char zeros[sizeof array] = {};
  EXPECT_EQ(std::memcmp(&array, zeros, sizeof array), 0);
}

TEST(DynamicArrayTest, PushBackDoublesFromOne) {
  DynamicArray<int> array;
  array.tag = kTestTag;
  std::vector<size_t> capacities;
  for (int i = 0; i < 9; ++i) {
    int* element = array.PushBack(i * 10);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(*element, i * 10);
    // The returned pointer refers to the current buffer, so it is checked right away; a later push
    // may move the elements.
    EXPECT_EQ(element, array.data + i);
    capacities.push_back(array.Capacity());
  }
  // Only a push into a full array grows it: elements 1, 2, 3, 5 and 9 raise the capacity to 1, 2,
  // 4, 8 and 16.
  EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  EXPECT_EQ(array.size, 9u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(array[i], i * 10);
  EXPECT_TRUE(array.OwnsBuffer());
  array.FreeStorage();
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.size, 9u);  // size and capacity are the owner's to reset
}

TEST(DynamicArrayTest, BorrowedBufferIsCopiedOnFirstGrowthAndNeverFreed) {
  int foreign[3] = {1, 2, 3};
  DynamicArray<int> array;
  array.tag = kTestTag;
  array.BorrowBuffer(foreign, 3);
  EXPECT_FALSE(array.OwnsBuffer());
  EXPECT_EQ(array.Capacity(), 3u);

  // Freeing a borrowed buffer does nothing (a free of this stack array would trip the sanitizer).
  array.FreeStorage();
  EXPECT_EQ(array.data, foreign);

  // Reserving within the capacity keeps the view.
  EXPECT_TRUE(array.ReserveElements(3));
  EXPECT_EQ(array.data, foreign);

  // The borrowed view is full at 3 of 3, so this push must allocate. Doubling gives 6, and the
  // three foreign values move over before 4 is added.
  ASSERT_NE(array.PushBack(4), nullptr);
  EXPECT_NE(array.data, foreign);
  EXPECT_TRUE(array.OwnsBuffer());
  // The ownership flag shares the capacity word, which is why raw capacity is tested here while
  // Capacity() gives the plain count.
  EXPECT_EQ(array.capacity & kDynamicArrayNotOwned, 0u);
  EXPECT_EQ(array.Capacity(), 6u);
  foreign[0] = 99;  // the copy is independent of the foreign memory
  EXPECT_EQ(array.size, 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(array[i], i + 1);
  array.FreeStorage();
}

TEST(DynamicArrayTest, ReserveKeepsElementsAndRefusesImpossibleSizes) {
  DynamicArray<double> array;
  array.tag = kTestTag;
  array.PushBack(1.5);
  ASSERT_TRUE(array.ReserveElements(100));
  EXPECT_EQ(array.Capacity(), 100u);
  EXPECT_EQ(array[0], 1.5);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(array.data) % alignof(double), 0u);

  SetLogFilterHook([](int, const char*, va_list) { return false; });
  double* before = array.data;
  // With 8-byte doubles this asks for about twice SIZE_MAX bytes, more than size_t can express.
  // The refusal has to leave the old buffer and capacity in place.
  EXPECT_FALSE(array.ReserveElements(SIZE_MAX / 4));
  SetLogFilterHook(nullptr);
  EXPECT_EQ(array.data, before);
  EXPECT_EQ(array.Capacity(), 100u);
  array.FreeStorage();
}

TEST(DynamicArrayTest, PushBackOfAnOwnElementSurvivesTheGrowth) {
  DynamicArray<CoreString> array;
  array.tag = kTestTag;
  array.PushBack(CoreString("a string long enough for the heap"));
  // The argument refers into the array's own buffer. Pushes at sizes 1, 2 and 4 find it full and
  // replace it, so the value must be taken before the old buffer is released.
  for (int i = 0; i < 5; ++i) ASSERT_NE(array.PushBack(array[0]), nullptr);
  ASSERT_EQ(array.size, 6u);
  for (const CoreString& s : array) EXPECT_EQ(s, "a string long enough for the heap");
  // The strings live in the array's buffer, so they must be destroyed while it still exists.
  DestroyCoreStrings(array.begin(), array.end());
  array.FreeStorage();
}

// Freed storage must leave no room behind: the next growth allocates afresh instead of writing
// through the nulled buffer. A borrowed view is neither freed nor forgotten.
TEST(DynamicArrayTest, ShrinkingKeepsTheElementsAndAssigningBytesCopiesTheRange) {
  DynamicArray<int> array;
  array.tag = kTestTag;
  ASSERT_TRUE(array.ReserveElements(9));
  for (int i = 0; i < 3; ++i) ASSERT_NE(array.PushBack(10 + i), nullptr);
  ASSERT_TRUE(array.ShrinkToSize());
  EXPECT_EQ(array.Capacity(), 3u);
  EXPECT_EQ(array[2], 12);
  // With size 0 the next ShrinkToSize has nothing to keep and gives up the whole buffer.
  array.Clear();
  ASSERT_TRUE(array.ShrinkToSize());
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.Capacity(), 0u);
  int foreign[2] = {5, 6};
  array.BorrowBuffer(foreign, 1);
  ASSERT_TRUE(array.ShrinkToSize());
  EXPECT_EQ(array.data, foreign) << "a borrowed view is never reallocated";

  const uint8_t source[5] = {1, 2, 3, 4, 5};
  DynamicArray<uint8_t> bytes;
  // The range is half open: source + 1 up to but not including source + 4 gives 2, 3, 4.
  ASSERT_TRUE(AssignBytes(bytes, source + 1, source + 4, kTestTag));
  EXPECT_EQ(bytes.tag, kTestTag);
  ASSERT_EQ(bytes.size, 3u);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[2], 4);
  // A second assignment replaces the earlier bytes instead of appending, so the size drops from 3
  // to 1.
  ASSERT_TRUE(AssignBytes(bytes, source, source + 1, kTestTag));
  ASSERT_EQ(bytes.size, 1u);
  EXPECT_EQ(bytes[0], 1);
  bytes.FreeStorage();
}

TEST(DynamicArrayTest, FreedStorageHasNoRoomAndGrowsAgain) {
  DynamicArray<int> array;
  array.tag = kTestTag;
  for (int i = 0; i < 3; ++i) ASSERT_NE(array.PushBack(i), nullptr);
  // FreeStorage does not touch size, so an array that will be filled again from index 0 has to be
  // cleared as well.
  array.Clear();
  array.FreeStorage();
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.Capacity(), 0u);
  ASSERT_NE(array.PushBack(7), nullptr);
  ASSERT_NE(array.PushBack(8), nullptr);
  ASSERT_NE(array.data, nullptr);
  EXPECT_EQ(array[0], 7);
  EXPECT_EQ(array[1], 8);
  array.FreeStorage();
  ASSERT_TRUE(ResizeArrayElements(array, 2, kTestTag));
  EXPECT_EQ(array.Capacity(), 2u);
  array.FreeStorage();

  int foreign[2] = {5, 6};
  array.size = 0;
  array.BorrowBuffer(foreign, 2);
  array.FreeStorage();
  EXPECT_EQ(array.data, foreign);
  EXPECT_FALSE(array.OwnsBuffer());
  EXPECT_EQ(array.Capacity(), 2u);
}

TEST(DynamicArrayTest, RangeOperationsFreeOwnedBuffersOnly) {
  struct Record {
    int id;
    DynamicArray<int> values;
  };
  int foreign[2] = {5, 6};
  Record records[3] = {};
  records[0].values.PushBack(1);
  records[1].values.BorrowBuffer(foreign, 2);
  records[2].values.PushBack(2);
  // The member pointer selects which array of each record to free. The borrowed one sits between
  // two owned ones, showing that it is skipped without ending the walk.
  FreeDynamicArraysOfRecords(records, records + 3, &Record::values);
  EXPECT_EQ(records[0].values.data, nullptr);
  EXPECT_EQ(records[1].values.data, foreign);
  EXPECT_EQ(records[2].values.data, nullptr);

  DynamicArray<int> arrays[2];
  arrays[0].PushBack(1);
  arrays[1].PushBack(2);
  FreeDynamicArrays(arrays, arrays + 2);
  EXPECT_EQ(arrays[0].data, nullptr);
  EXPECT_EQ(arrays[1].data, nullptr);
}

}  // namespace
