/*
 * Exercises how FlexString moves between inline, owned and referenced storage, and what its
 * editing calls do when the source lies inside the string itself. A typical test puts the string
 * into one state, makes an edit, then checks the state, the characters and the terminator
 * separately, because any one of them can be wrong while the others look right. Text and
 * Terminated both rely on Size(), so a wrong size shows up through them too. ReportCapture counts
 * the report raised by a refused Resize.
 */
#include "foundation/text/flex_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/tests/report_capture.h"

namespace {

std::string Text(const FlexString& s) { return std::string(s.CStr(), s.Size()); }
// Reads one byte past the counted characters, so it suits strings that hold their own copy; a
// reference to part of a text has another character there.
bool Terminated(const FlexString& s) { return s.CStr()[s.Size()] == '\0'; }

TEST(FlexStringTest, FifteenCharactersStayInlineSixteenAllocateAlignedStorage) {
  FlexString s(kMemoryTagString);
  ASSERT_TRUE(s.Assign("abcdefghijklmno"));
  EXPECT_TRUE(s.IsInline());
  EXPECT_EQ(s.Capacity(), 15u);
  // One character more leaves the inline form. Capacity counts characters without the terminator,
  // so it reads 16 although 17 bytes are needed.
  ASSERT_TRUE(s.Assign("abcdefghijklmnop"));
  EXPECT_TRUE(s.OwnsStorage());
  EXPECT_EQ(s.Capacity(), 16u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.CStr()) % 16, 0u);
  EXPECT_EQ(Text(s), "abcdefghijklmnop");
  EXPECT_TRUE(Terminated(s));
  // Shrinking the reservation brings a short text back inline.
  ASSERT_TRUE(s.Assign("short"));
  // Reserve acts on the allocation here: five characters fit the inline limit of 15, so the text
  // moves back and must survive the move.
  ASSERT_TRUE(s.Reserve(5));
  EXPECT_TRUE(s.IsInline());
  EXPECT_EQ(Text(s), "short");
}

TEST(FlexStringTest, ReferencesShareCharactersUntilWrittenAndNeverTouchThem) {
  static const char kName[] = "a name kept in static data";
  // sizeof counts the terminator, so one is taken off, leaving 26 characters. That is more than
  // fits inline, so a private copy of this text needs an allocation.
  const size_t length = sizeof kName - 1;
  FlexString reference = FlexString::Reference(kName, length);
  EXPECT_TRUE(reference.IsReference());
  EXPECT_EQ(reference.Capacity(), length);

  FlexString copy(kMemoryTagString);
  // These 31 characters force an allocation, so AssignCopy has old storage to release before it
  // takes over the reference.
  ASSERT_TRUE(copy.Assign("owned storage to be freed first"));
  ASSERT_TRUE(copy.AssignCopy(reference));
  EXPECT_TRUE(copy.IsReference());
  // Comparing addresses, not text, proves that the characters are shared and not copied.
  EXPECT_EQ(copy.CStr(), kName);

  // Asking for writable characters ends the sharing: the string gets its own copy first, so the
  // write below changes copy and leaves kName alone.
  char* writable = copy.MutableData();
  ASSERT_NE(writable, nullptr);
  EXPECT_NE(writable, kName);
  writable[0] = 'A';
  EXPECT_EQ(Text(copy), "A name kept in static data");
  EXPECT_STREQ(kName, "a name kept in static data");

  // Shrinking a reference copies first; the referenced characters keep their terminator.
  FlexString shrunk = FlexString::Reference(kName, length);
  // Cutting in place would put a terminator at index 6 of kName, over the space after "a name" in
  // constant data.
  ASSERT_TRUE(shrunk.Resize(6, 'x'));
  EXPECT_FALSE(shrunk.IsReference());
  EXPECT_EQ(Text(shrunk), "a name");
  EXPECT_TRUE(Terminated(shrunk));
  EXPECT_EQ(kName[length], '\0');

  // A reference to part of a text (no terminator at its size) reads and copies only its part.
  FlexString part = FlexString::Reference(kName + 2, 4);
  FlexString owned(kMemoryTagString);
  ASSERT_TRUE(owned.Assign(part.CStr(), part.Size()));
  EXPECT_EQ(Text(owned), "name");
  ASSERT_NE(part.MutableData(), nullptr);
  // The four characters fit inline, and the copy gains the terminator that the referenced part
  // lacked.
  EXPECT_TRUE(part.IsInline());
  EXPECT_EQ(Text(part), "name");
  EXPECT_TRUE(Terminated(part));
}

TEST(FlexStringTest, ResizeFillsNewCharactersAndStoredCountsAreCheckedFirst) {
  FlexString s(kMemoryTagString);
  ASSERT_TRUE(s.Resize(5, 1));
  EXPECT_EQ(Text(s), std::string(5, '\1'));
  EXPECT_TRUE(Terminated(s));
  // Growing from 5 to 40 crosses the inline limit; the first five characters must be carried over
  // and just the 35 new ones filled.
  ASSERT_TRUE(s.Resize(40, 'z'));
  EXPECT_EQ(Text(s), std::string(5, '\1') + std::string(35, 'z'));

  // A count the stream cannot back, above all 0xFFFFFFFF whose storage size would wrap, is refused
  // before any allocation and leaves the string as it was.
  FlexString read(kMemoryTagString);
  ASSERT_TRUE(read.Assign("kept"));
  EXPECT_FALSE(read.ResizeForStoredCharacters(0xFFFFFFFFu, 100));
  // The second argument is what the stream can still supply, and the limit is inclusive: 101 of
  // 100 is refused, 100 of 100 accepted.
  EXPECT_FALSE(read.ResizeForStoredCharacters(101, 100));
  EXPECT_EQ(Text(read), "kept");
  ASSERT_TRUE(read.ResizeForStoredCharacters(100, 100));
  EXPECT_EQ(read.Size(), 100u);
  EXPECT_EQ(read.CStr()[99], '\1');
  {
    ReportCapture reports;
    // Plain Resize has no stream limit to compare with, so it refuses the impossible size itself,
    // with one report, and keeps the 100 characters.
    EXPECT_FALSE(read.Resize(0xFFFFFFFFu, 0));
    EXPECT_EQ(reports.Count(), 1u);
  }
  EXPECT_EQ(read.Size(), 100u);
}

TEST(FlexStringTest, ReplacingWithTheStringsOwnCharactersEqualsASeparateCopy) {
  struct Case {
    const char* start;
    // position and count select what is replaced, from and length select the source, and both
    // ranges lie in start. In the fourth case "cdefg" gives way to "uvwxyz", so the tail shifts by
    // one while it is also the source.
    size_t position, count, from, length;
  } cases[] = {
      {"abcdefgh", 8, 0, 0, 3},                                     // append its first three
      {"abcdefghijklmnopqrstuvwxyz", 26, 0, 0, 3},                  // owned storage
      {"abcdefghijklmn", 14, 0, 0, 10},                             // inline, then grows
      {"abcdefghijklmnopqrstuvwxyz", 2, 5, 20, 6},                  // replace with its tail
      {"abcdefghijklmnopqrstuvwxyz", 0, 100, 3, 4},                 // count clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    FlexString self(kMemoryTagString);
    ASSERT_TRUE(self.Assign(c.start));
    FlexString separate = self;
    // Must be taken before self is edited, since Replace may move or overwrite the characters that
    // self.CStr() + from points to.
    std::string copy(self.CStr() + c.from, c.length);
    ASSERT_TRUE(self.Replace(c.position, c.count, self.CStr() + c.from, c.length));
    ASSERT_TRUE(separate.Replace(c.position, c.count, copy.data(), copy.size()));
    EXPECT_EQ(Text(self), Text(separate));
    EXPECT_TRUE(Terminated(self));
  }
  // A long own text goes through a heap copy rather than the stack.
  FlexString big(kMemoryTagString);
  ASSERT_TRUE(big.Resize(3000, 'q'));
  // Marks index 0, so the inserted text can be told from the filler: its first character must land
  // at index 3000, and the last of the 2500 at 5499.
  big.MutableData()[0] = 'p';
  ASSERT_TRUE(big.Replace(3000, 0, big.CStr(), 2500));
  EXPECT_EQ(big.Size(), 5500u);
  EXPECT_EQ(big.CStr()[3000], 'p');
  EXPECT_EQ(big.CStr()[5499], 'q');
}

TEST(FlexStringTest, AssigningPartOfItselfMovesTheCharactersToTheFront) {
  FlexString s(kMemoryTagString);
  ASSERT_TRUE(s.Assign("0123456789abcdefghij"));
  // Source and destination share one buffer. Ten of the 20 characters follow offset 10, so 100 is
  // cut to 10.
  ASSERT_TRUE(s.Assign(s.CStr() + 10, 100));  // the length is clamped to what is there
  EXPECT_EQ(Text(s), "abcdefghij");
  EXPECT_TRUE(Terminated(s));
  static const char kShared[] = "referenced characters";
  FlexString reference = FlexString::Reference(kShared, sizeof kShared - 1);
  // Offset 11 is the start of "characters". The string has to take its own copy, as moving the
  // text to the front in place would overwrite kShared.
  ASSERT_TRUE(reference.Assign(reference.CStr() + 11, 5));
  EXPECT_EQ(Text(reference), "chara");
  EXPECT_STREQ(kShared, "referenced characters");
}

TEST(FlexStringTest, OrderIsUnsignedBytesThenLength) {
  // As signed chars 0x80 would be -128 and sort before 0x7F, so this pair tells the two readings
  // apart.
  FlexString prefix("abc"), longer("abcd"), low("\x7F"), high("\x80");
  EXPECT_TRUE(prefix.Less(longer));
  EXPECT_FALSE(longer.Less(prefix));
  EXPECT_FALSE(prefix.Less(prefix));
  EXPECT_TRUE(low.Less(high));
  EXPECT_FALSE(high.Less(low));
  EXPECT_TRUE(prefix.Equals(FlexString::Reference("abc", 3)));
  EXPECT_FALSE(prefix.Equals(longer));
}

TEST(FlexStringTest, ConcatenationsAreTemporariesUnderTagOne) {
  FlexString ten("0123456789");
  // Ten and five characters give exactly 15, the longest inline text; the next result has 33 and
  // must allocate.
  FlexString joined = FlexString::ConcatCString(ten, "abcde");
  EXPECT_EQ(Text(joined), "0123456789abcde");
  EXPECT_EQ(joined.Tag(), kMemoryTagThreadTemp);
  EXPECT_TRUE(joined.IsInline());
  FlexString before = FlexString::ConcatFromCString("a longer leading text, ", ten);
  EXPECT_EQ(Text(before), "a longer leading text, 0123456789");
  EXPECT_EQ(before.Tag(), kMemoryTagThreadTemp);
  EXPECT_TRUE(before.OwnsStorage());
  FlexString fromReference = FlexString::ConcatCString(FlexString::Reference("0123456789abcdef", 16), "!");
  EXPECT_EQ(Text(fromReference), "0123456789abcdef!");
  EXPECT_FALSE(fromReference.IsReference());
}

}  // namespace
