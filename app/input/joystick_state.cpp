/*
 * Sets up a controller record with its button keys, clears it between frames and frees it when its
 * last reference goes.
 */
#include "app/input/joystick_state.h"

#include <algorithm>

JoystickState::JoystickState(int32_t number) : joystickNumber(number) {
  for (int32_t i = 0; i < kJoystickButtonCount; ++i) {
    // The key table counts joysticks from 1, so number 0 asks for joystick 1.
    const uint32_t code = number >= 0 && number < kJoystickCount ? JoystickButtonKeyCode(number + 1, i) : 0;
    buttonCodes[i] = code == 0 ? -1 : static_cast<int32_t>(code);
  }
  buttonEvents.reserve(kRawEventReserve);
}

void JoystickState::Release() {
  if (--refCount == 0) delete this;
}

void JoystickState::BeginFrame(bool reset) {
  buttonEvents.clear();
  if (reset) std::fill(std::begin(axes), std::end(axes), 0.0f);
}
