/*
 * Collects keyboard, mouse, controller and touch input for one window and passes it to the input
 * configuration. The window layer calls OnKeyEvent, OnMouseButton and ReadRawInput as events
 * arrive; these only queue or add up, and Update applies the result once per frame before the base
 * class delivers motion and controllers. Input is taken in only while acquired_ is set by
 * SetActive, and delivered only while enabled_ is set. EndFrame then lets touches act as the
 * mouse. The free functions at the end forward to a single manager and cope with there being none.
 */
#include "app/input/raw_input_manager.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "app/input/input_config.h"
#include "app/input/keysym_key_codes.h"
#include "app/input/pointer_layer.h"
#include "app/input/xinput_binding.h"
#include "app/window/display_error_reporting.h"
#include "app/window/display_manager.h"
#include "app/window/monitor_table.h"
#include "foundation/reporting/report.h"
#include "platform/joystick/os_game_controller.h"
#include "platform/joystick/os_hid.h"
#include "platform/window/os_pointer.h"
#include "platform/window/os_window_input.h"

namespace {

// The one manager, owned here. It is set only once initialisation has succeeded.
std::unique_ptr<RawInputManager> gManager;

void SetKey(InputConfig* input, int32_t code, bool down) {
  if (input != nullptr && code >= 0) input->SetKeyState(static_cast<uint32_t>(code), down);
}

// Halves go upwards on both sides of zero: 2.5 gives 3 and -2.5 gives -2, where std::round would
// give -3. Positions left of the picture therefore round in the same direction as those inside it.
int32_t RoundHalfUp(float value) { return static_cast<int32_t>(std::floor(value + 0.5f)); }

}  // namespace

RawInputManager::RawInputManager() { ConstructState(GetActivatedDisplayCount()); }

RawInputManager::~RawInputManager() {
  Shutdown();
  // The pointer layer holds a plain pointer to the tracker, which is destroyed together with this
  // object, so the pointer has to be withdrawn here.
  SetPointerTouchTracker(nullptr);
}

void RawInputManager::ConstructState(int32_t displayCount) {
  (void)displayCount;  // one tracker serves every display: touches carry display positions
  mouseDeltaX = mouseDeltaY = wheelHorizontal = wheelVertical = 0;
  mouseButtonEvents_.clear();
  keyEvents_.clear();
  mouseButtonEvents_.reserve(kRawEventReserve);
  keyEvents_.reserve(kRawEventReserve);
  const DisplayManager* display = GetDisplayManager();
  // Replacing the tracker invalidates the pointer the pointer layer holds, so the new one must be
  // registered below. Without a display manager 96 dots per inch are assumed.
  touchTracker_ = std::make_unique<TouchTracker>(display != nullptr ? display->GetDpi() : 96.0f);
  touchTracker_->Reset();
  // The touches also act as the mouse for the user interface.
  SetPointerTouchTracker(touchTracker_.get());
  enabled_ = false;
}

bool RawInputManager::Initialize(OsWindow newWindow) {
  // Must come first: the base class calls the virtual Shutdown, which empties the device list and
  // clears the flags that the following lines set up.
  PlatformInputManager::Initialize(newWindow);
  // Pads are also read through the controller slots, which the controllers' triggers come from.
  gamepads_ = BindXInput();
  char paths[64][kOsDevicePathLength];
  const int32_t count = ListOsHidDevices(paths, 64);
  // With arrived false the devices already present are added without a search for an earlier entry
  // and without a connection message.
  for (int32_t i = 0; i < count; ++i) AddDevice(paths[i], false);
  monitoring_ = OpenOsDeviceMonitor();
  if (!monitoring_) LogFormatted("No device monitor: controllers plugged in later stay unseen\n");
  LogFormatted("Raw input is ready\n");
  enabled_ = true;
  return true;
}

// Runs from Initialize, from DestroyRawInputManager and again from the destructor. The two flags
// make sure that each binding or monitor is given back once for each time it was obtained.
void RawInputManager::Shutdown() {
  if (gamepads_) UnbindXInput();
  joystickStates.clear();
  devices_.clear();
  if (monitoring_) CloseOsDeviceMonitor();
  monitoring_ = gamepads_ = false;
  window = 0;
}

bool RawInputManager::AttachWindow(bool flag, OsWindow newWindow) {
  // The window layer delivers raw motion for whichever window it opened.
  return PlatformInputManager::AttachWindow(flag, newWindow);
}

bool RawInputManager::SetActive(bool active) {
  bool result = true;
  if (active) {
    result = PlatformInputManager::SetActive(true);
    // Reset stands before && result so that it is called for every device even after one has
    // failed; the polling loop does the same.
    for (const HidDeviceRef& device : devices_) result = device->Reset(true) && result;
  } else {
    for (const HidDeviceRef& device : devices_) result = device->Reset(false) && result;
    // Still the old value here, as acquired_ is assigned at the end. A second deactivation in a
    // row skips the keyboard and mouse keys but still resets the devices.
    if (acquired_) {
      // Keys held when the focus went would otherwise stay down.
      ClearFrameEvents();
      if (InputConfig* input = GetInputConfig()) {
        for (uint32_t code = 0; code <= kKeyAnyMouseButtonLast; ++code) input->SetKeyState(code, false);
      }
    }
    result = PlatformInputManager::SetActive(false) && result;
  }
  acquired_ = active;
  return result;
}

// Disabling empties the queues and releases mouse buttons, keyboard keys and joystick input, since
// Update delivers nothing more that could release them. Enabling just restarts the motion
// accumulators from zero.
void RawInputManager::SetEnabled(bool enabled) {
  enabled_ = enabled;
  mouseDeltaX = mouseDeltaY = wheelHorizontal = wheelVertical = 0;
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
  ReleaseJoystickInput();
}

void RawInputManager::UpdateMousePosition() {
  int32_t x = 0, y = 0;
  // Asked of the server only when the pointer can have moved: a round trip every frame is most of
  // this step's time.
  if (!ReadOsPointer(window, &x, &y)) return;  // no window: the position stays
  InputConfig* input = GetInputConfig();
  float outX = 0, outY = 0;
  // No clamping, so a pointer outside the picture gives a position outside the display's range.
  if (input != nullptr && WindowToScreenPosition(window, x, y, false, &outX, &outY)) input->mousePosition = {outX, outY};
}

bool RawInputManager::Update(bool stopped) {
  // Comes before the enabled_ test, so the pointer position is followed even while other raw input
  // is disabled.
  if (!stopped) UpdateMousePosition();
  if (!enabled_) return true;
  InputConfig* input = GetInputConfig();
  if (!stopped && input != nullptr) {
    for (const RawKeyEvent& event : mouseButtonEvents_) {
      SetKey(input, static_cast<int32_t>(kFirstMouseButtonKey) + event.code, event.down != 0);
    }
    // The setting affects the keyboard alone: mouse buttons have been applied above. Dropped keys
    // are lost, not postponed, because the queue is emptied below in either case.
    const bool drop = input->GetDropKeysWhileConsumed() && input->IsInputConsumed();
    if (!drop) {
      for (const RawKeyEvent& event : keyEvents_) SetKey(input, event.code, event.down != 0);
    }
  }
  mouseButtonEvents_.clear();
  keyEvents_.clear();
  // Motion, wheel and the controllers (polled first).
  return PlatformInputManager::Update(stopped);
}

// Throws away everything gathered since the last update without delivering it; key states already
// in the input configuration are not touched.
void RawInputManager::ClearFrameEvents() {
  mouseDeltaX = mouseDeltaY = wheelHorizontal = wheelVertical = 0;
  mouseButtonEvents_.clear();
  keyEvents_.clear();
  for (auto& [number, state] : joystickStates) state->BeginFrame(false);
}

void RawInputManager::EndFrame() {
  if (touchTracker_ == nullptr) return;
  // The taps are resolved before the pointer layer reads the tracker's touch and tap counts.
  touchTracker_->ResolveSameFrameTaps();
  UpdatePointerFromTouches(0);
}

int32_t RawInputManager::OnKeyEvent(uint32_t keysym, bool down) {
  if (!acquired_) return 0;
  const uint8_t state = down ? 1 : 0;
  switch (keysym) {
    // These three keysyms return early and bypass the table, which would give one code where two
    // are wanted.
    case XK_Alt_R:
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch:
      // The right Alt key is also the mode-switch key (AltGr): both, in that order.
      keyEvents_.push_back({static_cast<int32_t>(kKeyAltGraph), state});
      keyEvents_.push_back({static_cast<int32_t>(kKeyRightAlt), state});
      return 0;
    default: break;
  }
  // Small and capital letters give the same code, 97 for both a and A, so a key pressed with Shift
  // and released without it still gets its release. Keysyms without a code are ignored.
  const uint32_t code = KeyCodeForKeysym(keysym);
  if (code != 0) keyEvents_.push_back({static_cast<int32_t>(code), state});
  return 0;
}

void RawInputManager::OnMouseButton(int32_t index, bool down) {
  // Update adds the index to kFirstMouseButtonKey, so an index of 7 would reach 330, the first
  // joystick button key.
  if (acquired_ && index >= 0 && index < static_cast<int32_t>(kMouseButtonCount)) {
    mouseButtonEvents_.push_back({index, static_cast<uint8_t>(down ? 1 : 0)});
  }
}

void RawInputManager::Accumulate(const RawInputPacket& packet) {
  if (packet.type != kRawInputTypeMouse || !acquired_) return;
  // Any flag, such as the one for absolute positions, excludes the packet from the motion. Its
  // wheel fields are still read.
  if (packet.flags == 0) {
    mouseDeltaX = static_cast<float>(static_cast<double>(mouseDeltaX) + packet.lastX);
    mouseDeltaY = static_cast<float>(static_cast<double>(mouseDeltaY) + packet.lastY);
  }
  // However far the wheel turned, one packet counts at most one notch.
  const float wheel = std::clamp(static_cast<float>(packet.buttonData), -1.0f, 1.0f);
  // The data is a whole number, so after clamping a packet adds -1, 0 or 1: one packet of 240
  // counts 1, two packets of 120 count 2.
  if ((packet.buttonFlags & kRawMouseWheel) != 0) wheelVertical += wheel;
  if ((packet.buttonFlags & kRawMouseHorizontalWheel) != 0) wheelHorizontal += wheel;
}

// Reads a packet into a stack buffer first and moves to the heap only when the source says the
// packet is larger. Each retry uses the size the source asked for, and the number of attempts is
// limited because that size may change between calls. Errors and failed allocations are reported
// and the packet is dropped; the answer comes from the base class either way.
int32_t RawInputManager::ReadRawInput(RawInputPacketSource source, void* context) {
  if (source == nullptr) return PlatformInputManager::ReadRawInput(source, context);
  alignas(RawInputPacket) uint8_t stack[kRawInputStackBuffer];
  std::unique_ptr<uint8_t[]> heap;
  uint32_t heapSize = 0;
  uint8_t* buffer = stack;
  uint32_t capacity = kRawInputStackBuffer;
  for (int32_t attempt = 0; attempt < kRawInputReadAttempts; ++attempt) {
    uint32_t size = capacity;
    const int32_t error = source(context, buffer, &size);
    if (error == 0) {
      RawInputPacket packet = {};
      // At most the size of the structure is copied, so longer packets lose their tail. Packets
      // shorter than the structure are not used.
      std::memcpy(&packet, buffer, std::min<size_t>(size, sizeof(packet)));
      if (size >= sizeof(packet)) Accumulate(packet);
      break;
    }
    if (error != kRawInputBufferTooSmall) {
      ENGINE_ERROR("A raw-input packet could not be read (error %d)", error);
      break;
    }
    // A block from an earlier attempt is kept when it is already large enough.
    if (size > heapSize) {
      heap.reset(new (std::nothrow) uint8_t[size]);
      if (heap == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "Out of memory for a raw-input packet of %u bytes", size);
        break;
      }
      heapSize = size;
    }
    buffer = heap.get();
    capacity = heapSize;
  }
  return PlatformInputManager::ReadRawInput(source, context);
}

namespace {

// Device paths are compared without regard to ASCII case; Linux paths need no other form.
bool SameDevicePath(const std::string& a, const char* b) {
  const size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    // The casts matter: std::tolower is undefined for negative values, which bytes above 127 are
    // where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A packet the window layer made, as a packet source.
int32_t CopyPacket(void* context, void* buffer, uint32_t* size) {
  // Follows the source protocol: *size is the room available on entry and the packet's size on
  // return, also when the room is too small.
  if (*size < sizeof(RawInputPacket)) {
    *size = sizeof(RawInputPacket);
    return kRawInputBufferTooSmall;
  }
  std::memcpy(buffer, context, sizeof(RawInputPacket));
  *size = sizeof(RawInputPacket);
  return 0;
}

}  // namespace

// Opens the device at a path and gives it a joystick number, or reopens a known one under its old
// number. False is returned only when such a reopening fails; a new device that does not open is
// simply not listed, and the answer is still true.
bool RawInputManager::AddDevice(const char* devicePath, bool arrived) {
  // 2: the controller slots in use; a state whose device is closed frees its slot.
  uint32_t usedMask = 0;
  for (const auto& [number, state] : joystickStates) {
    if (state->isXInput != 1) continue;
    const HidDevice* owner = nullptr;
    for (const HidDeviceRef& device : devices_) {
      if (device->GetJoystickNumber() == number) owner = device.Get();
    }
    // Slot 2 sets bit 2, so the mask gains 4. Masking the index with 31 keeps the shift inside the
    // 32 bits. A state without an owning device also keeps its slot.
    if (owner == nullptr || owner->IsOpen()) usedMask |= 1u << (state->xinputUserIndex & 31);
  }
  // 3: a device that comes back at its path is opened again under its number.
  if (arrived) {
    for (const HidDeviceRef& device : devices_) {
      if (!SameDevicePath(device->GetDevicePath(), devicePath)) continue;
      if (!device->Open(devicePath, usedMask)) return false;
      // Assigned instead of emplaced: the number is usually still in the map from before, and
      // emplace would keep the old state.
      joystickStates[device->GetJoystickNumber()] = JoystickStateRef(device->GetState());
      ENGINE_REPORT(kReportLog, "Controller connected: %s", device->GetProductName().c_str());
      return true;
    }
  }
  // 4 and 5: the number is taken only by a device that opened.
  auto* created = new (std::nothrow) HidDevice(nextJoystickNumber_);
  if (created == nullptr) {
    ENGINE_WARNING("Out of memory for the controller %s", devicePath);
    return true;
  }
  HidDeviceRef device(created);
  if (device->Open(devicePath, usedMask)) {
    devices_.push_back(device);
    joystickStates.emplace(device->GetJoystickNumber(), JoystickStateRef(device->GetState()));
    // Numbers are not given back when a device leaves: one returning at its old path keeps its
    // number, one at a new path gets the next.
    ++nextJoystickNumber_;
    if (arrived) ENGINE_REPORT(kReportLog, "Controller connected: %s", device->GetProductName().c_str());
  }
  return true;
}

bool RawInputManager::OnDeviceChange(const char* devicePath, bool arrived) {
  if (devicePath == nullptr) return false;
  // The controller slots follow their own (evdev) nodes; controllers are read as HID only.
  OnOsGamepadDeviceChange(devicePath, arrived);
  // The prefix is 11 characters long. These nodes concern the controller slots alone and have been
  // passed on above.
  if (std::strncmp(devicePath, "/dev/input/", 11) == 0) return true;
  if (arrived) {
    AddDevice(devicePath, true);
    return true;
  }
  // A removed device is closed but stays in devices_, which is how AddDevice recognises its path
  // later and reuses its number.
  for (const HidDeviceRef& device : devices_) {
    if (!SameDevicePath(device->GetDevicePath(), devicePath)) continue;
    if (device->IsOpen()) {
      // Copied before Close, so the warning does not depend on what closing leaves of the name.
      const std::string name = device->GetProductName();
      device->Close();
      ENGINE_WARNING("Controller disconnected: %s", name.c_str());
    }
    break;
  }
  return true;
}

// Reached from the base class's Update through the virtual call. Pending arrivals and removals are
// worked off first, so a controller that has just been plugged in is polled in the same pass.
bool RawInputManager::PollDevices() {
  bool result = PlatformInputManager::PollDevices();
  char path[kOsDevicePathLength];
  bool arrival = false;
  while (monitoring_ && ReadOsDeviceChange(path, sizeof(path), &arrival)) OnDeviceChange(path, arrival);
  for (const HidDeviceRef& device : devices_) result = device->Poll() && result;
  // Events that arrived while inactive are not handed over.
  if (!acquired_) {
    for (auto& [number, state] : joystickStates) state->BeginFrame(false);
  }
  return result;
}

bool RawInputManager::GetJoystickNames(std::vector<CoreString>& names) {
  PlatformInputManager::GetJoystickNames(names);
  int32_t count = 0;
  // Closed devices count too, because a name's index is its joystick number. With 0 and 2 open and
  // 1 closed, the list has three names and the middle one is empty.
  for (const HidDeviceRef& device : devices_) count = std::max(count, device->GetJoystickNumber() + 1);
  names.resize(static_cast<size_t>(count));
  for (const HidDeviceRef& device : devices_) {
    if (device->IsOpen()) names[static_cast<size_t>(device->GetJoystickNumber())] = device->GetProductName().c_str();
  }
  return true;
}

int32_t ReadRawInputPacket(const RawInputPacket& packet) {
  if (gManager == nullptr) return 0;
  // The packet source takes a context that is not const, hence the copy. It lives until
  // ReadRawInput returns, which is as long as it is needed.
  RawInputPacket copy = packet;
  return gManager->ReadRawInput(&CopyPacket, &copy);
}

void CreateRawInputManager(OsWindow window) {
  if (gManager != nullptr) return;
  ReportDisplayErrors();
  ReportMessage("Starting raw input", 0, __FILE__, __LINE__, kReportLog, 0, 0, 0);
  auto manager = std::make_unique<RawInputManager>();
  if (!manager->Initialize(window)) {
    ReportMessage("Raw input could not start", 0, __FILE__, __LINE__, kReportLog, 0, 0, 0);
    return;
  }
  // Until this point the manager is local, so a failed start destroys it and the functions below
  // keep answering as if there were none.
  gManager = std::move(manager);
}

void AttachRawInputManager(OsWindow window) {
  if (gManager != nullptr) {
    gManager->AttachWindow(false, window);
    // An update in the stopped state discards queued input, so events meant for the previous
    // window do not reach the new one. The frame input is reset even without a manager.
    gManager->Update(true);
  }
  if (InputConfig* input = GetInputConfig()) input->ResetFrameInput();
}

void SetRawInputFullScreen(OsWindow window, bool fullScreen) {
  // The full-screen flag is passed along, but AttachWindow makes no use of it; the window is what
  // gets stored.
  if (gManager != nullptr) gManager->AttachWindow(fullScreen, window);
}

void DestroyRawInputManager() {
  if (gManager == nullptr) return;
  gManager->Shutdown();
  gManager.reset();
}

bool HasRawInputManager() { return gManager != nullptr; }
RawInputManager* GetRawInputManager() { return gManager.get(); }

void UpdateRawInputDevices(bool paused) {
  if (gManager != nullptr) gManager->Update(paused);
}

void ResetInputDevices() {
  if (gManager == nullptr) return;
  // Pending events are dropped before the key states are cleared; left in the queues, they could
  // press keys again at the next update.
  gManager->Update(true);
  if (InputConfig* input = GetInputConfig()) input->ResetAllInput();
}

void AcquireRawInput() {
  // Without this, OnKeyEvent, OnMouseButton and mouse packets are ignored, since each of them
  // checks acquired_.
  if (gManager != nullptr) gManager->SetActive(true);
}
void UnacquireRawInput() {
  if (gManager != nullptr) gManager->SetActive(false);
}

void FillJoystickNames(std::vector<CoreString>& names) {
  // Without a manager the caller's list is left as it was, not cleared.
  if (gManager != nullptr) gManager->GetJoystickNames(names);
}

void AdvanceTouchFrame() {
  // The tracker needs no null check: the manager's constructor creates it.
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
  // Asked of the system once and remembered for the whole run, so a touch device plugged in later
  // does not change the answer.
  if (answer < 0) answer = HasOsMultiTouchDevice() ? 1 : 0;
  return answer == 1;
}

// Converts window coordinates, with y downwards, to picture coordinates with y upwards from the
// bottom row. With the picture at (100, 0), a scale of 2 and a height of 1080, the point (300, 10)
// becomes (400, 1059). The outputs are written only when the answer is true.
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
    // Without a display manager the window itself is the picture: offset 0, scale 1 and the
    // window's own size.
    if (!GetOsWindowRect(window, &left, &top, &width, &height)) return false;
  }
  int32_t screenX = RoundHalfUp(static_cast<float>(x - view.x) * view.scaleX);
  const int32_t scaledY = RoundHalfUp(static_cast<float>(y - view.y) * view.scaleY);
  // The extra 1 maps the top row, 0, to height - 1 and the bottom row to 0.
  int32_t screenY = height - scaledY - 1;
  if (clamp) {
    screenX = std::clamp(screenX, 0, width);
    screenY = std::clamp(screenY, 0, height);
  }
  *outX = static_cast<float>(screenX);
  *outY = static_cast<float>(screenY);
  return true;
}
