/*
 * Checks the conversion between UTF-8 and arrays of UTF-16 units, first through the whole-text
 * functions and then through the routines that advance a source and a target pointer. The two
 * directions are not symmetrical: encoding joins a surrogate pair into four bytes, while decoding
 * turns those four bytes into a single U+FFFD. A lone surrogate can likewise be encoded but is
 * refused when decoded.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/text/utf8_conversion.h"

namespace {

std::u16string Units(const DynamicArray<char16_t>& array) { return std::u16string(array.data, array.size); }

TEST(Utf16ReferenceConversion, DecodesOneUnitPerCharacter) {
  struct Case {
    const char* name;
    std::string utf8;
    bool ok;
    std::u16string expected;
  };
  // Illegal input fails and leaves no units, even those decoded before the bad byte, as "a\x80"
  // shows. A sequence cut off by the end of the text is no failure: it is dropped and the units
  // before it are kept.
  const Case cases[] = {
      {"empty", "", true, u""},
      {"abc", "abc", true, u"abc"},
      {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", true, u"\u00E9\u20AC"},
      {"above U+FFFF is one replacement", "\xF0\x9F\x98\x80", true, u"\uFFFD"},
      {"encoded surrogate is illegal", "\xED\xA0\x80", false, u""},
      {"cut inside the last sequence", "ab\xE2\x82", true, u"ab"},
      {"lone continuation byte is illegal", "a\x80", false, u""},
      {"overlong form is illegal", "\xC0\xAF", false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicArray<char16_t> out;
    EXPECT_EQ(ConvertUtf8ToUtf16Array(c.utf8.data(), c.utf8.size(), out), c.ok);
    EXPECT_EQ(Units(out), c.expected);
    out.FreeStorage();
  }
}

TEST(Utf16ReferenceConversion, EncodesPairsAndLoneSurrogates) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", u"abc", "abc"},
      {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"lone high surrogate at the end", u"a\xD800", "a\xED\xA0\x80"},
      {"lone low surrogate", u"\xDC00z", "\xED\xB0\x80z"},
      {"high surrogate before another unit", u"\xD800z", "\xED\xA0\x80z"},
      {"empty", u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicArray<char16_t> in;
    for (char16_t unit : c.units) in.PushBack(unit);
    // Starts with text so that the empty case proves the old contents are replaced.
    CoreString out("old");
    EXPECT_TRUE(ConvertUtf16ArrayToUtf8String(in, out));
    EXPECT_EQ(std::string(out.CStr(), out.Size()), c.expected);
    in.FreeStorage();
  }
}

TEST(Utf16ReferenceConversion, StrictModeAndTargetLimits) {
  const char16_t lone[] = {u'a', 0xDC00};
  const char16_t* source = lone;
  uint8_t bytes[8];
  uint8_t* target = bytes;
  EXPECT_EQ(EncodeUtf16ToUtf8(&source, lone + 2, &target, bytes + 8, kUtf16ConversionStrict), kUtf16SourceIllegal);
  // source stops on the offending unit and target just after the 'a' already written, so a caller
  // can see how far the conversion got.
  EXPECT_EQ(source, lone + 1);
  EXPECT_EQ(target, bytes + 1);

  const char16_t euro[] = {0x20AC};
  source = euro;
  target = bytes;
  EXPECT_EQ(EncodeUtf16ToUtf8(&source, euro + 1, &target, bytes + 2, kUtf16ConversionLenient), kUtf16TargetExhausted);
  // U+20AC needs three bytes and two are free. The unit is not consumed, so the call can be
  // repeated with more room.
  EXPECT_EQ(source, euro);

  const uint8_t surrogate[] = {0xED, 0x9F, 0xBF};  // U+D7FF, just below the surrogates
  const uint8_t* in = surrogate;
  char16_t units[3];
  char16_t* out = units;
  EXPECT_EQ(DecodeUtf8ToUtf16(&in, surrogate + 3, &out, units + 3, kUtf16ConversionStrict), kUtf16ConversionOk);
  EXPECT_EQ(units[0], 0xD7FF);

  // One legal sequence per length, at the edges of the ranges: U+007F, U+0080, U+0800 and
  // U+10FFFF. The illegal one below would be U+110000.
  const uint8_t legal[][4] = {{0x7F}, {0xC2, 0x80}, {0xE0, 0xA0, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}};
  for (size_t length = 1; length <= 4; ++length) EXPECT_TRUE(IsLegalUtf8Sequence(length, legal[length - 1]));
  const uint8_t illegal[] = {0xF4, 0x90, 0x80, 0x80};
  EXPECT_FALSE(IsLegalUtf8Sequence(4, illegal));
  EXPECT_FALSE(IsLegalUtf8Sequence(5, illegal));
}

}  // namespace
