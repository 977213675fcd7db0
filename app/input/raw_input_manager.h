// The program's input-device manager: keys, mouse buttons and touches gathered as the window's
// events arrive, raw mouse motion and wheel from raw-input packets, and HID game controllers found,
// opened, polled and forgotten through the device list and its hot-plug monitor. Joystick numbers
// are handed out in order and never reused: a controller that comes back at the same path keeps
// its number. One manager at a time (the configuration dialog may replace it); main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/input/hid_device.h"
#include "app/input/key_names.h"
#include "app/input/platform_input_manager.h"
#include "app/input/touch_tracker.h"
#include "foundation/text/core_string.h"
#include "platform/window/os_window.h"

// The key the right Alt key (AltGr) adds before its own: the engine's mode-switch key.
constexpr uint32_t kKeyAltGraph = 313;
constexpr uint32_t kKeyAnyMouseButtonLast = 329;
constexpr uint32_t kKeyLastKeyboard = 322;
// Raw-input packets up to this size are read on the stack, larger ones through a heap buffer.
constexpr uint32_t kRawInputStackBuffer = 1024;
constexpr int32_t kRawInputReadAttempts = 1000;

class RawInputManager : public PlatformInputManager {
 public:
  RawInputManager();
  ~RawInputManager() override;

  void ConstructState(int32_t displayCount);
  // Opens the controllers present and the hot-plug monitor; true even when there are none.
  bool Initialize(OsWindow window) override;
  void Shutdown() override;
  // One name per joystick number up to the largest; closed devices leave theirs empty. True.
  bool GetJoystickNames(std::vector<CoreString>& names) override;
  // Focus gained (true) or lost: while inactive, events are dropped and held keys, buttons and
  // axes released.
  bool SetActive(bool active) override;
  bool AttachWindow(bool flag, OsWindow window) override;
  bool Update(bool stopped) override;
  // Keyboard translation of one key event; answers 0.
  int32_t OnKeyEvent(uint32_t keysym, bool down) override;
  // Accumulates one packet's motion and wheel (each packet's wheel held to one notch); answers 0.
  int32_t ReadRawInput(RawInputPacketSource source, void* context) override;
  // A controller arrived (added, or re-opened under its number) or went away (closed and kept).
  bool OnDeviceChange(const char* devicePath, bool arrived) override;
  // Reads hot-plug changes, then polls every controller; the AND of their answers.
  bool PollDevices() override;

  static void Destroy(RawInputManager* manager) { delete manager; }
  void SetEnabled(bool enabled);
  void UpdateMousePosition();
  // Taps within the frame merged, then the touches that act as the mouse.
  void EndFrame();
  // Entry point for a raw-input feed of mouse buttons: X11 gives none, so game sets the button keys from the window's
  // button messages.
  void OnMouseButton(int32_t index, bool down);

  const std::vector<RawKeyEvent>& KeyEvents() const { return keyEvents_; }
  const std::vector<RawKeyEvent>& MouseButtonEvents() const { return mouseButtonEvents_; }
  TouchTracker* GetTouchTracker() { return touchTracker_.get(); }
  bool IsEnabled() const { return enabled_; }
  const std::vector<HidDeviceRef>& Devices() const { return devices_; }
  int32_t NextJoystickNumber() const { return nextJoystickNumber_; }

 private:
  void ClearFrameEvents();
  bool AddDevice(const char* devicePath, bool arrived);
  void Accumulate(const RawInputPacket& packet);

  std::vector<RawKeyEvent> mouseButtonEvents_;
  std::vector<RawKeyEvent> keyEvents_;
  std::vector<HidDeviceRef> devices_;
  int32_t nextJoystickNumber_ = 0;
  std::unique_ptr<TouchTracker> touchTracker_;
  bool enabled_ = false;
  bool acquired_ = true;
  bool monitoring_ = false;
  bool gamepads_ = false;
};

// One raw-input packet the window layer made, read by the manager (nothing without one).
int32_t ReadRawInputPacket(const RawInputPacket& packet);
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
// Entry point for the managed touch queries: no binding row of game reads the raw manager's touches.
int32_t GetRawTouchCount();
bool GetRawTouch(int32_t n, Touch& out);
bool IsRawMultiTouchEnabled();
// Entry point for the managed touch queries: no binding row of game switches multi-touch.
void SetRawMultiTouchEnabled(bool enabled);
int32_t GetRawActiveTouchCount();
// Entry point for the managed touch queries: no binding row of game asks it.
bool IsTouchSupported();
// Whether a multi-finger touch device is attached; asked once.
bool IsMultiTouchDigitizer();

// A client-area position into the game's bottom-up screen position: through the letterbox of a
// scaled full-screen window, halves rounded up, y counted from the bottom of the display manager's
// screen. clamp limits the result to the screen (touches). False when the window is gone.
bool WindowToScreenPosition(OsWindow window, int32_t x, int32_t y, bool clamp, float* outX, float* outY);
