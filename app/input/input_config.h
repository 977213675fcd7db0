// The input manager: the state of every key, mouse button and joystick button (held, pressed this
// frame, released this frame), mouse motion, scroll and position, the joystick axis table, the text
// typed this frame, and the configurable named axes. Only the axes are stored with the global
// managers; the rest is live state that producers (window layer, pointer layer, controller feeds)
// write and scripts and the user interface read. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/input/input_axis.h"
#include "app/input/input_defaults.h"
#include "app/input/key_names.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/bit_array.h"
#include "objects/core/manager_object.h"

constexpr ClassId kClassIdInputConfig = 13;

struct InputVector2 {
  float x = 0.0f;
  float y = 0.0f;
};

class InputConfig : public GlobalManager {
 public:
  InputConfig(MemoryTag memoryTag, int32_t creationMode);
  ~InputConfig() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // Unchanged (reported) when the defaults cannot be made.
  void ResetToDefaults() override;

  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // False (reported) when an axis could not be added; those before it stay.
  bool AddDefaultAxes();
  // The axes that later configurations gained; appended to configurations stored before them.
  bool AddLaterDefaultAxes();

  // Codes beyond the arrays (a snapshot may have stored shorter ones) read as up and are not set.
  void SetKeyState(uint32_t code, bool down);
  bool GetKey(uint32_t code) const { return IsSet(pressed, code) || IsSet(held, code); }
  bool GetKeyDown(uint32_t code) const { return IsSet(pressed, code); }
  bool GetKeyUp(uint32_t code) const { return IsSet(released, code); }
  bool AnyKey() const;
  bool AnyKeyDown() const;
  // The lowest code pressed this frame in 0-329, then in 350-569; the any-joystick codes are skipped.
  bool FindFirstKeyDown(uint32_t& code) const;

  float GetAxis(const char* axisName) const;
  float GetAxisRaw(const char* axisName) const;
  bool GetButton(const char* axisName) const;
  bool GetButtonDown(const char* axisName) const;
  bool GetButtonUp(const char* axisName) const;

  float GetJoystickAxis(int32_t row, int32_t axis) const;
  void SetJoystickAxis(int32_t row, int32_t axis, float value);

  // Row 0 of the joystick table from the others, then every axis; the frame clock gives the delta.
  void UpdateAxes();
  void UpdateAxes(float deltaTime);
  // Clears what lasts one frame: pressed and released keys, mouse motion, scroll, typed text.
  void ResetFrameInput();
  // Forgets all input (focus loss): axis values, every key state, the joystick table, motion and
  // scroll. Mouse position, strings and flags are kept.
  void ResetAllInput();

  // The frame pipeline's two steps around the user interface: the first remembers whether input was
  // consumed, the second forgets all input when it became consumed in between (a control took it).
  void RememberInputConsumed() { consumedAtFrameStart_ = inputConsumed; }
  void ResetInputNewlyConsumed() {
    if (inputConsumed && !consumedAtFrameStart_) ResetAllInput();
  }
  // Both quit flags are always set together and cleared together.
  void RequestQuit() { quitting = quitRequested = true; }
  void CancelQuit() { quitting = quitRequested = false; }

  bool IsInputConsumed() const { return inputConsumed; }
  void SetInputConsumed(bool value) { inputConsumed = value; }
  // The GUI's switch: every GUI repaint clears it; GUI scripts read and set it.
  uint8_t GetGuiFlag() const { return guiFlag; }
  void SetGuiFlag(uint8_t value) { guiFlag = value; }
  bool GetDropKeysWhileConsumed() const { return dropKeysWhileConsumed; }
  void SetDropKeysWhileConsumed(bool value) { dropKeysWhileConsumed = value; }

  // Appends the state snapshot; false (out unchanged in size) when it cannot grow.
  bool WriteStateSnapshot(DynamicArray<uint8_t>& out) const;
  // Reads it at offset, which moves past it; false (reported) when the data is cut short.
  bool ReadStateSnapshot(const uint8_t* data, size_t size, size_t& offset);

  static TypeInfo typeInfo;

  DynamicArray<InputAxis> axes;
  BitArray held;
  BitArray pressed;
  BitArray released;
  InputVector2 mouseMotion;
  InputVector2 scrollDelta;
  InputVector2 mousePosition;
  float joystickAxes[kJoystickTableRows][kJoystickTableColumns];
  CoreString inputString;        // UTF-8
  CoreString compositionString;  // UTF-8
  InputVector2 compositionCursorPosition;
  bool inputConsumed = false;
  uint8_t guiFlag = 0;
  bool dropKeysWhileConsumed = true;
  int32_t inputMethodMode = 0;
  bool nativeInput = false;
  uint32_t reservedWords[2] = {0, 0};
  bool quitting = false;
  bool quitRequested = false;
  bool pointerAsMouse = true;

 private:
  static bool IsSet(const BitArray& bits, uint32_t code) { return code < bits.bitCount && bits.Test(code); }
  template <class Visit>
  void ForMatchingAxes(const char* axisName, Visit visit) const;
  float StrongestAxis(const char* axisName, bool raw) const;
  bool AddAxis(const InputAxis& axis);

  bool consumedAtFrameStart_ = false;
};

// The manager of global slot 1, or null before the global managers exist.
InputConfig* GetInputConfig();
// Supplies the class to the object model (class id 13); call before the core classes register.
bool DefineInputConfigClass();
