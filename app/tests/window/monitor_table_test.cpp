/*
 * Checks how the monitor table is ordered, limited, activated and searched, using invented
 * screens. Build turns the screens into the adapter and monitor arrays the table is made from, and
 * InstallActivationServices supplies callbacks that record into gActivation. The table and the
 * services are shared by the whole program, so each test starts with its own Build, and tests that
 * activate a display install the services before they do so.
 */
#include "app/window/monitor_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Screen {
  const char* name;
  int32_t left, top, width, height;
  bool hasSettings = true;
};

// Gives each screen one adapter and one monitor with the same name. Monitors are described by
// their edges, so right and bottom are the position plus the size.
void Build(const std::vector<Screen>& screens) {
  std::vector<OsDisplayAdapter> adapters;
  std::vector<OsMonitor> monitors;
  for (const Screen& screen : screens) {
    OsDisplayAdapter adapter = {};
    // The struct starts zeroed and the copy stops one short of its end, so a long name is cut but
    // stays terminated.
    std::strncpy(adapter.name, screen.name, sizeof adapter.name - 1);
    adapter.attachedToDesktop = true;
    adapter.hasSettings = screen.hasSettings;
    adapters.push_back(adapter);
    OsMonitor monitor = {{}, screen.left, screen.top, screen.left + screen.width, screen.top + screen.height};
    std::strncpy(monitor.name, screen.name, sizeof monitor.name - 1);
    monitors.push_back(monitor);
  }
  BuildMonitorTable(adapters.data(), static_cast<int32_t>(adapters.size()), monitors.data(),
                    static_cast<int32_t>(monitors.size()));
}

struct Activation {
  bool multiDisplay = true;
  bool outputOpens = true;
  bool moveSucceeds = true;
  std::vector<int32_t> opened;
  std::vector<std::string> moves;
} gActivation;

// The callbacks read gActivation when they are called, so a test can change a flag after
// installing them. Installing again clears the recorded calls.
void InstallActivationServices() {
  gActivation = Activation();
  SetDisplayActivationServices({
      [] { return gActivation.multiDisplay; },
      [] { return OsWindow{77}; },
      [](int32_t display) {
        // Recorded before the answer is given, so outputs that fail to open are listed too.
        gActivation.opened.push_back(display);
        return gActivation.outputOpens;
      },
      [](OsWindow window, int32_t x, int32_t y, int32_t width, int32_t height, bool resize) {
        // The size appears only when a resize is asked for; "77 0,0" therefore means that window
        // 77 was moved and kept its size.
        gActivation.moves.push_back(std::to_string(window) + " " + std::to_string(x) + "," + std::to_string(y) +
                                    (resize ? " " + std::to_string(width) + "x" + std::to_string(height) : ""));
        return gActivation.moveSucceeds;
      },
      nullptr,
  });
}

// The screen at the origin is given second and must move to index 0, with adapterIndex and
// displayIndex rewritten to match the new order.
TEST(MonitorTable, PrimaryComesFirstAndIndicesAreRenumbered) {
  Build({{"left", -1920, 0, 1920, 1080}, {"main", 0, 0, 2560, 1440}, {"off", 2560, 0, 800, 600, false}});
  ASSERT_EQ(GetMonitorCount(), 2);  // the adapter without settings is left out
  EXPECT_EQ(GetPrimaryMonitorIndex(), 0);
  const MonitorRecord* first = GetMonitorInfoByIndex(0);
  const MonitorRecord* second = GetMonitorInfoByIndex(1);
  EXPECT_STREQ(first->deviceName, "main");
  EXPECT_EQ(first->primary, 1);
  EXPECT_EQ(first->active, 1);
  EXPECT_EQ(first->width, 2560);
  EXPECT_STREQ(second->deviceName, "left");
  EXPECT_EQ(second->left, -1920);
  EXPECT_EQ(second->primary, 0);
  EXPECT_EQ(second->active, 0);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(GetMonitorInfoByIndex(i)->adapterIndex, i);
    EXPECT_EQ(GetMonitorInfoByIndex(i)->displayIndex, i);
  }
  EXPECT_EQ(GetMonitorInfoByIndex(2), nullptr);
  EXPECT_EQ(GetMonitorInfoByIndex(-1), nullptr);
  EXPECT_TRUE(IsDisplayActive(0));
  EXPECT_FALSE(IsDisplayActive(1));
  EXPECT_FALSE(IsDisplayActive(5));
}

TEST(MonitorTable, KeepsAtMostEightAndSortsTheRest) {
  std::vector<Screen> screens;
  const char* names[] = {"m9", "m8", "m7", "m6", "m5", "m4", "m3", "m2", "m1", "m0"};
  // The one screen at the origin, m0, comes tenth and is cut off by the limit of eight.
  for (int i = 0; i < 10; ++i) screens.push_back({names[i], (9 - i) * 100, 0, 100, 100});
  Build(screens);
  ASSERT_EQ(GetMonitorCount(), 8);
  // The first eight adapters are m9..m2 at 900..200; none lies at the origin, so slot 0 stays first.
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(GetMonitorInfoByIndex(i)->left, 200 + 100 * i);
  int32_t width = -1, height = -1;
  GetDisplaySystemSize(8, &width, &height);
  // Index 8 is just past the end, and the caller's value stays as it was.
  EXPECT_EQ(width, -1);
}

TEST(MonitorTable, ActivationClampsAndFindsPointsOnActiveDisplays) {
  Build({{"main", 0, 0, 1920, 1080}, {"right", 1920, 0, 1920, 1080}});
  InstallActivationServices();
  ASSERT_TRUE(ActivateDisplay(1, 4000, 720, 60));
  const MonitorRecord* right = GetMonitorInfoByIndex(1);
  // The requested width of 4000 is held to the monitor's 1920, while 720 fits within 1080 and is
  // kept.
  EXPECT_EQ(right->currentWidth, 1920);
  EXPECT_EQ(right->currentHeight, 720);
  EXPECT_EQ(right->refreshRate, 60);
  EXPECT_TRUE(IsDisplayActive(1));
  // Only display 1 is counted, although the primary display is active from the start.
  EXPECT_EQ(GetActivatedDisplayCount(), 1);
  EXPECT_EQ(gActivation.opened, std::vector<int32_t>{1});
  EXPECT_EQ(gActivation.moves, std::vector<std::string>{"77 0,0"});
  int32_t width = 0, height = 0;
  GetDisplayRenderingSize(1, &width, &height);
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 720);

  // y counts upward from the bottom of display 0: display 1 spans y 360..1079.
  int32_t localX = -1, localY = -1;
  // Display 1 shows 720 of the 1080 rows, aligned at the top, so its bottom edge is at 1080 - 720
  // = 360.
  EXPECT_EQ(FindDisplayAtPoint(1920 + 1500, 500, &localX, &localY), 1);
  EXPECT_EQ(localX, 1500);
  EXPECT_EQ(localY, 500 - 360);
  EXPECT_EQ(FindDisplayAtPoint(100, 100, &localX, &localY), 0);
  EXPECT_EQ(localX, 100);
  localX = localY = -7;
  // A point on no display also returns 0. Only the untouched local coordinates tell this from a
  // hit on display 0.
  EXPECT_EQ(FindDisplayAtPoint(5000, 100, &localX, &localY), 0);
  EXPECT_EQ(localX, -7);

  // A height of 0 keeps the current 720. The position is relative to the display, so x becomes
  // 1920 + 10 = 1930.
  SetDisplayParameters(1, 800, 0, 10, 20);
  EXPECT_EQ(right->currentWidth, 800);
  EXPECT_EQ(right->currentHeight, 720);
  EXPECT_EQ(right->windowLeft, 1930);
  EXPECT_EQ(right->windowTop, 20);

  // A move the window system refuses leaves the record as it was.
  gActivation.moveSucceeds = false;
  SetDisplayParameters(1, 640, 480, 100, 100);
  EXPECT_EQ(right->currentWidth, 800);
  EXPECT_EQ(right->windowLeft, 1930);
}

TEST(MonitorTable, ActivationRefusals) {
  Build({{"main", 0, 0, 1920, 1080}, {"right", 1920, 0, 1920, 1080}});
  InstallActivationServices();
  EXPECT_FALSE(ActivateDisplay(2, 0, 0, 0));
  gActivation.multiDisplay = false;
  EXPECT_FALSE(ActivateDisplay(1, 0, 0, 0));
  // The refusal has to come before the output is opened, so nothing may be recorded.
  EXPECT_TRUE(gActivation.opened.empty());
  gActivation.multiDisplay = true;
  gActivation.outputOpens = false;
  EXPECT_TRUE(ActivateDisplay(1, 0, 0, 0));  // the mode switch worked; the display stays inactive
  EXPECT_FALSE(IsDisplayActive(1));
  EXPECT_TRUE(ActivateDisplay(0, 0, 0, 0));
  // Display 0 takes the main window's handle and succeeds even while outputs refuse to open.
  EXPECT_EQ(GetMonitorInfoByIndex(0)->window, OsWindow{77});
  SetDisplayActivationServices({});
  EXPECT_FALSE(ActivateDisplay(1, 0, 0, 0));
}

}  // namespace
