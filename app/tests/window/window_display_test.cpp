// The window layer, the monitor table and the OpenGL contexts on a virtual X server.
#include <gtest/gtest.h>

#include <cstring>

#include "app/tests/window/gl_draw_check.h"
#include "app/window/display_error_reporting.h"
#include "app/window/gl_context.h"
#include "app/window/monitor_table.h"
#include "app/window/window_screen_state.h"
#include "foundation/tests/report_capture.h"
#include "platform/window/os_display.h"
#include "platform/window/os_pointer.h"
#include "platform/window/os_window.h"

namespace {

// Walks one window through its whole life: monitor table, master context, window, placement,
// window context, present, teardown. Each step needs the one before it, so the preconditions use
// ASSERT and stop the test. The screen must be 1920 x 1080 and OpenGL must run on the llvmpipe
// software renderer.
TEST(WindowDisplay, MonitorsWindowAndSharedContexts) {
  ASSERT_NE(GetOsDisplay(), nullptr) << "needs a display";
  ASSERT_TRUE(InitializeMonitorTable());
  ASSERT_GE(GetMonitorCount(), 1);
  EXPECT_EQ(GetMonitorInfoByIndex(0)->width, 1920);
  EXPECT_EQ(GetMonitorInfoByIndex(0)->height, 1080);

  ASSERT_TRUE(OpenOsGL(OsGLPlatform::kAutomatic));
  ASSERT_TRUE(IsOsGLOnX11());
  ExpectMasterContextAtNewestCoreVersion();
  // An ASSERT that fails inside the helper leaves only the helper, so the test has to stop itself
  // here.
  if (HasFailure()) return;
  const char* renderer = ReadCurrentGLVersion().renderer;
  EXPECT_NE(std::strstr(renderer, "llvmpipe"), nullptr) << renderer;
  const uint32_t texture = MakeTexture();
  ASSERT_NE(texture, 0u);

  // X fixes a window's visual at creation, so the one that suits the OpenGL pixel format is looked
  // up before the window is made.
  const uint32_t visual = GetWindowPixelFormatVisual(640, 480, 1);
  ASSERT_NE(visual, 0u);
  const OsWindow window = CreateOsWindow(0, 0, 640, 480, visual, 0, "window test");
  ASSERT_NE(window, 0u);
  WindowScreenState state;
  state.Construct(&GetOsWindowSystemOps(), WindowOptions());
  state.AttachWindow(window);
  EXPECT_EQ(state.screenWidth, 640);
  state.ApplyWindowMode(true, false, false, 640, 480, kWindowModePlace | kWindowModeRewriteStyle | kWindowModeForce);
  int32_t x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(GetOsWindowRect(window, &x, &y, &width, &height));
  EXPECT_EQ(x, (1920 - 640) / 2);
  EXPECT_EQ(y, (1080 - 480) / 2);

  GLContextRecord* record = nullptr;
  int32_t samples = -1;
  uint8_t stereo = 0;
  CreateWindowContext(&record, window, 640, 480, 1, &samples, &stereo);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(GetCurrentWindowContext(), record);
  // The texture was made while the master context was current; its name is known here only if the
  // two contexts share objects.
  EXPECT_TRUE(IsTexture(texture)) << "the window context shares the master's objects";
  // Each channel is scaled by 255 and rounded, red in the top byte: 0.25 gives 63.75, so 0x40; 0.5
  // gives 0x80; 0.75 gives 191.25, so 0xBF; alpha 1 gives 0xFF.
  EXPECT_EQ(ClearAndReadPixel(0.25f, 0.5f, 0.75f, 1.0f, 320, 240), 0x4080BFFFu);
  PresentCurrentContext();
  uint32_t shown = 0;
  ASSERT_TRUE(ReadOsWindowPixel(window, 320, 240, &shown));
  // The same colour read back from the window itself, without the alpha byte.
  EXPECT_EQ(shown, 0x4080BFu);

  // Teardown runs backwards: the master is made current again before it is destroyed, and the
  // window goes while the display is still open.
  RestoreMasterContext();
  EXPECT_EQ(GetCurrentWindowContext(), GetMasterContext());
  DestroyMasterContext();
  CloseOsGL();
  DestroyOsWindow(window);
  CloseOsDisplay();
}

// A window id the server never gave us: pointer requests are not sent at all, and a request that does
// reach the server with it comes back as a reported error while the program goes on.
TEST(WindowDisplay, ForeignWindowsAreNotAskedAndProtocolErrorsAreReported) {
  ASSERT_NE(GetOsDisplay(), nullptr) << "needs a display";
  // The sink has to be in place before the first bad request, or the error would not reach the
  // capture.
  ReportDisplayErrors();
  ReportCapture capture;
  int32_t x = 0, y = 0, width = 0, height = 0;
  EXPECT_FALSE(QueryOsPointer(0x1, &x, &y));
  EXPECT_FALSE(WarpOsPointer(0x1, 1, 1));
  EXPECT_FALSE(ConfineOsPointer(0x1));
  EXPECT_FALSE(IsOsWindowCreatedHere(0x1));
  EXPECT_EQ(capture.Count(), 0u);

  // Unlike the pointer calls, this one sends the foreign id to the server, so exactly one report
  // arrives.
  EXPECT_FALSE(GetOsWindowRect(0x1, &x, &y, &width, &height));
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.Last().find("X protocol error: BadWindow"), std::string::npos) << capture.Last();
  EXPECT_TRUE(capture.reports[0].flags & kReportError);

  // Our own windows still get them, until destroyed.
  const OsWindow window = CreateOsWindow(0, 0, 64, 64, 0, 0, "own");
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(IsOsWindowCreatedHere(window));
  EXPECT_TRUE(QueryOsPointer(window, &x, &y));
  DestroyOsWindow(window);
  EXPECT_FALSE(IsOsWindowCreatedHere(window));
  EXPECT_FALSE(QueryOsPointer(window, &x, &y));
}
}  // namespace
