// The bounded text writer: texts joined while they fit, cut before the last free byte, one free byte
// taking only the terminator, none taking nothing (the guard byte after the buffer stays), and no
// buffer at all.
#include <gtest/gtest.h>

#include <cstring>

#include "scripting/bindings/support/bounded_text_writer.h"

namespace {

constexpr char kGuard = '#';

TEST(BoundedTextWriter, JoinsCutsAndNeverWritesPastItsBuffer) {
  struct Case {
    size_t capacity;
    const char* expected;  // the buffer's text afterwards; null: untouched
    size_t free;
  };
  const Case cases[] = {
      {16, "abcdefgh", 8}, {9, "abcdefgh", 1}, {6, "abcde", 1}, {1, "", 1}, {0, nullptr, 0},
  };
  for (const Case& c : cases) {
    char storage[17];
    std::memset(storage, kGuard, sizeof storage);
    BoundedTextWriter writer(storage, c.capacity);
    char* end = writer.Append("abcd");
    end = writer.Append("efgh");
    EXPECT_EQ(storage[c.capacity], kGuard) << c.capacity;
    if (c.expected == nullptr) {
      EXPECT_EQ(end, storage);
      EXPECT_EQ(storage[0], kGuard);
    } else {
      EXPECT_STREQ(storage, c.expected) << c.capacity;
      EXPECT_EQ(end, storage + std::strlen(c.expected)) << c.capacity;
    }
    EXPECT_EQ(writer.FreeBytes(), c.free) << c.capacity;
  }
  BoundedTextWriter none(nullptr, 10);
  EXPECT_EQ(none.Append("x"), nullptr);
}

}  // namespace
