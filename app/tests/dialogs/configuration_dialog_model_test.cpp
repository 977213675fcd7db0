/*
 * Exercises the dialog's choices without opening a window: when the dialog shows, which
 * resolutions each mode offers, what is stored as a preference, and how bindings are listed and
 * captured. A fake supplies the desktop, modes, presets and monitors, while the fixture supplies
 * an application name and a small set of axes. Tests that begin from stored choices write the
 * preferences before Initialize(), because the model takes its starting selections there. Some
 * changes are stored at once, such as a selected display or a captured binding, whereas the
 * resolution test stores its choices through Accept().
 */
#include "app/dialogs/configuration_dialog_model.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/input/input_axis.h"
#include "app/input/input_config.h"
#include "app/input/key_names.h"
#include "app/preferences.h"
#include "app/tests/config_home_fixture.h"
#include "foundation/system/application_info.h"

namespace {

// A desktop of 1920 x 1080 with a fixed list of modes.
class FakeServices : public ConfigurationDialogServices {
 public:
  std::vector<ResolutionRecord> GetResolutions() override { return resolutions; }
  void GetDesktopSize(int32_t* width, int32_t* height) override {
    *width = 1920;
    *height = 1080;
  }
  // Three names make 0 to 2 the valid presets, which is what the clamping of a stored 9 to 2
  // relies on.
  std::vector<CoreString> GetQualityPresetNames() override { return {"Low", "Medium", "High"}; }
  int32_t GetCurrentQualityPreset() override { return 1; }
  int32_t GetMonitorCount() override { return monitors; }
  // Hands out the requested display once and then answers -1. With setupDisplay at 1, the first
  // model gets 1 and a second model falls back to the preference.
  int32_t TakeSetupDisplay() override {
    int32_t display = setupDisplay;
    setupDisplay = -1;
    return display;
  }

  // The order matters, as tests select by index: 2 is 1280 x 720, 4 is 1600 x 1080 and 5 is 1920 x
  // 900. The last two equal the desktop in one dimension only, and 1920 x 1080 appears twice, so
  // the windowed filter meets its edge cases.
  std::vector<ResolutionRecord> resolutions = {{1920, 1080, 60}, {800, 600, 60},   {1280, 720, 60},
                                               {1920, 1080, 60}, {1600, 1080, 60}, {1920, 900, 60},
                                               {1080, 1920, 60}};
  int32_t monitors = 3;
  int32_t setupDisplay = -1;
};

class ConfigurationDialogTest : public ConfigHomeTest {
 protected:
  void SetUp() override {
    ConfigHomeTest::SetUp();
    if (HasFatalFailure()) return;
    NameApplication("Dialog Org", "Dialog Product");
    RemoveAxes(input);  // only the axes below, not the defaults
    InputAxis horizontal("Horizontal");
    horizontal.positiveKey = kKeyA + 3;  // d
    horizontal.negativeKey = kKeyA;      // a
    input.axes.PushBack(horizontal);
    InputAxis fire("Fire1");
    fire.positiveKey = 306;
    fire.alternativePositiveKey = 323;
    input.axes.PushBack(fire);
    // The mouse axis gets no binding row, while Horizontal gets two. Stick is therefore row 3 as
    // well as axis 3.
    InputAxis mouse("Mouse X");
    mouse.kind = kInputAxisMouse;
    input.axes.PushBack(mouse);
    InputAxis stick("Stick");
    stick.kind = kInputAxisJoystick;
    stick.joystickNumber = 1;
    stick.axisIndex = 2;
    input.axes.PushBack(stick);
  }
  // Runs the destructors by hand before the array is emptied. It is static and takes the
  // configuration, so it also serves configurations other than the fixture's.
  static void RemoveAxes(InputConfig& config) {
    for (InputAxis& axis : config.axes) axis.~InputAxis();
    config.axes.Clear();
  }
  static std::vector<std::string> Texts(const std::vector<ResolutionEntry>& entries) {
    std::vector<std::string> texts;
    for (const ResolutionEntry& entry : entries) texts.emplace_back(entry.text.CStr());
    return texts;
  }

  FakeServices services;
  InputConfig input{kMemoryTagDefault, 0};
};

TEST(ConfigurationDialogShow, DialogModes) {
  struct Case {
    int32_t mode;
    bool modifier, option, shown;
  };
  // Mode 2 depends on the keys, and either one is enough. Mode 0 and the unknown mode 3 stay
  // hidden even with both held.
  const Case cases[] = {{0, true, true, false}, {1, false, false, true}, {2, false, false, false},
                        {2, true, false, true}, {2, false, true, true},  {3, true, true, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(ShouldShowConfigurationDialog(c.mode, c.modifier, c.option), c.shown) << c.mode;
  }
}

TEST_F(ConfigurationDialogTest, WindowedModeOffersOnlySizesBelowTheDesktopBesidesTheFirst) {
  WritePreferenceInt(kFullScreenPreference, 1);
  ConfigurationDialogModel model(services, input);
  model.Initialize();
  EXPECT_FALSE(model.IsWindowed());
  // Full screen offers the whole list, the repeated 1920 x 1080 and the portrait mode included.
  EXPECT_EQ(model.GetResolutionEntries().size(), services.resolutions.size());
  EXPECT_EQ(Texts(model.GetResolutionEntries()).back(), "1080 x 1920 (portrait)");
  // Past the first entry, a size must be smaller than the desktop in both dimensions. 1600 x 1080
  // fails on height, 1920 x 900 on width, and 1080 x 1920 is too tall.
  model.SetWindowed(true);
  EXPECT_EQ(Texts(model.GetResolutionEntries()),
            (std::vector<std::string>{"1920 x 1080", "800 x 600", "1280 x 720"}));
  // An entry keeps its index in the services' list, so a filtered list can still be traced back to
  // the full one.
  EXPECT_EQ(model.GetResolutionEntries()[2].resolutionIndex, 2);
}

TEST_F(ConfigurationDialogTest, EachModeRemembersItsOwnResolution) {
  WritePreferenceInt(kFullScreenPreference, 1);
  WritePreferenceInt(kScreenWidthPreference, 1600);
  WritePreferenceInt(kScreenHeightPreference, 1080);
  ConfigurationDialogModel model(services, input);
  model.Initialize();
  ASSERT_EQ(model.GetSelectedResolution(), 4);  // 1600 x 1080
  // 1600 x 1080 is not offered in a window. 1920 x 1080 differs by 320 and 0, 1280 x 720 by 320
  // and 360, and 800 x 600 by 800 and 480.
  model.SetWindowed(true);
  // Nearest windowed size to 1600 x 1080 among the offered ones.
  EXPECT_EQ(Texts(model.GetResolutionEntries())[model.GetSelectedResolution()], "1920 x 1080");
  model.SelectResolution(2);  // 1280 x 720, now remembered for both modes
  model.SetWindowed(false);
  EXPECT_EQ(Texts(model.GetResolutionEntries())[model.GetSelectedResolution()], "1280 x 720");
  model.SelectResolution(5);  // 1920 x 900 in full screen
  // The windowed list lacks 1920 x 900, so this round trip shows that the substitute chosen there
  // does not replace the full-screen choice.
  model.SetWindowed(true);
  model.SetWindowed(false);
  EXPECT_EQ(Texts(model.GetResolutionEntries())[model.GetSelectedResolution()], "1920 x 900");
  model.SetWindowed(true);
  // Accept writes the chosen size and the mode.
  model.SelectQuality(7);  // out of range: the current preset is written
  model.Accept();
  // The expected size is read back from the model, so the check covers what Accept() writes and
  // not which size was selected.
  std::string chosen = Texts(model.GetResolutionEntries())[model.GetSelectedResolution()];
  EXPECT_EQ(std::to_string(Preference(kScreenWidthPreference)) + " x " +
                std::to_string(Preference(kScreenHeightPreference)),
            chosen);
  EXPECT_EQ(Preference(kFullScreenPreference), 0);
  EXPECT_EQ(Preference(kQualityPresetPreference), 1);
}

TEST_F(ConfigurationDialogTest, DefaultsAreStoredOnlyWhereMissing) {
  // Only the width is stored, so each value has to be judged by itself: the width stays 640 while
  // the missing height becomes 768.
  WritePreferenceInt(kScreenWidthPreference, 640);
  StoreDefaultDialogPreferences(services);
  EXPECT_EQ(Preference(kScreenWidthPreference), 640);
  EXPECT_EQ(Preference(kScreenHeightPreference), 768);
  EXPECT_EQ(Preference(kFullScreenPreference), 1);
  EXPECT_EQ(Preference(kQualityPresetPreference), 1);
  EXPECT_EQ(Preference(kDisplayIndexPreference), 0);
}

TEST_F(ConfigurationDialogTest, DisplaysQualityAndStereo) {
  WritePreferenceInt(kQualityPresetPreference, 9);
  // Both the preference and the one-time display are set, to show that the latter wins: 1 is
  // selected, not the clamped 7.
  WritePreferenceInt(kDisplayIndexPreference, 7);
  services.setupDisplay = 1;
  ConfigurationDialogModel model(services, input);
  model.Initialize();
  EXPECT_EQ(model.GetSelectedQuality(), 2);  // clamped to the last preset
  ASSERT_EQ(model.GetDisplayEntries().size(), 3u);
  EXPECT_STREQ(model.GetDisplayEntries()[0].CStr(), "Display 1 (primary)");
  EXPECT_STREQ(model.GetDisplayEntries()[1].CStr(), "Display 2");
  EXPECT_STREQ(model.GetDisplayEntries()[2].CStr(), "Display 3 (last)");
  EXPECT_EQ(model.GetSelectedDisplay(), 1);  // the command line's display, once
  EXPECT_FALSE(model.IsStereoVisible());
  ConfigurationDialogModel second(services, input);
  second.Initialize();
  EXPECT_EQ(second.GetSelectedDisplay(), 2);  // the preference, clamped
  // Selecting a display writes the preference immediately; Accept() is not called.
  second.SelectDisplay(0);
  EXPECT_EQ(Preference(kDisplayIndexPreference), 0);
}

TEST_F(ConfigurationDialogTest, BindingRowsAndCapturedBindings) {
  ConfigurationDialogModel model(services, input);
  model.Initialize();
  const std::vector<BindingRow>& rows = model.GetBindingRows();
  ASSERT_EQ(rows.size(), 4u);  // Horizontal twice, Fire1 once, no mouse axis, Stick once
  EXPECT_STREQ(rows[0].primary.CStr(), "d");
  EXPECT_TRUE(rows[1].negative);
  EXPECT_STREQ(rows[1].primary.CStr(), "a");
  EXPECT_STREQ(rows[2].alternative.CStr(), "Left Mouse Button");
  EXPECT_STREQ(rows[3].primary.CStr(), "Joystick 1 Axis 3");
  // The second argument asks for the alternative binding. A joystick row has only a primary one,
  // whereas the key row 1 takes an alternative although it has none yet.
  EXPECT_FALSE(model.CanCaptureBinding(3, true));
  EXPECT_TRUE(model.CanCaptureBinding(3, false));
  EXPECT_TRUE(model.CanCaptureBinding(1, true));

  ASSERT_TRUE(model.ApplyCapturedKey(1, true, kKeyA + 9));  // j as the alternative negative key
  // The rows are fetched again, so the check does not depend on the earlier reference surviving
  // the change.
  EXPECT_STREQ(model.GetBindingRows()[1].alternative.CStr(), "j");
  ASSERT_TRUE(model.ApplyCapturedJoystickAxis(3, 2, 5));
  // Axis indices count from zero and labels from one, so index 5 reads "Axis 6". The joystick
  // number is shown as stored.
  EXPECT_STREQ(model.GetBindingRows()[3].primary.CStr(), "Joystick 2 Axis 6");
  // Row 0 belongs to a key axis and refuses a joystick axis.
  EXPECT_FALSE(model.ApplyCapturedJoystickAxis(0, 2, 5));

  // A fresh configuration takes the stored bindings.
  InputConfig fresh{kMemoryTagDefault, 0};
  RemoveAxes(fresh);
  fresh.axes.PushBack(input.axes[0]);
  // Cleared so that j can come only from the preferences and not from the copied axis.
  fresh.axes[0].alternativeNegativeKey = 0;
  // Stick was axis 3 and becomes axis 1 here, so a lookup by position would not find its stored
  // binding.
  fresh.axes.PushBack(input.axes[3]);
  fresh.axes[1].joystickNumber = 0;
  fresh.axes[1].axisIndex = 0;
  LoadInputBindingsFromPreferences(fresh);
  EXPECT_EQ(fresh.axes[0].alternativeNegativeKey, kKeyA + 9);
  EXPECT_EQ(fresh.axes[0].positiveKey, kKeyA + 3);
  EXPECT_EQ(fresh.axes[1].joystickNumber, 2);
  EXPECT_EQ(fresh.axes[1].axisIndex, 5);
}

TEST_F(ConfigurationDialogTest, CapturingKeysAndJoystickAxes) {
  InputConfig state{kMemoryTagDefault, 0};
  BindingCapture key(false, state);
  EXPECT_EQ(key.Step(state), BindingCapture::kWaiting);
  state.SetKeyState(kKeyEscape, true);
  ASSERT_EQ(key.Step(state), BindingCapture::kCaptured);  // Escape binds Escape
  EXPECT_EQ(key.GetKeyCode(), kKeyEscape);

  state.ResetAllInput();
  state.SetJoystickAxis(3, 1, 0.3f);  // resting off centre
  // The capture takes the current positions as the rest, so a stick resting at 0.3 is not mistaken
  // for a move.
  BindingCapture stick(true, state);
  EXPECT_EQ(stick.Step(state), BindingCapture::kWaiting);
  state.SetJoystickAxis(3, 1, 0.7f);  // moved 0.4: below the threshold
  // The size of the move counts, not its direction: from 0 to -0.8 is enough.
  state.SetJoystickAxis(2, 4, -0.8f);
  state.SetJoystickAxis(5, 0, 0.8f);  // equal move, later: the first wins
  ASSERT_EQ(stick.Step(state), BindingCapture::kCaptured);
  EXPECT_EQ(stick.GetJoystick(), 2);
  EXPECT_EQ(stick.GetAxis(), 4);

  InputConfig quiet{kMemoryTagDefault, 0};
  BindingCapture cancelled(true, quiet);
  // While an axis is awaited a key cannot be the answer, so Escape is free to cancel.
  quiet.SetKeyState(kKeyEscape, true);
  EXPECT_EQ(cancelled.Step(quiet), BindingCapture::kCancelled);
}

}  // namespace
