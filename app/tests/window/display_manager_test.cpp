/*
 * Drives the desktop display manager with recording functions in place of the operating system and
 * the graphics back end. Requests are stored first and reach the recorded mode setter when the
 * pending changes are applied, while SetResolution acts at once. The mode and cursor functions
 * append short texts to one shared record, so the tests can check the order of calls as well as
 * their number. The last test uses the global manager instead, to show where user-interface events
 * get their screen height.
 */
#include "app/window/display_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input/input_config.h"
#include "app/input/ui_input_events.h"
#include "app/tests/window/silent_window_system.h"
#include "objects/interfaces/global_slots.h"
#include "app/window/monitor_table.h"

namespace {

struct Record {
  std::vector<std::string> modeChanges;
  std::vector<std::string> cursor;
  int32_t kind = 18;  // a back end whose full screen switches the display mode
} gRecord;

// The back-end kind is read from the record at each call, so a test can change it after the
// manager is made. The fatal handler only leaves a note, which lets the test go on and see the
// result of the failed call.
const DisplayManagerServices kServices = {
    [] { return gRecord.kind; },
    {[](int32_t, OsWindow, int32_t, int32_t, int32_t width, int32_t height, int32_t rate, bool exclusive, bool,
        int32_t, int32_t, int32_t[4]) {
       gRecord.modeChanges.push_back(std::to_string(width) + "x" + std::to_string(height) + "@" +
                                     std::to_string(rate) + (exclusive ? " exclusive" : ""));
       return true;
     },
     nullptr},
    nullptr,
    nullptr,
    [] {},
    nullptr,
    nullptr,
    [](const char*) { gRecord.modeChanges.push_back("fatal"); },
};

// All cursor and sleep functions write into the same list. This is what makes an order such as
// "warp" before "confine" checkable.
const CursorLockOps kCursorOps = {
    [](bool show) { gRecord.cursor.push_back(show ? "show" : "hide"); },
    [](OsWindow) {
      gRecord.cursor.push_back("confine");
      return true;
    },
    [] { gRecord.cursor.push_back("release"); },
    [](OsWindow, int32_t x, int32_t y) {
      gRecord.cursor.push_back("warp " + std::to_string(x) + "," + std::to_string(y));
      return true;
    },
    [](bool suspend) {
      gRecord.cursor.push_back(suspend ? "awake" : "may sleep");
      return true;
    },
};

// Offers one size at a single rate and another at two rates, so that choosing by rate and merging
// equal sizes can both be seen. The list stops at the caller's capacity.
struct FakeModes {
  static int32_t List(const char*, OsDisplayModeInfo* out, int32_t capacity) {
    const OsDisplayModeInfo modes[] = {{1280, 720, 60, 24}, {1920, 1080, 60, 24}, {1920, 1080, 75, 24}};
    int32_t n = 0;
    for (const OsDisplayModeInfo& mode : modes) {
      if (n < capacity) out[n++] = mode;
    }
    return n;
  }
  static bool Current(const char*, OsDisplayModeInfo* out) {
    *out = {1920, 1080, 60, 24};
    return true;
  }
};
const DisplayModeSource kModes = {[] { return true; }, &FakeModes::List, &FakeModes::Current,
                                  [](int32_t, int32_t) { return true; }, nullptr};

// The record is cleared before the manager exists, and the window is attached last: attaching
// already calls the sleep function and leaves "awake" in the cursor list, so the functions have to
// be set by then.
struct DisplayManagerTest : ::testing::Test {
  void SetUp() override {
    OsDisplayAdapter adapter = {"main", true, true};
    OsMonitor monitor = {"main", 0, 0, 1920, 1080};
    BuildMonitorTable(&adapter, 1, &monitor, 1);
    gRecord = Record();
    ResetSilentWindow();
    manager = std::make_unique<DesktopDisplayManager>(&kServices, &GetSilentWindowOps());
    manager->SetCursorLockOps(&kCursorOps);
    manager->SetDisplayModeSource(&kModes);
    manager->AttachWindow(5);
  }
  std::unique_ptr<DesktopDisplayManager> manager;
};

TEST_F(DisplayManagerTest, OnlyTheLastRequestOfAFrameIsAppliedOnce) {
  manager->RequestResolution(1280, 720, false, 0);
  // The second request replaces the first as a whole: size, full screen and rate.
  manager->RequestResolution(1920, 1080, true, 75);
  EXPECT_TRUE(gRecord.modeChanges.empty());  // nothing before the end of the frame
  EXPECT_TRUE(manager->ApplyPendingChanges());
  EXPECT_EQ(gRecord.modeChanges, std::vector<std::string>{"1920x1080@75 exclusive"});
  // Applying uses the request up. A second call finds nothing to do, says so with false and leaves
  // the mode alone.
  EXPECT_FALSE(manager->ApplyPendingChanges());
  EXPECT_EQ(gRecord.modeChanges.size(), 1u);
  EXPECT_TRUE(manager->IsFullScreen());
  EXPECT_EQ(manager->GetWidth(), 1920);
  EXPECT_EQ(manager->GetCurrentResolution().refreshRate, 75);  // the full-screen mode's

  // A full-screen request without a size keeps the size.
  manager->RequestFullScreen(false);
  EXPECT_TRUE(manager->ApplyPendingChanges());
  EXPECT_FALSE(manager->IsFullScreen());
  // The size comes from the mode before; the rate is 0 because a window does not switch the
  // monitor.
  EXPECT_EQ(gRecord.modeChanges.back(), "1920x1080@0");
  // The value -1 means that no full-screen request is waiting; 0 would be a request to leave full
  // screen.
  EXPECT_EQ(manager->pendingFullScreen, -1);
}

// Vulkan's full screen covers the monitor with the window and keeps the size asked for: no mode is
// switched, so the picture is the size OpenGL's full screen gives too.
TEST_F(DisplayManagerTest, VulkanFullScreenKeepsTheRequestedSizeWithoutAModeSwitch) {
  gRecord.kind = 21;
  manager->RequestResolution(1280, 720, true, 75);
  EXPECT_TRUE(manager->ApplyPendingChanges());
  // The requested rate of 75 and the exclusive mark are both absent, although the manager counts
  // as full screen.
  EXPECT_EQ(gRecord.modeChanges, std::vector<std::string>{"1280x720@0"});
  EXPECT_TRUE(manager->IsFullScreen());
  EXPECT_EQ(manager->GetWidth(), 1280);
  EXPECT_EQ(manager->GetHeight(), 720);
  gRecord.kind = 18;
}

int32_t gModeChangeNotices = 0;
size_t gModeChangesBeforeNotice = 0;
// Notes how many modes had been set when the notice came. A count of 0 there, with one mode set
// afterwards, proves that the notice came first.
int32_t NoteModeChange() {
  ++gModeChangeNotices;
  gModeChangesBeforeNotice = gRecord.modeChanges.size();
  return 0;
}

TEST_F(DisplayManagerTest, ListenersHearOfAModeChangeRightBeforeItHappens) {
  gModeChangeNotices = 0;
  GetScreenModeChangeCallbacks().Add(&NoteModeChange);
  manager->RequestResolution(1280, 720, false, 0);
  EXPECT_EQ(gModeChangeNotices, 0);
  EXPECT_TRUE(manager->ApplyPendingChanges());
  EXPECT_EQ(gModeChangeNotices, 1);
  EXPECT_EQ(gModeChangesBeforeNotice, 0u) << "heard before the mode was set";
  EXPECT_EQ(gRecord.modeChanges.size(), 1u);
  // The list belongs to the process, so the listener must leave it before the next test. The
  // change below then shows that a removed listener hears nothing.
  GetScreenModeChangeCallbacks().Remove(&NoteModeChange);
  manager->SetResolution(640, 480, false, 0);
  EXPECT_EQ(gModeChangeNotices, 1);
}

TEST_F(DisplayManagerTest, FailedModeChangeIsFatal) {
  gRecord.kind = 99;  // reported, the rest still runs
  // An unknown kind is not a failure: the size is still taken and the result is true.
  EXPECT_TRUE(manager->SetResolution(640, 480, false, 0));
  gRecord.kind = 2;  // no back end answers for this kind here: the ladder fails
  // This table has no function to set a mode, so the change cannot succeed. The second manager
  // gets its own table because the first one's setter always answers true.
  const DisplayManagerServices failing = {[] { return 2; }, {}, nullptr, nullptr, [] {}, nullptr, nullptr,
                                          [](const char*) { gRecord.modeChanges.push_back("fatal"); }};
  DesktopDisplayManager other(&failing, &GetSilentWindowOps());
  other.SetDisplayModeSource(&kModes);
  other.SetCursorLockOps(&kCursorOps);
  // The handler returns here, so the caller also gets false.
  EXPECT_FALSE(other.SetResolution(640, 480, false, 0));
  EXPECT_EQ(gRecord.modeChanges.back(), "fatal");
}

TEST_F(DisplayManagerTest, CursorHidingAndLocking) {
  gRecord.cursor.clear();
  manager->SetCursorVisible(false);
  EXPECT_TRUE(gRecord.cursor.empty());  // in a window it stays shown
  // This answers with what was asked for, not with what the screen shows: the cursor is still
  // shown at this point.
  EXPECT_FALSE(manager->IsCursorVisible());
  manager->SetHideCursorInWindow(true);
  EXPECT_EQ(gRecord.cursor, std::vector<std::string>{"hide"});
  EXPECT_FALSE(manager->IsCursorVisible());
  // The request to hide still stands, but without this option it does not apply in a window, so
  // the cursor comes back.
  manager->SetHideCursorInWindow(false);
  EXPECT_EQ(gRecord.cursor.back(), "show");

  gRecord.cursor.clear();
  manager->SetResolution(1920, 1080, true, 0);  // full screen re-applies the hidden cursor
  EXPECT_EQ(gRecord.cursor, std::vector<std::string>{"hide"});
  // When hiding is not allowed, a request to hide shows the cursor instead.
  manager->cursorHidingAllowed = false;
  manager->SetCursorVisible(false);
  EXPECT_EQ(gRecord.cursor.back(), "show");

  gRecord.cursor.clear();
  manager->SetCursorLockMode(kCursorLockCentred);
  // The pointer goes to the middle of 1920 x 1080, which is 960,540, before it is confined.
  EXPECT_EQ(gRecord.cursor, (std::vector<std::string>{"warp 960,540", "confine"}));
  manager->OnPointerMoved(970, 540);
  // Only the move away from the middle is answered with another warp, which makes three entries. A
  // move that ends in the middle is ignored; otherwise the movement caused by a warp would lead to
  // the next one without end.
  manager->OnPointerMoved(960, 540);
  EXPECT_EQ(gRecord.cursor.size(), 3u);
  manager->SetCursorLockAllowed(false);  // the window went inactive
  EXPECT_EQ(manager->GetCursorLockMode(), 0);
  EXPECT_EQ(gRecord.cursor.back(), "release");
  // A lock asked for while locking is not allowed is dropped, and the mode stays at 0.
  manager->SetCursorLockMode(kCursorLockConfined);
  EXPECT_EQ(manager->GetCursorLockMode(), 0);
  manager->SetCursorLockAllowed(true);
  manager->SetCursorLockMode(kCursorLockConfined);
  EXPECT_EQ(gRecord.cursor.back(), "confine");
}

TEST_F(DisplayManagerTest, SleepTimeoutResolutionsAndNearest) {
  EXPECT_EQ(gRecord.cursor, std::vector<std::string>{"awake"});  // from the window's attachment
  // A number of seconds is not kept: 30 comes back as the system setting and lets the screen
  // sleep, while -1 keeps it awake.
  manager->SetSleepTimeout(30);
  EXPECT_EQ(manager->GetSleepTimeout(), kSleepSystemSetting);
  manager->SetSleepTimeout(-1);
  EXPECT_EQ(manager->GetSleepTimeout(), kSleepNever);
  EXPECT_EQ(gRecord.cursor, (std::vector<std::string>{"awake", "may sleep", "awake"}));

  std::vector<ResolutionRecord> list;
  // Three modes give two sizes. Of the two entries for 1920 x 1080 the one at the preferred 75 is
  // kept; 1280 x 720 exists only at 60 and stays in the list with that rate.
  manager->GetResolutions(list, 75);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].width, 1920);
  EXPECT_EQ(list[1].refreshRate, 75);
  EXPECT_EQ(list[0].refreshRate, 60);

  int32_t width = 5, height = 5;
  // An empty list gives no index and sets both outputs to 0, so the 5s do not survive.
  EXPECT_EQ(DisplayManager::FindNearestResolution({}, 800, 600, &width, &height), -1);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  // 1000 x 1000 is 100 and 140 away from 1100 x 860, and 1280 x 720 is 180 and 140 away, so index
  // 1 wins. By area it would be the other way round: 921600 is closer to 946000 than 1000000 is.
  EXPECT_EQ(DisplayManager::FindNearestResolution({{1280, 720, 60}, {1000, 1000, 60}, {1920, 1080, 60}}, 1100, 860,
                                                  &width, &height),
            1);
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(height, 1000);
  // Equal distances: the first.
  EXPECT_EQ(DisplayManager::FindNearestResolution({{1200, 860, 60}, {1000, 860, 60}}, 1100, 860, &width, &height), 0);
}

TEST_F(DisplayManagerTest, ResizingIsRefusedDuringAModeChangeAndInFullScreen) {
  EXPECT_TRUE(manager->ResizeWindow(1024, 700));
  EXPECT_EQ(manager->GetWidth(), 1024);
  // Set by hand to act as if a mode change were under way, when a resize must not disturb the size
  // being set. It is cleared again so that the full-screen case below fails for its own reason.
  manager->changingResolution = true;
  EXPECT_FALSE(manager->ResizeWindow(900, 700));
  manager->changingResolution = false;
  manager->SetResolution(1920, 1080, true, 0);
  EXPECT_FALSE(manager->ResizeWindow(900, 700));
}

struct FullScreenAreaRecord {
  int32_t width = 0, height = 0;
  int created = 0, released = 0;
} gArea;
FullScreenArea* CreateArea(int32_t width, int32_t height) {
  ++gArea.created;
  gArea.width = width;
  gArea.height = height;
  // The address only serves as a recognisable handle. Nothing reads an area through it, and the
  // release function compares it to see that the same one comes back.
  return reinterpret_cast<FullScreenArea*>(&gArea);
}
void ReleaseArea(FullScreenArea* area) {
  EXPECT_EQ(area, reinterpret_cast<FullScreenArea*>(&gArea));
  ++gArea.released;
}

TEST_F(DisplayManagerTest, TheFullScreenAreaIsMadeOnceAtTheScreenSizeAndAbsentWithoutTheRenderLayer) {
  // Without the functions there is no area, and this answer is not remembered: the same manager
  // makes one as soon as they are set.
  EXPECT_EQ(manager->GetFullScreenArea(), nullptr);
  const FullScreenAreaOps ops = {&CreateArea, &ReleaseArea};
  SetFullScreenAreaOps(&ops);
  gArea = FullScreenAreaRecord();
  // The size is set before the first request, since the area takes the screen size at the moment
  // it is made.
  manager->SetResolution(1280, 720, false, 0);
  FullScreenArea* area = manager->GetFullScreenArea();
  EXPECT_NE(area, nullptr);
  EXPECT_EQ(manager->GetFullScreenArea(), area);
  EXPECT_EQ(gArea.created, 1);
  EXPECT_EQ(gArea.width, manager->GetWidth());
  EXPECT_EQ(gArea.height, manager->GetHeight());
  // Destroying the manager releases its area through the same functions, so they stay set until
  // after this. They are taken out before the local table goes away.
  manager.reset();
  EXPECT_EQ(gArea.released, 1);
  SetFullScreenAreaOps(nullptr);
}

}  // namespace

namespace {

TEST(DisplayManagerGlobal, TheGlobalGivesTheUserInterfaceItsScreenHeight) {
  InputConfig input(kMemoryTagDefault, 0);
  SetGlobalSlot(kSlotInputConfig, &input);
  DisplayManager::CreateGlobal();
  auto* display = dynamic_cast<DesktopDisplayManager*>(GetDisplayManager());
  ASSERT_NE(display, nullptr);
  display->screen.screenHeight = 600;
  // The pointer's position counts from the bottom and the event's from the top: 600 - 599 gives 1.
  input.mousePosition = {10.0f, 599.0f};  // bottom-up: the top row
  InputEvent event;
  UiMessage press;
  press.kind = UiMessageKind::kButtonDown;
  BuildInputEvent(event, press);
  EXPECT_FLOAT_EQ(event.positionY, 1.0f);
  DisplayManager::DestroyGlobal();
  EXPECT_EQ(GetDisplayManager(), nullptr);
  // The event is built without a display manager as well, and must not follow the destroyed one.
  BuildInputEvent(event, press);
  EXPECT_FLOAT_EQ(event.positionY, -599.0f);  // no screen: height 0
  // The input object lives on this function's stack, so the slot is cleared before it goes. The
  // event state is reset too, so that this press does not reach later tests.
  SetGlobalSlot(kSlotInputConfig, nullptr);
  ResetUiInputEventState();
}

}  // namespace
