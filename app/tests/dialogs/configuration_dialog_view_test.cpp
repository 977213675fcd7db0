/*
 * Drives the dialog's text view with key codes and polled input, then checks its lines, its
 * highlighted row and the stored results. Keys go through HandleKey(), which changes the model,
 * starts or ends a capture, or reports that the dialog was accepted or cancelled. Joystick
 * movement arrives through Poll(). The tests count Down presses to reach a row, so the row order
 * matters: resolution, windowed, display, then the bindings.
 */
#include "app/dialogs/configuration_dialog.h"
#include "app/dialogs/key_capture_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "app/input/input_axis.h"
#include "app/input/input_config.h"
#include "app/preferences.h"
#include "app/tests/config_home_fixture.h"
#include "foundation/system/application_info.h"

namespace {

// These are X11 keysym values, written out so that the test needs no X headers.
constexpr uint32_t kUp = 0xFF52, kDown = 0xFF54, kRight = 0xFF53, kReturn = 0xFF0D, kEscape = 0xFF1B, kSpace = 0x20;

class TwoModes : public ConfigurationDialogServices {
 public:
  std::vector<ResolutionRecord> GetResolutions() override { return {{800, 600, 60}, {1280, 720, 60}}; }
  void GetDesktopSize(int32_t* width, int32_t* height) override {
    *width = 1920;
    *height = 1080;
  }
  int32_t GetMonitorCount() override { return 1; }
};

class ConfigurationDialogViewTest : public ConfigHomeTest {
 protected:
  void SetUp() override {
    ConfigHomeTest::SetUp();
    if (HasFatalFailure()) return;
    NameApplication("View Org", "View Product");
    for (InputAxis& axis : input.axes) axis.~InputAxis();
    input.axes.Clear();
    InputAxis jump("Jump");
    jump.positiveKey = 32;
    input.axes.PushBack(jump);
    InputAxis stick("Stick");
    stick.kind = kInputAxisJoystick;
    input.axes.PushBack(stick);
  }
  TwoModes services;
  InputConfig input{kMemoryTagDefault, 0};
};

TEST_F(ConfigurationDialogViewTest, KeysChangeTheChoicesAndReturnPlays) {
  WritePreferenceInt(kFullScreenPreference, 1);
  WritePreferenceInt(kScreenWidthPreference, 800);
  WritePreferenceInt(kScreenHeightPreference, 600);
  ConfigurationDialogModel model(services, input);
  model.Initialize();
  ConfigurationDialogView view(model, input);
  EXPECT_EQ(view.Lines()[0], "Screen resolution  < 800 x 600 >");
  EXPECT_EQ(view.HandleKey(kRight), ConfigurationDialogView::kContinue);
  EXPECT_EQ(view.Lines()[0], "Screen resolution  < 1280 x 720 >");
  view.HandleKey(kDown);
  view.HandleKey(kSpace);  // windowed
  EXPECT_EQ(view.Lines()[1], "Windowed  [x]");
  EXPECT_EQ(view.GetHighlightedLine(), 1);
  view.HandleKey(kUp);
  view.HandleKey(kUp);
  EXPECT_EQ(view.GetHighlightedLine(), 0);
  // On this row Return accepts the dialog; on a binding row it would start a capture.
  EXPECT_EQ(view.HandleKey(kReturn), ConfigurationDialogView::kAccepted);
  // 1280 x 720 lies below the desktop size in both dimensions, so ticking the windowed box kept it
  // selected.
  EXPECT_EQ(Preference(kScreenWidthPreference), 1280);
  EXPECT_EQ(Preference(kFullScreenPreference), 0);
}

TEST_F(ConfigurationDialogViewTest, ReturnOnABindingCapturesTheNextKeyAndEscapeQuits) {
  ConfigurationDialogModel model(services, input);
  model.Initialize();
  ConfigurationDialogView view(model, input);
  // Resolution, windowed, display, then the two bindings.
  for (int i = 0; i < 3; ++i) view.HandleKey(kDown);
  // The primary key stands before the bar and the alternative after it; without an alternative the
  // line ends in blanks.
  EXPECT_EQ(view.Lines()[3], "Jump:  space  |  ");
  view.HandleKey(kReturn);
  EXPECT_TRUE(view.IsCapturing());
  EXPECT_EQ(view.Lines()[3], "Jump:  ...  |  ");
  view.HandleKey(kEscape);  // a key row binds escape like any key
  EXPECT_FALSE(view.IsCapturing());
  EXPECT_EQ(view.Lines()[3], "Jump:  escape  |  ");
  EXPECT_EQ(input.axes[0].positiveKey, 27u);

  // A joystick row waits for an axis; escape cancels it.
  view.HandleKey(kDown);
  view.HandleKey(kReturn);
  ASSERT_TRUE(view.IsCapturing());
  // A separate state plays the next input: joystick 1 has axis 3 fully deflected here, while the
  // fixture's input never moved.
  InputConfig moved{kMemoryTagDefault, 0};
  moved.SetJoystickAxis(1, 3, 1.0f);
  view.Poll(moved);
  EXPECT_FALSE(view.IsCapturing());
  EXPECT_EQ(input.axes[1].joystickNumber, 1);
  EXPECT_EQ(input.axes[1].axisIndex, 3);
  view.HandleKey(kReturn);
  // This Escape ends only the capture. The next one finds no capture running and cancels the
  // dialog.
  view.HandleKey(kEscape);
  EXPECT_FALSE(view.IsCapturing());
  EXPECT_EQ(view.HandleKey(kEscape), ConfigurationDialogView::kCancelled);
}

TEST(KeyCapturePrompt, NamesTheAxisAndWhatToDo) {
  EXPECT_EQ(BuildKeyCapturePrompt("Jump", false), "Press a key for Jump");
  EXPECT_EQ(BuildKeyCapturePrompt("Stick", true), "Move a joystick axis for Stick (escape cancels)");
  // Without an axis name there is no prompt at all, for keys and joystick axes alike.
  EXPECT_EQ(BuildKeyCapturePrompt("", false), "");
  EXPECT_EQ(BuildKeyCapturePrompt("", true), "");
}

}  // namespace
