// The configuration dialog on a virtual X server, driven by keys injected through XTest.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/application_settings.h"
#include "app/dialogs/configuration_dialog.h"
#include "app/dialogs/dialog_placement.h"
#include "app/input/input_axis.h"
#include "app/input/input_config.h"
#include "app/preferences.h"
#include "app/tests/config_home_fixture.h"
#include "foundation/system/application_info.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"

// Last: its macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Waits for the dialog to take the keyboard focus, then types the keys.
void TypeWhenFocused(std::vector<KeySym> keys) {
  // XOpenDisplay gives this thread an X connection of its own, so it shares no Xlib state with the
  // dialog running on the main thread.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  for (int attempt = 0; attempt < 500; ++attempt) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // PointerRoot and None are special answers of XGetInputFocus, not windows. With 500 attempts
    // 10 ms apart the wait ends after about 5 s, and the keys are then typed whatever has the
    // focus.
    if (focus != PointerRoot && focus != None && focus != DefaultRootWindow(display)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (KeySym key : keys) {
    // XTest injects key codes, not symbols. No Shift is pressed, so only symbols on the unshifted
    // level of a key arrive as asked.
    KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    // Without the flush the events could stay in Xlib's output buffer during the sleep, and the
    // pause between keys would be lost.
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  XCloseDisplay(display);
}

class ConfigurationDialogDisplayTest : public ConfigHomeTest {
 protected:
  void SetUp() override {
    ConfigHomeTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // checked before going on here.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DefineApplicationSettingsClass());
    ASSERT_TRUE(StartObjectSystem());
    settings = static_cast<ApplicationSettings*>(
        CreateObjectOfType(&ApplicationSettings::typeInfo, 0, kMemoryTagDefault, 0));
    settings->ResetToDefaults();
    settings->productName = "Dialog Test";
    settings->organizationName = "Dialog Org";
    // In mode 1 the dialog shows without a modifier key held. The fields are set after the reset
    // so that it cannot overwrite them.
    settings->configDialogMode = 1;
    SetGlobalSlot(kApplicationSettingsSlot, settings);
    SetGlobalSlot(kSlotInputConfig, &input);
  }
  void TearDown() override {
    // Both slots hold plain pointers, one to the settings object and one to a fixture member, so
    // they are emptied before either object goes away.
    SetGlobalSlot(kSlotInputConfig, nullptr);
    SetGlobalSlot(kApplicationSettingsSlot, nullptr);
    DestroyObjectNow(settings);
    StopObjectSystem();
    ConfigHomeTest::TearDown();
  }
  ApplicationSettings* settings = nullptr;
  InputConfig input{kMemoryTagDefault, 0};
};

TEST_F(ConfigurationDialogDisplayTest, ReturnPlaysWithTheChosenModeAndEscapeQuits) {
  // The typist starts first because ShowConfigurationDialog() does not return until the dialog is
  // closed. Down moves from the resolution to the windowed box, space ticks it and Return accepts.
  std::thread typist(TypeWhenFocused, std::vector<KeySym>{XK_Down, XK_space, XK_Return});
  EXPECT_TRUE(ShowConfigurationDialog());
  typist.join();
  // Starting from -1 keeps a value that was never read from passing as the expected 0.
  int32_t fullScreen = -1;
  ReadPreferenceInt(-1, kFullScreenPreference, fullScreen);
  EXPECT_EQ(fullScreen, 0);  // the windowed box was ticked

  std::thread quitter(TypeWhenFocused, std::vector<KeySym>{XK_Escape});
  EXPECT_FALSE(ShowConfigurationDialog());
  quitter.join();
}

// The focus window once it is neither the root nor the one given (about 5 s at most).
Window WaitForFocusOtherThan(Display* display, Window other) {
  Window focus = 0;
  for (int attempt = 0; attempt < 500; ++attempt) {
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != PointerRoot && focus != None && focus != DefaultRootWindow(display) && focus != other) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After a timeout this is simply the last focus seen, which can still be the root or the
  // excluded window.
  return focus;
}

void Press(Display* display, KeySym key) {
  KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// Return on a binding opens the key-capture dialog; the key typed there is the binding, and the
// configuration dialog goes on once the capture dialog is gone.
TEST_F(ConfigurationDialogDisplayTest, ABindingIsCapturedInADialogOfItsOwn) {
  // Dropping the default axes puts Jump at index 0, the row that three Downs reach.
  for (InputAxis& axis : input.axes) axis.~InputAxis();
  input.axes.Clear();
  InputAxis jump("Jump");
  jump.positiveKey = 32;
  input.axes.PushBack(jump);
  // The player thread writes both; the test body reads them only after join(), so the reads come
  // after the writes.
  Window dialog = 0, capture = 0;
  std::thread player([&] {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    dialog = WaitForFocusOtherThan(display, 0);
    // Resolution, windowed, display, then the binding.
    for (KeySym key : {XK_Down, XK_Down, XK_Down, XK_Return}) Press(display, key);
    // The key must wait for the capture dialog to take the focus, or it would be typed into the
    // configuration dialog.
    capture = WaitForFocusOtherThan(display, dialog);
    Press(display, XK_b);
    // Back in the configuration dialog: quit it.
    for (int attempt = 0; attempt < 500; ++attempt) {
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(display, &focus, &revert);
      // An Escape sent while the capture dialog still had the focus would not reach the
      // configuration dialog, which would then stay open.
      if (focus == dialog) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Press(display, XK_Escape);
    XCloseDisplay(display);
  });
  EXPECT_FALSE(ShowConfigurationDialog());
  player.join();
  EXPECT_NE(capture, dialog);
  // The binding holds although the dialog was quit with Escape: it is applied when captured, not
  // on accepting.
  EXPECT_EQ(input.axes[0].positiveKey, static_cast<uint32_t>('b'));
}

TEST_F(ConfigurationDialogDisplayTest, ModeZeroShowsNothing) {
  settings->configDialogMode = 0;
  // No typist runs here, so a dialog that did open would have nobody to close it.
  EXPECT_TRUE(ShowConfigurationDialog());
}

TEST(DialogPlacementDisplay, AWindowIsCentredOverTheDesktopOrItsParent) {
  int32_t desktopX = 0, desktopY = 0, desktopWidth = 0, desktopHeight = 0;
  ASSERT_TRUE(GetOsDesktopRect(&desktopX, &desktopY, &desktopWidth, &desktopHeight));
  const OsWindow top = CreateOsWindow(3, 4, 201, 100, 0, 0, "centred");
  ASSERT_NE(top, 0u);
  ASSERT_TRUE(CenterWindow(top));
  FlushOsWindows();
  int32_t x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(GetOsWindowRect(top, &x, &y, &width, &height));
  // The odd width makes the halving inexact: on a desktop 1280 wide, 1079 / 2 gives 539.
  EXPECT_EQ(x, (desktopWidth - 201) / 2);
  EXPECT_EQ(y, (desktopHeight - 100) / 2);
  EXPECT_EQ(width, 201);
  EXPECT_EQ(height, 100);

  // A child is centred in its parent's coordinates.
  const OsWindow parent = CreateOsWindow(50, 60, 400, 300, 0, 0, "parent");
  const OsWindow child = CreateOsWindow(0, 0, 100, 50, 0, parent, "child");
  ASSERT_TRUE(parent != 0 && child != 0);
  ASSERT_TRUE(CenterWindow(child));
  FlushOsWindows();
  int32_t parentX = 0, parentY = 0;
  ASSERT_TRUE(GetOsWindowRect(parent, &parentX, &parentY, &width, &height));
  ASSERT_TRUE(GetOsWindowRect(child, &x, &y, &width, &height));
  // Subtracting the parent's position gives the child's offset: (400 - 100) / 2 = 150 across and
  // (300 - 50) / 2 = 125 down.
  EXPECT_EQ(x - parentX, 150);
  EXPECT_EQ(y - parentY, 125);
  // The child goes first, since destroying an X window destroys its children with it.
  DestroyOsWindow(child);
  DestroyOsWindow(parent);
  DestroyOsWindow(top);
}

}  // namespace
