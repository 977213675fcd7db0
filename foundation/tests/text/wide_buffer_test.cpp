/*
 * Checks how a wide buffer gets, owns and gives up its UTF-16 units. Text converted from UTF-8 and
 * copies of other buffers are owned, while a managed string is only borrowed, so the assertions
 * compare addresses and the owns flag as well as contents. The runtime side is played by
 * FakeStrings, which is installed through a global setter and has to be removed again before it
 * goes out of scope.
 */
#include "foundation/text/wide_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string Units(const WideBuffer& buffer) { return std::u16string(buffer.units, buffer.length); }

TEST(WideBufferTest, Utf8TextsBecomeTheirUtf16Units) {
  // The last row has a lead byte followed by a space instead of a continuation byte: the lone 0xC3
  // turns into one U+FFFD and the space after it is kept.
  const struct {
    const char* text;
    std::u16string units;
  } cases[] = {
      {"plain", u"plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00e9 \u20ac"},
      {"\xF0\x9F\x98\x80!", std::u16string{0xD83D, 0xDE00, u'!'}},  // a surrogate pair
      {"bad \xC3 end", std::u16string(u"bad \uFFFD end")},
  };
  for (const auto& c : cases) {
    WideBuffer buffer;
    ASSERT_TRUE(buffer.ConstructFromUtf8(c.text, kMemoryTagDefault)) << c.text;
    EXPECT_EQ(Units(buffer), c.units) << c.text;
    EXPECT_TRUE(buffer.owns);
    buffer.Destroy();
    EXPECT_EQ(buffer.units, nullptr);
  }
  for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
    WideBuffer buffer;
    ASSERT_TRUE(buffer.ConstructFromUtf8(empty, kMemoryTagDefault));
    EXPECT_EQ(buffer.units, nullptr);
    EXPECT_EQ(buffer.length, 0u);
    EXPECT_FALSE(buffer.owns);
  }
}

TEST(WideBufferTest, CopiesOwnTheirUnitsAndAssignFreesTheOldOnes) {
  WideBuffer source;
  ASSERT_TRUE(source.ConstructFromUtf8("source text", kMemoryTagDefault));
  WideBuffer copy;
  ASSERT_TRUE(copy.CopyConstruct(source, kMemoryTagDefault));
  EXPECT_EQ(Units(copy), u"source text");
  // Equal contents at a different address show a real copy; a shared pointer would be freed twice
  // by the loop at the end.
  EXPECT_NE(copy.units, source.units);
  EXPECT_TRUE(copy.owns);

  WideBuffer target;
  ASSERT_TRUE(target.ConstructFromUtf8("old", kMemoryTagDefault));
  ASSERT_TRUE(target.Assign(source));  // the old units are freed (the leak checker would see them)
  EXPECT_EQ(Units(target), u"source text");
  // Assigning a buffer to itself must not free the units before they are copied, or the text would
  // be read from freed memory.
  ASSERT_TRUE(target.Assign(target));
  EXPECT_EQ(Units(target), u"source text");
  WideBuffer empty;
  ASSERT_TRUE(target.Assign(empty));
  EXPECT_EQ(target.units, nullptr);
  EXPECT_FALSE(target.owns);
  for (WideBuffer* buffer : {&source, &copy, &target}) buffer->Destroy();
}

// A runtime stand-in: a "managed string" is a u16string, made strings are recorded.
class FakeStrings final : public WideBufferManagedStrings {
 public:
  bool GetCharacters(ManagedObject* string, const char16_t** characters, uint32_t* length) override {
    auto* text = reinterpret_cast<std::u16string*>(string);
    *characters = text->data();
    *length = static_cast<uint32_t>(text->size());
    return true;
  }
  ManagedObject* CreateFromUtf16(const char16_t* units, uint32_t length) override {
    made.emplace_back(units);  // up to the terminator
    // The length excludes the terminator. If the units did not end right after length units, the
    // recorded string would have another size and this check would fail.
    EXPECT_EQ(made.back().size(), length);
    return reinterpret_cast<ManagedObject*>(&made.back());
  }
  std::vector<std::u16string> made = std::vector<std::u16string>();
};

TEST(WideBufferTest, ManagedStringsAreBorrowedAndMadeThroughTheRuntime) {
  std::u16string managed = u"borrowed \u00fc";
  WideBuffer buffer;
  // Without a runtime a managed string reads as empty and none is made.
  buffer.BorrowManagedString(reinterpret_cast<ManagedObject*>(&managed));
  EXPECT_EQ(buffer.length, 0u);
  ASSERT_TRUE(buffer.ConstructFromUtf8("made", kMemoryTagDefault));
  EXPECT_EQ(buffer.ToManagedString(), nullptr);

  FakeStrings strings;
  // CreateFromUtf16 hands out the address of a vector element, so the vector must not reallocate
  // while such a pointer is in use.
  strings.made.reserve(4);
  SetWideBufferManagedStrings(&strings);
  buffer.BorrowManagedString(reinterpret_cast<ManagedObject*>(&managed));  // frees the owned "made"
  // The address is that of the string's own data: borrowing copies nothing, so managed has to
  // outlive this use.
  EXPECT_EQ(buffer.units, managed.data());
  EXPECT_FALSE(buffer.owns);
  ManagedObject* made = buffer.ToManagedString();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(*reinterpret_cast<std::u16string*>(made), managed);
  buffer.BorrowManagedString(nullptr);
  EXPECT_EQ(buffer.units, nullptr);
  EXPECT_EQ(buffer.ToManagedString(), nullptr) << "an empty buffer makes no string";
  buffer.Destroy();
  SetWideBufferManagedStrings(nullptr);
}

}  // namespace
