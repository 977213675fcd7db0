#include "objects/scripting/shader_property_ids.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "objects/interfaces/shader_property_names.h"

namespace {

std::map<std::string, int32_t> gIds;
std::vector<std::string> gLookedUp;
int32_t Lookup(const char* name) {
  gLookedUp.push_back(name);
  auto inserted = gIds.emplace(name, static_cast<int32_t>(gIds.size()));
  return inserted.first->second;
}

// A string laid out as the runtime lays it out: header, length, UTF-16 units.
struct FakeManagedString {
  std::vector<char> bytes;
  explicit FakeManagedString(const std::u16string& text) : bytes(kManagedStringCharsOffset + 2 * text.size() + 2) {
    int32_t length = static_cast<int32_t>(text.size());
    std::memcpy(bytes.data() + kManagedStringLengthOffset, &length, 4);
    std::memcpy(bytes.data() + kManagedStringCharsOffset, text.data(), 2 * text.size());
  }
  ManagedStringRef Ref() { return {reinterpret_cast<ManagedObject*>(bytes.data())}; }
};

// The runtime's UTF-8 copy, counted.
class CopyingRuntime : public ScriptRuntimeInterface {
 public:
  char* CopyManagedStringToUtf8(ManagedObject* string) override {
    ++copies;
    ManagedStringRef ref{string};
    std::string utf8;
    for (int32_t i = 0; i < ref.GetLength(); ++i) {
      char16_t c = ref.GetChars()[i];
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    char* copy = static_cast<char*>(std::malloc(utf8.size() + 1));
    std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
    return copy;
  }
  void FreeRuntimeText(char* text) override {
    ++frees;
    std::free(text);
  }
  ManagedObject* NewManagedStringFromText(const char* text) override {
    made.emplace_back(text);
    return reinterpret_cast<ManagedObject*>(&made.back());
  }
  int copies = 0;
  int frees = 0;
  std::vector<std::string> made = std::vector<std::string>(0);
};

class ShaderPropertyIdsTest : public testing::Test {
 protected:
  void SetUp() override {
    gIds.clear();
    gLookedUp.clear();
    SetShaderPropertyNameLookup(&Lookup);
    SetScriptRuntimeInterface(&runtime);
  }
  void TearDown() override {
    SetShaderPropertyNameLookup(nullptr);
    SetScriptRuntimeInterface(nullptr);
  }
  CopyingRuntime runtime;
};

}  // namespace

TEST_F(ShaderPropertyIdsTest, NullAndEmptyNames) {
  int32_t id = 7;
  EXPECT_EQ(ShaderPropertyIdFromManagedString(&id, {nullptr}), &id);
  EXPECT_EQ(id, -1);
  EXPECT_TRUE(gLookedUp.empty());

  FakeManagedString empty(u"");
  ShaderPropertyIdFromManagedString(&id, empty.Ref());
  EXPECT_EQ(gLookedUp, std::vector<std::string>{""});
  EXPECT_EQ(runtime.copies, 0);
}

TEST_F(ShaderPropertyIdsTest, LongOrNonAsciiNamesTakeTheRuntimeCopy) {
  std::u16string name255(255, u'a'), name256(256, u'a');
  FakeManagedString stack(name255), runtimePath(name256);
  int32_t stackId = -2, runtimeId = -2;
  ShaderPropertyIdFromManagedString(&stackId, stack.Ref());
  EXPECT_EQ(runtime.copies, 0);
  ShaderPropertyIdFromManagedString(&runtimeId, runtimePath.Ref());
  EXPECT_EQ(runtime.copies, 1);
  EXPECT_EQ(runtime.frees, 1);
  EXPECT_EQ(gLookedUp[0], std::string(255, 'a'));
  EXPECT_EQ(gLookedUp[1], std::string(256, 'a'));

  // The same text gives the same id whichever way it came.
  FakeManagedString again(name255);
  int32_t againId = -2;
  ShaderPropertyIdFromManagedString(&againId, again.Ref());
  EXPECT_EQ(againId, stackId);

  FakeManagedString accented(u"_Colour\u00e9");
  int32_t id = -2;
  ShaderPropertyIdFromManagedString(&id, accented.Ref());
  EXPECT_EQ(runtime.copies, 2);
  EXPECT_EQ(gLookedUp.back(), "_Colour\xc3\xa9");
}

TEST(ShaderPropertyNamesTest, NoNameTableMeansNoId) { EXPECT_EQ(ShaderPropertyIdFromString("_MainTex"), -1); }

// With a runtime installed, wide buffers read managed strings in place and make new ones through it.
TEST_F(ShaderPropertyIdsTest, WideBuffersBorrowManagedStringsAndMakeThemThroughTheRuntime) {
  runtime.made.reserve(2);
  FakeManagedString managed(u"na\u00efve \u20ac");
  WideBuffer buffer;
  buffer.BorrowManagedString(managed.Ref().string);
  EXPECT_EQ(buffer.units, managed.Ref().GetChars());
  EXPECT_EQ(buffer.length, 7u);
  EXPECT_FALSE(buffer.owns);
  ManagedObject* made = buffer.ToManagedString();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(*reinterpret_cast<std::string*>(made), "na\xC3\xAFve \xE2\x82\xAC");
  FakeManagedString empty(u"");
  buffer.BorrowManagedString(empty.Ref().string);
  EXPECT_EQ(buffer.units, nullptr);
  buffer.Destroy();
  // Removing the runtime removes the managed side too.
  SetScriptRuntimeInterface(nullptr);
  buffer.BorrowManagedString(managed.Ref().string);
  EXPECT_EQ(buffer.length, 0u);
}
