#include "app/diagnostics/command_line_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/system/command_line.h"

namespace {
std::vector<std::string> Split(const std::string& line) {
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  DynamicArray<char*> vector;
  EXPECT_TRUE(SplitCommandLine(vector, text.data()));
  std::vector<std::string> entries;
  for (size_t i = 0; i < vector.size; ++i) entries.emplace_back(vector[i]);
  EXPECT_GE(entries.size(), 1u);
  if (!entries.empty()) {
    EXPECT_EQ(entries[0], "");  // entry 0 is always empty and lies outside the text
    EXPECT_TRUE(vector[0] < text.data() || vector[0] > text.data() + text.size());
  }
  vector.FreeStorage();
  if (!entries.empty()) entries.erase(entries.begin());
  return entries;
}

struct SplitCase {
  const char* line;
  std::vector<std::string> tokens;
};
}  // namespace

TEST(CommandLineSplitTest, SplitsByTheProgramsOwnRules) {
  const SplitCase cases[] = {
      {"\"C:\\Program Files\\demo\\play.exe\" -w 800", {"C:\\Program Files\\demo\\play.exe", "-w", "800"}},
      {"C:\\demo\\play.exe\t  \t -w   800", {"C:\\demo\\play.exe", "-w", "800"}},
      {"play.exe \"a b\"", {"play.exe", "a b"}},
      {"play.exe \"\" x", {"play.exe", "", "x"}},
      {"play.exe \"a\"b c\" d", {"play.exe", "a\"b c", "d"}},
      // A later token keeps a backslash and the quote after it.
      {"play.exe \"a\\\"b c\"", {"play.exe", "a\\\"b c"}},
      // A quoted token cut off by the end of the line keeps its last character.
      {"play.exe \"abc", {"play.exe", "abc"}},
      {"   play.exe   ", {"play.exe"}},
      {"", {}},
      {" \t\r\n", {}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(Split(c.line), c.tokens) << c.line;
}

TEST(CommandLineSplitTest, ArgumentVectorOfThisProcessHoldsItsProgram) {
  ASSERT_TRUE(BuildArgumentVector());
  ASSERT_GE(GetCommandLineArgumentCount(), 2);
  EXPECT_STREQ(GetCommandLineArguments()[0], "");
  EXPECT_NE(std::string(GetCommandLineArguments()[1]).find("app_diagnostics_tests"), std::string::npos);
}

TEST(CommandLineSplitTest, ProcessQueries) {
  EXPECT_TRUE(TextEqualsIgnoreCase("Window-Mode", "window-MODE"));
  EXPECT_FALSE(TextEqualsIgnoreCase("window", "windows"));
  EXPECT_EQ(GetWindowsVersionNumber(), 0);
  uint32_t rid = 0;
  EXPECT_EQ(GetProcessIntegrityLevel(&rid), 0);
  EXPECT_FALSE(IsLowIntegrityProcess());
  // The test runs without a tracer (a debugging run of it would see true).
  EXPECT_FALSE(IsDebuggerAttached());
}
