#include "app/clipboard/clipboard_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClipboardBytesToText, KeepsWellFormedTextAndRefusesTheRest) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\xF0\x9F\x98\x80" "b", "a\xF0\x9F\x98\x80" "b"},    // beyond the basic plane, whole
      {std::string("ab\0cd", 5), "ab"},                       // the text ends at its zero byte
      {std::string("\xFF\0ok", 4), ""},                       // illegal before the zero: empty
      {std::string("ok\0\xFF", 4), "ok"},                     // what follows the zero is ignored
      {"a\xF0\x9F\x98", ""},                                  // cut inside a sequence
      {"\xC0\xAF", ""},                                       // overlong form
      {"\xED\xA0\x80", ""},                                   // an encoded surrogate
      {"\xF4\x90\x80\x80", ""},                               // beyond U+10FFFF
      {"\x80", ""},                                           // a lone continuation byte
  };
  for (const auto& c : cases) {
    const CoreString text = ClipboardBytesToText(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(std::string(text.CStr(), text.Size()), c.text) << "input of " << c.bytes.size() << " bytes";
  }
  EXPECT_EQ(ClipboardBytesToText(nullptr, 3).Size(), 0u);
}

}  // namespace
