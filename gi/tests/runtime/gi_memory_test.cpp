/*
 * Checks the runtime's allocation helpers and the string, hash key, byte vector and word array
 * that go with them. Apart from the first, the cases put a counting allocator in place for the
 * length of a scope, so that requests and frees can be compared with sizes worked out by hand.
 * Setting failNext makes the next request fail, which shows the state a type keeps after a
 * refusal, while a report capture counts the errors raised on the way.
 */
#include "gi/runtime/memory/gi_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gi/runtime/memory/gi_hash_key.h"
#include "gi/runtime/memory/gi_string.h"
#include "gi/runtime/memory/gi_vectors.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

TEST(GiMemory, WithoutAnAllocatorNothingIsAllocatedAndFreesStayAway) {
  GiSetAllocator(nullptr);
  EXPECT_EQ(GiAllocate(16, 16, __FILE__, __LINE__, "test"), nullptr);
  EXPECT_EQ(GiAllocateUnaligned(16, __FILE__, __LINE__, "test"), nullptr);
  ScopedReportCapture reports;
  // Here the missing allocator also raises one error, beside the null answer.
  EXPECT_EQ(GiAllocateCountedArray(2, 4, 4, __FILE__, __LINE__, "test"), nullptr);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  GiString text;
  EXPECT_FALSE(text.Reserve(4));

  CountingGiAllocator counting;
  int local = 0;
  GiFree(&local, __FILE__, __LINE__, "test");  // no allocator: nothing happens
  GiSetAllocator(&counting);
  // With an allocator installed, null pointers are filtered out before it is asked, so its list of
  // frees stays empty.
  GiFree(nullptr, __FILE__, __LINE__, "test");
  GiFreeUnaligned(nullptr, __FILE__, __LINE__, "test");
  // The allocator is a local of this test and was installed by address, so it is taken out before
  // it goes out of scope.
  GiSetAllocator(nullptr);
  EXPECT_TRUE(counting.frees.empty());
}

TEST(GiMemory, CountedArrayIsOneBlockWithItsHeader) {
  ScopedCountingAllocator scope;
  CountingGiAllocator& counting = scope.allocator;
  auto* data = static_cast<uint8_t*>(GiAllocateCountedArray(5, 16, 16, __FILE__, __LINE__, "test"));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(counting.allocations.size(), 1u);
  // 5 elements x 16 bytes + a 16-byte header = 96.
  EXPECT_EQ(counting.allocations[0].size, 96u);
  EXPECT_EQ(counting.allocations[0].alignment, 16u);
  EXPECT_EQ(static_cast<void*>(data - 16), counting.allocations[0].block);
  uint32_t header[4];
  std::memcpy(header, data - 16, sizeof header);
  // The header sits directly before the data: a constant, the element count, then two words that
  // both hold the 16 passed for element size and alignment.
  EXPECT_EQ(header[0], 0x14159265u);
  EXPECT_EQ(header[1], 5u);
  EXPECT_EQ(header[2], 16u);
  EXPECT_EQ(header[3], 16u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
  GiFreeCountedArray(data, __FILE__, __LINE__, "test");
  ASSERT_EQ(counting.frees.size(), 1u);
  // The caller hands back the data pointer; the free steps back over the header, because the
  // allocator knows the block only by its start.
  EXPECT_EQ(counting.frees[0].block, static_cast<void*>(data - 16));
  EXPECT_EQ(counting.frees[0].aligned, 1u);
}

// A wrapped size would yield a 16-byte block for 268435456 elements, so the size must be refused
// before the allocator sees it.
TEST(GiMemory, CountedArrayPastFourGibIsRefusedBeforeAsking) {
  ScopedCountingAllocator scope;
  ScopedReportCapture reports;
  // 0x10000000 x 16 + 16 wraps to 16 in 32 bits.
  EXPECT_EQ(GiAllocateCountedArray(0x10000000u, 16, 16, __FILE__, __LINE__, "test"), nullptr);
  EXPECT_TRUE(scope.allocator.allocations.empty());
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
}

TEST(GiMemory, DestroyAndFreeRunsTheVirtualDestructorThenFrees) {
  struct Base {
    virtual ~Base() = default;
  };
  // Static, since a member function of a local class may not use the automatic variables of the
  // function around it.
  static int destroyed = 0;
  struct Derived : Base {
    ~Derived() override { ++destroyed; }
  };
  destroyed = 0;  // a run of this case before in the process counted already
  ScopedCountingAllocator scope;
  void* block = GiAllocate(sizeof(Derived), 16, __FILE__, __LINE__, "test");
  ASSERT_NE(block, nullptr);
  // Constructed in a block from the GI allocator, so a plain delete would hand the memory to the
  // wrong heap; the helper destroys and frees in two steps.
  Base* object = new (block) Derived();
  GiDestroyAndFree(object);
  EXPECT_EQ(destroyed, 1);
  ASSERT_EQ(scope.allocator.frees.size(), 1u);
  EXPECT_EQ(scope.allocator.frees[0].block, block);
  // Null is accepted and leads to no second free.
  GiDestroyAndFree(static_cast<Base*>(nullptr));
  EXPECT_EQ(scope.allocator.frees.size(), 1u);
}

TEST(GiString, StorageFollowsTheTextAndPlainBlocksGoBackUnaligned) {
  ScopedCountingAllocator scope;
  CountingGiAllocator& counting = scope.allocator;
  GiString empty;
  empty.ConstructFromText("");
  EXPECT_EQ(empty.chars, nullptr);
  EXPECT_STREQ(empty.CStr(), "");
  GiString none;
  none.ConstructFromText(nullptr);
  EXPECT_EQ(none.CStr(), empty.CStr());  // one shared empty text
  EXPECT_TRUE(counting.allocations.empty());

  GiString text;
  text.ConstructFromText("light");
  EXPECT_EQ(text.length, 5);
  EXPECT_EQ(text.capacity, 5);
  EXPECT_STREQ(text.CStr(), "light");
  ASSERT_EQ(counting.allocations.size(), 1u);
  // Five characters and the terminator; the capacity does not count the terminator. An alignment
  // of 0 in the log marks an unaligned request.
  EXPECT_EQ(counting.allocations[0].size, 6u);
  EXPECT_EQ(counting.allocations[0].alignment, 0u);
  EXPECT_TRUE(text.Reserve(5));  // the capacity it has: nothing allocated
  // Less than the length of 5: refused, so that no text is cut off.
  EXPECT_FALSE(text.Reserve(4));
  EXPECT_EQ(counting.allocations.size(), 1u);
  ASSERT_TRUE(text.Reserve(12));
  EXPECT_STREQ(text.CStr(), "light");
  EXPECT_EQ(text.capacity, 12);

  GiString copy;
  copy.CopyConstruct(text);
  EXPECT_STREQ(copy.CStr(), "light");
  // The copy takes over the capacity of 12, not just room for the five characters.
  EXPECT_EQ(copy.capacity, 12);
  EXPECT_NE(copy.chars, text.chars);
  copy.Assign(copy);  // itself: unchanged
  EXPECT_STREQ(copy.CStr(), "light");

  // The argument points into the string's own storage, so the new text must be complete before the
  // old block is given up.
  copy.Format("%s %d", copy.CStr(), 7);  // may read its own text
  EXPECT_STREQ(copy.CStr(), "light 7");
  EXPECT_EQ(copy.length, 7);

  text.Release();
  copy.Release();
  EXPECT_EQ(counting.Live(), 0u);
  for (const GiFreeCall& call : counting.frees) EXPECT_EQ(call.aligned, 0u);
}

TEST(GiString, FailedAllocationLeavesItEmpty) {
  ScopedCountingAllocator scope;
  ScopedReportCapture reports;
  scope.allocator.failNext = 1;
  GiString text;
  text.ConstructFromText("sky");
  // The length stays 0 too, so it does not promise characters that have no storage.
  EXPECT_EQ(text.length, 0);
  EXPECT_EQ(text.chars, nullptr);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  scope.allocator.failNext = 1;
  text.Format("%d", 12345);
  EXPECT_EQ(text.length, 0);
  EXPECT_STREQ(text.CStr(), "");
}

TEST(GiHashKey, FormatsFourWordsInHalfOrderAndOrdersByHalves) {
  ScopedCountingAllocator scope;
  GiHashKey key;
  for (int i = 0; i < 16; ++i) key.bytes[i] = static_cast<uint8_t>(i + 1);
  GiString text;
  FormatGiHashKey(key, &text);
  // h1 = 0x0807060504030201, h2 = 0x100F0E0D0C0B0A09: high word first in each half.
  EXPECT_STREQ(text.CStr(), "08070605040302011" "00F0E0D0C0B0A09");
  text.Release();

  GiHashKey low;
  GiHashKey high;
  low.bytes[8] = 0xFF;   // larger second half
  high.bytes[0] = 0x01;  // larger first half wins
  EXPECT_TRUE(GiHashKeyLess(low, high));
  EXPECT_FALSE(GiHashKeyLess(high, low));
  // The order is strict: a key is not less than itself, as sorted containers require.
  EXPECT_FALSE(GiHashKeyLess(low, low));
  EXPECT_TRUE(GiHashKeyNotEqual(low, high));
  EXPECT_FALSE(GiHashKeyNotEqual(low, low));
}

TEST(GiByteVector, GrowsByHalvesShrinksInPlaceAndFills) {
  ScopedCountingAllocator scope;
  CountingGiAllocator& counting = scope.allocator;
  GiByteVector bytes;
  ASSERT_TRUE(bytes.Init(0));
  EXPECT_EQ(bytes.begin, nullptr);
  ASSERT_TRUE(bytes.Init(10));
  ASSERT_EQ(counting.allocations.size(), 1u);
  EXPECT_EQ(counting.allocations[0].size, 10u);
  EXPECT_EQ(counting.allocations[0].alignment, 1u);
  ASSERT_TRUE(bytes.Resize(8, 0xAB));
  ASSERT_TRUE(bytes.Resize(3, 0));  // shrinking keeps the block
  EXPECT_EQ(bytes.Size(), 3);
  EXPECT_EQ(counting.allocations.size(), 1u);
  // Growth adds half the capacity, 10 + 5 = 15, unless the request is larger.
  ASSERT_TRUE(bytes.Resize(12, 0xCD));  // past 10: max(15, 12)
  ASSERT_EQ(counting.allocations.size(), 2u);
  EXPECT_EQ(counting.allocations[1].size, 15u);
  // The fill starts at the size, not at the old high mark: bytes 3 to 7 held 0xAB before the
  // shrink and are now 0xCD.
  const uint8_t expected[12] = {0xAB, 0xAB, 0xAB, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD};
  EXPECT_EQ(std::memcmp(bytes.begin, expected, 12), 0);
  ASSERT_TRUE(bytes.Resize(40, 0));  // max(22, 40)
  EXPECT_EQ(bytes.Capacity(), 40);
  // Sizes are signed here, so a negative one has to be refused.
  EXPECT_FALSE(bytes.Resize(-1, 0));
  bytes.Release();
  EXPECT_EQ(counting.Live(), 0u);
}

TEST(GiByteVector, FailedAllocationReportsCountsAndLeavesItAsItWas) {
  ScopedCountingAllocator scope;
  ScopedReportCapture reports;
  GiByteVector bytes;
  scope.allocator.failNext = 1;
  EXPECT_FALSE(bytes.Init(777));
  EXPECT_EQ(bytes.begin, nullptr);
  EXPECT_EQ(bytes.end, nullptr);
  ASSERT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  EXPECT_NE(ScopedReportCapture::Calls()[0].text.find("777 bytes for 777 elements"), std::string::npos);
  ASSERT_TRUE(bytes.Resize(4, 1));
  scope.allocator.failNext = 1;
  // The old block is kept until the new one is there, so size and contents survive the refusal.
  EXPECT_FALSE(bytes.Resize(100, 2));
  EXPECT_EQ(bytes.Size(), 4);
  EXPECT_EQ(bytes.begin[3], 1);
  bytes.Release();
}

TEST(GiWordArray, ReserveIsExactAndBounded) {
  ScopedCountingAllocator scope;
  CountingGiAllocator& counting = scope.allocator;
  ScopedReportCapture reports;
  GiWordArray words;
  ASSERT_TRUE(words.Allocate(3));
  EXPECT_EQ(counting.allocations.back().size, 12u);
  EXPECT_EQ(counting.allocations.back().alignment, 4u);
  ASSERT_TRUE(words.Reserve(0));  // empty with capacity 3: no storage left
  EXPECT_EQ(words.begin, nullptr);
  // Without storage the first append makes room for 4; the fifth finds them full and doubles to 8.
  for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(words.PushBack(i * 10));
  EXPECT_EQ(words.Capacity(), 8u);  // 4, then twice the size
  const size_t before = counting.allocations.size();
  EXPECT_TRUE(words.Reserve(8));  // its capacity: nothing allocated
  EXPECT_FALSE(words.Reserve(4));  // below the size
  EXPECT_FALSE(words.Reserve(100000001u));
  EXPECT_EQ(counting.allocations.size(), before);
  ASSERT_TRUE(words.Reserve(5));  // shrinks to the elements exactly
  EXPECT_EQ(words.Capacity(), 5u);
  EXPECT_EQ(words.begin[4], 40u);
  // The limit itself is allowed: the request reaches the allocator (told to refuse it here).
  counting.failNext = 1;
  EXPECT_FALSE(words.Reserve(100000000u));
  // The counting allocator logs refused requests as well: 100000000 elements x 4 bytes.
  EXPECT_EQ(counting.allocations.back().size, 400000000u);
  EXPECT_EQ(words.Capacity(), 5u);
  // The two requests refused by the bounds above raised no error; this one report comes from the
  // allocator's refusal.
  ASSERT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  EXPECT_NE(ScopedReportCapture::Calls()[0].text.find("400000000 bytes for 100000000 elements"), std::string::npos);
  // A refused growth appends nothing.
  counting.failNext = 1;
  // Size and capacity are both 5, so this append has to grow first.
  EXPECT_FALSE(words.PushBack(1));
  EXPECT_EQ(words.Size(), 5u);
  words.Release();
  EXPECT_EQ(counting.Live(), 0u);
}

TEST(GiWordArray, FailedAllocateReportsAndLeavesItEmpty) {
  ScopedCountingAllocator scope;
  ScopedReportCapture reports;
  GiWordArray words;
  scope.allocator.failNext = 1;
  EXPECT_FALSE(words.Allocate(6));
  EXPECT_EQ(words.begin, nullptr);
  EXPECT_EQ(words.Size(), 0u);
  ASSERT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  // 6 elements x 4 bytes = 24.
  EXPECT_NE(ScopedReportCapture::Calls()[0].text.find("24 bytes for 6 elements"), std::string::npos);
}

}  // namespace
