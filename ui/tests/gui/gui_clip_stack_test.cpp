// The clip stack: pushes cut to the parent, pointer mapping and wheel deltas, the errors, the GUI
// clip matrix, and where a repaint clip's projection puts geometry on the target.
#include <cmath>

#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "graphics/device/view/device_view.h"
#include "ui/tests/gui/gui_test_fixture.h"

namespace {

// Drives a GuiState's clip stack through pushes, pops and matrix changes, and checks the state
// these leave behind. Each step takes the current event, because the stack rewrites that event's
// pointer position and deltas into the local coordinates of the top clip. An event therefore has
// to be started before anything is pushed. The last two tests check what reaches the graphics
// device instead, through a recording device that is made current for the length of the test.
class GuiClipTest : public GuiTest {
 protected:
  GuiClipStack& clips() { return state->clipStack; }
  // Looked up on each call, so it follows whichever event was begun last.
  InputEvent& event() { return *state->currentEvent; }
  // The scroll defaults to zero, so a test that omits it sees only the scroll that cutting
  // produces.
  void Push(FloatRect r, float sx = 0, float sy = 0, Float2 offset = {0, 0}) {
    clips().Push(event(), r, sx, sy, offset, false);
  }
};

TEST_F(GuiClipTest, APushStartingLeftOfItsParentIsCutAndKeepsItsOrigin) {
  StartEvent(kInputEventPointerMove, 5.0f, 5.0f);
  Push({0, 0, 100, 100});
  // The child spans x -10 to 40 in its parent and is cut to 0 to 40, which leaves a width of 40.
  // The 10 units cut off are kept as a scroll of -10, so local coordinates still count from the
  // requested corner.
  Push({-10, 0, 50, 50});
  const GuiClipEntry& top = clips().entries.back();
  EXPECT_FLOAT_EQ(top.physical.x, 0.0f);
  EXPECT_FLOAT_EQ(top.physical.width, 40.0f);
  EXPECT_FLOAT_EQ(top.scroll.x, -10.0f);
  EXPECT_FLOAT_EQ(top.totalScroll.x, -10.0f);
  // The requested origin (-10, 0) of the parent is local (0, 0) of the child.
  Float2 origin = clips().UnclipPoint({0.0f, 0.0f});
  EXPECT_FLOAT_EQ(origin.x, -10.0f);
  EXPECT_FLOAT_EQ(origin.y, 0.0f);
  Float2 back = clips().ClipPoint({-10.0f, 0.0f});
  EXPECT_FLOAT_EQ(back.x, 0.0f);
  EXPECT_FLOAT_EQ(back.y, 0.0f);
  // The pointer at absolute (5, 5) is local (15, 5).
  EXPECT_FLOAT_EQ(event().positionX, 15.0f);
  EXPECT_FLOAT_EQ(event().positionY, 5.0f);
  EXPECT_TRUE(clips().pointerInside);
  // The visible area is in local units: the first 10 of the child's 50 are cut away, leaving 10 to
  // 50.
  EXPECT_FLOAT_EQ(clips().visible.x, 10.0f);
  EXPECT_FLOAT_EQ(clips().visible.width, 40.0f);
}

TEST_F(GuiClipTest, AChildWhollyOutsideIsEmptyAndNeverHasThePointer) {
  // One child lies past the right edge, one above the top and one left of the parent. Cutting may
  // collapse either dimension, so a zero in one of them is enough.
  for (FloatRect outside : {FloatRect{150, 10, 20, 20}, FloatRect{10, -60, 20, 20}, FloatRect{-60, 10, 20, 20}}) {
    StartEvent(kInputEventPointerMove, 0.0f, 0.0f);
    Push({0, 0, 100, 100});
    Push(outside);
    const GuiClipEntry& top = clips().entries.back();
    EXPECT_TRUE(top.physical.width == 0.0f || top.physical.height == 0.0f);
    EXPECT_FALSE(clips().pointerInside);
  }
}

TEST_F(GuiClipTest, WheelDeltasSurvivePushAndPopOtherDeltasAreRecomputed) {
  InputEvent wheel(0);
  wheel.type = kInputEventScroll;
  wheel.positionX = 20;
  wheel.positionY = 20;
  wheel.deltaX = 0;
  wheel.deltaY = 3;
  state->BeginEvent(wheel);
  clips().Reset(event());
  Push({10, 10, 50, 50});
  EXPECT_FLOAT_EQ(event().deltaY, 3.0f);
  clips().Pop(event());
  EXPECT_FLOAT_EQ(event().deltaY, 3.0f);

  Matrix44 doubled;
  doubled.SetIdentity();
  doubled.Get(0, 0) = 2.0f;
  doubled.Get(1, 1) = 2.0f;
  InputEvent drag(0);
  drag.type = kInputEventPointerDrag;
  drag.positionX = 20;
  drag.positionY = 20;
  drag.deltaX = 4;
  drag.deltaY = 2;
  state->BeginEvent(drag);
  clips().Reset(event());
  // The pointer is mapped by the inverse of the matrix, so doubling the drawing halves the drag
  // from (4, 2) to (2, 1).
  clips().SetMatrix(event(), doubled);
  EXPECT_FLOAT_EQ(event().deltaX, 2.0f);
  EXPECT_FLOAT_EQ(event().deltaY, 1.0f);
  // Ending the stack puts the absolute position and deltas back into the event.
  clips().End(event());
  EXPECT_FLOAT_EQ(event().positionX, 20.0f);
  EXPECT_FLOAT_EQ(event().deltaX, 4.0f);
}

TEST_F(GuiClipTest, MisuseIsReportedAndTheStackStaysUsable) {
  StartEvent(kInputEventPointerMove, 30.0f, 30.0f);
  Matrix44 halved;
  halved.SetIdentity();
  halved.Get(0, 0) = 0.5f;
  clips().SetMatrix(event(), halved);
  EXPECT_FLOAT_EQ(event().positionX, 60.0f);
  reports.Clear();
  // An all-zero matrix has no inverse, so it is reported and the halving matrix stays in force: 30
  // / 0.5 is still 60.
  Matrix44 singular{};
  clips().SetMatrix(event(), singular);
  EXPECT_EQ(reports.Count(), 1u);
  clips().Reapply(event());
  EXPECT_FLOAT_EQ(event().positionX, 60.0f);  // the old pair still maps
  EXPECT_FLOAT_EQ(clips().matrix.Get(0, 0), 0.5f);

  reports.Clear();
  // Only the root entry is left here, and Pop reports the call instead of removing it.
  clips().Pop(event());
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(clips().entries.size(), 1u);
  reports.Clear();
  // With just the root left the stack is balanced, so End is silent; it takes the root away, and a
  // push then needs a Reset first.
  clips().End(event());
  EXPECT_EQ(reports.Count(), 0u);
  Push({0, 0, 10, 10});
  EXPECT_EQ(reports.Count(), 1u);  // no root left
  clips().Reset(event());
  Push({0, 0, 10, 10});
  reports.Clear();
  clips().End(event());
  EXPECT_EQ(reports.Count(), 1u);  // unbalanced
  // The event is marked used before End, which then accepts the same leftover push that was
  // reported above.
  event().type = kInputEventUsed;
  clips().Reset(event());
  Push({0, 0, 10, 10});
  reports.Clear();
  clips().End(event());
  EXPECT_EQ(reports.Count(), 0u);  // not for used events
}

TEST_F(GuiClipTest, TheClipMatrixMapsTheVisibleRectangleOntoTheUnitSquare) {
  RecordingRenderDevice device;
  SetCurrentRenderDevice(&device);
  // The device has to be current first, since the matrix is read back from it.
  SetDeviceGuiClipRect({10, 20, 100, 50});
  const Matrix44& m = *device.GetGuiClipMatrix();
  // The scale is one over the size, 1/100 and 1/50, and the offset is the negated corner times
  // that scale, -10/100 and -20/50. So x 10 maps to 0 and x 110 to 1.
  EXPECT_FLOAT_EQ(m.Get(0, 0), 0.01f);
  EXPECT_FLOAT_EQ(m.Get(1, 1), 0.02f);
  EXPECT_FLOAT_EQ(m.Get(0, 3), -0.1f);
  EXPECT_FLOAT_EQ(m.Get(1, 3), -0.4f);
  EXPECT_FLOAT_EQ(m.Get(2, 2), 0.0f);
  EXPECT_FLOAT_EQ(m.Get(2, 3), 1.0f);
  EXPECT_FLOAT_EQ(GetCurrentGuiClipRect().width, 100.0f);
  // The device is local to the test, so the global pointer must be cleared before it goes out of
  // scope.
  SetCurrentRenderDevice(nullptr);
}

// A repaint points the device at the whole target (here the display, as no render target is active)
// with a projection that puts the top clip's visible area, drawn in local units, on the clip's
// physical rectangle moved by the render offset. The clip-space corners the device was given are
// turned into pixels by a plain viewport transform.
TEST_F(GuiClipTest, ARepaintClipPutsItsVisibleAreaOnItsPhysicalRectangle) {
  constexpr int32_t kWidth = 640;
  constexpr int32_t kHeight = 480;
  // The lambda can read both sizes without a capture because they are compile-time constants, and
  // having no capture lets it convert to a plain function pointer.
  SetDisplaySizeSource([](int32_t* width, int32_t* height) {
    *width = kWidth;
    *height = kHeight;
    return true;
  });
  RecordingRenderDevice device;
  SetCurrentRenderDevice(&device);
  state->scale = 2.0f;
  StartEvent(kInputEventRepaintPass);
  Push({100, 50, 300, 200}, 0, 0, Float2{7, 3});
  Push({20, 10, 100, 80}, -5, -6);
  const GuiClipEntry& top = clips().entries.back();
  // The child's 20 is added to the parent's 100 without the scale of 2, and the parent's render
  // offset carries over although the child passes none.
  EXPECT_FLOAT_EQ(top.physical.x, 120.0f);
  EXPECT_FLOAT_EQ(top.renderOffset.x, 7.0f);

  ASSERT_FALSE(device.viewports.empty());
  const RectInt viewport = device.viewports.back();
  EXPECT_EQ(viewport.x, 0);
  EXPECT_EQ(viewport.y, 0);
  EXPECT_EQ(viewport.width, kWidth);
  EXPECT_EQ(viewport.height, kHeight);
  EXPECT_TRUE(device.GetViewMatrix()->IsIdentity(0.0f));
  EXPECT_FLOAT_EQ(GetCurrentGuiClipRect().width, top.physical.width);

  // Local units are GUI pixels divided by the scale.
  const float left = -top.scroll.x;
  const float upper = -top.scroll.y;
  // The scroll (-5, -6) makes local (5, 6) the first visible point. The 100 by 80 rectangle covers
  // 50 by 40 local units at scale 2, so the far corner is (55, 46).
  const float corners[2][2] = {{left, upper}, {left + top.physical.width / 2.0f, upper + top.physical.height / 2.0f}};
  // The render offset is subtracted: physical (120, 60) less (7, 3) gives pixel (113, 57).
  const float expected[2][2] = {{top.physical.x - top.renderOffset.x, top.physical.y - top.renderOffset.y},
                                {top.physical.x - top.renderOffset.x + top.physical.width,
                                 top.physical.y - top.renderOffset.y + top.physical.height}};
  // The matrix is stored by columns, so elements 0, 4 and 12 make up the x row; the third column
  // is left out because z is 0.
  const float* m = device.projectionMatrix.m;
  for (int c = 0; c < 2; ++c) {
    const float x = corners[c][0];
    const float y = corners[c][1];
    const float clipX = m[0] * x + m[4] * y + m[12];
    const float clipY = m[1] * x + m[5] * y + m[13];
    const float clipW = m[3] * x + m[7] * y + m[15];
    const float pixelX = viewport.x + (clipX / clipW + 1.0f) * 0.5f * viewport.width;
    // Clip-space y points up while rows count from the top, hence the flip: a y of 1 lands on row
    // 0.
    const float pixelY = viewport.y + (1.0f - clipY / clipW) * 0.5f * viewport.height;
    EXPECT_NEAR(pixelX, expected[c][0], 1e-3f) << c;
    EXPECT_NEAR(pixelY, expected[c][1], 1e-3f) << c;
  }
  SetCurrentRenderDevice(nullptr);
  SetDisplaySizeSource(nullptr);
}

}  // namespace
