#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/system/startup_callbacks.h"
#include "foundation/system/registry_preference_store.h"
#include "foundation/system/startup_pause.h"
#include "foundation/system/user_preferences.h"
#include "foundation/tests/system/memory_preference_store.h"

namespace {
std::vector<std::string> gCalls;
void Record(void* argument) { gCalls.push_back(static_cast<const char*>(argument)); }
void RecordExit(void* argument) { gCalls.push_back(std::string("exit ") + static_cast<const char*>(argument)); }

StartupCallbackTable* gLateTable = nullptr;
void RegistersAnother(void* argument) {
  Record(argument);
  gLateTable->Register(-100, &Record, nullptr, const_cast<char*>("late"));
}
}  // namespace

TEST(StartupCallbackTableTest, InitsRunOnceInOrderAndExitsInReverseTableOrder) {
  gCalls.clear();
  // A table of the case's own: one kept from a run before would be done and full already.
  auto owned = std::make_unique<StartupCallbackTable>();
  StartupCallbackTable& table = *owned;
  gLateTable = &table;
  table.Register(30, &Record, &RecordExit, const_cast<char*>("c"));
  table.Register(10, &RegistersAnother, nullptr, const_cast<char*>("a"));  // init only
  table.Register(20, nullptr, &RecordExit, const_cast<char*>("b"));         // exit only
  table.RunInitCallbacks();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"a", "c", "late"}));

  gCalls.clear();
  table.RunInitCallbacks();  // every init is done: nothing runs again
  EXPECT_TRUE(gCalls.empty());

  table.RunShutdownCallbacks();  // table order after the sort: late, a, b, c
  EXPECT_EQ(gCalls, (std::vector<std::string>{"exit c", "exit b"}));
}

TEST(StartupCallbackTableTest, RefusesEntriesPastItsCapacity) {
  // A table of the case's own: one kept from a run before would be done and full already.
  auto owned = std::make_unique<StartupCallbackTable>();
  StartupCallbackTable& table = *owned;
  for (uint32_t i = 0; i < StartupCallbackTable::kMaxEntries; ++i) ASSERT_TRUE(table.Register(0, nullptr, nullptr, nullptr));
  EXPECT_FALSE(table.Register(0, nullptr, nullptr, nullptr));
  EXPECT_EQ(table.GetCount(), StartupCallbackTable::kMaxEntries);
}

TEST(StartupUtilitiesTest, WordCountsAndTwoWordClear) {
  EXPECT_EQ(BitCountToWordCount(0), 0u);
  EXPECT_EQ(BitCountToWordCount(1), 1u);
  EXPECT_EQ(BitCountToWordCount(32), 1u);
  EXPECT_EQ(BitCountToWordCount(33), 2u);
  EXPECT_EQ(BitCountToWordCount(0xFFFFFFFFu), 0x8000000u);
  uint32_t words[3] = {7, 8, 9};
  ZeroTwoWords(words);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(words[2], 9u);
}

TEST(StartupPauseTest, WaitsOnceOnlyWhenTheVariableIsSet) {
  FILE* input = tmpfile();
  FILE* output = tmpfile();
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  std::fputs("\nsecond line\n", input);
  std::rewind(input);

  unsetenv(kStartupPauseVariable);
  ShowStartupPauseMessage(input, output);
  EXPECT_EQ(std::ftell(output), 0);  // nothing shown, no input read
  EXPECT_EQ(std::ftell(input), 0);

  setenv(kStartupPauseVariable, "", 1);  // only being set matters
  ShowStartupPauseMessage(input, output);
  EXPECT_GT(std::ftell(output), 0);
  EXPECT_EQ(std::ftell(input), 1);  // returned after the answer line
  long shown = std::ftell(output);
  ShowStartupPauseMessage(input, output);  // at most once per process
  EXPECT_EQ(std::ftell(output), shown);
  EXPECT_EQ(std::ftell(input), 1);
  unsetenv(kStartupPauseVariable);
  std::fclose(input);
  std::fclose(output);
}

TEST(UserPreferencesTest, BooleansAreExactWordsAndTheKeyPathFollowsTrust) {
  EXPECT_FALSE(WriteUserPreferenceBool("absent", true));  // no store: dropped
  EXPECT_TRUE(ReadUserPreferenceBool("absent", true));
  EXPECT_TRUE(ReadUserPreferenceString("absent").Empty());

  MemoryPreferenceStore store;
  SetUserPreferenceStore(&store);
  ASSERT_TRUE(WriteUserPreferenceBool("fullscreen", true));
  EXPECT_EQ(store.values[std::string(kUserPreferenceKeyPath) + "/fullscreen"], kUserPreferenceTrueWord);
  EXPECT_TRUE(ReadUserPreferenceBool("fullscreen", false));
  ASSERT_TRUE(WriteUserPreferenceBool("vsync", false));
  EXPECT_FALSE(ReadUserPreferenceBool("vsync", true));
  // Written by another program: the true word and a space is neither word.
  store.values[std::string(kUserPreferenceKeyPath) + "/other"] = std::string(kUserPreferenceTrueWord) + " ";
  EXPECT_TRUE(ReadUserPreferenceBool("other", true));
  EXPECT_FALSE(ReadUserPreferenceBool("other", false));

  store.lowTrust = true;
  ASSERT_TRUE(WriteUserPreferenceString("name", "player"));
  EXPECT_EQ(store.values[std::string(kLowTrustUserPreferenceKeyPath) + "/name"], "player");
  EXPECT_STREQ(ReadUserPreferenceString("name").CStr(), "player");
  SetUserPreferenceStore(nullptr);
}

// The store `game` installs: values land in files under the configuration folder, survive a new store
// object (nothing is kept in memory), and the two key paths stay apart.
TEST(UserPreferencesTest, TheRegistryStoreKeepsValuesInTheConfigurationFolder) {
  char pattern[] = "/tmp/user_preferences_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string config = pattern;
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string savedValue = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  {
    RegistryPreferenceStore store;
    SetUserPreferenceStore(&store);
    EXPECT_TRUE(ReadUserPreferenceBool("reportSent", true));  // absent: the default
    ASSERT_TRUE(WriteUserPreferenceBool("reportSent", true));
    ASSERT_TRUE(store.WriteString(kLowTrustUserPreferenceKeyPath, "reportSent", kUserPreferenceFalseWord));
    SetUserPreferenceStore(nullptr);
  }
  EXPECT_EQ(BuildUserPreferenceKeyFolder(kUserPreferenceKeyPath).CStr(),
            config + "/" + kUserPreferenceFolderName + "/" + kUserPreferenceKeyPath);
  EXPECT_TRUE(std::filesystem::is_directory(BuildUserPreferenceKeyFolder(kUserPreferenceKeyPath).CStr()));
  RegistryPreferenceStore later;
  SetUserPreferenceStore(&later);
  EXPECT_TRUE(ReadUserPreferenceBool("reportSent", false));
  CoreString lowTrust;
  ASSERT_TRUE(later.ReadString(kLowTrustUserPreferenceKeyPath, "reportSent", lowTrust));
  EXPECT_STREQ(lowTrust.CStr(), kUserPreferenceFalseWord);
  EXPECT_FALSE(later.ReadString(kUserPreferenceKeyPath, "absent", lowTrust));
  SetUserPreferenceStore(nullptr);
  if (saved != nullptr) {
    setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  std::filesystem::remove_all(config);
}
