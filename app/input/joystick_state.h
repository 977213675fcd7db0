// The per-controller record the input manager hands to the input configuration once a frame: the
// controller's number, its button keys, the button transitions since the last hand-over and its
// 28 axes. Counted: the manager's joystick map, the device that fills it and temporary holders
// each keep a reference; the last release frees it. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/input/key_names.h"

constexpr int32_t kRawEventReserve = 256;
constexpr int32_t kJoystickAxisSlots = 28;

struct RawKeyEvent {
  int32_t code;  // key code, button or mouse-button index
  uint8_t down;
};

struct JoystickState {
  // Button i's key is the one the key-name table gives joystick joystickNumber + 1's button i
  // (-1 when there is none); room for kRawEventReserve button events.
  explicit JoystickState(int32_t joystickNumber);

  void AddRef() { ++refCount; }
  // Frees the record at the last reference.
  void Release();
  // Clears the frame's events; reset also zeroes the axes.
  void BeginFrame(bool reset);

  int32_t refCount = 0;
  int32_t joystickNumber = 0;
  int32_t isXInput = 0;         // 1 when matched to a controller slot
  int32_t xinputUserIndex = 0;  // that slot
  int32_t buttonCodes[kJoystickButtonCount];
  std::vector<RawKeyEvent> buttonEvents;
  float axes[kJoystickAxisSlots] = {};
};

// A counted reference (null allowed).
class JoystickStateRef {
 public:
  JoystickStateRef() = default;
  explicit JoystickStateRef(JoystickState* state) : state_(state) {
    if (state_ != nullptr) state_->AddRef();
  }
  JoystickStateRef(const JoystickStateRef& other) : JoystickStateRef(other.state_) {}
  JoystickStateRef& operator=(const JoystickStateRef& other) {
    JoystickStateRef copy(other);
    std::swap(state_, copy.state_);
    return *this;
  }
  ~JoystickStateRef() { Reset(); }
  void Reset() {
    if (state_ != nullptr) state_->Release();
    state_ = nullptr;
  }
  JoystickState* Get() const { return state_; }
  JoystickState* operator->() const { return state_; }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  JoystickState* state_ = nullptr;
};
