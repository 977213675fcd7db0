// The shell's input-manager base: the window, the mouse-motion and wheel accumulators, the
// joystick records by joystick number, and the per-frame hand-over of all of it to the input
// configuration. The virtual operations come in this fixed order; a device manager derives from it.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "app/input/joystick_state.h"
#include "foundation/text/core_string.h"
#include "platform/window/os_window.h"

// The raw-input packet of a mouse: a 16-byte header, then the mouse fields the manager reads.
constexpr uint32_t kRawInputTypeMouse = 0;
constexpr uint16_t kRawMouseAbsolute = 0x1;  // flags: positions, not motion
constexpr uint16_t kRawMouseWheel = 0x400;   // button flags
constexpr uint16_t kRawMouseHorizontalWheel = 0x800;
constexpr int16_t kRawMouseWheelNotch = 120;
struct RawInputPacket {
  uint32_t type;
  uint32_t size;
  uint64_t device;
  uint16_t flags;
  uint16_t buttonFlags;
  int16_t buttonData;  // the wheel delta
  uint16_t reserved;
  int32_t lastX, lastY;
};
static_assert(sizeof(RawInputPacket) == 32);

// Where a raw-input packet is read from: copies the packet into buffer when it fits (*size is the
// buffer's size on the way in, the packet's on the way out) and answers 0, kRawInputBufferTooSmall
// with *size the packet's size, or another error code.
constexpr int32_t kRawInputBufferTooSmall = 122;
// Raw motion into the input configuration's mouse motion; the vertical factor also turns the window
// system's downward y into the engine's upward y.
constexpr float kHorizontalMouseMotionFactor = 0.5f;
constexpr float kVerticalMouseMotionFactor = -0.5f;
using RawInputPacketSource = int32_t (*)(void* context, void* buffer, uint32_t* size);

class PlatformInputManager {
 public:
  PlatformInputManager();
  PlatformInputManager(const PlatformInputManager&) = delete;
  PlatformInputManager& operator=(const PlatformInputManager&) = delete;

  virtual ~PlatformInputManager();
  // Shuts down, then keeps the window; true.
  virtual bool Initialize(OsWindow window);
  virtual void Shutdown();
  // Clears the list; true.
  virtual bool GetJoystickNames(std::vector<CoreString>& names);
  // Inactive: every key is released and every joystick axis set to 0 in the input configuration.
  virtual bool SetActive(bool active);
  // Keeps the window; true.
  virtual bool AttachWindow(bool flag, OsWindow window);
  // Polls the devices, then hands mouse motion, wheel and every joystick's axes and button events
  // to the input configuration (not while stopped) and clears them.
  virtual bool Update(bool stopped);
  // One key event of the window; answers 0.
  virtual int32_t OnKeyEvent(uint32_t keysym, bool down);
  // One raw-input packet; answers 0.
  virtual int32_t ReadRawInput(RawInputPacketSource source, void* context);
  virtual bool OnDeviceChange(const char* devicePath, bool arrived);
  // The pointer-input step; true.
  virtual bool PollDevices();

  float MouseDeltaX() const { return mouseDeltaX; }
  float MouseDeltaY() const { return mouseDeltaY; }
  float WheelHorizontal() const { return wheelHorizontal; }
  float WheelVertical() const { return wheelVertical; }
  OsWindow GetWindow() const { return window; }
  const std::map<int32_t, JoystickStateRef>& JoystickStates() const { return joystickStates; }

 protected:
  // Releases every joystick key and axis of the input configuration.
  void ReleaseJoystickInput();

  float mouseDeltaX = 0, mouseDeltaY = 0;
  float wheelHorizontal = 0, wheelVertical = 0;
  std::map<int32_t, JoystickStateRef> joystickStates;
  OsWindow window = 0;
  int32_t anyJoystickButtonCodes[kJoystickButtonCount];  // the generic joystick-button keys
};
