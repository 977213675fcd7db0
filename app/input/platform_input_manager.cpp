/*
 * Gathers mouse motion, wheel and joystick input during a frame and hands it to the input
 * configuration once per update. Derived managers fill the accumulators and joystick records,
 * mostly through PollDevices, and Update delivers and then clears them. Going inactive discards
 * what was gathered and releases the joystick keys and axes.
 */
#include "app/input/platform_input_manager.h"

#include "app/input/input_config.h"

namespace {

void SetKey(InputConfig* input, int32_t code, bool down) {
  if (input != nullptr && code >= 0) input->SetKeyState(static_cast<uint32_t>(code), down);
}

// Code 0 means "no key"; as -1 it is skipped by SetKey, which would otherwise set the state of key
// 0.
int32_t CodeOrNone(uint32_t code) { return code == 0 ? -1 : static_cast<int32_t>(code); }

}  // namespace

PlatformInputManager::PlatformInputManager() {
  for (int32_t i = 0; i < kJoystickButtonCount; ++i) anyJoystickButtonCodes[i] = CodeOrNone(JoystickButtonKeyCode(0, i));
}

PlatformInputManager::~PlatformInputManager() = default;

bool PlatformInputManager::Initialize(OsWindow newWindow) {
  // A virtual call: a derived manager's own Shutdown runs here and may clear the window, so the
  // window is stored afterwards.
  Shutdown();
  window = newWindow;
  return true;
}

void PlatformInputManager::Shutdown() {}

bool PlatformInputManager::GetJoystickNames(std::vector<CoreString>& names) {
  names.clear();
  return true;
}

void PlatformInputManager::ReleaseJoystickInput() {
  InputConfig* input = GetInputConfig();
  for (auto& [number, state] : joystickStates) {
    state->BeginFrame(true);
    if (input == nullptr) continue;
    // The map counts joysticks from 0, the input configuration's axes from number + 1.
    for (int32_t axis = 0; axis < kJoystickAxisSlots; ++axis) input->SetJoystickAxis(number + 1, axis, 0.0f);
    for (int32_t i = 0; i < kJoystickButtonCount; ++i) {
      SetKey(input, anyJoystickButtonCodes[i], false);
      SetKey(input, state->buttonCodes[i], false);
    }
  }
}

bool PlatformInputManager::SetActive(bool active) {
  if (active) return true;
  mouseDeltaX = mouseDeltaY = wheelHorizontal = wheelVertical = 0;
  ReleaseJoystickInput();
  return true;
}

bool PlatformInputManager::AttachWindow(bool, OsWindow newWindow) {
  window = newWindow;
  return true;
}

bool PlatformInputManager::Update(bool stopped) {
  // Polling comes first so that what the devices report now is delivered in this same update.
  const bool polled = PollDevices();
  InputConfig* input = GetInputConfig();
  if (!stopped && input != nullptr) {
    // Raw motion of 10 right and 4 down becomes {5, -2}.
    input->mouseMotion = {mouseDeltaX * kHorizontalMouseMotionFactor, mouseDeltaY * kVerticalMouseMotionFactor};
    input->scrollDelta = {wheelHorizontal, wheelVertical};
    for (auto& [number, state] : joystickStates) {
      for (int32_t axis = 0; axis < kJoystickAxisSlots; ++axis) input->SetJoystickAxis(number + 1, axis, state->axes[axis]);
      for (const RawKeyEvent& event : state->buttonEvents) {
        // The event code indexes two arrays of kJoystickButtonCount entries, so buttons beyond
        // them are skipped.
        if (event.code < 0 || event.code >= kJoystickButtonCount) continue;
        SetKey(input, anyJoystickButtonCodes[event.code], event.down != 0);
        SetKey(input, state->buttonCodes[event.code], event.down != 0);
      }
    }
  }
  // Cleared while stopped as well, so motion made during a stop does not arrive as one jump
  // afterwards.
  mouseDeltaX = mouseDeltaY = wheelHorizontal = wheelVertical = 0;
  for (auto& [number, state] : joystickStates) state->BeginFrame(false);
  return polled;
}

int32_t PlatformInputManager::OnKeyEvent(uint32_t, bool) { return 0; }

int32_t PlatformInputManager::ReadRawInput(RawInputPacketSource, void*) { return 0; }

bool PlatformInputManager::OnDeviceChange(const char*, bool) { return true; }

bool PlatformInputManager::PollDevices() { return true; }
