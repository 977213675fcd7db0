// The sample's C# GUI in the program, on the virtual X server this test runs on: the first-frame
// scene with the GUI script, a click on its button injected through XTest at the button's place in
// the window, and the script's log of the press, exactly once; and the script's clipped label, cut
// at its clip rectangle's edge on OpenGL and on Vulkan alike; and the sample game played with the
// keyboard.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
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

// The button's centre in the window (the sample script's rectangle 10, 180, 100 x 30).
constexpr int kButtonX = 60;
constexpr int kButtonY = 195;

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The program's main window: the viewable top-level window of the requested size (the virtual server
// has no window manager, so nothing else is there). None when it is not up within about 60 s.
Window FindGameWindow(Display* display, int width, int height) {
  for (int attempt = 0; attempt < 6000; ++attempt) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
      for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            attributes.width == width && attributes.height == height) {
          found = children[i];
        }
      }
      if (children != nullptr) XFree(children);
    }
    if (found != None) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return None;
}

// The pointer moved to (x, y) of the window (which then has the keyboard: the server has no window
// manager).
void PointAt(Display* display, Window window, int x, int y) {
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// A left click at (x, y) of the window.
void ClickInWindow(Display* display, Window window, int x, int y) {
  PointAt(display, window, x, y);
  XTestFakeButtonEvent(display, 1, True, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  XTestFakeButtonEvent(display, 1, False, 0);
  XFlush(display);
}

// The game of folder with the managed runtime in a 320 x 240 window, with the further arguments.
Child StartInWindow(const std::string& folder, const std::vector<std::string>& more = {}) {
  const std::string managed = folder + "/game_Data/managed";
  for (const char* name : {"libgame_script_runtime.so", "GameEngine.dll"}) {
    EXPECT_TRUE(CopyFile(std::string(ENGINE_MANAGED_FOLDER) + "/" + name, managed + "/" + name)) << name;
  }
  setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0", 1);
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  std::vector<std::string> arguments = {folder + "/game", "-start-width", "320", "-start-height", "240",
                                        "-start-fullscreen", "0"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return Spawn(arguments);
}

// Asks the game to quit (SIGINT) and reads it to its end.
RunResult StopInWindow(Child child) {
  kill(child.pid, SIGINT);
  const RunResult run = WaitForChild(child);
  unsetenv("ASAN_OPTIONS");
  unsetenv("XDG_CONFIG_HOME");
  return run;
}

TEST(GameGuiClick, AClickOnTheSampleButtonIsLoggedOnce) {
  const std::string folder = MakeGameFolder("game-gui-click", 0, "--first-frame --gui");
  Child child = StartInWindow(folder);
  std::string output;
  ASSERT_TRUE(ReadUntil(child.output, "SampleGui: ready", output)) << output;
  ASSERT_TRUE(ReadUntil(child.output, "frame 1:", output)) << output;

  Display* display = XOpenDisplay(nullptr);
  const Window window = display != nullptr ? FindGameWindow(display, 320, 240) : None;
  bool pressed = false;
  if (window != None) {
    ClickInWindow(display, window, kButtonX, kButtonY);
    pressed = ReadUntil(child.output, "SampleGui: pressed", output);
    // A while longer: the one click must not be logged again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (display != nullptr) XCloseDisplay(display);
  const RunResult run = StopInWindow(child);
  output += run.output;
  EXPECT_NE(display, nullptr);
  EXPECT_NE(window, static_cast<Window>(None)) << output;
  EXPECT_TRUE(pressed) << output;
  EXPECT_EQ(CountOf(output, "SampleGui: pressed"), 1u) << output;
  EXPECT_EQ(run.status, 0) << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

// The sample game in its window, played with the keyboard: the D key held (through XTest, the
// pointer in the window so that it has the keyboard) drives the player right along the movement axis
// into the first crate, and its script logs the axis and the collision.
TEST(GameKeyboard, TheSampleGameIsPlayedWithTheKeyboardInItsWindow) {
  const std::string folder = MakeGameFolder("game-keyboard", 0, "--game");
  Child child = StartInWindow(folder, {"-game-seconds", "120"});
  std::string output;
  ASSERT_TRUE(ReadUntil(child.output, "player: starts at", output)) << output;

  Display* display = XOpenDisplay(nullptr);
  const Window window = display != nullptr ? FindGameWindow(display, 320, 240) : None;
  bool collided = false;
  if (window != None) {
    PointAt(display, window, 160, 120);
    const KeyCode d = XKeysymToKeycode(display, XK_d);
    XTestFakeKeyEvent(display, d, True, 0);
    XFlush(display);
    collided = ReadUntil(child.output, "collision 1: with 'Crate 1'", output);
    XTestFakeKeyEvent(display, d, False, 0);
    XFlush(display);
  }
  if (display != nullptr) XCloseDisplay(display);
  const RunResult run = StopInWindow(child);
  output += run.output;
  EXPECT_NE(window, static_cast<Window>(None)) << output;
  EXPECT_TRUE(collided) << output;
  EXPECT_NE(output.find("player: axes (1.00, 0.00)"), std::string::npos) << output;
  EXPECT_EQ(run.status, 0) << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

// The clipped label's rows and its clip rectangle's right edge (the script's BeginClip at 150, 40,
// 40 x 24), and the columns looked at: the sky lies behind all of them.
constexpr int kClipTop = 40;
constexpr int kClipBottom = 64;
constexpr int kClipLeft = 150;
constexpr int kClipRight = 190;
constexpr int kLookRight = 225;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows from the top
};

// The first and last column in the label's rows where a pixel is not the clear colour (the sky),
// or -1 and -1 when there is none.
std::pair<int, int> TextColumns(const Picture& picture) {
  constexpr int kSky[3] = {51, 77, 128};
  int first = -1, last = -1;
  for (int x = kClipLeft - 10; x < kLookRight; ++x) {
    for (int y = kClipTop; y < kClipBottom; ++y) {
      const uint8_t* pixel = &picture.rgb[(static_cast<size_t>(y) * static_cast<size_t>(picture.width) + x) * 3];
      bool sky = true;
      for (int c = 0; c < 3; ++c) sky = sky && std::abs(pixel[c] - kSky[c]) <= 24;
      if (sky) continue;
      if (first < 0) first = x;
      last = x;
      break;
    }
  }
  return {first, last};
}

TEST(GameGuiClip, AClippedLabelIsCutAtTheSameColumnOnOpenGLAndVulkan) {
  const char* manifest = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
  if (access(manifest, R_OK) != 0) GTEST_SKIP() << "no Vulkan driver on this machine";
  setenv("VK_ICD_FILENAMES", manifest, 1);
  setenv("VK_DRIVER_FILES", manifest, 1);
  std::pair<int, int> columns[2];
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "OpenGL" : "Vulkan");
    const std::string folder = MakeGameFolder("game-gui-clip", 0, "--first-frame --gui");
    const std::string managed = folder + "/game_Data/managed";
    for (const char* name : {"libgame_script_runtime.so", "GameEngine.dll"}) {
      ASSERT_TRUE(CopyFile(std::string(ENGINE_MANAGED_FOLDER) + "/" + name, managed + "/" + name)) << name;
    }
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    const std::string path = folder + "/frame3.ppm";
    std::vector<std::string> arguments = {folder + "/game", "-start-width", "320", "-start-height", "240",
                                          "-start-fullscreen", "0", "-graphics-threading-off", "-capture-frame", "3",
                                          path, "-quit-after-frames", "5"};
    if (run == 1) arguments.push_back("-renderer-vulkan");
    const RunResult result = RunGame(arguments);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(result.status, 0) << result.output;
    if (run == 1) {
      EXPECT_NE(result.output.find("graphics: Vulkan"), std::string::npos) << result.output;
    }
    Picture picture;
    ASSERT_TRUE(ReadPpmPicture(path, &picture.width, &picture.height, &picture.rgb)) << result.output;
    ASSERT_EQ(picture.width, 320);
    columns[run] = TextColumns(picture);
    // The text starts inside the rectangle, reaches its edge and stops there.
    EXPECT_GE(columns[run].first, kClipLeft) << result.output;
    EXPECT_GE(columns[run].second, kClipRight - 8);
    EXPECT_LT(columns[run].second, kClipRight);
    std::system(("rm -rf '" + folder + "'").c_str());
  }
  EXPECT_EQ(columns[1].second, columns[0].second);
}

}  // namespace
