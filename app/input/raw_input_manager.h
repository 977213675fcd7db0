// The raw-input frame state: keys, mouse motion and scroll, joysticks and touches gathered as the
// window's events arrive and handed to the input manager once per frame. The manager also owns the
// joystick devices (evdev) and their hot-plug (libudev), and turns keyboard events into the
// engine's key codes by the one keysym table, with the extra events the right Alt key brings.
// One manager at a time (the configuration dialog may replace it); main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/input/key_names.h"
#include "app/input/touch_tracker.h"
#include "foundation/text/core_string.h"
#include "platform/joystick/os_joystick.h"
#include "platform/window/os_window.h"

constexpr int32_t kRawEventReserve = 256;
constexpr int32_t kJoystickAxisSlots = 28;
// Raw motion into the input manager's mouse motion; the vertical factor also turns the window
// system's downward y into the engine's upward y.
constexpr float kHorizontalMouseMotionFactor = 0.5f;
constexpr float kVerticalMouseMotionFactor = -0.5f;
// The key the right Alt key (AltGr) adds before its own: the engine's mode-switch key.
constexpr uint32_t kKeyAltGraph = 313;
constexpr uint32_t kKeyAnyMouseButtonLast = 329;
constexpr uint32_t kKeyLastKeyboard = 322;

struct RawKeyEvent {
  int32_t code;  // key code, or mouse-button index
  uint8_t down;
};

struct JoystickState {
  int32_t joystickNumber = 0;
  int32_t buttonCodes[kJoystickButtonCount];  // -1 when the key-name table has no such name
  std::vector<RawKeyEvent> buttonEvents;
  float axes[kJoystickAxisSlots] = {};
  // Clears the frame's events; reset also zeroes the axes.
  void BeginFrame(bool reset);
};

struct JoystickDevice {
  OsJoystick* handle = nullptr;  // null: not open (a device that went away keeps its number)
  bool open = false;
  CoreString productName;
  JoystickState state;
};

class RawInputManager {
 public:
  RawInputManager();
  virtual ~RawInputManager();
  RawInputManager(const RawInputManager&) = delete;
  RawInputManager& operator=(const RawInputManager&) = delete;

  void ConstructState(int32_t displayCount);
  // Opens the joysticks present and the hot-plug monitor; true even when there are none.
  bool Initialize(OsWindow window);
  void Shutdown();
  static void Destroy(RawInputManager* manager) { delete manager; }

  void SetFullScreen(bool fullScreen, OsWindow window);
  // Focus gained (true) or lost: while not acquired, events are dropped and held keys released.
  void Acquire(bool acquired);
  void SetEnabled(bool enabled);
  bool UpdateFrame(bool paused);
  void UpdateMousePosition();
  // Taps within the frame merged, then the touches that act as the mouse.
  void EndFrame();

  // Keyboard translation of one key event; answers 0.
  int32_t OnKeyEvent(uint32_t keysym, bool down);
  void OnMouseButton(int32_t index, bool down);
  void OnRawMotion(float dx, float dy);
  void OnScroll(float dx, float dy);
  // A joystick device arrived or went away; answers 1 when the manager knew what to do with it.
  int32_t OnDeviceChange(const char* devicePath, bool arrival);
  // Reads hot-plug changes and joystick events (the devices' poll); false when it cannot.
  bool PollDevices();

  // A joystick of the given number and name, open or not (device discovery, and tests).
  JoystickDevice& AddJoystick(int32_t joystickNumber, const char* productName, bool open);
  // One name per joystick number up to the largest; closed devices leave theirs empty. True.
  bool GetJoystickNames(std::vector<CoreString>& names) const;

  const std::vector<RawKeyEvent>& KeyEvents() const { return keyEvents_; }
  const std::vector<RawKeyEvent>& MouseButtonEvents() const { return mouseButtonEvents_; }
  float RawMotionX() const { return rawMotionX_; }
  float RawMotionY() const { return rawMotionY_; }
  TouchTracker* GetTouchTracker() { return touchTracker_.get(); }
  OsWindow GetWindow() const { return window_; }
  bool IsEnabled() const { return enabled_; }
  const std::vector<std::unique_ptr<JoystickDevice>>& Joysticks() const { return joysticks_; }

 private:
  void ClearFrameEvents();
  void ReleaseJoystick(JoystickDevice& device);
  int32_t LowestFreeJoystickNumber() const;

  float rawMotionX_ = 0, rawMotionY_ = 0, scrollX_ = 0, scrollY_ = 0;
  std::vector<RawKeyEvent> mouseButtonEvents_;
  std::vector<RawKeyEvent> keyEvents_;
  std::vector<std::unique_ptr<JoystickDevice>> joysticks_;
  OsWindow window_ = 0;
  std::unique_ptr<TouchTracker> touchTracker_;
  int32_t anyJoystickButtonCodes_[kJoystickButtonCount];
  bool enabled_ = false;
  bool acquired_ = true;
  bool monitoring_ = false;
  bool gamepads_ = false;
};

// The manager's lifetime on the window side.
void CreateRawInputManager(OsWindow window);
void AttachRawInputManager(OsWindow window);
void SetRawInputFullScreen(OsWindow window, bool fullScreen);
void DestroyRawInputManager();
bool HasRawInputManager();
RawInputManager* GetRawInputManager();
// Paused: the pause state is "paused" (2); no mouse or key transfer then, events are still cleared.
void UpdateRawInputDevices(bool paused);
void ResetInputDevices();
void AcquireRawInput();
void UnacquireRawInput();
void FillJoystickNames(std::vector<CoreString>& names);
// The touch tracker's next frame (before the frame's events).
void AdvanceTouchFrame();
// The end of the frame's touches: taps within the frame merged, then the touches acting as the mouse.
void EndRawInputFrame();
int32_t GetRawTouchCount();
bool GetRawTouch(int32_t n, Touch& out);
bool IsRawMultiTouchEnabled();
void SetRawMultiTouchEnabled(bool enabled);
int32_t GetRawActiveTouchCount();
bool IsTouchSupported();
// Whether a multi-finger touch device is attached; asked once.
bool IsMultiTouchDigitizer();

// A client-area position into the game's bottom-up screen position: through the letterbox of a
// scaled full-screen window, halves rounded up, y counted from the bottom of the display manager's
// screen. clamp limits the result to the screen (touches). False when the window is gone.
bool WindowToScreenPosition(OsWindow window, int32_t x, int32_t y, bool clamp, float* outX, float* outY);
