#include "app/registry_access.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/tests/config_home_fixture.h"
#include "platform/registry/registry_store.h"

namespace {

using RegistryAccessTest = ConfigHomeTest;

std::u16string Units(const DynamicArray<char16_t>& units) { return std::u16string(units.data, units.data + units.size); }

}  // namespace

TEST_F(RegistryAccessTest, TextsRoundTripWithEveryCharacter) {
  ASSERT_TRUE(WriteRegistryString(kRegistryCurrentUser, u"Software\\Game", u"Name", u"caf\u00e9", false));
  EXPECT_EQ(std::string(RegistryKeyFolder(kRegistryCurrentUser, u"Software\\Game").CStr()),
            folder_ + "/game-registry/user/Software/Game");
  DynamicArray<char16_t> out;
  ASSERT_TRUE(ReadRegistryString(kRegistryCurrentUser, u"Software\\Game", u"Name", out, true));
  EXPECT_EQ(Units(out), u"caf\u00e9");
  EXPECT_FALSE(ReadRegistryString(kRegistryLocalMachine, u"Software\\Game", u"Name", out, false));

  EXPECT_TRUE(WriteRegistryText("Software\\Game", "Id", "0123-abcd", false));
  EXPECT_STREQ(ReadRegistryText("Software\\Game", "Id", "none", false).CStr(), "0123-abcd");
  EXPECT_STREQ(ReadRegistryText("Software\\Game", "Missing", "none", false).CStr(), "none");
  EXPECT_STREQ(ReadRegistryText("Software\\Game", "Missing", nullptr, false).CStr(), "");
  out.FreeStorage();
}

TEST_F(RegistryAccessTest, TypesSizesAndExpansion) {
  std::string key = RegistryKeyFolder(kRegistryLocalMachine, u"System\\Info").CStr();
  const char16_t empty[] = u"";
  ASSERT_EQ(RegistrySetValue(key.c_str(), "Empty", kRegistryTypeText, empty, 2), kRegistryOk);
  setenv("REGISTRY_TEST_VALUE", "/data", 1);
  const char16_t expand[] = u"%REGISTRY_TEST_VALUE%/x and %NOT_SET_ANYWHERE%";
  ASSERT_EQ(RegistrySetValue(key.c_str(), "Path", kRegistryTypeExpandText, expand, sizeof expand), kRegistryOk);
  uint32_t word = 77;
  ASSERT_EQ(RegistrySetValue(key.c_str(), "Speed", kRegistryTypeWord, &word, 4), kRegistryOk);
  uint64_t wide = 5;
  ASSERT_EQ(RegistrySetValue(key.c_str(), "Wide", kRegistryTypeWord, &wide, 8), kRegistryOk);

  DynamicArray<char16_t> out;
  ASSERT_TRUE(ReadRegistryString(kRegistryLocalMachine, u"System\\Info", u"Empty", out, false));
  EXPECT_EQ(out.size, 0u);
  ASSERT_TRUE(ReadRegistryString(kRegistryLocalMachine, u"System\\Info", u"Path", out, false));
  EXPECT_EQ(Units(out), u"/data/x and %NOT_SET_ANYWHERE%");
  EXPECT_FALSE(ReadRegistryString(kRegistryLocalMachine, u"System\\Info", u"Speed", out, false));  // not text

  uint32_t read = 0;
  EXPECT_TRUE(ReadRegistryDword(kRegistryLocalMachine, u"System\\Info", u"Speed", &read, false));
  EXPECT_EQ(read, 77u);
  EXPECT_FALSE(ReadRegistryDword(kRegistryLocalMachine, u"System\\Info", u"Wide", &read, false));  // 8 bytes
  EXPECT_EQ(ReadRegistryInteger("System\\Info", "Speed", -1, false), 77);  // found under the machine root
  EXPECT_EQ(ReadRegistryInteger("System\\Info", "Wide", -1, false), -1);

  ReadRegistryStringAnyRoot(u"System\\Info", u"Path", u"fallback", false, out);
  EXPECT_EQ(Units(out), u"/data/x and %NOT_SET_ANYWHERE%");
  ReadRegistryStringAnyRoot(u"System\\Info", u"Nothing", u"fallback", false, out);
  EXPECT_EQ(Units(out), u"fallback");
  out.FreeStorage();
  unsetenv("REGISTRY_TEST_VALUE");
}
