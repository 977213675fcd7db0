// The frame a managed exception report names, chosen from stack-trace texts of the runtime's form.
#include <gtest/gtest.h>

#include <string>

#include "scripting/exceptions/script_exception_info.h"

namespace {

// A failing row is named by its what text through SCOPED_TRACE, and the EXPECT checks let the
// remaining rows still run. Each row must yield a location, so a trace without one belongs in the
// next test.
TEST(ScriptSourceLocation, ChoosesTheFrameTheRulesName) {
  struct Case {
    const char* what;
    const char* trace;
    const char* file;
    int32_t line;
  };
  const Case cases[] = {
      {"first frame under the current folder", "  at A.B () in /game/Assets/Player.cs:12\n  at C.D () in Other.cs:3\n",
       "/game/Assets/Player.cs", 12},
      {"first frame elsewhere: the first relative one after it",
       "  at A.B () in /usr/src/Engine.cs:40\n  at C.D () in /opt/x/More.cs:8\n  at E.F () in Assets/Enemy.cs:77\n",
       "Assets/Enemy.cs", 77},
      {"first frame elsewhere and no relative one: the first",
       "  at A.B () in /usr/src/Engine.cs:40\n  at C.D () in /opt/x/More.cs:8\n", "/usr/src/Engine.cs", 40},
      {"a relative first frame is kept", "  at A.B () in Assets/Door.cs:5\n", "Assets/Door.cs", 5},
      {"backslashes become slashes", "  at A.B () in Assets\\Sub\\Door.cs:6\n", "Assets/Sub/Door.cs", 6},
      {"a drive letter's colon does not end the name", "  at A.B () in C:\\Game\\Door.cs:9\n", "C:/Game/Door.cs", 9},
      {"frames without a file name none", "  at A.B () in <4f2e8c>:0\n  at C.D () in /game/Assets/Lift.cs:31\n",
       "/game/Assets/Lift.cs", 31},
      {"the folder test is on whole components", "  at A.B () in /gamedata/Crate.cs:2\n  at C.D () in Box.cs:1\n",
       "Box.cs", 1},
      {"the line ends at the first non-digit", "  at A.B () in Assets/Key.cs:123abc\n", "Assets/Key.cs", 123},
  };
  // The folder has no trailing slash, so the /gamedata row tells a whole-component test from a
  // plain prefix test: /gamedata/Crate.cs begins with /game yet counts as elsewhere, and the
  // relative Box.cs:1 wins.
  const CoreString folder("/game");
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    CoreString file;
    int32_t line = 0;
    EXPECT_TRUE(ChooseScriptSourceLocation(item.trace, folder, file, line));
    EXPECT_STREQ(file.CStr(), item.file);
    EXPECT_EQ(line, item.line);
  }
}

TEST(ScriptSourceLocation, TextsWithoutALocation) {
  for (const char* trace : {"", "  at A.B () <0x00012>\n", "  at A.B () in Assets/NoColon.cs\n",
                            "  at A.B () in <filename unknown>:0\n"}) {
    SCOPED_TRACE(trace);
    // Stale values go in so that a failed choice must be seen to overwrite both outputs: the file
    // ends empty and the line -1, not "stale" and 7.
    CoreString file("stale");
    int32_t line = 7;
    EXPECT_FALSE(ChooseScriptSourceLocation(trace, CoreString("/game"), file, line));
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(line, -1);
  }
  // A null trace is accepted and reported as having no location; only the return value is checked
  // for it.
  CoreString file;
  int32_t line = 0;
  EXPECT_FALSE(ChooseScriptSourceLocation(nullptr, CoreString("/game"), file, line));
}

}  // namespace
