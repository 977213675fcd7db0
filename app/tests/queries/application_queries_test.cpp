#include "app/queries/application_queries.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "app/application_settings.h"
#include "app/queries/audio_module_interface.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"

namespace {

TEST(ApplicationQueriesTest, PlatformCodeIsTwoOnEveryCallAndOutsideTheGroup) {
  EXPECT_EQ(GetPlatformCode(), 2);
  EXPECT_EQ(GetPlatformCode(), 2);
  const struct {
    int32_t code;
    bool inGroup;
  } kCases[] = {{-1, false}, {2, false}, {3, true}, {4, true}, {5, true}, {6, false}};
  for (const auto& c : kCases) EXPECT_EQ(IsPlatformCodeInGroup(c.code), c.inGroup) << c.code;
  EXPECT_FALSE(IsPlatformCodeInGroup(GetPlatformCode()));
}

class FlagModule : public AudioModuleInterface {
 public:
  explicit FlagModule(int32_t value) : value_(value) {}
  int32_t GetOutputFlag() override { return value_; }

 private:
  int32_t value_;
};

TEST(ApplicationQueriesTest, AudioOutputFlagForwardsThePublishedModule) {
  ASSERT_EQ(GetAudioModuleInterface(), nullptr);
  EXPECT_FALSE(IsAudioOutputFlagSet());
  FlagModule cleared(0), set(-7);
  SetAudioModuleInterface(&cleared);
  EXPECT_FALSE(IsAudioOutputFlagSet());
  SetAudioModuleInterface(&set);
  EXPECT_TRUE(IsAudioOutputFlagSet());
  SetAudioModuleInterface(nullptr);
  EXPECT_FALSE(IsAudioOutputFlagSet());
}

TEST(ApplicationQueriesTest, SettingsTextsAreCopiesAndEmptyWithoutSettings) {
  EXPECT_STREQ(GetSettingsFirstText().CStr(), "");
  EXPECT_STREQ(GetSettingsSecondText().CStr(), "");
  ASSERT_TRUE(DefineApplicationSettingsClass());
  ASSERT_TRUE(StartObjectSystem());
  auto* settings = static_cast<ApplicationSettings*>(
      CreateObjectOfType(&ApplicationSettings::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(settings, nullptr);
  settings->ResetToDefaults();
  settings->applicationIdentifier = "org.example.game";
  settings->versionText = "2.5.1";
  SetGlobalSlot(kApplicationSettingsSlot, settings);

  CoreString first = GetSettingsFirstText();
  EXPECT_STREQ(first.CStr(), "org.example.game");
  EXPECT_STREQ(GetSettingsSecondText().CStr(), "2.5.1");
  first = "changed";  // a copy: the settings keep their text
  EXPECT_STREQ(settings->applicationIdentifier.CStr(), "org.example.game");

  SetGlobalSlot(kApplicationSettingsSlot, nullptr);
  DestroyObjectNow(settings);
  StopObjectSystem();
}

// Records each start of the opener instead of starting it.
struct SpawnRecorder {
  int result = 0;
  std::vector<std::vector<std::string>> calls;  // program first, then argv
  bool argvEndsWithNull = true;
};

int RecordSpawn(const char* program, char* const argv[], pid_t* pid, void* context) {
  auto* recorder = static_cast<SpawnRecorder*>(context);
  std::vector<std::string> call{program};
  size_t i = 0;
  for (; argv[i] != nullptr && i < 8; ++i) call.emplace_back(argv[i]);
  if (argv[i] != nullptr) recorder->argvEndsWithNull = false;
  recorder->calls.push_back(call);
  *pid = 12345;
  return recorder->result;
}

std::vector<std::string>* gLogLines = nullptr;
bool CaptureLog(int, const char* format, va_list arguments) {
  char line[512];
  va_list copy;
  va_copy(copy, arguments);
  std::vsnprintf(line, sizeof line, format, copy);
  va_end(copy);
  if (gLogLines != nullptr) gLogLines->emplace_back(line);
  return false;
}

class OpenWithShellTest : public testing::Test {
 protected:
  void SetUp() override {
    ops = {&RecordSpawn, &recorder};
    SetShellOpenOps(&ops);
    gLogLines = &logLines;
    SetLogFilterHook(&CaptureLog);
  }
  void TearDown() override {
    SetLogFilterHook(nullptr);
    gLogLines = nullptr;
    SetShellOpenOps(nullptr);
  }
  int32_t Open(const std::string& text) {
    CoreString string;
    EXPECT_TRUE(string.Assign(text.data(), text.size()));
    return OpenWithShell(string);
  }
  SpawnRecorder recorder;
  ShellOpenOps ops{};
  std::vector<std::string> logLines;
};

TEST_F(OpenWithShellTest, AllowedLinksArePassedAsTheOneArgumentOfTheOpener) {
  const char* kLinks[] = {
      "https://example.org/page?a=1&b=2#top",
      "HTTP://Example.org",
      "http://example.org/a;b'c\"d$(e)`f`|g",  // shell characters stay inside the one argument
      "mailto:someone@example.org?subject=Hi",
      "https://example.org/\xC3\xA9t\xC3\xA9",
  };
  for (const char* link : kLinks) {
    recorder.calls.clear();
    EXPECT_EQ(Open(link), kShellOpenStarted) << link;
    ASSERT_EQ(recorder.calls.size(), 1u) << link;
    EXPECT_EQ(recorder.calls[0], (std::vector<std::string>{"xdg-open", "xdg-open", link}));
    EXPECT_TRUE(recorder.argvEndsWithNull);
  }
  EXPECT_TRUE(logLines.empty());
}

TEST_F(OpenWithShellTest, RefusedTextsStartNothingAndLogWhy) {
  const struct {
    std::string text;
    const char* reason;
  } kCases[] = {
      {"", "empty"},
      {"-n", "starts with '-'"},
      {"--help", "starts with '-'"},
      {"file:///etc/passwd", "scheme is not"},
      {"/usr/bin/xterm", "scheme is not"},
      {"javascript:alert(1)", "scheme is not"},
      {"httpx://example.org", "scheme is not"},
      {"example.org", "scheme is not"},
      {"http://example.org --new-window", "space"},
      {"http://example.org\n/etc/passwd", "control character"},
      {"http://example.org\tx", "control character"},
      {std::string("http://example.org\0/x", 21), "control character"},
      {"http://example.org/\x7F", "control character"},
      {"http://example.org/\xC3", "not valid UTF-8"},
      {"http://example.org/\xC0\xAF", "not valid UTF-8"},
      {"https:example.org", "no \"//\""},
      {"https:/example.org", "no \"//\""},
      {"https://", "no host"},
      {"http:///etc/passwd", "no host"},
      {"mailto:", "no address"},
  };
  for (const auto& c : kCases) {
    logLines.clear();
    int32_t result = Open(c.text);
    EXPECT_EQ(result, kShellOpenRefused) << c.text;
    EXPECT_LE(result, kShellFailureLimit);
    ASSERT_EQ(logLines.size(), 1u) << c.text;
    EXPECT_NE(logLines[0].find("Refused to open a link"), std::string::npos) << logLines[0];
    EXPECT_NE(logLines[0].find(c.reason), std::string::npos) << c.text << " -> " << logLines[0];
  }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(OpenWithShellTest, TheLogNamesTheSchemeButNotTheLink) {
  EXPECT_EQ(Open("ftp://user:secret@example.org/file"), kShellOpenRefused);
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_NE(logLines[0].find("\"ftp\""), std::string::npos) << logLines[0];
  EXPECT_EQ(logLines[0].find("secret"), std::string::npos) << logLines[0];
}

TEST_F(OpenWithShellTest, AFailedStartIsLoggedWithItsCode) {
  recorder.result = ENOENT;
  int32_t result = Open("https://example.org/?token=abc");
  EXPECT_EQ(result, kShellOpenSpawnFailed);
  EXPECT_LE(result, kShellFailureLimit);
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_NE(logLines[0].find("Could not start xdg-open"), std::string::npos) << logLines[0];
  EXPECT_EQ(logLines[0].find("token"), std::string::npos) << logLines[0];
}

// The real spawn, with a local program that only compares its arguments: a text with spaces and
// shell characters arrives as one argument.
TEST(SpawnWithoutShellTest, StartsTheProgramWithItsArgumentsUnsplit) {
  char program[] = "test";
  char text[] = "a b;c $(x)";
  char equals[] = "=";
  char same[] = "a b;c $(x)";
  char* argv[] = {program, text, equals, same, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(SpawnWithoutShell("test", argv, &pid, nullptr), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  char missing[] = "no-such-program-here";
  char* missingArgv[] = {missing, nullptr};
  EXPECT_EQ(SpawnWithoutShell(missing, missingArgv, &pid, nullptr), ENOENT);
  EXPECT_EQ(ReapFinishedShellOpeners(), 0);
}

}  // namespace
