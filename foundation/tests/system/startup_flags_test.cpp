#include "foundation/system/startup_flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/system/command_line.h"
#include "foundation/reporting/report.h"
#include "foundation/tests/report_capture.h"

namespace {

// Stores a command line and restores the stack-trace modes its options may change.
class CommandLine : public testing::Test {
 protected:
  void Store(std::vector<const char*> arguments) {
    arguments_ = std::move(arguments);
    StoreCommandLine(static_cast<int32_t>(arguments_.size()), arguments_.data());
  }
  void SetUp() override {
    for (int i = 0; i < kReportSeverityCount; ++i) savedModes_[i] = GetReportStackTraceMode(i);
  }
  void TearDown() override {
    StoreCommandLine(0, nullptr);
    for (int i = 0; i < kReportSeverityCount; ++i) SetReportStackTraceMode(i, savedModes_[i]);
  }

  int32_t savedModes_[kReportSeverityCount] = {};

  std::vector<const char*> arguments_;
};

std::string LoggedCommandLine() {
  testing::internal::CaptureStdout();
  LogCommandLine();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(CommandLine, OptionsSetTheStartupFlags) {
  struct Case {
    std::vector<const char*> arguments;
    bool commandLineMode;
    bool second;
    bool interactive;
  };
  const Case cases[] = {
      {{"game"}, false, false, true},
      {{"game", "-batchmode"}, true, false, false},
      {{"game", "-BatchMode"}, true, false, false},   // letters fold
      {{"game", "-batchmode=1"}, false, false, true}, // a glued value is another argument
      {{"game", "-batchmode:1"}, false, false, true},
      {{"game", "batchmode"}, false, false, true},    // no prefix
      {{"-batchmode"}, true, false, false},           // argument 0 is searched like the others
      {{"game", "-scripted"}, false, true, true},
      {{"game", "-scripted-batch"}, false, true, true},
      {{"game", "-noprompts"}, false, false, false},  // the third flag alone ends interaction
      {{"game", "-noprompts", "-scripted", "-batchmode"}, true, true, false},
  };
  for (const Case& c : cases) {
    Store(c.arguments);
    std::string label = testing::PrintToString(c.arguments);
    EXPECT_EQ(IsCommandLineModeFlagSet(), c.commandLineMode) << label;
    EXPECT_EQ(IsSecondCommandLineFlagSet(), c.second) << label;
    EXPECT_EQ(IsInteractiveSession(), c.interactive) << label;
  }
}

TEST_F(CommandLine, CommandLineModeFlagCanBeOverwritten) {
  Store({"game"});
  SetCommandLineModeFlag(true);
  EXPECT_TRUE(IsCommandLineModeFlagSet());
  EXPECT_FALSE(IsInteractiveSession());
  SetCommandLineModeFlag(false);
  EXPECT_TRUE(IsInteractiveSession());
}

TEST_F(CommandLine, LookupsAndFirstValues) {
  Store({"game", "-window", "-size", "1280", "720", "-offset", "-3", "-last"});
  EXPECT_EQ(GetCommandLineArgumentCount(), 8);
  EXPECT_STREQ(GetCommandLineArguments()[0], "game");
  EXPECT_TRUE(HasCommandLineOption("SIZE"));
  EXPECT_FALSE(HasCommandLineOption("siz"));
  EXPECT_FALSE(HasCommandLineOption("sizes"));
  EXPECT_STREQ(GetCommandLineOptionFirstValue("size"), "1280");
  EXPECT_EQ(GetCommandLineOptionFirstValue("window"), nullptr);  // followed by another option
  EXPECT_EQ(GetCommandLineOptionFirstValue("offset"), nullptr);  // "-3" ends the values
  EXPECT_EQ(GetCommandLineOptionFirstValue("last"), nullptr);
  EXPECT_EQ(GetCommandLineOptionFirstValue("absent"), nullptr);
}

TEST_F(CommandLine, StackTraceOptionSetsEveryModeOnlyForAnExactWord) {
  struct Case {
    std::vector<const char*> arguments;
    int32_t mode;  // expected in every entry afterwards
  };
  const Case cases[] = {
      {{"game", "-report-stacktrace", "full"}, kStackTraceNative},
      {{"game", "-REPORT-STACKTRACE", "none"}, kStackTraceNone},
      {{"game", "-report-stacktrace", "scriptonly"}, kStackTraceProvider},
      {{"game", "-report-stacktrace", "fullest"}, kStackTraceProvider},  // only begins with a word
      {{"game", "-report-stacktrace", "NONE"}, kStackTraceProvider},     // words keep their case
      {{"game", "-report-stacktrace"}, kStackTraceProvider},             // no value
      {{"game", "-report-stacktrace", "-none"}, kStackTraceProvider},    // an option, not a value
  };
  for (const Case& c : cases) {
    Store(c.arguments);
    for (int severity = 0; severity < kReportSeverityCount; ++severity) {
      EXPECT_EQ(GetReportStackTraceMode(severity), c.mode) << testing::PrintToString(c.arguments);
    }
  }
}

TEST_F(CommandLine, TheStoredCopyOutlivesTheCallersTextsAndAFailedCopyKeepsIt) {
  {
    std::vector<std::string> texts = {"game", "-batchmode", "-logFile", "out.txt"};
    std::vector<const char*> pointers;
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    StoreCommandLine(static_cast<int32_t>(pointers.size()), pointers.data());
    for (std::string& text : texts) text.assign(text.size(), 'x');  // overwritten, then gone
  }
  ASSERT_EQ(GetCommandLineArgumentCount(), 4);
  EXPECT_STREQ(GetCommandLineArguments()[0], "game");
  EXPECT_TRUE(HasCommandLineOption("batchmode"));
  EXPECT_STREQ(GetCommandLineOptionFirstValue("logFile"), "out.txt");

  const std::string huge(4096, 'a');
  const char* larger[] = {"game", "-unattended", huge.c_str()};
  {
    ReportCapture reports;
    FailAllocationsAbove fail(2048);
    StoreCommandLine(3, larger);
    EXPECT_EQ(reports.Count(), 1u);
  }
  EXPECT_EQ(GetCommandLineArgumentCount(), 4);
  EXPECT_STREQ(GetCommandLineOptionFirstValue("logFile"), "out.txt");
  EXPECT_FALSE(HasCommandLineOption("unattended"));
}

TEST_F(CommandLine, NothingIsFoundBeforeOrWithoutArguments) {
  const char* const* nullVector = nullptr;
  for (int32_t argc : {0, -4, 3}) {
    StoreCommandLine(argc, nullVector);
    EXPECT_EQ(GetCommandLineArgumentCount(), 0);
    EXPECT_FALSE(HasCommandLineOption("batchmode"));
    EXPECT_TRUE(IsInteractiveSession());
    EXPECT_EQ(LoggedCommandLine(), "");
  }
}

TEST_F(CommandLine, LogWritesEachArgumentAndHidesSecretValues) {
  struct Case {
    std::vector<const char*> arguments;
    const char* log;
  };
  const Case cases[] = {
      {{"game", "-batchmode"}, "game\n-batchmode\n"},
      {{"game", "-password", "hunter2", "-x"}, "game\n-password\n<hidden>\n-x\n"},
      {{"game", "-auth-token", "abc", "-auth-token", "def"}, "game\n-auth-token\n<hidden>\n-auth-token\n<hidden>\n"},
      {{"game", "-x", "-password"}, "game\n-x\n-password\n"},          // last: no value, no replacement
      {{"game", "-Password", "shown"}, "game\n-Password\nshown\n"},  // compared with case
  };
  for (const Case& c : cases) {
    Store(c.arguments);
    EXPECT_EQ(LoggedCommandLine(), c.log) << testing::PrintToString(c.arguments);
  }
}

TEST_F(CommandLine, ValueListsEndAtTheNextOptionOrANegativeNumber) {
  struct Case {
    std::vector<const char*> arguments;
    const char* option;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {{"game", "-size", "a", "b", "-x", "c"}, "size", {"a", "b"}},
      {{"game", "-SIZE", "a"}, "size", {"a"}},                        // other letter case
      {{"game", "-size"}, "size", {}},                                // last argument: no values
      {{"game", "-offset", "4", "-3", "5"}, "offset", {"4"}},          // a negative number ends the list
      {{"game", "-size=4", "5"}, "size", {}},                         // name=value is not the option
      {{"game", "-size", "1", "size", "2"}, "size", {"1", "size", "2"}},  // a repetition without '-' is a value
      {{"game", "-list", "a", "-list", "b"}, "list", {"a"}},
      {{"game"}, "size", {}},
  };
  for (const Case& c : cases) {
    Store(c.arguments);
    DynamicArray<CoreString> values;
    ASSERT_TRUE(GetCommandLineOptionValues(c.option, values));
    std::vector<std::string> got;
    for (const CoreString& value : values) got.push_back(value.CStr());
    EXPECT_EQ(got, c.values) << testing::PrintToString(c.arguments);
    EXPECT_STREQ(GetCommandLineOptionValue(c.option).CStr(), c.values.empty() ? "" : c.values[0].c_str());
    FreeCommandLineValues(values);
  }
  // One array listed twice: the second listing allocates again.
  Store({"game", "-list", "a", "b"});
  DynamicArray<CoreString> reused;
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(GetCommandLineOptionValues("list", reused));
    ASSERT_EQ(reused.size, 2u);
    EXPECT_STREQ(reused[1].CStr(), "b");
  }
  FreeCommandLineValues(reused);
}

TEST_F(CommandLine, HelpListsEveryOptionOnItsOwnLine) {
  char* text = nullptr;
  size_t size = 0;
  FILE* output = open_memstream(&text, &size);
  PrintCommandLineHelp(output);
  std::fclose(output);
  std::string help(text, size);
  free(text);
  for (int32_t i = 0; i < kCommandLineOptionHelpCount; ++i) {
    EXPECT_NE(help.find(std::string("\n  -") + kCommandLineOptionHelp[i].name), std::string::npos)
        << kCommandLineOptionHelp[i].name;
  }
}
