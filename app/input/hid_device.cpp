#include "app/input/hid_device.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/input/hid_value_elements.h"
#include "app/input/xinput_binding.h"
#include "foundation/reporting/report.h"

namespace {

constexpr int32_t kMinimumButtonBits = 20;
constexpr int32_t kPollLimit = 1000;
constexpr int32_t kLeftTriggerAxis = 8;
constexpr int32_t kRightTriggerAxis = 9;
constexpr int32_t kMaxSliders = 2;
constexpr int32_t kMaxHats = 4;
constexpr int32_t kHatDirections = 8;

int32_t CountKind(const std::vector<HidValueElement>& elements, uint16_t kind) {
  return static_cast<int32_t>(std::count_if(elements.begin(), elements.end(),
                                            [kind](const HidValueElement& e) { return e.kind == kind; }));
}

// Axes keep their logical range, signed ones too. A value whose logical maximum is not above its
// minimum has no range to scale: it is given no slot.
void ClassifyValue(uint16_t usagePage, uint16_t usage, uint16_t dataIndex, int32_t logicalMin, int32_t logicalMax,
                   std::vector<HidValueElement>& elements) {
  auto add = [&](uint16_t kind, uint16_t position) {
    if (logicalMax <= logicalMin) return;
    elements.push_back({kind, position, dataIndex, logicalMin, logicalMax});
  };
  auto slider = [&] {
    const int32_t sliders = CountKind(elements, kHidSliderElement);
    if (sliders < kMaxSliders) add(kHidSliderElement, static_cast<uint16_t>(sliders));
  };
  if (usagePage == 1) {
    if (usage >= 0x30 && usage <= 0x35) {
      add(kHidAxisElement, static_cast<uint16_t>(usage - 0x30));
    } else if (usage >= 0x36 && usage <= 0x38) {
      slider();
    } else if (usage == 0x39) {
      const int32_t hats = CountKind(elements, kHidHatElement);
      if (hats < kMaxHats && static_cast<int64_t>(logicalMax) - logicalMin + 1 == kHatDirections) {
        add(kHidHatElement, static_cast<uint16_t>(hats));
      }
    }
  } else if (usagePage == 2) {
    if (usage == 0xBA) add(kHidAxisElement, 2);
    else if (usage == 0xBB) slider();
  }
}

}  // namespace

void GetHatDirectionAxes(int32_t direction, float* horizontal, float* vertical) {
  // Up, up-right, right, down-right, down, down-left, left, up-left; y points up.
  static constexpr float kTable[kHatDirections][2] = {{0, 1},  {1, 1},   {1, 0},  {1, -1},
                                                       {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
  if (direction < 0 || direction >= kHatDirections) {
    *horizontal = *vertical = 0.0f;
    return;
  }
  *horizontal = kTable[direction][0];
  *vertical = kTable[direction][1];
}

HidDevice::HidDevice(int32_t joystickNumber) : joystickNumber_(joystickNumber) {}

HidDevice::~HidDevice() { Close(); }

void HidDevice::Release() {
  if (--refCount_ == 0) delete this;
}

bool HidDevice::Open(const char* devicePath, uint32_t usedXInputMask) {
  // 1
  Close();
  devicePath_ = devicePath != nullptr ? devicePath : "";
  // 2
  OsHidOpenResult result = OsHidOpenResult::kOk;
  int error = 0;
  file_ = OpenOsHidDevice(devicePath_.c_str(), &result, &error);
  if (file_ == nullptr) {
    // A node the system keeps to itself, or one that is not HID, is simply not a controller.
    if (result == OsHidOpenResult::kFailed) {
      ENGINE_ERROR("Could not open the controller %s: %s", devicePath_.c_str(), std::strerror(error));
    }
    return false;
  }
  // 3 and 4
  productName_ = GetOsHidName(file_);
  size_t descriptorSize = 0;
  const uint8_t* descriptor = GetOsHidDescriptor(file_, &descriptorSize);
  layout_ = new (std::nothrow) HidReportLayout;
  if (layout_ == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the report layout of %s", productName_.c_str());
    Close();
    return false;
  }
  // 5
  const HidParseStatus status = layout_->Parse(descriptor, descriptorSize);
  if (status != HidParseStatus::kOk) {
    ENGINE_ERROR("The report descriptor of %s (%s) cannot be read: %s", productName_.c_str(), devicePath_.c_str(),
                 HidParseStatusText(status));
    Close();
    return false;
  }
  const HidCaps& caps = layout_->GetCaps();
  // 6
  if (IsSystemOrConsumerControlUsage(caps.usagePage, caps.usage) || !IsGameControllerUsage(caps.usagePage, caps.usage)) {
    Close();
    return false;
  }
  // 7 to 13, sized here once: nothing below allocates per report.
  reportBuffer_.assign(caps.inputReportByteLength, 0);
  valueHandlers_.assign(caps.numberInputDataIndices, ValueHandler{});
  // 8
  int32_t buttonSlots = 0;
  auto handlerAt = [this](uint32_t dataIndex) -> ValueHandler* {
    return dataIndex < valueHandlers_.size() ? &valueHandlers_[dataIndex] : nullptr;
  };
  for (const HidButtonCaps& button : layout_->GetButtonCaps()) {
    for (uint32_t index = button.dataIndexMin; index <= button.dataIndexMax; ++index) {
      ValueHandler* entry = handlerAt(index);
      const int32_t slot = buttonSlots++;
      if (entry != nullptr && entry->handler == Handler::kNone) *entry = {Handler::kButton, slot, 0, 0};
    }
  }
  buttonsNow_.assign(static_cast<size_t>(std::max(buttonSlots, kMinimumButtonBits)), 0);
  buttonsBefore_.assign(buttonsNow_.size(), 0);
  // 9: in a range the usage advances while it is below the maximum, then repeats.
  std::vector<HidValueElement> elements;
  for (const HidValueCaps& value : layout_->GetValueCaps()) {
    uint16_t usage = value.usageMin;
    for (uint32_t index = value.dataIndexMin; index <= value.dataIndexMax; ++index) {
      ClassifyValue(caps.usagePage, usage, static_cast<uint16_t>(index), value.logicalMin, value.logicalMax, elements);
      if (usage < value.usageMax) ++usage;
    }
  }
  // 10
  std::stable_sort(elements.begin(), elements.end(), HidValueElementLess);
  // 11 and 12: a hat fills a horizontal and a vertical axis.
  int32_t axisSlot = 0;
  for (const HidValueElement& element : elements) {
    ValueHandler* entry = handlerAt(element.dataIndex);
    if (element.kind == kHidHatElement) {
      if (entry != nullptr) *entry = {Handler::kHat, axisSlot, element.minimum, element.maximum};
      hats_.push_back({axisSlot, -1, -1});
      axisSlot += 2;
    } else {
      if (entry != nullptr) *entry = {Handler::kAxis, axisSlot, element.minimum, element.maximum};
      axisSlot += 1;
    }
  }
  // 13
  const uint32_t maxItems = layout_->MaxDataListLength();
  if (maxItems == 0) {
    ENGINE_ERROR("The controller %s reports no data", productName_.c_str());
    Close();
    return false;
  }
  dataList_.assign(maxItems, HidData{});
  // 14
  auto* state = new (std::nothrow) JoystickState(joystickNumber_);
  if (state == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the state of the controller %s", productName_.c_str());
    Close();
    return false;
  }
  state_ = JoystickStateRef(state);
  // 15
  uint32_t slot = 0;
  if (IsXInputDevicePath(devicePath_.c_str()) && FindFreeXInputSlot(usedXInputMask, &slot)) {
    state->isXInput = 1;
    state->xinputUserIndex = static_cast<int32_t>(slot);
  }
  // 16 to 18: the node was opened without blocking reads; nothing is outstanding.
  return true;
}

void HidDevice::Close() {
  buttonsNow_.clear();
  buttonsBefore_.clear();
  hats_.clear();
  state_.Reset();
  productName_.clear();
  valueHandlers_.clear();
  dataList_.clear();
  reportBuffer_.clear();
  delete layout_;
  layout_ = nullptr;
  CloseOsHidDevice(file_);
  file_ = nullptr;
}

bool HidDevice::Poll() {
  if (file_ == nullptr) return true;
  for (int32_t i = 0; i < kPollLimit; ++i) {
    size_t bytes = 0;
    int error = 0;
    const OsHidReadResult result = ReadOsHidReport(file_, reportBuffer_.data(), reportBuffer_.size(), &bytes, &error);
    switch (result) {
      case OsHidReadResult::kNothingNew: return true;
      case OsHidReadResult::kUnplugged: {
        const std::string name = productName_;
        Close();
        ENGINE_WARNING("The controller %s was unplugged", name.c_str());
        return false;
      }
      case OsHidReadResult::kFailed:
        ENGINE_ERROR("Reading the controller %s failed: %s", productName_.c_str(), std::strerror(error));
        return false;
      case OsHidReadResult::kReport: {
        // Only whole reports count. A node delivers each report at its own length, so a report
        // of another id may be shorter than the longest: the rest of the buffer is cleared.
        const uint8_t reportId = layout_->UsesReportIds() ? reportBuffer_[0] : 0;
        const size_t expected = layout_->InputReportLength(reportId);
        if (expected == 0 || bytes != expected) break;
        std::fill(reportBuffer_.begin() + static_cast<std::ptrdiff_t>(bytes), reportBuffer_.end(), 0);
        ParseReport(reportBuffer_.data(), reportBuffer_.size());
        break;
      }
    }
  }
  return true;
}

void HidDevice::Apply(const HidData& item) {
  if (item.dataIndex >= valueHandlers_.size()) return;
  const ValueHandler& entry = valueHandlers_[item.dataIndex];
  switch (entry.handler) {
    case Handler::kAxis: StoreNormalizedAxisValue(*this, item, entry.slot, entry.min, entry.max); return;
    case Handler::kButton:
      if (static_cast<size_t>(entry.slot) < buttonsNow_.size()) buttonsNow_[static_cast<size_t>(entry.slot)] = item.on;
      return;
    case Handler::kHat:
      for (Hat& hat : hats_) {
        if (hat.slot == entry.slot) hat.now = static_cast<int32_t>(item.rawValue) - entry.min;
      }
      return;
    case Handler::kNone: return;
  }
}

bool HidDevice::ParseReport(const uint8_t* bytes, size_t length) {
  if (layout_ == nullptr || state_.Get() == nullptr) return false;
  // 1
  uint32_t count = 0;
  const HidDataStatus status =
      layout_->GetData(bytes, length, dataList_.data(), static_cast<uint32_t>(dataList_.size()), &count);
  if (status != HidDataStatus::kOk) {
    ENGINE_ERROR("A report of the controller %s cannot be read (status %d)", productName_.c_str(),
                 static_cast<int32_t>(status));
    return false;
  }
  // 2 and 3
  buttonsBefore_ = buttonsNow_;
  std::fill(buttonsNow_.begin(), buttonsNow_.end(), 0);
  for (Hat& hat : hats_) {
    hat.before = hat.now;
    hat.now = -1;
  }
  // 4: only buttons that are on give items, so absent ones read as released.
  for (uint32_t i = 0; i < count; ++i) Apply(dataList_[i]);
  JoystickState& state = *state_.Get();
  // 5
  if (state.isXInput == 1) {
    OsGamepadState pad = {};
    if (XInputGetStateOrError(static_cast<uint32_t>(state.xinputUserIndex), &pad) == 0) {
      state.axes[kLeftTriggerAxis] = static_cast<float>(pad.leftTrigger) / 255.0f;
      state.axes[kRightTriggerAxis] = static_cast<float>(pad.rightTrigger) / 255.0f;
    } else {
      state.axes[kLeftTriggerAxis] = state.axes[kRightTriggerAxis] = 0.0f;
    }
  }
  // 6
  for (size_t i = 0; i < buttonsNow_.size(); ++i) {
    if (buttonsNow_[i] != buttonsBefore_[i]) {
      state.buttonEvents.push_back({static_cast<int32_t>(i), static_cast<uint8_t>(buttonsNow_[i] != 0 ? 1 : 0)});
    }
  }
  // 7
  for (const Hat& hat : hats_) {
    if (hat.now == hat.before) continue;
    float x = 0, y = 0;
    GetHatDirectionAxes(hat.now, &x, &y);
    if (hat.slot < kJoystickAxisSlots) state.axes[hat.slot] = x;
    if (hat.slot + 1 < kJoystickAxisSlots) state.axes[hat.slot + 1] = y;
  }
  return true;
}

bool HidDevice::Reset(bool active) {
  if (active || file_ == nullptr) return true;
  std::fill(buttonsNow_.begin(), buttonsNow_.end(), 0);
  std::fill(buttonsBefore_.begin(), buttonsBefore_.end(), 0);
  for (Hat& hat : hats_) hat.now = hat.before = -1;
  return true;
}

HidDevice::Handler HidDevice::GetHandler(uint16_t dataIndex, int32_t* slot) const {
  *slot = -1;
  if (dataIndex >= valueHandlers_.size()) return Handler::kNone;
  const ValueHandler& entry = valueHandlers_[dataIndex];
  if (entry.handler != Handler::kNone) *slot = entry.slot;
  return entry.handler;
}
