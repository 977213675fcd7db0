// The master context on a pbuffer without any display.
#include <gtest/gtest.h>

#include "app/tests/window/gl_draw_check.h"
#include "app/window/gl_context.h"

namespace {

TEST(GLHeadless, MasterContextClearsAndReadsBack) {
  ASSERT_TRUE(OpenOsGL(OsGLPlatform::kSurfaceless));
  EXPECT_FALSE(IsOsGLOnX11());
  ExpectMasterContextAtNewestCoreVersion();
  if (HasFailure()) return;
  // 0.25, 0.5, 0.75 and 1 as 8-bit values.
  EXPECT_EQ(ClearAndReadPixel(0.25f, 0.5f, 0.75f, 1.0f, 16, 16), 0x4080BFFFu);
  DestroyMasterContext();
  CloseOsGL();
}

}  // namespace
