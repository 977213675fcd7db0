#include "foundation/text/core_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/reporting/report.h"

namespace {

// Collects the flag words of reports and keeps them off the log.
std::vector<uint32_t> gReportedFlags;
void RecordReport(const char*, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t, intptr_t) {
  gReportedFlags.push_back(flags);
}
bool DropLine(int, const char*, va_list) { return false; }

class CoreStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gReportedFlags.clear();
    SetReportHandler(RecordReport);
    SetLogFilterHook(DropLine);
  }
  void TearDown() override {
    SetReportHandler(nullptr);
    SetLogFilterHook(nullptr);
  }
};

void ExpectTerminated(const CoreString& s) { EXPECT_EQ(s.CStr()[s.Size()], '\0'); }

TEST_F(CoreStringTest, EmptyStringIsInlineWithCapacity15) {
  static_assert(sizeof(CoreString) == 16 + 2 * sizeof(uint32_t), "16 bytes of storage, size and capacity");
  CoreString s;
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_EQ(s.Capacity(), 15u);
  EXPECT_TRUE(s.IsInline());
  EXPECT_STREQ(s.CStr(), "");
  CoreString fromNull(static_cast<const char*>(nullptr));
  EXPECT_TRUE(fromNull.Empty());
}

TEST_F(CoreStringTest, FifteenCharactersStayInlineAndTheSixteenthMovesToTheHeap) {
  CoreString s("abcdefghijklmno");
  EXPECT_EQ(s.Size(), 15u);
  EXPECT_EQ(s.Capacity(), 15u);
  EXPECT_TRUE(s.IsInline());
  ASSERT_TRUE(s.PushBack('p'));
  EXPECT_FALSE(s.IsInline());
  EXPECT_EQ(s.Capacity(), 31u);
  EXPECT_EQ(s, "abcdefghijklmnop");
  ExpectTerminated(s);
}

TEST_F(CoreStringTest, GrowthRule) {
  struct Case {
    uint32_t capacity, newSize, expected;
  } cases[] = {
      {15, 16, 31},                          // 15 / 2 = 7 is not above 31 / 3 = 10
      {100, 101, 150},                       // 100 / 2 = 50 > 111 / 3 = 37: geometric
      {31, 32, 47},                          // 15 is not above 47 / 3 = 15
      {47, 48, 70},                          // 23 > 63 / 3 = 21
      {0x70000000, 0x70000001, 0x7FFFFFFE},  // geometric growth clipped to the maximum
      {0x7FFFFFF0, 0x7FFFFFFE, 0x7FFFFFFE},  // newSize | 15 passes the maximum: newSize itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CoreString::GrownCapacity(c.capacity, c.newSize), c.expected) << c.capacity << " -> " << c.newSize;
  }
}

TEST_F(CoreStringTest, GrowKeepsTextTrimsBackInlineOrEmpties) {
  CoreString s("abcdefghijklmnopqrst");  // 20 characters, on the heap
  ASSERT_FALSE(s.IsInline());
  uint32_t heapCapacity = s.Capacity();

  // Growing keeps the text and the size.
  EXPECT_TRUE(s.Grow(200, false));
  EXPECT_GE(s.Capacity(), 200u);
  EXPECT_EQ(s, "abcdefghijklmnopqrst");

  // Size 0 without trim: empty, storage kept, result false.
  CoreString t("abcdefghijklmnopqrst");
  EXPECT_FALSE(t.Grow(0, false));
  EXPECT_EQ(t.Size(), 0u);
  EXPECT_EQ(t.Capacity(), heapCapacity);
  ExpectTerminated(t);

  // Trim below 16: the first 5 characters move inline, heap storage freed.
  CoreString u("abcdefghijklmnopqrst");
  EXPECT_TRUE(u.Grow(5, true));
  EXPECT_TRUE(u.IsInline());
  EXPECT_EQ(u.Capacity(), 15u);
  EXPECT_EQ(u, "abcde");

  // A size within the capacity without trim changes nothing.
  CoreString v("abcdefghijklmnopqrst");
  EXPECT_TRUE(v.Grow(5, false));
  EXPECT_EQ(v, "abcdefghijklmnopqrst");
  EXPECT_TRUE(gReportedFlags.empty());
}

TEST_F(CoreStringTest, LengthAndRangeErrorsReportAndLeaveTheTextUnchanged) {
  CoreString s("keep me");
  EXPECT_FALSE(s.Grow(size_t{CoreString::kMaxSize} + 1, false));
  EXPECT_FALSE(s.Assign("x", size_t{CoreString::kMaxSize} + 1));
  CoreString source("0123456789");
  EXPECT_FALSE(s.AssignSubstring(source, 11, 1));
  EXPECT_FALSE(s.ResizeForOverwrite(size_t{CoreString::kMaxSize} + 1));
  EXPECT_EQ(s, "keep me");
  ASSERT_EQ(gReportedFlags.size(), 4u);
  for (uint32_t flags : gReportedFlags) EXPECT_EQ(GetReportSeverity(flags), kReportSeverityError);

  // A position equal to the size is valid and gives an empty text.
  EXPECT_TRUE(s.AssignSubstring(source, 10, 3));
  EXPECT_EQ(s, "");
}

TEST_F(CoreStringTest, AssignmentsFromTheStringItself) {
  CoreString s("the quick brown fox jumps");
  ASSERT_TRUE(s.Assign(s.CStr() + 4, 5));
  EXPECT_EQ(s, "quick");
  ExpectTerminated(s);

  CoreString t("0123456789abcdefghij");
  ASSERT_TRUE(t.AssignSubstring(t, 10, CoreString::kToEnd));  // count clipped to the end
  EXPECT_EQ(t, "abcdefghij");

  // Appending the own inline text forces the move to the heap while the source is the inline buffer.
  CoreString u("abcdefghijklmno");
  ASSERT_TRUE(u.Append(u.CStr(), u.Size()));
  EXPECT_EQ(u, "abcdefghijklmnoabcdefghijklmno");
  ASSERT_TRUE(u.Append(u.CStr(), 3));
  EXPECT_EQ(u, "abcdefghijklmnoabcdefghijklmnoabc");
  ExpectTerminated(u);
}

TEST_F(CoreStringTest, CopyMoveAndReset) {
  CoreString heap("a text longer than fifteen characters");
  CoreString copy(heap);
  EXPECT_EQ(copy, heap);
  EXPECT_NE(copy.CStr(), heap.CStr());

  const char* storage = heap.CStr();
  CoreString moved(static_cast<CoreString&&>(heap));
  EXPECT_EQ(moved.CStr(), storage);
  EXPECT_TRUE(heap.Empty());
  EXPECT_TRUE(heap.IsInline());

  CoreString shortText("short");
  CoreString movedShort(static_cast<CoreString&&>(shortText));
  EXPECT_EQ(movedShort, "short");

  copy = movedShort;
  EXPECT_EQ(copy, "short");
  moved.Reset();
  EXPECT_TRUE(moved.IsInline());
  EXPECT_EQ(moved.Capacity(), 15u);
  EXPECT_STREQ(moved.CStr(), "");
}

TEST_F(CoreStringTest, ResizeReserveAndFind) {
  CoreString s("abc");
  ASSERT_TRUE(s.Resize(20, 'x'));
  EXPECT_EQ(s, "abcxxxxxxxxxxxxxxxxx");
  ASSERT_TRUE(s.Resize(2));
  EXPECT_EQ(s, "ab");
  ASSERT_TRUE(s.Reserve(100));
  EXPECT_GE(s.Capacity(), 100u);
  EXPECT_EQ(s, "ab");
  // Growing past the inline storage for overwriting keeps the text before the new characters and
  // ends the string at its new size.
  CoreString grown("keep");
  ASSERT_TRUE(grown.ResizeForOverwrite(40));
  ASSERT_EQ(grown.Size(), 40u);
  EXPECT_EQ(std::memcmp(grown.CStr(), "keep", 4), 0);
  EXPECT_EQ(grown.CStr()[40], '\0');
  std::memset(grown.Data() + 4, 'y', 36);
  ASSERT_TRUE(grown.ResizeForOverwrite(6));
  EXPECT_EQ(grown, "keepyy");

  CoreString text("one two one two");
  EXPECT_EQ(text.Find("two"), 4u);
  EXPECT_EQ(text.Find("two", 5), 12u);
  EXPECT_EQ(text.Find("three"), CoreString::kNotFound);
  EXPECT_EQ(text.Find('o', 13), 14u);
  EXPECT_EQ(text.Find("", 15), 15u);
  EXPECT_EQ(text.Find("o", 16), CoreString::kNotFound);
}

TEST_F(CoreStringTest, EraseMovesTheTailDownAndEmptiesTheVacatedRecords) {
  CoreStringValuePair records[5];
  for (int i = 0; i < 5; ++i) {
    records[i].text = ("record number " + std::to_string(i) + " with a long name").c_str();
    records[i].value = i;
  }
  CoreStringValuePair* end = EraseCoreStringValuePairs(records + 1, records + 3, records + 5);
  ASSERT_EQ(end, records + 3);
  EXPECT_EQ(records[0].value, 0);
  EXPECT_EQ(records[1].text, "record number 3 with a long name");
  EXPECT_EQ(records[1].value, 3);
  EXPECT_EQ(records[2].text, "record number 4 with a long name");
  for (int i = 3; i < 5; ++i) {
    EXPECT_TRUE(records[i].text.Empty());
    EXPECT_TRUE(records[i].text.IsInline());
  }

  CoreStringPair pairs[2] = {{"a first text of some length", "a second text of some length"}, {"x", "y"}};
  DestroyCoreStringPairs(pairs, pairs + 2);
  for (const CoreStringPair& pair : pairs) {
    EXPECT_TRUE(pair.first.IsInline() && pair.first.Empty());
    EXPECT_TRUE(pair.second.IsInline() && pair.second.Empty());
  }
}

// The temporary kind shares the layout and behaviour; texts cross between the kinds by copy.
TEST_F(CoreStringTest, TempStringSharesTheLayoutAndCopiesAcrossKinds) {
  static_assert(sizeof(TempString) == sizeof(CoreString));
  static_assert(TempString::kStorageTag == kMemoryTagThreadTemp && CoreString::kStorageTag == kMemoryTagString);
  TempString temp("abcdefghijklmno");
  EXPECT_TRUE(temp.IsInline());
  ASSERT_TRUE(temp.Append("pqrstuvwxyz"));
  EXPECT_FALSE(temp.IsInline());
  EXPECT_EQ(temp.Capacity(), 31u);
  EXPECT_EQ(temp, "abcdefghijklmnopqrstuvwxyz");
  ExpectTerminated(temp);

  CoreString core(temp);
  EXPECT_EQ(core, temp);
  EXPECT_NE(core.CStr(), temp.CStr());
  TempString back;
  back = core;
  EXPECT_EQ(back, core);
  // A move across kinds copies: the storage belongs to the other tag.
  CoreString moved;
  moved = static_cast<TempString&&>(back);
  EXPECT_EQ(moved, "abcdefghijklmnopqrstuvwxyz");
  ASSERT_TRUE(core.AssignSubstring(temp, 20, CoreString::kToEnd));
  EXPECT_EQ(core, "uvwxyz");
  ASSERT_TRUE(core.Append(temp));
  EXPECT_EQ(core.Size(), 32u);
  EXPECT_FALSE(temp.AssignSubstring(core, 33, 1));
  EXPECT_EQ(gReportedFlags.size(), 1u);

  // Within the kind, moves take the storage.
  const char* storage = temp.CStr();
  TempString taken(static_cast<TempString&&>(temp));
  EXPECT_EQ(taken.CStr(), storage);
  EXPECT_TRUE(temp.Empty() && temp.IsInline());
  ASSERT_TRUE(taken.Grow(3, true));
  EXPECT_TRUE(taken.IsInline());
  EXPECT_EQ(taken, "abc");
}

}  // namespace
