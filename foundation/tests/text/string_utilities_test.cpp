/*
 * Checks splitting, number parsing, comparison, formatting and replacement on plain C strings and
 * CoreString. Parsing and formatting are tested mainly at their limits, where the functions
 * saturate, stop or cut the output and do not fail. Tables hold one input per row, and the row's
 * text is printed on failure where the inputs look alike.
 */
#include "foundation/text/string_utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the parts out before releasing them. The order matters: DestroyCoreStrings walks the
// elements, so the array's storage must still exist, and FreeStorage comes last.
std::vector<std::string> Split(const char* text, char separator, int maxParts) {
  DynamicArray<CoreString> parts;
  parts.tag = kMemoryTagString;
  EXPECT_TRUE(SplitString(text, separator, parts, maxParts));
  std::vector<std::string> result;
  for (const CoreString& part : parts) result.emplace_back(part.CStr(), part.Size());
  DestroyCoreStrings(parts.begin(), parts.end());
  parts.FreeStorage();
  return result;
}

using Parts = std::vector<std::string>;

// A limit of zero or less means no limit. Otherwise the last permitted part takes the rest of the
// text unsplit: with 2, "a,,b,c" gives "a" and then ",b,c", since just the one separator after "a"
// is consumed.
TEST(StringUtilitiesTest, SplitSkipsEmptyPartsAndKeepsTheRestAfterTheLimit) {
  struct Case {
    const char* text;
    int maxParts;
    Parts parts;
  } cases[] = {
      {"a,b,c", 2, {"a", "b,c"}},
      {"a,b,c", 0, {"a", "b", "c"}},
      {",,a,,b", 0, {"a", "b"}},
      {",,a,,b", -1, {"a", "b"}},
      {"a,,b,c", 2, {"a", ",b,c"}},  // the rest may begin with a separator
      {"a,b,c", 1, {"a,b,c"}},
      {"", 0, {}},
      {",,,", 0, {}},
      {"abc,", 3, {"abc"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(c.text, ',', c.maxParts), c.parts) << c.text << " limit " << c.maxParts;
  }
}

TEST(StringUtilitiesTest, ParsingStopsAtTheFirstCharacterNotTakenAndSaturates) {
  int consumed = -1;
  EXPECT_FLOAT_EQ(ParseFloat("-12.5x", &consumed), -12.5f);
  EXPECT_EQ(consumed, 5);
  // Exponents are not read: parsing stops at the 'e', giving 1 and one consumed character.
  EXPECT_FLOAT_EQ(ParseFloat("1e3", &consumed), 1.0f);
  EXPECT_EQ(consumed, 1);
  EXPECT_FLOAT_EQ(ParseFloat("+.25", &consumed), 0.25f);
  EXPECT_EQ(consumed, 4);
  EXPECT_FLOAT_EQ(ParseFloat("-", &consumed), 0.0f);
  // The consumed count is optional, so null is accepted.
  EXPECT_FLOAT_EQ(ParseFloat("abc", nullptr), 0.0f);

  struct IntCase {
    const char* text;
    // The lowest value is written as a subtraction because 2147483648 does not fit an int before
    // the minus sign applies.
    int32_t value;
  } ints[] = {{"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"  +42z", 42},
              {"-17", -17},               {"x1", 0},                         {"2147483647", 2147483647}};
  for (const IntCase& c : ints) EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
  // Too large for 32 bits but within 64, so it must come back exact; the longer number below
  // saturates.
  EXPECT_EQ(ParseInt64("99999999999"), 99999999999LL);
  EXPECT_EQ(ParseInt64("99999999999999999999"), INT64_MAX);

  // Accepts an optional leading sign and one decimal mark, which may be a point or a comma; a
  // second mark of either kind, an exponent or a sign without digits makes the text non-numeric.
  struct NumericCase {
    const char* text;
    bool numeric;
  } numbers[] = {{"-1,5", true}, {".5", true},  {"+7", true},  {"", false},    {"-", false},
                 {"1.2.3", false}, {"1.2,3", false}, {"1e5", false}, {"5-", false}, {"12", true}};
  for (const NumericCase& c : numbers) EXPECT_EQ(IsNumericText(c.text), c.numeric) << c.text;
}

TEST(StringUtilitiesTest, ComparisonsFoldOnlyAsciiLetters) {
  EXPECT_EQ(CompareStringsIgnoreCase("Hello World", "hELLO wORLD"), 0);
  // These two bytes differ by 0x20, just as ASCII cases do, so a fold that ignored the letter
  // range would call them equal.
  EXPECT_NE(CompareStringsIgnoreCase("\xC9", "\xE9"), 0);  // bytes above 0x7F compare raw
  // Unsigned, 0xE9 is 233 and 'e' is 101, a positive difference; as a signed char it would be
  // negative.
  EXPECT_GT(CompareStrings("\xE9", "e"), 0);               // unsigned difference
  EXPECT_EQ(CompareStrings("abc", "abd"), 'c' - 'd');
  EXPECT_LT(CompareStrings("ab", "abc"), 0);
  EXPECT_EQ(CompareCharsIgnoreCase("ABCx", "abcy", 3), 0);
  EXPECT_EQ(CompareCharsIgnoreCase("ab", "ab\0zz", 5), 0);  // stops at a's terminator
  EXPECT_TRUE(BeginsWith("prefix-rest", "prefix"));
  EXPECT_TRUE(BeginsWith("anything", ""));
  EXPECT_FALSE(BeginsWith("pre", "prefix"));
  EXPECT_TRUE(BeginsWithIgnoreCase("PreFix", "prefix"));
  // Only the last suffixLength bytes are read: a short text ends before its buffer would.
  char shortText[2] = {'a', 'b'};
  // The length must be compared first: a four-byte suffix of a two-byte text would start before
  // the array, which also has no terminator.
  EXPECT_FALSE(EndsWithIgnoreCase(shortText, 2, ".png", 4));
  EXPECT_TRUE(EndsWithIgnoreCase("image.PNG", 9, ".png", 4));
  EXPECT_FALSE(EndsWithCaseSensitive("image.PNG", 9, ".png", 4));
  EXPECT_TRUE(EndsWithCaseSensitive("image.png", 9, ".png", 4));
}

TEST(StringUtilitiesTest, FormattingCutsLongOutputAndByteSizesChangeUnitAtTheThresholds) {
  std::string big(20000, 'x');
  CoreString formatted = FormatString("%s", big.c_str());
  EXPECT_EQ(formatted.Size(), 10239u);
  EXPECT_EQ(FormatString("%d-%s", 7, "b"), "7-b");
  char raw[4];
  // As with snprintf, the result is the full length of 6, while the buffer holds three digits and
  // the terminator. A result not below the buffer size therefore means the text was cut.
  EXPECT_EQ(FormatStringRaw(raw, sizeof raw, "%d", 123456), 6);
  EXPECT_STREQ(raw, "123");

  EXPECT_EQ(IntToString(-42), "-42");
  EXPECT_EQ(IntToStringAlt(42), "+42");
  EXPECT_EQ(FormatTextAndInt("slot", 3), "slot3");
  EXPECT_EQ(FormatIntPair(3, 4), "3, 4");
  EXPECT_EQ(DoubleToString(0.5), "0.5");
  // The separator appears only when both sides have text.
  EXPECT_EQ(JoinWithSeparator("a", "/", "b"), "a/b");
  EXPECT_EQ(JoinWithSeparator("", "/", "b"), "b");
  EXPECT_EQ(JoinWithSeparator("a", "/", ""), "a");
  EXPECT_EQ(ConcatCStrings("0123456789", "abcdefghij"), "0123456789abcdefghij");
  EXPECT_EQ(ConcatStringAndCString(CoreString("ab"), "cd"), "abcd");
  EXPECT_EQ(TrimCharacters("  \tword \n", " \t\n"), "word");
  EXPECT_EQ(TrimCharacters("xxxx", "x"), "");

  // Units change at half of the next one: 512 bytes is already 0.5 KB, and 524288 is 0.5 MB. One
  // byte below that, 524287 / 1024 rounds to 512.0 KB. Gigabytes get two decimals, and a negative
  // size is unknown.
  struct SizeCase {
    int64_t bytes;
    const char* text;
  } sizes[] = {{-1, "Unknown"},          {0, "0 B"},           {511, "511 B"},
               {512, "0.5 KB"},          {524287, "512.0 KB"}, {524288, "0.5 MB"},
               {536870911, "512.0 MB"},  {536870912, "0.50 GB"}, {int64_t{3} << 30, "3.00 GB"}};
  for (const SizeCase& c : sizes) {
    FlexString text = FormatByteSize(c.bytes);
    EXPECT_EQ(std::string(text.CStr(), text.Size()), c.text) << c.bytes;
  }
}

TEST(StringUtilitiesTest, ReplaceAllDoesNotSearchInsertedTextAgain) {
  // In the first row the result "ab" contains the searched text again, so a second search over it
  // would wrongly give "b". The search resumes after each replacement, and an empty search text
  // changes nothing.
  struct Case {
    const char* text;
    const char* find;
    const char* replacement;
    size_t start;
    const char* result;
  } cases[] = {
      {"aab", "ab", "b", 0, "ab"},
      {"a.b.c", ".", "/", 0, "a/b/c"},  // one character each: changed in place
      {"a.b.c", ".", "/", 2, "a.b/c"},
      {"line\r\nnext\r\n", "\r\n", "\n", 0, "line\nnext\n"},
      {"xxxx", "xx", "x", 0, "xx"},
      {"keep", "", "z", 0, "keep"},
      {"abcabc", "abc", "", 1, "abc"},
      {"short", "s", "t", 99, "short"},  // a start beyond the text changes nothing
  };
  for (const Case& c : cases) {
    CoreString text(c.text);
    ReplaceAllInCoreStringC(text, c.find, c.replacement, c.start);
    EXPECT_EQ(text, c.result) << c.text << " " << c.find;
  }
  CoreString text("one two two");
  // The replacement is longer than the match, so the text grows from 11 to 15 characters while
  // later matches still have to be found.
  ReplaceAllInCoreString(text, CoreString("two"), CoreString("three"), 0);
  EXPECT_EQ(text, "one three three");
}

}  // namespace
