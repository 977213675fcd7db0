// The window layer, the monitor table and the OpenGL contexts on a virtual X server.
#include <gtest/gtest.h>

#include <cstring>

#include "app/tests/window/gl_draw_check.h"
#include "app/window/gl_context.h"
#include "app/window/monitor_table.h"
#include "app/window/window_screen_state.h"
#include "platform/window/os_display.h"

namespace {

TEST(WindowDisplay, MonitorsWindowAndSharedContexts) {
  ASSERT_NE(GetOsDisplay(), nullptr) << "needs a display";
  ASSERT_TRUE(InitializeMonitorTable());
  ASSERT_GE(GetMonitorCount(), 1);
  EXPECT_EQ(GetMonitorInfoByIndex(0)->width, 1920);
  EXPECT_EQ(GetMonitorInfoByIndex(0)->height, 1080);

  ASSERT_TRUE(OpenOsGL(OsGLPlatform::kAutomatic));
  ASSERT_TRUE(IsOsGLOnX11());
  ExpectMasterContextAtNewestCoreVersion();
  if (HasFailure()) return;
  const char* renderer = ReadCurrentGLVersion().renderer;
  EXPECT_NE(std::strstr(renderer, "llvmpipe"), nullptr) << renderer;
  const uint32_t texture = MakeTexture();
  ASSERT_NE(texture, 0u);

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
  EXPECT_TRUE(IsTexture(texture)) << "the window context shares the master's objects";
  EXPECT_EQ(ClearAndReadPixel(0.25f, 0.5f, 0.75f, 1.0f, 320, 240), 0x4080BFFFu);
  PresentCurrentContext();
  uint32_t shown = 0;
  ASSERT_TRUE(ReadOsWindowPixel(window, 320, 240, &shown));
  EXPECT_EQ(shown, 0x4080BFu);

  RestoreMasterContext();
  EXPECT_EQ(GetCurrentWindowContext(), GetMasterContext());
  DestroyMasterContext();
  CloseOsGL();
  DestroyOsWindow(window);
  CloseOsDisplay();
}

}  // namespace
