/*
 * Checks what the program finds out about its machine and user: processor text, language,
 * identifiers and memory. Results that depend on the environment are tested under
 * ScopedEnvironment, which sets variables and later restores them. The device identifier is also
 * computed in two child processes, since agreement within one process would not show that it is
 * stable.
 */
#include "app/diagnostics/system_information.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/tests/diagnostics/child_process.h"

namespace {
bool IsHexIdentifier(const std::string& text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    // The cast matters: isxdigit is undefined for negative values, which a plain char can have.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Sets the environment variables for the life of the object and puts the old values back.
class ScopedEnvironment {
 public:
  // A null value means that the variable is removed for the time being.
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // The old value is copied before the change, because setenv may invalidate the pointer from
      // getenv. The flag keeps a variable that was set but empty apart from one that was not set.
      // List each name once, as values are restored in the order they were saved.
      saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
      if (value == nullptr) unsetenv(name);
      else setenv(name, value, 1);
    }
  }
  ~ScopedEnvironment() {
    for (const Saved& saved : saved_) {
      if (saved.present) setenv(saved.name.c_str(), saved.value.c_str(), 1);
      else unsetenv(saved.name.c_str());
    }
  }

 private:
  struct Saved {
    std::string name;
    bool present;
    std::string value;
  };
  std::vector<Saved> saved_;
};
}  // namespace

TEST(SystemInformationTest, ProcessorTextLosesLeadingAndRepeatedWhiteSpace) {
  const std::pair<const char*, const char*> cases[] = {
      {"  CPU  Model   9", "CPU Model 9"}, {"\tA\t B", "A B"}, {"trailing ", "trailing "}, {"", ""}, {"   ", ""}};
  // Runs of spaces and tabs become one space and leading ones vanish, but a single trailing space
  // stays.
  for (const auto& [input, expected] : cases) EXPECT_EQ(CollapseProcessorText(input), expected) << input;
  // The text of this machine is never empty.
  EXPECT_FALSE(GetProcessorText().Empty());
}

TEST(SystemInformationTest, LocaleNamesGiveEngineLanguageCodes) {
  const std::pair<const char*, SystemLanguage> cases[] = {
      {"de_DE.UTF-8", kSystemLanguageGerman}, {"en_US", kSystemLanguageEnglish}, {"pt_BR.UTF-8", 28},
      {"nb_NO", 26},  {"hr_HR", 31},  {"sr@latin", 31},  {"zh", 6},  {"C", 42},  {"POSIX", 42},
      {"sq_AL.UTF-8", 42},  {"", 42},  {"german", 42}};
  for (const auto& [locale, language] : cases) EXPECT_EQ(MapLocaleToSystemLanguage(locale), language) << locale;
  EXPECT_EQ(MapLocaleToSystemLanguage(nullptr), kSystemLanguageUnknown);

  // LC_ALL and LC_MESSAGES take precedence over LANG, so both must be absent for LANG to decide.
  // Naming LC_MESSAGES here also means that the direct setenv below is undone at the end.
  ScopedEnvironment environment{{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "de_DE.UTF-8"}};
  EXPECT_EQ(GetSystemLanguage(), kSystemLanguageGerman);
  setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);  // more specific than LANG
  EXPECT_EQ(GetSystemLanguage(), 14);
}

TEST(SystemInformationTest, DeviceIdentifierIsTheSameFortyDigitsInEveryProcess) {
  std::string config = MakeTemporaryFolder("device-config");
  ScopedEnvironment environment{{"XDG_CONFIG_HOME", config.c_str()}};
  // Comes after the new folder is set and before the first call, so that this process works under
  // the same setting as the children.
  ResetSystemInformationCaches();
  std::string own = GetDeviceUniqueIdentifier();
  EXPECT_TRUE(IsHexIdentifier(own)) << own;
  ChildResult first = RunDiagnosticsChild({"device-id"}, {{"XDG_CONFIG_HOME", config}});
  ChildResult second = RunDiagnosticsChild({"device-id"}, {{"XDG_CONFIG_HOME", config}});
  ASSERT_TRUE(WIFEXITED(first.status) && WEXITSTATUS(first.status) == 0);
  EXPECT_EQ(first.output, own + "\n");
  EXPECT_EQ(second.output, first.output);
  std::filesystem::remove_all(config);
}

TEST(SystemInformationTest, PersistentUserGuidIsStoredOnceOrFallsBack) {
  std::string config = MakeTemporaryFolder("guid-config");
  {
    ScopedEnvironment environment{{"XDG_CONFIG_HOME", config.c_str()}};
    CoreString guid = GetPersistentUserGuid();
    // 38 characters: 32 hex digits, four hyphens and two braces.
    EXPECT_EQ(guid.Size(), 38u);
    EXPECT_NE(guid, kFallbackUserGuidText);
    EXPECT_EQ(GetPersistentUserGuid(), guid);  // read back, not made again
    std::string stored = ReadWholeFile(config + "/" + kUserGuidFolderName + "/" + kUserGuidFileName);
    // The file holds the bare text, without a line break.
    EXPECT_EQ(stored, guid.CStr());
  }
  {
    // A configuration folder that cannot be written gives the fixed text.
    ScopedEnvironment environment{{"XDG_CONFIG_HOME", "/proc/no-such-folder"}};
    EXPECT_EQ(GetPersistentUserGuid(), kFallbackUserGuidText);
  }
  std::filesystem::remove_all(config);
}

// These values differ between machines, so the checks ask for little more than that something was
// found.
TEST(SystemInformationTest, MachineFactsAreFilledIn) {
  EXPECT_GT(GetPhysicalMemoryMiB(), 0u);
  std::string os = GetOperatingSystemText().CStr();
  EXPECT_NE(os.find("64-bit"), std::string::npos) << os;
  EXPECT_NE(os.find("Linux"), std::string::npos) << os;
  EXPECT_GT(std::strlen(GetComputerNameText()), 0u);
  EXPECT_GT(std::strlen(GetDeviceModelText()), 0u);
  EXPECT_EQ(std::strlen(kUnknownSystemVersionText), 23u);
}
