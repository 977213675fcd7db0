// The sample's C# GUI in the program, on the virtual X server this test runs on: the first-frame
// scene with the GUI script, a click on its button injected through XTest at the button's place in
// the window, and the script's log of the press, exactly once.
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

// A left click at (x, y) of the window.
void ClickInWindow(Display* display, Window window, int x, int y) {
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  XTestFakeButtonEvent(display, 1, True, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  XTestFakeButtonEvent(display, 1, False, 0);
  XFlush(display);
}

TEST(GameGuiClick, AClickOnTheSampleButtonIsLoggedOnce) {
  const std::string folder = MakeGameFolder("game-gui-click", 0, "--first-frame --gui");
  const std::string managed = folder + "/game_Data/managed";
  for (const char* name : {"libgame_script_runtime.so", "GameEngine.dll"}) {
    ASSERT_TRUE(CopyFile(std::string(ENGINE_MANAGED_FOLDER) + "/" + name, managed + "/" + name)) << name;
  }
  setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0", 1);
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  Child child = Spawn({folder + "/game", "-start-width", "320", "-start-height", "240", "-start-fullscreen", "0"});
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
  kill(child.pid, SIGINT);
  const RunResult run = WaitForChild(child);
  output += run.output;
  unsetenv("ASAN_OPTIONS");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_NE(display, nullptr);
  EXPECT_NE(window, static_cast<Window>(None)) << output;
  EXPECT_TRUE(pressed) << output;
  EXPECT_EQ(CountOf(output, "SampleGui: pressed"), 1u) << output;
  EXPECT_EQ(run.status, 0) << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
