/*
 * Checks preferences kept as typed registry values on disk, in one key folder per organization and
 * product. Writes go under the name with a hash appended, while reads also accept the plain name.
 * A read returns whether it found a usable value and otherwise gives back the caller's default.
 * Several tests go beneath the preference functions and use the registry store directly, to plant
 * types and names those functions do not write themselves.
 */
#include "app/preferences.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/tests/config_home_fixture.h"
#include "foundation/system/application_info.h"
#include "platform/registry/registry_store.h"

namespace {

const char* gOrganization = "Test Org";
// The colon is deliberate: it becomes an underscore in the folder name, "Prefs_Test".
const char* gProduct = "Prefs:Test";

class PreferencesTest : public ConfigHomeTest {
 protected:
  void SetUp() override {
    ConfigHomeTest::SetUp();
    // A fatal failure in the base SetUp leaves only that function, so without this check the
    // set-up would carry on.
    if (HasFatalFailure()) return;
    NameApplication(gOrganization, gProduct);
  }
  std::string KeyFolder() { return BuildPreferencesKeyPath(gOrganization, gProduct).CStr(); }
};

}  // namespace

TEST_F(PreferencesTest, ValueNamesCarryTheSignWidenedHash) {
  // The hash starts at 5381, and each byte multiplies it by 33 and is then XORed in: 5381 * 33 =
  // 177573, and 177573 ^ 97 ('a') = 177604.
  EXPECT_STREQ(PreferenceValueName("a").CStr(), "a_h177604");
  // 0xC3 counts as 0xFFFFFFC3.
  EXPECT_EQ(PreferenceKeyHash("\xC3"), (5381u * 33u) ^ 0xFFFFFFC3u);
  // The key is a folder of its own under the prefix; the names never reach a path.
  EXPECT_EQ(KeyFolder(), folder_ + "/game-preferences/Test Org/Prefs_Test");
}

TEST_F(PreferencesTest, TypedValuesRoundTripAndSizesMustMatch) {
  ASSERT_TRUE(WritePreferenceFloat("volume", 0.1f));
  uint32_t type = 0, size = 0;
  // With no data buffer, the query gives only the type and size.
  ASSERT_EQ(RegistryQueryValue(KeyFolder().c_str(), PreferenceValueName("volume").CStr(), &type, nullptr, &size),
            kRegistryOk);
  EXPECT_EQ(type, kRegistryTypeWord);
  // A float is stored as eight bytes under the same type as a four-byte int, so only the size
  // tells them apart. That is why reading either one as the other fails below.
  EXPECT_EQ(size, 8u);
  float read = 0;
  EXPECT_TRUE(ReadPreferenceFloat(read, "volume", 5.0f));
  EXPECT_EQ(read, 0.1f);

  ASSERT_TRUE(WritePreferenceInt("width", 1280));
  int32_t width = 0;
  EXPECT_TRUE(ReadPreferenceInt(7, "width", width));
  EXPECT_EQ(width, 1280);
  EXPECT_FALSE(ReadPreferenceFloat(read, "width", 5.0f));  // 4 bytes are not a float
  EXPECT_EQ(read, 5.0f);
  EXPECT_FALSE(ReadPreferenceInt(7, "volume", width));
  EXPECT_EQ(width, 7);

  // Mind the argument order: the value comes first and the name second, and the string read takes
  // its default first. Both are strings, so swapping them still compiles.
  ASSERT_TRUE(WritePreferenceString("Ada", "player"));
  EXPECT_STREQ(ReadPreferenceString("nobody", "player").CStr(), "Ada");
  EXPECT_STREQ(ReadPreferenceString("nobody", "absent").CStr(), "nobody");
  EXPECT_TRUE(HasPreference("player"));
  DeletePreference("player");
  EXPECT_FALSE(HasPreference("player"));
}

TEST_F(PreferencesTest, PlainNamesAreFoundAndTextTypesFollowTheirRules) {
  std::string key = KeyFolder();
  int32_t stored = 42;
  ASSERT_EQ(RegistrySetValue(key.c_str(), "legacy", kRegistryTypeWord, &stored, 4), kRegistryOk);
  int32_t value = 0;
  EXPECT_TRUE(ReadPreferenceInt(0, "legacy", value));
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(HasPreference("legacy"));
  ASSERT_TRUE(WritePreferenceInt("legacy", 43));  // a new write goes under the hashed name
  uint32_t type, size;
  EXPECT_EQ(RegistryQueryValue(key.c_str(), "legacy", &type, nullptr, &size), kRegistryOk);
  // Both the plain and the hashed value exist at this point. Deleting has to remove both, or the
  // plain one would still be found.
  DeletePreference("legacy");
  EXPECT_FALSE(HasPreference("legacy"));

  const char ascii[] = "plain\0ignored";
  // sizeof passes all 14 bytes, including the inner and final null, and the read stops at the
  // first null.
  ASSERT_EQ(RegistrySetValue(key.c_str(), "t1", kRegistryTypeText, ascii, sizeof ascii), kRegistryOk);
  EXPECT_STREQ(ReadPreferenceString("d", "t1").CStr(), "plain");
  const char accented[] = "caf\xC3\xA9";
  ASSERT_EQ(RegistrySetValue(key.c_str(), "t2", kRegistryTypeText, accented, sizeof accented), kRegistryOk);
  // Bytes above 0x7F under the text type give the default, while the same bytes under the binary
  // type are returned as they are.
  EXPECT_STREQ(ReadPreferenceString("d", "t2").CStr(), "d");
  ASSERT_EQ(RegistrySetValue(key.c_str(), "t3", kRegistryTypeBinary, accented, sizeof accented), kRegistryOk);
  EXPECT_STREQ(ReadPreferenceString("d", "t3").CStr(), accented);
  ASSERT_EQ(RegistrySetValue(key.c_str(), "t4", kRegistryTypeWord, accented, 4), kRegistryOk);
  EXPECT_STREQ(ReadPreferenceString("d", "t4").CStr(), "d");  // other types are not text
}

TEST_F(PreferencesTest, WithoutSettingsEverythingFailsAndDeleteAllRemovesOnlyTheProduct) {
  ASSERT_TRUE(WritePreferenceInt("x", 1));
  // Without settings there is no organization or product to pick a key, so all calls fail, but the
  // stored "x" stays on disk.
  SetApplicationSettingsTextSource(nullptr);
  EXPECT_FALSE(WritePreferenceInt("x", 2));
  EXPECT_FALSE(HasPreference("x"));
  int32_t value = 0;
  EXPECT_FALSE(ReadPreferenceInt(9, "x", value));
  EXPECT_EQ(value, 9);

  NameApplication(gOrganization, "Other");
  ASSERT_TRUE(WritePreferenceInt("y", 1));
  // Clears only the product named at the moment, so "x" of the first product is there again once
  // its name is restored.
  DeleteAllPreferences();
  EXPECT_FALSE(HasPreference("y"));
  NameApplication(gOrganization, gProduct);
  EXPECT_TRUE(HasPreference("x"));
}

TEST_F(PreferencesTest, ADamagedFileFailsCleanlyAndIsNotOverwritten) {
  ASSERT_TRUE(WritePreferenceInt("x", 1));
  std::string values = KeyFolder() + "/values";
  // "r+b" changes bytes in place, where "wb" would empty the file first.
  FILE* file = std::fopen(values.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  std::fseek(file, 12, SEEK_SET);
  const uint32_t huge = 0x7FFFFFFF;  // a name length far past the end
  std::fwrite(&huge, 4, 1, file);
  std::fclose(file);
  int32_t value = 0;
  EXPECT_FALSE(ReadPreferenceInt(5, "x", value));
  EXPECT_EQ(value, 5);
  EXPECT_FALSE(WritePreferenceInt("z", 2));  // refused rather than losing the other values
}

TEST_F(PreferencesTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kEach = 40;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  const char* prefix = child == 0 ? "child" : "parent";
  bool allWritten = true;
  // &= does not short-circuit, so the remaining values are still written after one failure. The
  // parent writes before it waits, which lets the two processes overlap.
  for (int i = 0; i < kEach; ++i) allWritten &= WritePreferenceInt((std::string(prefix) + std::to_string(i)).c_str(), i);
  // _exit ends the child at once. Returning would run the rest of the test and the fixture's
  // TearDown in both processes.
  if (child == 0) _exit(allWritten ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(allWritten);
  for (const char* who : {"child", "parent"}) {
    for (int i = 0; i < kEach; ++i) {
      // -1 lies outside the written range of 0 to 39, so a missing value cannot pass for a stored
      // one.
      int32_t value = -1;
      EXPECT_TRUE(ReadPreferenceInt(-1, (std::string(who) + std::to_string(i)).c_str(), value)) << who << i;
      EXPECT_EQ(value, i);
    }
  }
}
