// The input manager and the cursor cache refuse their work, with a report and nothing changed, when
// their memory cannot be had, on the real heaps.
#include <gtest/gtest.h>

#include "app/input/cursor_manager.h"
#include "app/input/input_config.h"
#include "objects/tests/memory/exhausted_heaps.h"

namespace {

TEST(InputOutOfMemory, ResetToDefaultsWithoutRoomKeepsTheConfiguration) {
  InputConfig input(kMemoryTagDefault, 0);
  input.axes[0].SetName("Kept");
  input.compositionString = "ka";
  bool reported = false;
  {
    ExhaustedHeaps exhausted;
    input.ResetToDefaults();
    reported = exhausted.SawReportContaining("Could not add the input axis");
  }
  EXPECT_TRUE(reported);
  ASSERT_EQ(input.axes.size, 18u);
  EXPECT_STREQ(input.axes[0].name.CStr(), "Kept");
  EXPECT_STREQ(input.compositionString.CStr(), "ka");
  input.ResetToDefaults();  // with memory it resets
  EXPECT_STREQ(input.axes[0].name.CStr(), kAxisNameMoveX);
}

// A backend that allocates nothing, as nothing may while the heaps are exhausted.
int32_t gCreated = 0;
OsCursorHandle gShown = 0;
const CursorBackend kCountingBackend = {
    [](const uint32_t*, int32_t, int32_t, int32_t, int32_t) -> OsCursorHandle { return 100 + gCreated++; },
    [](OsCursorHandle) {},
    []() -> OsCursorHandle { return 7; },
    [](OsCursorHandle cursor) { gShown = cursor; },
    [](int32_t& w, int32_t& h) { w = h = 1; }};

struct Texture : Object {
  Texture() : Object(kMemoryTagDefault, 0) { SetObjectId(11); }
  TypeInfo* GetTypeInfo() const override { return nullptr; }
};

TEST(InputOutOfMemory, ACursorWithoutRoomInTheCacheIsRefused) {
  SetCursorBackend(&kCountingBackend);
  SetDefaultCursor(nullptr, 0, 0);  // creates the manager; the arrow is active
  Texture texture;
  bool reported = false;
  {
    ExhaustedHeaps exhausted;
    SetCursorImage(&texture, 0, 0, kCursorModeSoftware);
    reported = exhausted.SawReportContaining("Could not make room for another cursor");
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(GetCursorCacheCount(), 0u);
  EXPECT_EQ(GetSoftwareCursorTexture(), nullptr);
  SetCursorImage(&texture, 0, 0, kCursorModeSoftware);
  EXPECT_EQ(GetCursorCacheCount(), 1u);
  DestroyCursorManager();
  SetCursorBackend(nullptr);
}

}  // namespace
