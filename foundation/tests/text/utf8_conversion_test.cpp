/*
 * Checks the conversion of UTF-8 to wide strings, which replaces malformed input with U+FFFD and
 * carries on, and the path forms, which also turn slashes into backslashes. The output string is
 * reused between calls, so each call has to replace what the previous one left.
 */
#include "foundation/text/utf8_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The number of replacements matters. A cut-off but so far valid sequence, such as E2 82, yields
// one U+FFFD. Where the second byte can never follow the first, as in E0 80 AF, each byte yields
// its own.
TEST(Utf8ConversionTest, DecodesValidAndReplacesInvalidSequences) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string expected;
  } cases[] = {
      {"ascii", "plain", u"plain"},
      {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {"four bytes become a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {"embedded NUL is converted", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"truncated sequence at the end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated sequence before ASCII", "\xE2\x82z", u"\uFFFDz"},
      {"overlong form", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead bytes", "\xFE\xFF", u"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    WideString out;
    ConvertUtf8ToWide(c.utf8.data(), c.utf8.size(), out);
    // Built from data and size, so text after an embedded NUL is compared too.
    EXPECT_EQ(std::u16string(out.data(), out.size()), c.expected) << c.name;
  }
}

TEST(Utf8ConversionTest, ExplicitByteCountAndEmptyInputs) {
  // Starts non-empty to show that a count of zero clears the output.
  WideString out = u"previous";
  ConvertUtf8ToWide("abc", 0, out);
  EXPECT_TRUE(out.empty());
  ConvertUtf8ToWide("abcdef", 3, out);  // no terminator is read or added
  EXPECT_EQ(out, u"abc");
  EXPECT_EQ(out.size(), 3u);
  // A null source gives an empty result whatever the count says.
  ConvertUtf8ToWide(nullptr, 4, out);
  EXPECT_TRUE(out.empty());
  ConvertUtf8CPathToWide(nullptr, out);
  EXPECT_TRUE(out.empty());
}

TEST(Utf8ConversionTest, PathFormsTurnSlashesIntoBackslashes) {
  WideString out;
  ConvertUtf8PathToWide(CoreString("data/\xC3\xA9t\xC3\xA9/a\\b.txt/"), out);
  EXPECT_EQ(out, u"data\\\u00E9t\u00E9\\a\\b.txt\\");
  ConvertUtf8CPathToWide("/tmp/x", out);
  EXPECT_EQ(out, u"\\tmp\\x");
  ConvertUtf8PathToWide(CoreString(), out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
