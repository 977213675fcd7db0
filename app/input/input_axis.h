// A named virtual axis of the input manager: keys, mouse motion or a joystick axis turned into a
// smoothed value between -1 and 1. Several axes may share a name; queries take the strongest.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/text/core_string.h"

class InputConfig;

enum InputAxisKind : int32_t {
  kInputAxisKey = 0,
  kInputAxisMouse = 1,
  kInputAxisJoystick = 2,
};

// Mouse axis indexes.
constexpr int32_t kMouseAxisMotionX = 0;
constexpr int32_t kMouseAxisMotionY = 1;
constexpr int32_t kMouseAxisScrollY = 2;
constexpr int32_t kMouseAxisScrollX = 3;

class InputAxis {
 public:
  InputAxis();
  explicit InputAxis(const char* axisName);
  InputAxis(const InputAxis&) = default;
  InputAxis& operator=(const InputAxis&) = default;
  virtual ~InputAxis() = default;

  // One frame: moves the value by the bound input over deltaTime seconds.
  virtual void Update(const InputConfig& input, float deltaTime);

  void SetName(const char* text);
  // The raw value of a key axis, the value of a mouse or joystick axis.
  float GetRawValue() const { return kind == kInputAxisKey ? rawValue : value; }
  bool Matches(uint32_t hash, const char* text, size_t length) const {
    return nameHash == hash && name.Size() == length && std::memcmp(name.CStr(), text, length) == 0;
  }
  CoreString GetDisplayName(bool negativeSide) const;

  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = 3;
  template <class Archive>
  void Transfer(Archive& archive);

  CoreString name;
  uint32_t nameHash;
  CoreString descriptiveName;
  CoreString descriptiveNegativeName;
  uint32_t positiveKey = 0;
  uint32_t negativeKey = 0;
  uint32_t alternativePositiveKey = 0;
  uint32_t alternativeNegativeKey = 0;
  int32_t joystickNumber = 0;
  int32_t kind = kInputAxisKey;
  float value = 0.0f;
  float rawValue = 0.0f;
  int32_t axisIndex = 0;
  float gravity = 0.0f;
  float deadZone;
  float sensitivity;
  bool snap = false;
  bool invert = false;

 private:
  void UpdateKey(const InputConfig& input, float deltaTime);
};
