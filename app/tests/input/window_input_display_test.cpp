// The window's input on a virtual X server: keys, text and the mouse injected through XTest travel
// through the window layer's event poll into the raw-input frame state and the input manager; the
// display modes come from the server's RandR outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/input/input_config.h"
#include "app/input/input_event_queue.h"
#include "app/input/raw_input_manager.h"
#include "app/input/window_input.h"
#include "app/loop/main_loop.h"
#include "app/loop/shell_state.h"
#include "app/window/display_manager.h"
#include "app/window/display_modes.h"
#include "app/window/gl_context.h"
#include "graphics/device/graphics_capabilities.h"
#include "platform/gl/os_gl.h"
#include "app/window/monitor_table.h"
#include "objects/interfaces/global_slots.h"
#include "platform/display_modes/os_display_modes.h"
#include "platform/window/os_display.h"
#include "platform/window/os_pointer.h"
#include "platform/window/os_window.h"

// Last: their macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

Display* X() { return static_cast<Display*>(GetOsDisplay()); }

// Runs the event pump until the condition holds, with a limit that only has to outlast a loaded
// machine (the conditions that hold end it at once).
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    XSync(X(), False);
    OsWindowEvent event;
    while (PollOsWindowEvent(&event)) {
    }
    if (done()) return true;
  }
  return false;
}

bool HasKeyEvents(const std::vector<int32_t>& codes) {
  const RawInputManager* manager = GetRawInputManager();
  if (manager == nullptr || manager->KeyEvents().size() < codes.size()) return false;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (manager->KeyEvents()[i].code != codes[i]) return false;
  }
  return true;
}

void Key(KeySym symbol, bool down) {
  XTestFakeKeyEvent(X(), XKeysymToKeycode(X(), symbol), down ? True : False, CurrentTime);
}

// A key code with nothing on it, given the one keysym.
KeyCode SpareKeyCodeFor(KeySym symbol) {
  int first = 0, last = 0, perCode = 0;
  XDisplayKeycodes(X(), &first, &last);
  KeySym* map = XGetKeyboardMapping(X(), static_cast<KeyCode>(first), last - first + 1, &perCode);
  KeyCode spare = 0;
  for (int code = last; code >= first && spare == 0; --code) {
    bool empty = true;
    for (int n = 0; n < perCode; ++n) empty = empty && map[(code - first) * perCode + n] == NoSymbol;
    if (empty) spare = static_cast<KeyCode>(code);
  }
  XFree(map);
  if (spare != 0) {
    KeySym list[2] = {symbol, symbol};
    XChangeKeyboardMapping(X(), spare, 2, list, 1);
    XSync(X(), False);
  }
  return spare;
}

struct WindowInputDisplay : ::testing::Test {
  void SetUp() override {
    ASSERT_NE(X(), nullptr) << "needs a display";
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(X(), &event, &error, &major, &minor));
    ASSERT_TRUE(InitializeMonitorTable());
    SetGlobalSlot(kSlotInputConfig, &input);
    GetInputEventQueue().Clear();
    window = CreateOsWindow(0, 0, 800, 600, 0, 0, "input");
    ASSERT_NE(window, 0u);
    ShowOsWindow(window, true);
    display = std::make_unique<DesktopDisplayManager>();
    display->AttachWindow(window);
    SetDisplayManager(display.get());
    CreateRawInputManager(window);
    AttachWindowInput(window);
    // Mapped and focused before anything is typed.
    ASSERT_TRUE(PumpUntil([this] {
      XWindowAttributes attributes;
      XGetWindowAttributes(X(), static_cast<Window>(window), &attributes);
      return attributes.map_state == IsViewable;
    }));
    XSetInputFocus(X(), static_cast<Window>(window), RevertToParent, CurrentTime);
    PumpUntil([] { return true; });
    UpdateRawInputDevices(true);
    input.ResetFrameInput();
  }
  void TearDown() override {
    DetachWindowInput(window);
    DestroyRawInputManager();
    SetDisplayManager(nullptr);
    display.reset();
    SetGlobalSlot(kSlotInputConfig, nullptr);
    GetInputEventQueue().Clear();
    DestroyOsWindow(window);
    FlushOsWindows();
  }
  InputConfig input{kMemoryTagDefault, 0};
  OsWindow window = 0;
  std::unique_ptr<DesktopDisplayManager> display;
};

TEST_F(WindowInputDisplay, RightControlAndAltGraphGiveTheirKeyCodes) {
  Key(XK_Control_R, true);
  ASSERT_TRUE(PumpUntil([] { return HasKeyEvents({305}); }));
  UpdateRawInputDevices(false);
  EXPECT_TRUE(input.GetKeyDown(305));
  Key(XK_Control_R, false);
  ASSERT_TRUE(PumpUntil([] { return HasKeyEvents({305}); }));
  UpdateRawInputDevices(false);
  EXPECT_TRUE(input.GetKeyUp(305));

  // AltGr: the mode-switch key, then right Alt.
  const KeySym altGraph = XKeysymToKeycode(X(), XK_ISO_Level3_Shift) != 0 ? XK_ISO_Level3_Shift : XK_Alt_R;
  ASSERT_NE(XKeysymToKeycode(X(), altGraph), 0);
  input.ResetFrameInput();
  Key(altGraph, true);
  ASSERT_TRUE(PumpUntil([] { return HasKeyEvents({313, 307}); }));
  UpdateRawInputDevices(false);
  EXPECT_TRUE(input.GetKey(313));
  EXPECT_TRUE(input.GetKey(307));
  Key(altGraph, false);
  ASSERT_TRUE(PumpUntil([] { return HasKeyEvents({313, 307}); }));
  UpdateRawInputDevices(false);
}

TEST_F(WindowInputDisplay, TypedTextArrivesAsUtf8) {
  const KeyCode code = SpareKeyCodeFor(XK_eacute);
  ASSERT_NE(code, 0);
  PumpUntil([] { return true; });  // the mapping change reaches the lookups
  XTestFakeKeyEvent(X(), code, True, CurrentTime);
  XTestFakeKeyEvent(X(), code, False, CurrentTime);
  ASSERT_TRUE(PumpUntil([this] { return input.inputString.Size() >= 2; }));
  EXPECT_EQ(std::string(input.inputString.CStr()), "\xC3\xA9");
  // The user interface got the character too.
  bool character = false;
  InputEvent event;
  while (GetInputEventQueue().PopFront(event)) character = character || event.character == 0xE9;
  EXPECT_TRUE(character);
  KeySym none[2] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(X(), code, 2, none, 1);

  // Of the control characters only backspace and the line breaks are typed text.
  input.inputString = "";
  for (KeySym symbol : {XK_Escape, XK_Tab, XK_BackSpace, XK_Return}) {
    Key(symbol, true);
    Key(symbol, false);
  }
  ASSERT_TRUE(PumpUntil([this] { return input.inputString.Size() >= 2; }));
  PumpUntil([] { return true; });
  EXPECT_EQ(std::string(input.inputString.CStr()), "\b\r");
}

TEST_F(WindowInputDisplay, TheMouseIsReadBottomUp) {
  int32_t x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(GetOsWindowRect(window, &x, &y, &width, &height));
  ASSERT_EQ(height, 600);
  XTestFakeMotionEvent(X(), DefaultScreen(X()), x + 5, y + 5, CurrentTime);
  ASSERT_TRUE(PumpUntil([this] { return input.mousePosition.x == 5.0f; }));
  XTestFakeMotionEvent(X(), DefaultScreen(X()), x, y, CurrentTime);
  ASSERT_TRUE(PumpUntil([this] { return input.mousePosition.x == 0.0f; }));
  EXPECT_FLOAT_EQ(input.mousePosition.y, 599.0f);

  // X's button 2 is the middle button.
  XTestFakeButtonEvent(X(), 2, True, CurrentTime);
  ASSERT_TRUE(PumpUntil([this] { return input.GetKey(325); }));
  EXPECT_FALSE(input.GetKey(324));
  XTestFakeButtonEvent(X(), 2, False, CurrentTime);
  ASSERT_TRUE(PumpUntil([this] { return input.GetKeyUp(325); }));

  // Raw motion comes through XInput2, summed over the frame.
  PumpUntil([] { return true; });
  UpdateRawInputDevices(true);  // forgets the motion so far
  XTestFakeRelativeMotionEvent(X(), 10, 6, CurrentTime);
  ASSERT_TRUE(PumpUntil([] { return GetRawInputManager()->MouseDeltaX() >= 10.0f && GetRawInputManager()->MouseDeltaY() >= 6.0f; }));
  EXPECT_FLOAT_EQ(GetRawInputManager()->MouseDeltaX(), 10.0f);
  UpdateRawInputDevices(false);
  EXPECT_FLOAT_EQ(input.mouseMotion.x, 5.0f);
  EXPECT_FLOAT_EQ(input.mouseMotion.y, -3.0f);

  // The frame update reads the pointer itself too.
  XTestFakeMotionEvent(X(), DefaultScreen(X()), x + 100, y + 100, CurrentTime);
  XSync(X(), False);
  UpdateRawInputDevices(false);
  EXPECT_FLOAT_EQ(input.mousePosition.x, 100.0f);
  EXPECT_FLOAT_EQ(input.mousePosition.y, 499.0f);
}

// The frame's pointer read: the same answer as a query, without a request while nothing can have
// moved the pointer.
TEST_F(WindowInputDisplay, ThePointerIsAskedForOnlyWhenItCanHaveMoved) {
  int32_t x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(GetOsWindowRect(window, &x, &y, &width, &height));
  ASSERT_EQ(width, 800);
  int32_t px = 0, py = 0;
  // Device motion, its events still unread: the read asks.
  XTestFakeMotionEvent(X(), DefaultScreen(X()), x + 30, y + 40, CurrentTime);
  XSync(X(), False);
  ASSERT_TRUE(ReadOsPointer(window, &px, &py));
  EXPECT_EQ(px, 30);
  EXPECT_EQ(py, 40);

  // With the events taken and nothing moving, a second read sends no request (the retries only
  // outlast a loaded machine, where the first read may come after the answer's age limit).
  PumpUntil([] { return true; });
  bool quiet = false;
  for (int attempt = 0; attempt < 20 && !quiet; ++attempt) {
    ASSERT_TRUE(ReadOsPointer(window, &px, &py));
    const unsigned long before = NextRequest(X());
    ASSERT_TRUE(ReadOsPointer(window, &px, &py));
    quiet = NextRequest(X()) == before;
  }
  EXPECT_TRUE(quiet);
  EXPECT_EQ(px, 30);
  EXPECT_EQ(py, 40);

  // The program's own warp is seen at once.
  ASSERT_TRUE(WarpOsPointer(window, 7, 9));
  ASSERT_TRUE(ReadOsPointer(window, &px, &py));
  EXPECT_EQ(px, 7);
  EXPECT_EQ(py, 9);

  // Another client's warp outside the window sends this one nothing: the answer follows once it is
  // older than the limit.
  XTestFakeMotionEvent(X(), DefaultScreen(X()), x + 900, y + 100, CurrentTime);
  PumpUntil([] { return true; });
  ASSERT_TRUE(ReadOsPointer(window, &px, &py));
  EXPECT_EQ(px, 900);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, x + 950, y + 150);
  XSync(other, False);
  XCloseDisplay(other);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool followed = false;
  while (!followed && std::chrono::steady_clock::now() < end) {
    followed = ReadOsPointer(window, &px, &py) && px == 950 && py == 150;
  }
  EXPECT_TRUE(followed);
  int32_t qx = 0, qy = 0;
  ASSERT_TRUE(QueryOsPointer(window, &qx, &qy));
  EXPECT_EQ(qx, 950);
  EXPECT_EQ(qy, 150);
}

TEST_F(WindowInputDisplay, CursorLockConfinesAndCentresThePointer) {
  int32_t x = 0, y = 0;
  display->SetCursorLockMode(kCursorLockConfined);
  XTestFakeMotionEvent(X(), DefaultScreen(X()), 1500, 900, CurrentTime);
  XSync(X(), False);
  ASSERT_TRUE(QueryOsPointer(window, &x, &y));
  EXPECT_LT(x, 800);
  EXPECT_LT(y, 600);

  display->SetCursorLockMode(kCursorLockNone);
  XTestFakeMotionEvent(X(), DefaultScreen(X()), 1500, 900, CurrentTime);
  XSync(X(), False);
  ASSERT_TRUE(QueryOsPointer(window, &x, &y));
  EXPECT_GE(x, 800);

  display->SetCursorLockMode(kCursorLockCentred);
  XSync(X(), False);
  ASSERT_TRUE(QueryOsPointer(window, &x, &y));
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 300);
  // A motion away is pulled back to the centre by the event pump.
  XTestFakeMotionEvent(X(), DefaultScreen(X()), 100, 100, CurrentTime);
  XSync(X(), False);
  ASSERT_TRUE(QueryOsPointer(window, &x, &y));
  EXPECT_EQ(x, 100);
  ASSERT_TRUE(PumpUntil([this] {
    int32_t px = 0, py = 0;
    return QueryOsPointer(window, &px, &py) && px == 400 && py == 300;
  }));
  display->SetCursorLockMode(kCursorLockNone);
}

// Another program takes the focus while the pointer is confined: from then on no grab of ours holds
// the pointer, so that program can grab it; with the focus back, locks are allowed again.
TEST_F(WindowInputDisplay, LosingTheFocusReleasesThePointerGrab) {
  ResetShellState();
  ShellState& shell = GetShellState();
  shell.mainWindow = window;
  shell.windowActive = 1;
  display->SetCursorLockMode(kCursorLockConfined);
  XSync(X(), False);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window otherWindow =
      XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 200, 200, 0, 0, 0);
  XMapWindow(other, otherWindow);
  XSync(other, False);
  // Ours holds the pointer while we have the focus.
  EXPECT_EQ(XGrabPointer(other, otherWindow, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
            AlreadyGrabbed);

  XSetInputFocus(other, otherWindow, RevertToParent, CurrentTime);
  XSync(other, False);
  // The main loop's handling of the window's events.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (shell.windowActive != 0 && std::chrono::steady_clock::now() < end) {
    XSync(X(), False);
    OsWindowEvent event;
    while (PollOsWindowEvent(&event)) HandleWindowEvent(event);
  }
  ASSERT_EQ(shell.windowActive, 0) << "the focus-out never came";
  EXPECT_FALSE(display->cursorLockAllowed);
  EXPECT_EQ(display->GetCursorLockMode(), kCursorLockNone);
  EXPECT_EQ(XGrabPointer(other, otherWindow, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
            GrabSuccess);
  XUngrabPointer(other, CurrentTime);
  // A lock asked for while the focus is elsewhere stays off.
  display->SetCursorLockMode(kCursorLockConfined);
  EXPECT_EQ(display->GetCursorLockMode(), kCursorLockNone);

  XSetInputFocus(X(), static_cast<Window>(window), RevertToParent, CurrentTime);
  XSync(X(), False);
  const auto back = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (shell.windowActive == 0 && std::chrono::steady_clock::now() < back) {
    XSync(X(), False);
    OsWindowEvent event;
    while (PollOsWindowEvent(&event)) HandleWindowEvent(event);
  }
  EXPECT_EQ(shell.windowActive, 1);
  EXPECT_TRUE(display->cursorLockAllowed);
  XDestroyWindow(other, otherWindow);
  XCloseDisplay(other);
  ResetShellState();
}

TEST(DisplayModesDisplay, TheServerListsItsModes) {
  ASSERT_NE(X(), nullptr);
  OsDisplayModeInfo modes[64];
  const int32_t count = QueryOsDisplayModes("", modes, 64);
  ASSERT_GE(count, 1);
  EXPECT_TRUE(std::any_of(modes, modes + count, [](const OsDisplayModeInfo& m) { return m.width == 1920 && m.height == 1080; }));
  OsDisplayModeInfo current = {};
  ASSERT_TRUE(QueryOsCurrentDisplayMode(nullptr, &current));
  EXPECT_EQ(current.width, 1920);
  EXPECT_EQ(current.height, 1080);
  EXPECT_GE(current.bitsPerPixel, 15);

  // The same list, through the engine's rules.
  const DisplayModeSource withDevice = {[] { return true; }, nullptr, nullptr, [](int32_t, int32_t) { return true; },
                                        nullptr};
  DisplayModeList list(&withDevice);
  list.Build(-1, kRendererVulkan);
  ASSERT_FALSE(list.Modes().empty());
  EXPECT_EQ(list.desktopWidth, 1920);
  const int32_t closest = list.FindClosest(1920, 1080, true);
  ASSERT_GE(closest, 0);
  EXPECT_EQ(list.Modes()[closest].width, 1920);
  EXPECT_TRUE(list.ChangeDisplayMode(closest, 0));
}

// The OpenGL kinds never change the real mode: full screen is the borderless window at the
// desktop's size with the picture letterboxed in it, and the mouse is read through the bars.
int32_t OpenGLCore() { return kRendererOpenGLCore; }
TEST(OpenGLScreenModes, AScaledFullScreenWindowReadsTheMouseThroughItsBars) {
  ASSERT_NE(X(), nullptr);
  ASSERT_TRUE(InitializeMonitorTable());
  ASSERT_TRUE(OpenOsGL(OsGLPlatform::kAutomatic));
  ASSERT_GT(CreateMasterContext(kHighestContextLevel), 0);
  const OsWindow window = CreateOsWindow(0, 0, 800, 600, GetWindowPixelFormatVisual(800, 600, 1), 0, "scaled");
  ASSERT_NE(window, 0u);
  ShowOsWindow(window, true);
  InputConfig input(kMemoryTagDefault, 0);
  SetGlobalSlot(kSlotInputConfig, &input);
  const DisplayModeSource withDevice = {[] { return true; }, nullptr, nullptr, [](int32_t, int32_t) { return true; },
                                        nullptr};
  DisplayManagerServices services = {};
  services.rendererKind = &OpenGLCore;
  {
    DesktopDisplayManager manager(&services);
    manager.SetDisplayModeSource(&withDevice);
    manager.AttachWindow(window);
    SetDisplayManager(&manager);
    AttachWindowInput(window);

    ASSERT_TRUE(manager.SetResolution(800, 600, false, 0));
    EXPECT_NE(GetCurrentWindowContext(), GetMasterContext());
    EXPECT_NE(GetCurrentWindowContext(), nullptr);
    ASSERT_TRUE(manager.SetResolution(1280, 1024, true, 0));
    EXPECT_TRUE(manager.IsFullScreen());
    EXPECT_EQ(manager.GetWidth(), 1280);
    EXPECT_EQ(manager.screen.renderWidth, 1920);
    EXPECT_EQ(manager.screen.viewportX, 285);
    EXPECT_EQ(manager.screen.viewportWidth, 1350);
    ASSERT_TRUE(PumpUntil([window] {
      int32_t x = 0, y = 0, width = 0, height = 0;
      return GetOsWindowRect(window, &x, &y, &width, &height) && width == 1920 && height == 1080;
    }));
    int32_t left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(GetOsWindowRect(window, &left, &top, &width, &height));
    XTestFakeMotionEvent(X(), DefaultScreen(X()), left + 285, top, CurrentTime);
    ASSERT_TRUE(PumpUntil([&input] { return input.mousePosition.x == 0.0f && input.mousePosition.y == 1023.0f; }));
    XTestFakeMotionEvent(X(), DefaultScreen(X()), left + 285 + 1349, top + 1079, CurrentTime);
    ASSERT_TRUE(PumpUntil([&input] { return input.mousePosition.x == 1279.0f && input.mousePosition.y == 0.0f; }));

    DetachWindowInput(window);
    SetDisplayManager(nullptr);
  }
  EXPECT_EQ(GetCurrentWindowContext(), GetMasterContext());
  SetGlobalSlot(kSlotInputConfig, nullptr);
  GetInputEventQueue().Clear();
  DestroyMasterContext();
  CloseOsGL();
  DestroyOsWindow(window);
}

TEST(TouchDevices, TheVirtualServerHasNoMultiTouchDevice) {
  ASSERT_NE(X(), nullptr);
  EXPECT_FALSE(IsMultiTouchDigitizer());
}

TEST(ScreenSaver, TheServerLetsTheGameKeepTheScreenAwake) {
  ASSERT_NE(X(), nullptr);
  EXPECT_TRUE(SuspendOsScreenSaver(true));
  EXPECT_TRUE(SuspendOsScreenSaver(false));
}

TEST(RefreshRate, FromTimings) {
  EXPECT_EQ(RefreshRateFromTimings(148500000, 2200, 1125), 60);
  EXPECT_EQ(RefreshRateFromTimings(74250000, 1650, 750), 60);
  EXPECT_EQ(RefreshRateFromTimings(0, 2200, 1125), 0);
  EXPECT_EQ(RefreshRateFromTimings(148500000, 0, 1125), 0);
}

}  // namespace
