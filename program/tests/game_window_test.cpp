// The program with a window, on the virtual X server this test runs on (1024 x 768): windows that are
// never shown still run their frames, a requested size beyond the screen is cut to it and only the
// size the window really has is stored, and a cancelled configuration dialog ends the program
// without loading a scene or storing a preference.
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "program/tests/game_child.h"

// Last: its macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The program's preferences go to a folder of the test's own.
class GameWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeGameFolder("game-window", 3);
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  std::string Game() const { return folder_ + "/game"; }
  std::string folder_;
};

// The first W x H after the text, or false.
bool ReadSize(const std::string& output, const std::string& text, int* width, int* height) {
  const size_t at = output.find(text);
  return at != std::string::npos && std::sscanf(output.c_str() + at + text.size(), "%d x %d", width, height) == 2;
}

TEST_F(GameWindowTest, AWindowThatIsNeverShownRunsItsFramesToTheLimit) {
  const std::vector<std::vector<std::string>> options = {
      {"-hide-window"}, {"-windowless", "1"}, {"-parent-window", "no-parent"}, {"-parent-window", "NO-PARENT"}};
  for (const std::vector<std::string>& option : options) {
    SCOPED_TRACE(option[0]);
    std::vector<std::string> arguments = {Game()};
    arguments.insert(arguments.end(), option.begin(), option.end());
    arguments.insert(arguments.end(), {"-quit-after-frames", "20"});
    const RunResult run = RunGame(arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("main loop ended after 20 frames"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(", hidden"), std::string::npos) << run.output;
  }
}

TEST_F(GameWindowTest, ASizeBeyondTheScreenIsCutToItAndTheRealSizeIsStored) {
  // Windowed: the sample's settings start full screen, which the OpenGL device honours.
  const RunResult first = RunGame({Game(), "-start-width", "100000", "-start-height", "100000", "-start-fullscreen",
                                   "0", "-quit-after-frames", "3"});
  ASSERT_EQ(first.status, 0) << first.output;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadSize(first.output, "main window: ", &width, &height)) << first.output;
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  EXPECT_LE(width, 1024);
  EXPECT_LE(height, 768);
  int screenWidth = 0, screenHeight = 0;
  ASSERT_TRUE(ReadSize(first.output, "screen: ", &screenWidth, &screenHeight)) << first.output;
  EXPECT_EQ(screenWidth, width);
  EXPECT_EQ(screenHeight, height);
  EXPECT_NE(first.output.find("x " + std::to_string(height) + ", windowed"), std::string::npos) << first.output;

  // The next run opens with what was stored: the size the window had.
  const RunResult second = RunGame({Game(), "-quit-after-frames", "3"});
  ASSERT_EQ(second.status, 0) << second.output;
  int storedWidth = 0, storedHeight = 0;
  ASSERT_TRUE(ReadSize(second.output, "asked for ", &storedWidth, &storedHeight)) << second.output;
  EXPECT_EQ(storedWidth, width);
  EXPECT_EQ(storedHeight, height);
}

// Embedded in another program's window: the main window takes the host's size, cut to the screen,
// and never shows the configuration dialog; a parent that reads as 0 cannot hold a window.
TEST_F(GameWindowTest, AParentWindowHoldsTheMainWindowAtItsOwnSizeCutToTheScreen) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  struct Case {
    int width, height, expectedWidth, expectedHeight;
  };
  for (const Case& test : {Case{640, 400, 640, 400}, Case{3000, 2000, 1024, 768}}) {
    SCOPED_TRACE(test.width);
    const Window host =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, test.width, test.height, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(host));
    const RunResult run = RunGame({Game(), "-parent-window", id, "-show-config-dialog", "-quit-after-frames", "3"});
    EXPECT_EQ(run.status, 0) << run.output;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadSize(run.output, "main window: ", &width, &height)) << run.output;
    EXPECT_EQ(width, test.expectedWidth);
    EXPECT_EQ(height, test.expectedHeight);
    EXPECT_NE(run.output.find(", embedded"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("main loop ended after 3 frames"), std::string::npos) << run.output;
    XDestroyWindow(display, host);
    XSync(display, False);
  }
  XCloseDisplay(display);
  const RunResult none = RunGame({Game(), "-parent-window", "0", "-quit-after-frames", "3"});
  EXPECT_EQ(none.status, 1) << none.output;
  EXPECT_NE(none.output.find("does not name a window"), std::string::npos) << none.output;
}

// Presses Escape once a window of the program has the keyboard focus.
void PressEscapeWhenFocused() {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  for (int attempt = 0; attempt < 6000; ++attempt) {  // about 60 s
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != PointerRoot && focus != None && focus != DefaultRootWindow(display)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const KeyCode code = XKeysymToKeycode(display, XK_Escape);
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  XFlush(display);
  XCloseDisplay(display);
}

TEST_F(GameWindowTest, ACancelledConfigurationDialogEndsTheProgramWithoutASceneOrAStoredPreference) {
  std::thread player(PressEscapeWhenFocused);
  const RunResult cancelled = RunGame({Game(), "-show-config-dialog", "-start-width", "1000", "-start-height", "700",
                                       "-quit-after-frames", "3"});
  player.join();
  EXPECT_EQ(cancelled.status, 0) << cancelled.output;
  EXPECT_NE(cancelled.output.find("the configuration dialog was cancelled"), std::string::npos) << cancelled.output;
  EXPECT_EQ(cancelled.output.find("first scene:"), std::string::npos) << cancelled.output;
  EXPECT_EQ(cancelled.output.find("screen: "), std::string::npos) << cancelled.output;
  EXPECT_NE(cancelled.output.find("main loop ended after 0 frames"), std::string::npos) << cancelled.output;

  // The overrides of the cancelled run were not stored: the next run asks for the settings' size.
  const RunResult next = RunGame({Game(), "-quit-after-frames", "3"});
  ASSERT_EQ(next.status, 0) << next.output;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadSize(next.output, "asked for ", &width, &height)) << next.output;
  EXPECT_NE(width, 1000);
  EXPECT_NE(height, 700);
}

}  // namespace
