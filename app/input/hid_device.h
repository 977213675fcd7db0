// One opened HID game controller: the layout of its input reports from its report descriptor, a
// read that never waits, and every complete report turned into axis values in [-1, 1], button
// transitions and hat directions in its JoystickState. Controllers that also sit in a controller
// slot take their two analogue triggers from the slot. Counted like its state; a closed device can
// be opened again at the same path. Main thread only; no allocation per report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/input/hid_usages.h"
#include "app/input/joystick_state.h"
#include "platform/joystick/hid_report_descriptor.h"
#include "platform/joystick/os_hid.h"

// The axis pair of a hat direction 0-7 (eight 45-degree steps clockwise from up); any other
// direction is the centred pair (0, 0).
void GetHatDirectionAxes(int32_t direction, float* horizontal, float* vertical);

class HidDevice {
 public:
  explicit HidDevice(int32_t joystickNumber);
  ~HidDevice();
  HidDevice(const HidDevice&) = delete;
  HidDevice& operator=(const HidDevice&) = delete;

  void AddRef() { ++refCount_; }
  void Release();

  // (Re)opens the device; true when it is ready to be polled. usedXInputMask holds the controller
  // slots other devices have taken.
  bool Open(const char* devicePath, uint32_t usedXInputMask);
  void Close();
  // Reads what arrived (at most 1000 reports) without waiting; false when the device failed or was
  // unplugged (it is closed then, and warns once).
  bool Poll();
  // Applies one input report.
  bool ParseReport(const uint8_t* bytes, size_t length);
  // Inactive: clears button and hat state. Always true.
  bool Reset(bool active);

  bool IsOpen() const { return file_ != nullptr; }
  int32_t GetJoystickNumber() const { return joystickNumber_; }
  const std::string& GetDevicePath() const { return devicePath_; }
  const std::string& GetProductName() const { return productName_; }
  JoystickState* GetState() const { return state_.Get(); }
  size_t GetButtonBitCount() const { return buttonsNow_.size(); }
  // The axis slot that data index's item writes, and its handler kind; -1 when none.
  enum class Handler : uint8_t { kNone, kAxis, kButton, kHat };
  Handler GetHandler(uint16_t dataIndex, int32_t* slot) const;

 private:
  struct ValueHandler {
    Handler handler = Handler::kNone;
    int32_t slot = 0;
    int32_t min = 0, max = 0;
  };
  struct Hat {
    int32_t slot;
    int32_t now, before;
  };
  void Apply(const HidData& item);

  int32_t refCount_ = 0;
  int32_t joystickNumber_;
  OsHidDevice* file_ = nullptr;
  HidReportLayout* layout_ = nullptr;
  std::string devicePath_;
  std::string productName_;
  std::vector<uint8_t> reportBuffer_;
  std::vector<ValueHandler> valueHandlers_;  // indexed by data index
  std::vector<HidData> dataList_;
  std::vector<uint8_t> buttonsNow_, buttonsBefore_;
  std::vector<Hat> hats_;  // in slot order
  JoystickStateRef state_;
};

// A counted reference to a device.
class HidDeviceRef {
 public:
  HidDeviceRef() = default;
  explicit HidDeviceRef(HidDevice* device) : device_(device) {
    if (device_ != nullptr) device_->AddRef();
  }
  HidDeviceRef(const HidDeviceRef& other) : HidDeviceRef(other.device_) {}
  HidDeviceRef& operator=(const HidDeviceRef& other) {
    HidDeviceRef copy(other);
    std::swap(device_, copy.device_);
    return *this;
  }
  ~HidDeviceRef() {
    if (device_ != nullptr) device_->Release();
  }
  HidDevice* Get() const { return device_; }
  HidDevice* operator->() const { return device_; }

 private:
  HidDevice* device_ = nullptr;
};
