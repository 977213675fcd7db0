/*
 * Checks placement, style and mode changes of WindowScreenState without a real window system.
 * MakeState resets the global fake window, builds a table of two side-by-side monitors and
 * attaches a state to the fake. The state then calls back through kFakeOps, which answers from
 * gWindow and logs restore, position, frame and foreground calls as strings. Tests compare that
 * log or the stored style, so a changed call order shows up as a failure. A test that needs a
 * special fake window must set it after MakeState.
 */
#include "app/window/window_screen_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/window/monitor_table.h"

namespace {

// A window system that keeps one window's style and rectangle and records the calls.
struct FakeWindow {
  OsWindow parent = 0;
  // The thick frame is there at the start so that a test can see it being taken away.
  uint32_t style = kStyleFixedWindow | kStyleThickFrame;
  int32_t left = 0, top = 0, right = 640, bottom = 480;
  bool shownNormally = true;
  std::vector<std::string> calls;
} gWindow;

void Record(const std::string& call) { gWindow.calls.push_back(call); }

// Entries are matched to the members of WindowSystemOps by position, so a change of order there
// must be repeated here.
const WindowSystemOps kFakeOps = {
    [](OsWindow) { return gWindow.parent; },
    [](OsWindow) { return gWindow.style; },
    [](OsWindow, uint32_t style) { gWindow.style = style; },
    [](uint32_t style, int32_t extents[4]) {
      // A caption adds 30 above and 4 on the other sides; a popup has no frame.
      const bool framed = (style & kStylePopup) == 0;
      extents[0] = extents[2] = extents[3] = framed ? 4 : 0;
      extents[1] = framed ? 30 : 0;
    },
    [](OsWindow, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
      *left = gWindow.left, *top = gWindow.top, *right = gWindow.right, *bottom = gWindow.bottom;
      return true;
    },
    [](OsWindow, int32_t* width, int32_t* height) {
      *width = gWindow.right - gWindow.left, *height = gWindow.bottom - gWindow.top;
      return true;
    },
    [](OsWindow) { return gWindow.shownNormally; },
    [](OsWindow) { Record("restore"); },
    [](OsWindow, WindowZOrder order, int32_t x, int32_t y, int32_t width, int32_t height, bool show) {
      // Indexed by the numeric value of WindowZOrder, so the names must stay in the order of its
      // enumerators. The call is only logged: the stored rectangle does not move, and a test that
      // needs another one sets it by hand.
      const char* orders[] = {"normal", "topmost", "top"};
      Record(std::string("pos ") + orders[static_cast<int>(order)] + " " + std::to_string(x) + "," +
             std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height) +
             (show ? " shown" : " hidden"));
      return true;
    },
    [](OsWindow) { Record("frame"); },
    [](OsWindow) { Record("foreground"); },
};

void BuildTwoMonitors() {
  OsDisplayAdapter adapters[2] = {{"main", true, true}, {"second", true, true}};
  OsMonitor monitors[2] = {{"main", 0, 0, 1920, 1080}, {"second", 1920, 0, 3840, 1080}};
  BuildMonitorTable(adapters, 2, monitors, 2);
}

WindowScreenState MakeState(WindowOptions options = {}) {
  // The fake and the monitor table come first because Construct reads the desktop's size.
  gWindow = FakeWindow();
  BuildTwoMonitors();
  WindowScreenState state;
  state.Construct(&kFakeOps, options);
  state.AttachWindow(1);
  return state;
}

TEST(WindowPlacement, CentresOnTheChosenMonitor) {
  WindowOptions options;
  options.monitorOption = 1;
  WindowScreenState state = MakeState(options);
  EXPECT_EQ(state.virtualWidth, 3840);
  // The frame adds 4 + 4 to the width and 30 + 4 to the height. Then x = 1920 + (1920 - 648) / 2 =
  // 2556 and y = (1080 - 514) / 2 = 283.
  state.PlaceWindow(640, 480, false, false);
  // Outer 648 x 514 centred in (1920, 0, 1920, 1080).
  ASSERT_EQ(gWindow.calls, std::vector<std::string>{"pos normal 2556,283 648x514 shown"});

  // Larger than the monitor: the outer rectangle goes to the screen origin.
  gWindow.calls.clear();
  state.PlaceWindow(2000, 1200, false, false);
  // The origin is that of the whole screen, 0,0, although the chosen monitor starts at x = 1920.
  EXPECT_EQ(gWindow.calls, std::vector<std::string>{"pos normal 0,0 2008x1234 shown"});
}

TEST(WindowPlacement, TargetMonitorFallsBackAndClamps) {
  // With option -1 the preference decides, and with both at -1 the first monitor is taken. An
  // option of 0 or more wins over the preference, even when it is 0. Option 7 is beyond the table
  // of two and ends at the last monitor.
  struct Case {
    int32_t option, preference, expectedLeft;
  } cases[] = {{-1, -1, 0}, {-1, 1, 1920}, {1, -1, 1920}, {7, -1, 1920}, {0, 1, 0}};
  for (const Case& c : cases) {
    WindowOptions options;
    options.monitorOption = c.option;
    options.monitorPreference = c.preference;
    WindowScreenState state = MakeState(options);
    EXPECT_EQ(state.GetTargetMonitorRect().left, c.expectedLeft) << c.option << " " << c.preference;
  }
}

TEST(WindowPlacement, FullScreenIsTopmostAndRestoresFirst) {
  WindowOptions options;
  options.windowless = true;
  WindowScreenState state = MakeState(options);
  // The popup style has no frame, so the outer rectangle equals the monitor's 1920 x 1080; the 640
  // x 480 passed below is not used for it.
  state.ApplyWindowStyle(true);
  gWindow.shownNormally = false;
  state.PlaceWindow(640, 480, true, false);
  EXPECT_EQ(gWindow.calls, (std::vector<std::string>{"restore", "pos topmost 0,0 1920x1080 hidden"}));
}

TEST(WindowPlacement, FindsTheMonitorHoldingMostOfTheWindow) {
  WindowScreenState state = MakeState();
  // The window is 800 wide: 120 columns lie on the first monitor and 680 on the second. The
  // rectangle set further down touches neither monitor, and the answer falls back to index 0.
  gWindow.left = 1800, gWindow.right = 2600, gWindow.top = 100, gWindow.bottom = 700;
  EXPECT_EQ(state.FindMonitorOfWindow(), 1);
  gWindow.left = 5000, gWindow.right = 5100;
  EXPECT_EQ(state.FindMonitorOfWindow(), 0);
}

TEST(WindowStyle, FollowsTheMode) {
  WindowOptions resizable;
  resizable.resizableWindow = true;
  WindowScreenState state = MakeState(resizable);
  state.ApplyWindowStyle(true);
  EXPECT_EQ(gWindow.style, kStylePopup);
  // Back to windowed: caption and the resizable frame come back, and the frame fix runs.
  state.ApplyWindowMode(true, false, false, 640, 480, kWindowModePlace | kWindowModePlaceFullScreen |
                                                          kWindowModeRewriteStyle);
  EXPECT_EQ(gWindow.style, kStyleOverlappedWindow);
  EXPECT_EQ(gWindow.calls.back(), "foreground");
  // The frame fix has to come before the window is brought to the foreground.
  EXPECT_EQ(gWindow.calls[gWindow.calls.size() - 2], "frame");

  WindowScreenState fixed = MakeState();
  fixed.ApplyWindowStyle(false);
  EXPECT_EQ(gWindow.style, kStyleFixedWindow);
  // Multi-display mode takes the frame away even though full screen is false.
  fixed.multiDisplay = true;
  fixed.ApplyWindowStyle(false);
  EXPECT_EQ(gWindow.style, kStylePopup | kStyleVisible);

  WindowScreenState child = MakeState();
  // A window with a parent keeps the style it has, full screen or not.
  gWindow.parent = 9;
  const uint32_t before = gWindow.style;
  child.ApplyWindowStyle(true);
  EXPECT_EQ(gWindow.style, before);
}

TEST(WindowStyle, UnchangedModeDoesNothingUnlessForced) {
  WindowScreenState state = MakeState();
  state.ApplyWindowMode(false, false, false, 640, 480, kWindowModePlace | kWindowModeRewriteStyle);
  EXPECT_TRUE(gWindow.calls.empty());
  // Force gets past the unchanged-mode check, but during a resize the window is not positioned:
  // only the foreground call is logged.
  state.resizeInProgress = true;
  state.ApplyWindowMode(false, false, false, 640, 480, kWindowModePlace | kWindowModeForce);
  EXPECT_EQ(gWindow.calls, std::vector<std::string>{"foreground"});
}

}  // namespace
