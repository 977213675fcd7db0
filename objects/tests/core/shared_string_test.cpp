#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objects/core/shared_string.h"

namespace {

constexpr MemoryTag kNameTag = 66;
constexpr MemoryTag kObjectTag = 40;

// A pool of common names laid end to end, with the empty text the empty literal needs.
constexpr char kPool[] = "bool\0int\0\0Transform\0Base";

class SharedStringTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InstallCommonNamePool(kPool, kPool + sizeof(kPool))); }
};

TEST(HashTextElfTest, KnownValuesAndSignedBytes) {
  EXPECT_EQ(HashTextElf(""), 0u);
  EXPECT_EQ(HashTextElf("abc"), 0x6783u);
  // 0xE9 mixes in -23: h = 0xFFFFFFE9, then the top nibble is folded back in.
  EXPECT_EQ(HashTextElf("\xE9"), 0x0FFFFF19u);
  // Long texts fold the top nibble on every step; compare with the textbook form (ASCII only).
  const char* text = "TransformComponentHierarchy";
  uint32_t h = 0;
  for (const char* c = text; *c != 0; ++c) {
    h = (h << 4) + static_cast<unsigned char>(*c);
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  EXPECT_EQ(HashTextElf(text), h);
}

TEST_F(SharedStringTest, CommonNamesAreUsedInPlaceAndNeverCounted) {
  const std::string elsewhere = "Transform";
  SharedString name;
  name.AssignText(elsewhere.c_str(), kNameTag);
  EXPECT_EQ(name.CStr(), kPool + 10);
  EXPECT_TRUE(name.IsLiteral());
  EXPECT_EQ(name.GetReferenceCount(), 0);
  SharedString copy;
  copy.Assign(name);
  EXPECT_EQ(copy.CStr(), name.CStr());
  copy.Release();
  name.Release();
  EXPECT_TRUE(name.IsNull());

  SharedStringInternTable* table = GetSharedStringInternTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->FindCommonName(kPool + 5), kPool + 5);  // already in the pool
  EXPECT_EQ(table->FindCommonName("int"), kPool + 5);
  EXPECT_EQ(table->FindCommonName("in"), nullptr);
  EXPECT_EQ(table->FindCommonName(nullptr), nullptr);
}

TEST_F(SharedStringTest, HeapCopyHeaderAndSharing) {
  SharedString first;
  const char* text = first.AssignText("hello", kObjectTag);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "hello");
  EXPECT_FALSE(first.IsLiteral());
  // Count, then tag, then the characters: 8 bytes of header.
  int32_t header[2];
  std::memcpy(header, text - 8, sizeof(header));
  EXPECT_EQ(header[0], 1);
  EXPECT_EQ(header[1], kObjectTag);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(text - 8) % 16, 0u);

  SharedString second;
  second.Assign(first);
  EXPECT_EQ(second.CStr(), text);
  EXPECT_EQ(first.GetReferenceCount(), 2);
  first.Release();
  EXPECT_STREQ(second.CStr(), "hello");  // still alive for the second holder
  EXPECT_EQ(second.GetReferenceCount(), 1);
  EXPECT_EQ(second.GetHeapMemoryTag(), kObjectTag);
  second.Release();
}

TEST_F(SharedStringTest, AssigningAHolderItsOwnTextKeepsItAlive) {
  SharedString name;
  name.AssignText("unique name", kObjectTag);
  name = name;
  EXPECT_STREQ(name.CStr(), "unique name");
  EXPECT_EQ(name.GetReferenceCount(), 1);
  // The text passed in is the one about to be released.
  name.AssignText(name.CStr() + 7, kObjectTag);
  EXPECT_STREQ(name.CStr(), "name");
  EXPECT_EQ(name.GetReferenceCount(), 1);
}

TEST_F(SharedStringTest, ResetHoldsTheEmptyLiteral) {
  SharedString name;
  name.Reset();
  EXPECT_EQ(name.CStr(), kPool + 9);  // the pool's empty text
  EXPECT_TRUE(name.IsLiteral());
  name.AssignText("x", kObjectTag);
  name.Reset();
  EXPECT_STREQ(name.CStr(), "");
  EXPECT_EQ(name.GetReferenceCount(), 0);
}

// SetName(nullptr) hands a null text through: it names nothing and releases the held copy.
TEST_F(SharedStringTest, ANullTextIsTheEmptyName) {
  SharedString name;
  name.AssignText("held copy", kObjectTag);
  EXPECT_STREQ(name.AssignText(nullptr, kObjectTag), "");
  EXPECT_TRUE(name.IsLiteral());
  EXPECT_EQ(name.GetReferenceCount(), 0);
}

TEST(SharedStringPoolTest, ASecondPoolIsRefused) {
  ASSERT_TRUE(InstallCommonNamePool(kPool, kPool + sizeof(kPool)));
  static constexpr char kOtherPool[] = "other\0";
  EXPECT_FALSE(InstallCommonNamePool(kOtherPool, kOtherPool + sizeof(kOtherPool)));
  EXPECT_TRUE(IsCommonNameText(kPool));
  EXPECT_FALSE(IsCommonNameText(kOtherPool));
}

}  // namespace
