/*
 * Checks the display-mode list, the letterbox arithmetic and SetScreenMode without a real window
 * system or renderer. The lambdas in kFakeSource and kFakeBackend answer from two globals, gSystem
 * and gBackend, and record how they were called. They read these globals at call time, so a test
 * has to fill them before it builds a list or sets a mode. Both globals outlive a test, which is
 * why BuildList and the fixture's SetUp assign fresh values first. SetScreenMode draws on both
 * fakes: the list gives it the sizes to try, and the back end accepts or refuses each one.
 */
#include "app/window/display_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/diagnostics/error_detail.h"
#include "app/tests/window/silent_window_system.h"
#include "app/window/monitor_table.h"
#include "graphics/device/graphics_capabilities.h"

namespace {

// The window system's mode list and desktop as a test sets them.
struct FakeSystem {
  std::vector<OsDisplayModeInfo> modes;
  OsDisplayModeInfo desktop = {1920, 1080, 60, 24};
  bool device = true;
  // Counts the calls for the mode list, so a test can tell a Build that asked the system again
  // from one that kept its earlier result.
  int32_t lists = 0;
  // Aspect ratios as width and height, such as {5, 4}, not sizes in pixels.
  std::vector<std::pair<int32_t, int32_t>> refusedAspects;
} gSystem;

const DisplayModeSource kFakeSource = {
    [] { return gSystem.device; },
    [](const char*, OsDisplayModeInfo* out, int32_t capacity) {
      ++gSystem.lists;
      int32_t n = 0;
      for (const OsDisplayModeInfo& mode : gSystem.modes) {
        // Modes beyond the capacity are dropped, and n counts what was written, so this source
        // never reports more than the buffer holds.
        if (n < capacity) out[n++] = mode;
      }
      return n;
    },
    [](const char*, OsDisplayModeInfo* out) {
      *out = gSystem.desktop;
      return true;
    },
    [](int32_t width, int32_t height) {
      for (const auto& refused : gSystem.refusedAspects) {
        // Cross-multiplying compares the ratios without rounding. With {5, 4} refused, 1280x1024
        // gives 5 * 1024 = 4 * 1280 = 5120 and is turned down, while 1920x1080 gives 5400 against
        // 7680 and passes.
        if (refused.first * height == refused.second * width) return false;
      }
      return true;
    },
    nullptr,
};

// Turns the sizes into text in list order, so one comparison checks content and sorting together
// and a failure prints readably.
std::vector<std::string> Sizes(const DisplayModeList& list) {
  std::vector<std::string> out;
  for (const DisplayMode& mode : list.Modes()) out.push_back(std::to_string(mode.width) + "x" + std::to_string(mode.height));
  return out;
}

// Replaces the whole of gSystem before setting the modes, so the desktop is 1920x1080 at 60 Hz
// again and the device is present. Settings a test made before this call are lost; changes such as
// device = false belong after it.
DisplayModeList BuildList(std::vector<OsDisplayModeInfo> modes) {
  gSystem = FakeSystem();
  gSystem.modes = std::move(modes);
  DisplayModeList list(&kFakeSource);
  list.Build(-1, kRendererOpenGLCore);
  return list;
}

// Eleven modes become seven sizes: three fall below a limit and the two 1024x768 modes share one
// size. 512x384 sits exactly on the smallest size and stays, while 511x400 is one pixel too
// narrow. The square 1024x1024 sorts with the landscape sizes.
TEST(DisplayModeList, DropsSmallModesAndSortsLandscapeBeforePortrait) {
  DisplayModeList list = BuildList({{1024, 768, 60, 24},
                                    {640, 380, 60, 24},  // below 384 high
                                    {1080, 1920, 60, 24},
                                    {800, 600, 75, 24},
                                    {512, 384, 60, 24},
                                    {768, 1024, 60, 24},
                                    {1024, 768, 75, 24},
                                    {511, 400, 60, 24},
                                    {1024, 1024, 60, 24},
                                    {800, 600, 60, 8},  // too few bits per pixel
                                    {1024, 600, 60, 24}});
  ASSERT_TRUE(list.IsValid());
  EXPECT_EQ(Sizes(list), (std::vector<std::string>{"512x384", "800x600", "1024x600", "1024x768", "1024x1024",
                                                    "768x1024", "1080x1920"}));
  // Index 3 is 1024x768, whose 60 and 75 Hz modes were given apart and are now two entries of one
  // size.
  ASSERT_EQ(list.Modes()[3].entries.size(), 2u);
  EXPECT_EQ(list.Modes()[3].entries[1].refreshRate, 75);
  EXPECT_EQ(list.desktopRefreshRate, 60);

  // Valid for the same monitor: no second look at the system.
  const int32_t lists = gSystem.lists;
  list.Build(-1, kRendererOpenGLCore);
  EXPECT_EQ(gSystem.lists, lists);
  // Another monitor index makes the kept list stale. The check is for more calls, not for an exact
  // number, so a build may ask more than once.
  list.Build(1, kRendererOpenGLCore);
  EXPECT_GT(gSystem.lists, lists);
}

TEST(DisplayModeList, AnEmptySystemListGivesExactlyTheDesktopMode) {
  DisplayModeList list = BuildList({});
  ASSERT_EQ(list.Modes().size(), 1u);
  EXPECT_EQ(list.Modes()[0].width, 1920);
  EXPECT_EQ(list.Modes()[0].height, 1080);
  ASSERT_EQ(list.Modes()[0].entries.size(), 1u);
  // The entry made from the desktop has rate 0, not the desktop's 60 Hz.
  EXPECT_EQ(list.Modes()[0].entries[0].refreshRate, 0);
  // With one mode in the list, index 0 is the closest to whatever is asked.
  EXPECT_EQ(list.FindClosest(640, 480, false), 0);
  EXPECT_TRUE(list.ChangeDisplayMode(0, 0));

  // Without a render device nothing is built.
  gSystem.device = false;
  // A second list is needed here: the first is already valid for monitor -1 and would not look at
  // the system again.
  DisplayModeList none(&kFakeSource);
  none.Build(-1, kRendererOpenGLCore);
  EXPECT_FALSE(none.IsValid());
  EXPECT_TRUE(none.Modes().empty());
  EXPECT_EQ(none.FindClosest(640, 480, true), -1);
  EXPECT_EQ(none.ChooseRefreshRate(0, 60), 0);
}

// The two sources return counts that don't fit the buffer, one below zero and one four times too
// large. The first has to count as no modes, and the second must not lead to reads past the
// entries that were written. Both leave the aspect filter null, which lets sizes through.
TEST(DisplayModeList, OutOfRangeCountsFromTheSystemAreHeldToTheBuffer) {
  const DisplayModeSource negative = {[] { return true; }, [](const char*, OsDisplayModeInfo*, int32_t) { return -7; },
                                      kFakeSource.currentMode, nullptr, nullptr};
  gSystem = FakeSystem();
  DisplayModeList none(&negative);
  none.Build(-1, kRendererOpenGLCore);
  ASSERT_EQ(none.Modes().size(), 1u);  // the desktop alone
  const DisplayModeSource oversized = {[] { return true; },
                                       [](const char*, OsDisplayModeInfo* out, int32_t capacity) {
                                         // Every entry has a width of its own, so none are merged
                                         // and the number of sizes shows how many entries were
                                         // taken.
                                         for (int32_t i = 0; i < capacity; ++i) out[i] = {1024 + i, 768, 60, 24};
                                         return capacity * 4;
                                       },
                                       kFakeSource.currentMode, nullptr, nullptr};
  DisplayModeList many(&oversized);
  many.Build(-1, kRendererOpenGLCore);
  EXPECT_GT(many.Modes().size(), 100u);
  EXPECT_EQ(many.Modes().front().width, 1024);
}

TEST(DisplayModeList, TheAspectFilterRefusesNewSizes) {
  gSystem = FakeSystem();
  gSystem.modes = {{1280, 1024, 60, 24}, {1920, 1080, 60, 24}};
  gSystem.refusedAspects = {{5, 4}};
  DisplayModeList list(&kFakeSource);
  list.Build(-1, kRendererVulkan);
  EXPECT_EQ(Sizes(list), std::vector<std::string>{"1920x1080"});
  EXPECT_EQ(list.FindOrAdd(1920, 1080), 0);
  // The system does offer 1280x1024, but the filter kept it out of the list, and FindOrAdd applies
  // the same filter before it adds a size.
  EXPECT_EQ(list.FindOrAdd(1280, 1024), -1);
}

// Each case builds its own list against the 1920x1080 desktop. The two large full-screen requests
// lie on either side of the eightfold cost. For 2300x1300 the larger mode is off by 260 and 140
// against 380 and 220, too little an advantage to win. For 2500x1400 it is off by 60 and 40
// against 580 and 320, and wins despite the cost.
TEST(DisplayModeList, ClosestModeScoresAsSpecified) {
  const std::vector<OsDisplayModeInfo> landscape = {
      {1280, 720, 60, 24}, {1366, 768, 60, 24}, {1600, 900, 60, 24}, {1920, 1080, 60, 24}, {2560, 1440, 60, 24}};
  struct Case {
    std::vector<OsDisplayModeInfo> modes;
    int32_t width, height;
    bool fullScreen;
    // The expected mode is given as a size because the list sorts its modes, so an index into the
    // case's own vector need not match.
    const char* expected;
  };
  const Case cases[] = {
      {landscape, 1366, 768, false, "1366x768"},
      // Without the exact size, the nearer smaller mode; the desktop-sized one carries the penalty.
      {{{1280, 720, 60, 24}, {1600, 900, 60, 24}, {1920, 1080, 60, 24}}, 1366, 768, false, "1280x720"},
      {landscape, 1900, 1070, false, "1600x900"},
      // Full screen: larger than the desktop costs eight times.
      {landscape, 2300, 1300, true, "1920x1080"},
      {landscape, 2500, 1400, true, "2560x1440"},
      // A rotated monitor: every mode is portrait, so the closest still wins.
      {{{1080, 1920, 60, 24}, {768, 1024, 60, 24}}, 1024, 768, true, "768x1024"},
      // Equal scores: the first in list order.
      {{{1000, 600, 60, 24}, {1200, 600, 60, 24}}, 1100, 600, true, "1000x600"},
  };
  for (const Case& c : cases) {
    DisplayModeList list = BuildList(c.modes);
    const int32_t index = list.FindClosest(c.width, c.height, c.fullScreen);
    // This has to stop the test on -1, since the next line uses the index on a vector.
    ASSERT_GE(index, 0);
    EXPECT_EQ(Sizes(list)[index], c.expected) << c.width << "x" << c.height;
  }
}

// 1024x768 comes in 16 and 32 bits, and only 60 Hz exists in both. 800x600 comes in 32 bits alone,
// so both its rates, 50 and 70, can be chosen. An index outside the list gives rate 0.
TEST(DisplayModeList, RefreshRateMustBeOfferedAtEveryDepth) {
  DisplayModeList list = BuildList({{1024, 768, 60, 16}, {1024, 768, 60, 32}, {1024, 768, 75, 32},
                                    {800, 600, 50, 32}, {800, 600, 70, 32}});
  ASSERT_EQ(Sizes(list), (std::vector<std::string>{"800x600", "1024x768"}));
  EXPECT_EQ(list.ChooseRefreshRate(1, 75), 60);  // 75 Hz only at 32 bits
  EXPECT_EQ(list.ChooseRefreshRate(0, 60), 50);  // equal distance: the lower rate stays
  EXPECT_EQ(list.ChooseRefreshRate(0, 0), 50);   // 0 asks for the desktop's 60 Hz
  // 68 is 2 away from 70 but 18 away from 50.
  EXPECT_EQ(list.ChooseRefreshRate(0, 68), 70);
  EXPECT_EQ(list.ChooseRefreshRate(2, 60), 0);
  EXPECT_EQ(list.ChooseRefreshRate(-1, 60), 0);
  // The change succeeds even for the 75 Hz that ChooseRefreshRate turns down; only the index past
  // the end makes it fail.
  EXPECT_TRUE(list.ChangeDisplayMode(1, 75));
  EXPECT_FALSE(list.ChangeDisplayMode(2, 0));
}

TEST(Letterbox, ScaledPictureKeepsItsAspect) {
  // The monitor comes first and the picture second. At the full height of 1080 the picture is 1080
  // * 1280 / 1024 = 1350 wide, and the remaining 570 columns split into two bars of 285.
  const LetterboxViewport wide = ComputeLetterbox(1920, 1080, 1280, 1024);
  EXPECT_EQ(wide.x, 285);
  EXPECT_EQ(wide.width, 1350);
  EXPECT_EQ(wide.y, 0);
  EXPECT_EQ(wide.height, 1080);
  // The scale is picture pixels per viewport pixel, so it drops below 1 when the picture is
  // enlarged.
  EXPECT_FLOAT_EQ(wide.scaleX, 1280.0f / 1350.0f);
  EXPECT_FLOAT_EQ(wide.scaleY, 1024.0f / 1080.0f);
  // A 16:9 picture on a 4:3 monitor: bars above and below.
  const LetterboxViewport tall = ComputeLetterbox(1024, 768, 1920, 1080);
  EXPECT_EQ(tall.x, 0);
  EXPECT_EQ(tall.width, 1024);
  // The full width of 1024 gives a height of 1024 * 1080 / 1920 = 576, which leaves 192 rows, 96
  // on each side.
  EXPECT_EQ(tall.y, 96);
  EXPECT_EQ(tall.height, 576);
  const LetterboxViewport same = ComputeLetterbox(1920, 1080, 1280, 720);
  EXPECT_EQ(same.x, 0);
  EXPECT_EQ(same.width, 1920);
  // Equal aspects need no bars, but the scale still isn't 1, because the sizes differ.
  EXPECT_FLOAT_EQ(same.scaleX, 1280.0f / 1920.0f);
}

// Each attempt is kept as one line of text in call order, which lets a test compare the whole
// sequence of tries.
struct BackendCalls {
  std::vector<std::string> attempts;
  bool fullScreenWorks = true;
} gBackend;

const ScreenModeBackend kFakeBackend = {
    [](int32_t, OsWindow, int32_t renderWidth, int32_t renderHeight, int32_t width, int32_t height, int32_t rate,
       bool exclusive, bool stereo, int32_t, int32_t, int32_t results[4]) {
      // The window or mode size and the rate come first, then the render size. The two differ when
      // a picture is scaled.
      gBackend.attempts.push_back(std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(rate) +
                                  " render " + std::to_string(renderWidth) + "x" + std::to_string(renderHeight) +
                                  (exclusive ? " exclusive" : "") + (stereo ? " stereo" : ""));
      // A recognisable value that shows whether the request's own results array reached the back
      // end.
      results[0] = 32;
      // Only exclusive modes can be refused, so a sequence of failures ends at the first attempt
      // that isn't exclusive.
      return !exclusive || gBackend.fullScreenWorks;
    },
    nullptr,
};

struct ScreenFixture : ::testing::Test {
  void SetUp() override {
    OsDisplayAdapter adapter = {"main", true, true};
    OsMonitor monitor = {"main", 0, 0, 1920, 1080};
    BuildMonitorTable(&adapter, 1, &monitor, 1);
    ResetSilentWindow();
    gBackend = BackendCalls();
    gSystem = FakeSystem();
    // 1920x1080 is the one size with two rates; a request for 50 Hz can be met there but not at
    // the smaller sizes.
    gSystem.modes = {{1280, 1024, 60, 24}, {1600, 900, 60, 24}, {1920, 1080, 60, 24}, {1920, 1080, 50, 24}};
    screen.Construct(&GetSilentWindowOps(), WindowOptions());
    screen.AttachWindow(7);
    // The error text is kept outside the fixture, so text from an earlier test would otherwise be
    // found by the searches in this one.
    ClearErrorDetail();
  }
  WindowScreenState screen;
  // Each test gets a new, unbuilt list. A list that was already valid would not read the modes
  // SetUp has just put in gSystem.
  DisplayModeList modes{&kFakeSource};
};

TEST_F(ScreenFixture, ScaledFullScreenWindowIsLetterboxed) {
  ScreenModeRequest request;
  request.rendererKind = kRendererVulkan;
  request.width = 1280;
  request.height = 1024;
  request.fullScreen = true;
  ASSERT_TRUE(SetScreenMode(screen, modes, &kFakeBackend, request));
  // The back end renders at the monitor's 1920x1080 while the requested 1280x1024 stays the
  // picture size. The viewport below is the same 1350 columns at x = 285 as in the letterbox test.
  EXPECT_EQ(gBackend.attempts, std::vector<std::string>{"1280x1024@0 render 1920x1080"});
  EXPECT_TRUE(screen.fullScreen);
  EXPECT_EQ(screen.screenWidth, 1280);
  EXPECT_EQ(screen.renderWidth, 1920);
  EXPECT_EQ(screen.viewportX, 285);
  EXPECT_EQ(screen.viewportWidth, 1350);
  EXPECT_FLOAT_EQ(screen.viewportScaleY, 1024.0f / 1080.0f);
  EXPECT_EQ(request.results[0], 32);
  EXPECT_EQ(screen.windowedWidth, 800);  // the windowed size is kept for later
}

// Stereo is tried at the requested size and then at each smaller one. The same three sizes follow
// without stereo, and last comes a plain window at the requested size. That makes 3 + 3 + 1 = 7
// attempts. The 50 Hz asked for holds only at 1920x1080, as the other sizes offer just 60.
TEST_F(ScreenFixture, FailedExclusiveModesStepDownThenFallBackToAWindow) {
  gBackend.fullScreenWorks = false;
  ScreenModeRequest request;
  request.rendererKind = kRendererDirect3D12;
  request.width = 1920;
  request.height = 1080;
  request.fullScreen = request.exclusive = request.stereo = true;
  request.refreshRate = 50;
  ASSERT_TRUE(SetScreenMode(screen, modes, &kFakeBackend, request));
  EXPECT_EQ(gBackend.attempts, (std::vector<std::string>{
                                   "1920x1080@50 render 1920x1080 exclusive stereo",
                                   "1600x900@60 render 1600x900 exclusive stereo",
                                   "1280x1024@60 render 1280x1024 exclusive stereo",
                                   "1920x1080@50 render 1920x1080 exclusive",
                                   "1600x900@60 render 1600x900 exclusive",
                                   "1280x1024@60 render 1280x1024 exclusive",
                                   "1920x1080@0 render 1920x1080",
                               }));
  EXPECT_FALSE(screen.fullScreen);
  EXPECT_FALSE(screen.stereo);
  // The switch succeeded in the end, yet the text still names the modes that failed on the way.
  const std::string details = GetErrorDetailText().CStr();
  EXPECT_NE(details.find("1600 x 900 (full screen, stereo)"), std::string::npos) << details;
  EXPECT_NE(details.find("1280 x 1024 (full screen)"), std::string::npos) << details;

  // A kind no back end serves fails after the whole ladder.
  ClearErrorDetail();
  ScreenModeRequest unknown;
  unknown.rendererKind = 99;
  unknown.width = 640;
  unknown.height = 480;
  EXPECT_FALSE(SetScreenMode(screen, modes, &kFakeBackend, unknown));
  EXPECT_NE(std::string(GetErrorDetailText().CStr()).find("No screen mode"), std::string::npos);
}

// The back end is null, so this passes only if the OpenGL path never calls it. Unlike the
// full-screen case, a windowed mode also updates the stored windowed size.
TEST_F(ScreenFixture, OpenGLWindowsOnlyCheckTheMode) {
  ScreenModeRequest request;
  request.rendererKind = kRendererOpenGLCore;
  request.width = 1600;
  request.height = 900;
  ASSERT_TRUE(SetScreenMode(screen, modes, nullptr, request));
  EXPECT_TRUE(gBackend.attempts.empty());
  EXPECT_EQ(screen.screenWidth, 1600);
  EXPECT_EQ(screen.windowedHeight, 900);
  EXPECT_EQ(screen.viewportWidth, 1600);
  EXPECT_FLOAT_EQ(screen.viewportScaleX, 1.0f);
}

}  // namespace
