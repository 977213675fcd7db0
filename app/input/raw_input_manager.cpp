#include "app/input/raw_input_manager.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/input/input_config.h"
#include "app/input/keysym_key_codes.h"
#include "app/input/pointer_layer.h"
#include "app/input/xinput_binding.h"
#include "app/window/display_manager.h"
#include "app/window/monitor_table.h"
#include "foundation/reporting/report.h"
#include "platform/joystick/os_game_controller.h"
#include "platform/window/os_pointer.h"
#include "platform/window/os_window_input.h"

namespace {

std::unique_ptr<RawInputManager> gManager;
constexpr int32_t kJoystickEventCapacity = 64;

int32_t CodeOrNone(uint32_t code) { return code == 0 ? -1 : static_cast<int32_t>(code); }

void SetKey(InputConfig* input, int32_t code, bool down) {
  if (input != nullptr && code >= 0) input->SetKeyState(static_cast<uint32_t>(code), down);
}

int32_t RoundHalfUp(float value) { return static_cast<int32_t>(std::floor(value + 0.5f)); }

}  // namespace

void JoystickState::BeginFrame(bool reset) {
  buttonEvents.clear();
  if (reset) std::fill(std::begin(axes), std::end(axes), 0.0f);
}

RawInputManager::RawInputManager() { ConstructState(GetActivatedDisplayCount()); }

RawInputManager::~RawInputManager() {
  Shutdown();
  SetPointerTouchTracker(nullptr);
}

void RawInputManager::ConstructState(int32_t displayCount) {
  (void)displayCount;  // one tracker serves every display: touches carry display positions
  rawMotionX_ = rawMotionY_ = scrollX_ = scrollY_ = 0;
  mouseButtonEvents_.clear();
  keyEvents_.clear();
  mouseButtonEvents_.reserve(kRawEventReserve);
  keyEvents_.reserve(kRawEventReserve);
  joysticks_.clear();
  const DisplayManager* display = GetDisplayManager();
  touchTracker_ = std::make_unique<TouchTracker>(display != nullptr ? display->GetDpi() : 96.0f);
  for (int32_t i = 0; i < kJoystickButtonCount; ++i) {
    anyJoystickButtonCodes_[i] = CodeOrNone(JoystickButtonKeyCode(0, i));
  }
  touchTracker_->Reset();
  // The touches also act as the mouse for the user interface.
  SetPointerTouchTracker(touchTracker_.get());
  enabled_ = false;
}

bool RawInputManager::Initialize(OsWindow window) {
  window_ = window;
  char paths[64][kOsDevicePathLength];
  const int32_t count = ListOsInputDevices(paths, 64);
  for (int32_t i = 0; i < count; ++i) OnDeviceChange(paths[i], true);
  monitoring_ = OpenOsDeviceMonitor();
  if (!monitoring_) ReportMessage("No device monitor: joysticks plugged in later stay unseen", 0, __FILE__, __LINE__, kReportLog, 0, 0, 0);
  // Pads are also read through the controller slots.
  gamepads_ = BindXInput();
  enabled_ = true;
  return true;
}

void RawInputManager::Shutdown() {
  for (auto& device : joysticks_) ReleaseJoystick(*device);
  joysticks_.clear();
  if (monitoring_) CloseOsDeviceMonitor();
  if (gamepads_) UnbindXInput();
  monitoring_ = gamepads_ = false;
}

void RawInputManager::ReleaseJoystick(JoystickDevice& device) {
  CloseOsJoystick(device.handle);
  device.handle = nullptr;
  device.open = false;
}

void RawInputManager::SetFullScreen(bool, OsWindow window) { window_ = window; }

void RawInputManager::Acquire(bool acquired) {
  if (acquired_ && !acquired) {
    // Keys held when the focus went would otherwise stay down.
    ClearFrameEvents();
    if (InputConfig* input = GetInputConfig()) {
      for (uint32_t code = 0; code <= kKeyAnyMouseButtonLast; ++code) input->SetKeyState(code, false);
    }
  }
  acquired_ = acquired;
}

void RawInputManager::SetEnabled(bool enabled) {
  enabled_ = enabled;
  rawMotionX_ = rawMotionY_ = scrollX_ = scrollY_ = 0;
  if (enabled) return;
  mouseButtonEvents_.clear();
  keyEvents_.clear();
  InputConfig* input = GetInputConfig();
  if (input != nullptr) {
    input->mouseMotion = {};
    input->scrollDelta = {};
    for (uint32_t code = kFirstMouseButtonKey; code <= kKeyAnyMouseButtonLast; ++code) input->SetKeyState(code, false);
    for (uint32_t code = 0; code <= kKeyLastKeyboard; ++code) input->SetKeyState(code, false);
  }
  for (auto& device : joysticks_) {
    device->state.BeginFrame(true);
    if (input == nullptr) continue;
    const int32_t row = device->state.joystickNumber + 1;
    for (int32_t axis = 0; axis < kJoystickAxisSlots; ++axis) input->SetJoystickAxis(row, axis, 0.0f);
    for (int32_t i = 0; i < kJoystickButtonCount; ++i) {
      SetKey(input, anyJoystickButtonCodes_[i], false);
      SetKey(input, device->state.buttonCodes[i], false);
    }
  }
}

void RawInputManager::UpdateMousePosition() {
  int32_t x = 0, y = 0;
  if (!QueryOsPointer(window_, &x, &y)) return;  // no window: the position stays
  InputConfig* input = GetInputConfig();
  float outX = 0, outY = 0;
  if (input != nullptr && WindowToScreenPosition(window_, x, y, false, &outX, &outY)) input->mousePosition = {outX, outY};
}

bool RawInputManager::UpdateFrame(bool paused) {
  if (!paused) UpdateMousePosition();
  if (!enabled_) return true;
  if (!PollDevices()) return false;
  InputConfig* input = GetInputConfig();
  if (!paused && input != nullptr) {
    input->mouseMotion = {rawMotionX_ * kHorizontalMouseMotionFactor, rawMotionY_ * kVerticalMouseMotionFactor};
    input->scrollDelta = {scrollX_, scrollY_};
    for (const RawKeyEvent& event : mouseButtonEvents_) {
      SetKey(input, static_cast<int32_t>(kFirstMouseButtonKey) + event.code, event.down != 0);
    }
    const bool drop = input->GetDropKeysWhileConsumed() && input->IsInputConsumed();
    if (!drop) {
      for (const RawKeyEvent& event : keyEvents_) SetKey(input, event.code, event.down != 0);
    }
    for (auto& device : joysticks_) {
      JoystickState& state = device->state;
      for (int32_t axis = 0; axis < kJoystickAxisSlots; ++axis) {
        input->SetJoystickAxis(state.joystickNumber + 1, axis, state.axes[axis]);
      }
      for (const RawKeyEvent& event : state.buttonEvents) {
        if (event.code < 0 || event.code >= kJoystickButtonCount) continue;
        SetKey(input, anyJoystickButtonCodes_[event.code], event.down != 0);
        SetKey(input, state.buttonCodes[event.code], event.down != 0);
      }
    }
  }
  ClearFrameEvents();
  return true;
}

void RawInputManager::ClearFrameEvents() {
  rawMotionX_ = rawMotionY_ = scrollX_ = scrollY_ = 0;
  mouseButtonEvents_.clear();
  keyEvents_.clear();
  for (auto& device : joysticks_) device->state.BeginFrame(false);
}

void RawInputManager::EndFrame() {
  if (touchTracker_ == nullptr) return;
  touchTracker_->ResolveSameFrameTaps();
  UpdatePointerFromTouches(0);
}

int32_t RawInputManager::OnKeyEvent(uint32_t keysym, bool down) {
  if (!acquired_) return 0;
  const uint8_t state = down ? 1 : 0;
  switch (keysym) {
    case XK_Alt_R:
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch:
      // The right Alt key is also the mode-switch key (AltGr): both, in that order.
      keyEvents_.push_back({static_cast<int32_t>(kKeyAltGraph), state});
      keyEvents_.push_back({static_cast<int32_t>(kKeyRightAlt), state});
      return 0;
    default: break;
  }
  const uint32_t code = KeyCodeForKeysym(keysym);
  if (code != 0) keyEvents_.push_back({static_cast<int32_t>(code), state});
  return 0;
}

void RawInputManager::OnMouseButton(int32_t index, bool down) {
  if (acquired_ && index >= 0 && index < static_cast<int32_t>(kMouseButtonCount)) {
    mouseButtonEvents_.push_back({index, static_cast<uint8_t>(down ? 1 : 0)});
  }
}

void RawInputManager::OnRawMotion(float dx, float dy) {
  if (!acquired_) return;
  rawMotionX_ += dx;
  rawMotionY_ += dy;
}

void RawInputManager::OnScroll(float dx, float dy) {
  if (!acquired_) return;
  scrollX_ += dx;
  scrollY_ += dy;
}

int32_t RawInputManager::LowestFreeJoystickNumber() const {
  for (int32_t number = 0;; ++number) {
    bool used = false;
    for (const auto& device : joysticks_) used = used || device->state.joystickNumber == number;
    if (!used) return number;
  }
}

JoystickDevice& RawInputManager::AddJoystick(int32_t joystickNumber, const char* productName, bool open) {
  auto device = std::make_unique<JoystickDevice>();
  device->open = open;
  device->productName = productName != nullptr ? productName : "";
  device->state.joystickNumber = joystickNumber;
  for (int32_t i = 0; i < kJoystickButtonCount; ++i) {
    device->state.buttonCodes[i] =
        joystickNumber < kJoystickCount ? CodeOrNone(JoystickButtonKeyCode(joystickNumber + 1, i)) : -1;
  }
  joysticks_.push_back(std::move(device));
  return *joysticks_.back();
}

int32_t RawInputManager::OnDeviceChange(const char* devicePath, bool arrival) {
  if (devicePath == nullptr) return 0;
  OnOsGamepadDeviceChange(devicePath, arrival);
  for (auto& device : joysticks_) {
    if (device->handle == nullptr || std::string_view(GetOsJoystickPath(device->handle)) != devicePath) continue;
    if (!arrival) ReleaseJoystick(*device);  // it keeps its number for a later return
    return 1;
  }
  if (!arrival) return 0;
  OsJoystick* handle = OpenOsJoystick(devicePath);
  if (handle == nullptr) return 0;
  // A device that comes back takes the number it had.
  for (auto& device : joysticks_) {
    if (device->handle == nullptr && std::string_view(device->productName.CStr()) == GetOsJoystickName(handle)) {
      device->handle = handle;
      device->open = true;
      return 1;
    }
  }
  JoystickDevice& device = AddJoystick(LowestFreeJoystickNumber(), GetOsJoystickName(handle), true);
  device.handle = handle;
  return 1;
}

bool RawInputManager::PollDevices() {
  char path[kOsDevicePathLength];
  bool arrival = false;
  while (monitoring_ && ReadOsDeviceChange(path, sizeof(path), &arrival)) OnDeviceChange(path, arrival);
  OsJoystickEvent events[kJoystickEventCapacity];
  for (auto& device : joysticks_) {
    if (device->handle == nullptr) continue;
    const int32_t count = ReadOsJoystickEvents(device->handle, events, kJoystickEventCapacity);
    if (count < 0) {
      ReleaseJoystick(*device);
      continue;
    }
    for (int32_t i = 0; i < count && acquired_; ++i) {
      const OsJoystickEvent& event = events[i];
      if (event.kind == OsJoystickEventKind::kButton) {
        device->state.buttonEvents.push_back({event.index, static_cast<uint8_t>(event.down ? 1 : 0)});
      } else if (event.index >= 0 && event.index < kJoystickAxisSlots) {
        device->state.axes[event.index] = event.value;
      }
    }
  }
  return true;
}

bool RawInputManager::GetJoystickNames(std::vector<CoreString>& names) const {
  names.clear();
  int32_t count = 0;
  for (const auto& device : joysticks_) count = std::max(count, device->state.joystickNumber + 1);
  names.resize(static_cast<size_t>(count));
  for (const auto& device : joysticks_) {
    if (device->open && device->state.joystickNumber >= 0) names[device->state.joystickNumber] = device->productName;
  }
  return true;
}

void CreateRawInputManager(OsWindow window) {
  if (gManager != nullptr) return;
  ReportMessage("Starting raw input", 0, __FILE__, __LINE__, kReportLog, 0, 0, 0);
  auto manager = std::make_unique<RawInputManager>();
  if (!manager->Initialize(window)) {
    ReportMessage("Raw input could not start", 0, __FILE__, __LINE__, kReportLog, 0, 0, 0);
    return;
  }
  gManager = std::move(manager);
}

void AttachRawInputManager(OsWindow window) {
  if (gManager != nullptr) {
    gManager->SetFullScreen(false, window);
    gManager->UpdateFrame(true);
  }
  if (InputConfig* input = GetInputConfig()) input->ResetFrameInput();
}

void SetRawInputFullScreen(OsWindow window, bool fullScreen) {
  if (gManager != nullptr) gManager->SetFullScreen(fullScreen, window);
}

void DestroyRawInputManager() {
  if (gManager == nullptr) return;
  gManager->Shutdown();
  gManager.reset();
}

bool HasRawInputManager() { return gManager != nullptr; }
RawInputManager* GetRawInputManager() { return gManager.get(); }

void UpdateRawInputDevices(bool paused) {
  if (gManager != nullptr) gManager->UpdateFrame(paused);
}

void ResetInputDevices() {
  if (gManager == nullptr) return;
  gManager->UpdateFrame(true);
  if (InputConfig* input = GetInputConfig()) input->ResetAllInput();
}

void AcquireRawInput() {
  if (gManager != nullptr) gManager->Acquire(true);
}
void UnacquireRawInput() {
  if (gManager != nullptr) gManager->Acquire(false);
}

void FillJoystickNames(std::vector<CoreString>& names) {
  if (gManager != nullptr) gManager->GetJoystickNames(names);
}

void AdvanceTouchFrame() {
  if (gManager != nullptr) gManager->GetTouchTracker()->AdvanceFrame();
}

void EndRawInputFrame() {
  if (gManager != nullptr) gManager->EndFrame();
}

int32_t GetRawTouchCount() { return gManager != nullptr ? gManager->GetTouchTracker()->GetTouchCount() : 0; }
bool GetRawTouch(int32_t n, Touch& out) { return gManager != nullptr && gManager->GetTouchTracker()->GetTouch(n, out); }
bool IsRawMultiTouchEnabled() { return gManager != nullptr && gManager->GetTouchTracker()->IsMultiTouchEnabled(); }
void SetRawMultiTouchEnabled(bool enabled) {
  if (gManager != nullptr) gManager->GetTouchTracker()->SetMultiTouchEnabled(enabled);
}
int32_t GetRawActiveTouchCount() {
  return gManager != nullptr ? gManager->GetTouchTracker()->GetActiveTouchCount() : 0;
}
bool IsTouchSupported() { return gManager != nullptr; }

bool IsMultiTouchDigitizer() {
  static int32_t answer = -1;
  if (answer < 0) answer = HasOsMultiTouchDevice() ? 1 : 0;
  return answer == 1;
}

bool WindowToScreenPosition(OsWindow window, int32_t x, int32_t y, bool clamp, float* outX, float* outY) {
  if (window == 0) return false;
  const DisplayManager* display = GetDisplayManager();
  int32_t width = 0, height = 0;
  LetterboxViewport view = {0, 0, 0, 0, 1.0f, 1.0f};
  if (display != nullptr) {
    view = display->GetPictureViewport();
    width = display->GetWidth();
    height = display->GetHeight();
  } else {
    int32_t left = 0, top = 0;
    if (!GetOsWindowRect(window, &left, &top, &width, &height)) return false;
  }
  int32_t screenX = RoundHalfUp(static_cast<float>(x - view.x) * view.scaleX);
  const int32_t scaledY = RoundHalfUp(static_cast<float>(y - view.y) * view.scaleY);
  int32_t screenY = height - scaledY - 1;
  if (clamp) {
    screenX = std::clamp(screenX, 0, width);
    screenY = std::clamp(screenY, 0, height);
  }
  *outX = static_cast<float>(screenX);
  *outY = static_cast<float>(screenY);
  return true;
}
