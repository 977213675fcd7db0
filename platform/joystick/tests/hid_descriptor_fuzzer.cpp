// Arbitrary bytes as a report descriptor and one report: the first two bytes give the descriptor's
// length (little-endian), the descriptor follows and the rest is the report. A descriptor that
// reads is asked for its data items, as a device's poll would, and every value item read as an axis
// over its logical range must be a finite value in [-1, 1].
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/joystick/hid_axis_value.h"
#include "platform/joystick/hid_report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t descriptorSize = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
  data += 2;
  size -= 2;
  if (descriptorSize > size) descriptorSize = size;
  HidReportLayout layout;
  if (layout.Parse(data, descriptorSize) != HidParseStatus::kOk) return 0;
  std::vector<HidData> items(layout.MaxDataListLength() + 1);
  uint32_t count = 0;
  layout.GetData(data + descriptorSize, size - descriptorSize, items.data(), static_cast<uint32_t>(items.size()),
                 &count);
  for (uint32_t i = 0; i < count && i < items.size(); ++i) {
    for (const HidValueCaps& value : layout.GetValueCaps()) {
      if (items[i].dataIndex < value.dataIndexMin || items[i].dataIndex > value.dataIndexMax) continue;
      const float axis = NormalizeHidAxisValue(items[i].rawValue, value.logicalMin, value.logicalMax);
      if (!std::isfinite(axis) || axis < -1.0f || axis > 1.0f) __builtin_trap();
    }
  }
  // A list one short of the most items must still stay within its bounds.
  if (!items.empty()) {
    layout.GetData(data + descriptorSize, size - descriptorSize, items.data(), static_cast<uint32_t>(items.size() - 1),
                   &count);
  }
  return 0;
}
