/*
 * Pins down the text and memory helpers at their edges: counts that are zero or negative, copies
 * without terminator, signed against unsigned ordering, and ASCII-only case folding. The helpers
 * work on buffers given by the caller, apart from string duplication, which allocates from the
 * audio memory front. That is why the tests run on the memory fixture. The wide-text test converts
 * a buffer to 16-bit characters and back within the same storage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "audio/engine/core/audio_text.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

class AudioTextTest : public AudioMemoryTest {};

TEST_F(AudioTextTest, BoundedCopiesAndAppends) {
  char buffer[8];
  std::memset(buffer, '#', sizeof(buffer));
  AudioCopyStringN(buffer, "abcdef", 3);
  // Three characters and no terminator, by design.
  EXPECT_EQ(std::memcmp(buffer, "abc#####", 8), 0);
  std::memset(buffer, '#', sizeof(buffer));
  AudioCopyStringN(buffer, "ab", 6);
  EXPECT_EQ(std::memcmp(buffer, "ab\0#####", 8), 0);  // stops after the terminator, no padding
  std::memset(buffer, '#', sizeof(buffer));
  // A negative count writes nothing at all, not even a terminator.
  AudioCopyStringN(buffer, "ab", -5);
  EXPECT_EQ(buffer[0], '#');

  char text[16] = "xy";
  // The count limits the characters taken from the source, not the size of the result: two of the
  // six are added. Zero and negative counts add none.
  AudioAppendStringN(text, "abcdef", 2);
  EXPECT_STREQ(text, "xyab");
  AudioAppendStringN(text, "zz", 0);
  AudioAppendStringN(text, "zz", -1);
  EXPECT_STREQ(text, "xyab");
  AudioAppendString(text, "!");
  // Returns its destination. The five characters and the terminator fit in the 8 bytes.
  EXPECT_STREQ(AudioCopyString(buffer, text), "xyab!");
  EXPECT_EQ(AudioStringLength(text), 5);
}

TEST_F(AudioTextTest, ComparisonsFoldOnlyAToZ) {
  EXPECT_EQ(AudioCompareString("abc", "abc"), 0);
  EXPECT_LT(AudioCompareString("abc", "abd"), 0);
  // Signed 8-bit characters: 0xE9 sorts below 'a'.
  EXPECT_LT(AudioCompareString("\xE9", "a"), 0);
  EXPECT_EQ(AudioCompareStringN("abcX", "abcY", 3), 0);
  // A negative count compares nothing and so reports equality.
  EXPECT_EQ(AudioCompareStringN("abcX", "abcY", -3), 0);
  EXPECT_EQ(AudioCompareStringNoCase("Hello World", "hELLO wORLD"), 0);
  // '[' (0x5B) follows 'Z' and is no letter: it is not folded to '{' (0x7B).
  EXPECT_NE(AudioCompareStringNoCase("[", "{"), 0);
  EXPECT_EQ(AudioCompareStringNoCase("[", "["), 0);
  EXPECT_EQ(AudioCompareStringNoCaseN("ABCx", "abcy", 3), 0);
  EXPECT_NE(AudioCompareStringNoCaseN("ABCx", "abcy", 4), 0);
  // Goes on past zero bytes, unlike the string comparisons: three bytes match, and the fourth,
  // behind the zero, decides.
  EXPECT_EQ(AudioCompareMemory("ab\0x", "ab\0y", 3), 0);
  EXPECT_LT(AudioCompareMemory("ab\0x", "ab\0y", 4), 0);
  EXPECT_GT(AudioCompareMemory("\xFF", "\x01", 1), 0);  // bytes compare unsigned
  EXPECT_EQ(AudioCompareMemory("a", "b", 0), 0);
  EXPECT_EQ(AudioCompareMemory("a", "b", -1), 0);
}

TEST_F(AudioTextTest, SearchSpacesMoveAndDuplicate) {
  const char* text = "one two";
  EXPECT_EQ(AudioFindString(text, ""), text);
  EXPECT_EQ(AudioFindString(text, "two"), text + 4);
  EXPECT_EQ(AudioFindString(text, "one two three"), nullptr);
  // The last 'o' of the text matches the first letter, but the terminator follows it, so a partial
  // match at the end must not count.
  EXPECT_EQ(AudioFindString(text, "ox"), nullptr);
  const char* spaced = " \t\n\rx";
  EXPECT_EQ(AudioSkipSpaces(spaced), spaced + 3);  // carriage returns stay

  char overlap[] = "abcdef";
  // The ranges overlap with the target higher. A plain forward copy would read bytes it had
  // already overwritten and give "ababab".
  AudioMoveMemory(overlap + 2, overlap, 4);
  EXPECT_STREQ(overlap, "ababcd");
  char back[] = "abcdef";
  // Here the target is lower, so copying from the back would fail instead, giving "efefef".
  AudioMoveMemory(back, back + 2, 4);
  EXPECT_STREQ(back, "cdefef");

  char* copy = AudioDuplicateString("sound name");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "sound name");
  // Ten characters and the terminator make 11 bytes, plus the front's header.
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), 11u + kAudioMemoryHeaderSize);
  GetAudioMemory().Free(copy, __FILE__, __LINE__);
  EXPECT_EQ(AudioDuplicateString(nullptr), nullptr);
  TestHeap::Get().Install();
  TestHeap::Get().failAbove = 0;
  ReportCapture reports;
  EXPECT_EQ(AudioDuplicateString("x"), nullptr);
}

TEST_F(AudioTextTest, FormattingAlwaysTerminates) {
  char buffer[6];
  // Returns the full length of "42-abcdef", 9, although just five characters and the terminator
  // fit. A result not below the buffer size therefore means the text was cut.
  EXPECT_EQ(AudioFormatString(buffer, sizeof(buffer), "%d-%s", 42, "abcdef"), 9);
  EXPECT_STREQ(buffer, "42-ab");
  EXPECT_EQ(AudioFormatString(buffer, 0, "x"), -1);
  EXPECT_EQ(AudioFormatString(buffer, -4, "x"), -1);
  EXPECT_EQ(AudioFormatString(nullptr, 6, "x"), -1);
}

TEST_F(AudioTextTest, WideTextsAndInPlaceConversion) {
  const char16_t* wide = u"Sound";
  EXPECT_EQ(AudioWideStringLength(wide), 5);
  EXPECT_EQ(AudioCompareWideString(u"abc", u"abc"), 0);
  EXPECT_LT(AudioCompareWideString(u"abc", u"abd"), 0);
  EXPECT_EQ(AudioCompareWideStringNoCaseN(u"SOUNDx", u"soundy", 5), 0);
  EXPECT_NE(AudioCompareWideStringNoCaseN(u"\u00C9", u"\u00E9", 1), 0);  // only A..Z fold
  char16_t copy[8];
  std::fill(std::begin(copy), std::end(copy), u'#');
  // Like the narrow copy, it stops at the count without adding a terminator, so the fill character
  // stays at index 3.
  AudioCopyWideStringN(copy, u"abcdef", 3);
  EXPECT_EQ(copy[2], u'c');
  EXPECT_EQ(copy[3], u'#');

  // Three characters need 8 bytes: 2 x 3 + 2.
  alignas(char16_t) char buffer[8] = "abc";
  // One byte short is refused before anything is written, so the narrow text survives.
  EXPECT_EQ(AudioWidenInPlace(buffer, 7), nullptr);
  EXPECT_STREQ(buffer, "abc");
  char16_t* widened = AudioWidenInPlace(buffer, 8);
  ASSERT_NE(widened, nullptr);
  // The expected bytes have the low byte of each character first, as on a little-endian machine.
  EXPECT_EQ(std::memcmp(buffer, "a\0b\0c\0\0\0", 8), 0);
  char* narrowed = AudioNarrowInPlace(widened);
  EXPECT_STREQ(narrowed, "abc");
  // No terminator inside the given size, or no buffer at all.
  alignas(char16_t) char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(AudioWidenInPlace(full, 4), nullptr);
  EXPECT_EQ(AudioWidenInPlace(full, -2), nullptr);
  EXPECT_EQ(AudioWidenInPlace(nullptr, 8), nullptr);
  EXPECT_EQ(AudioNarrowInPlace(nullptr), nullptr);
  // Narrowing stops at the first character whose low byte is 0.
  char16_t mixed[] = u"ab\u0100cd";
  EXPECT_STREQ(AudioNarrowInPlace(mixed), "ab");
}

}  // namespace
