// Which collections are controllers or system controls, the order of value elements, and axis
// values stored from report items: scaled over the logical range, clamped into it, and never outside
// the joystick state's axes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/input/hid_device.h"
#include "app/input/hid_usages.h"
#include "app/input/hid_value_elements.h"
#include "app/tests/input/fake_hid_devices.h"

namespace {

TEST(HidUsages, ControllersAndSystemControlsByPageAndUsage) {
  struct Case {
    uint16_t page, usage;
    bool controller, systemControl;
  };
  // Page and usage decide together: usage 0x80 is a system control on page 0x01 but not on 0x0C,
  // and usage 0x01 is a control on page 0x0C but not on 0x01. On page 0x02 both usages tried here
  // are controllers.
  for (const Case& c : {Case{0x01, 0x04, true, false}, Case{0x01, 0x05, true, false}, Case{0x02, 0x00, true, false},
                        Case{0x02, 0xBA, true, false}, Case{0x01, 0x02, false, false}, Case{0x01, 0x06, false, false},
                        Case{0x0C, 0x01, false, true}, Case{0x01, 0x80, false, true}, Case{0x0C, 0x80, false, false},
                        Case{0x01, 0x01, false, false}}) {
    EXPECT_EQ(IsGameControllerUsage(c.page, c.usage), c.controller) << c.page << " " << c.usage;
    EXPECT_EQ(IsSystemOrConsumerControlUsage(c.page, c.usage), c.systemControl) << c.page << " " << c.usage;
  }
}

TEST(HidUsages, ValueElementsSortByKindThenPositionAndEqualOnesKeepTheirOrder) {
  const HidValueElement axis9{kHidAxisElement, 9, 0, 0, 1};
  const HidValueElement slider0{kHidSliderElement, 0, 1, 0, 1};
  const HidValueElement slider1{kHidSliderElement, 1, 2, 0, 1};
  // Kind outranks position: the axis at position 9 still comes before the slider at position 0.
  EXPECT_TRUE(HidValueElementLess(axis9, slider0));
  EXPECT_FALSE(HidValueElementLess(slider0, axis9));
  EXPECT_TRUE(HidValueElementLess(slider0, slider1));
  // An element is not less than itself, which the sorting algorithms require of a comparison.
  EXPECT_FALSE(HidValueElementLess(slider0, slider0));
  // Both axes stand at position 9 and differ in data index, 7 and 0. The comparison treats them as
  // equal, so the stable sort leaves 7 first, as it was inserted.
  std::vector<HidValueElement> elements = {slider1, {kHidAxisElement, 9, 7, 0, 1}, slider0, axis9};
  std::stable_sort(elements.begin(), elements.end(), HidValueElementLess);
  std::vector<uint16_t> order;
  for (const HidValueElement& e : elements) order.push_back(e.dataIndex);
  EXPECT_EQ(order, (std::vector<uint16_t>{7, 0, 1, 2}));
}

TEST(HidUsages, AxisValuesAreScaledOverTheRangeClampedIntoItAndStayInTheirSlot) {
  FakeHidDevices fakes;
  fakes.Add("/fake/stick", {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x30, 0x15, 0x00, 0x25, 0x7F, 0x75, 0x08, 0x95,
                            0x01, 0x81, 0x02, 0xC0},
            "Stick");
  HidDevice stick(0);
  ASSERT_TRUE(stick.Open("/fake/stick", 0));
  float* axes = stick.GetState()->axes;
  // Stores one raw value and reads the slot back. Slots outside the state give NAN here, so the
  // helper itself never reads past the axes.
  auto store = [&](uint32_t raw, int32_t slot, int32_t minimum, int32_t maximum) {
    HidData item{};
    item.rawValue = raw;
    StoreNormalizedAxisValue(stick, item, slot, minimum, maximum);
    return slot >= 0 && slot < kJoystickAxisSlots ? axes[slot] : NAN;
  };
  struct Case {
    uint32_t raw;
    int32_t minimum, maximum;
    float value;
  };
  // The result is 2 * (raw - minimum) / (maximum - minimum) - 1 after clamping. For 32768 in 0 to
  // 65535 that is 65536 / 65535 - 1 = 1 / 65535. Negative raw values arrive as unsigned bits and
  // must be read back as signed: -128 is clamped to -127 and gives -1. An empty or reversed range
  // gives 0 instead of a division by zero.
  for (const Case& c : {Case{0, 0, 65535, -1.0f}, Case{65535, 0, 65535, 1.0f}, Case{32768, 0, 65535, 1.0f / 65535},
                        Case{70000, 0, 65535, 1.0f},                      // above the maximum
                        Case{static_cast<uint32_t>(-5), 0, 65535, -1.0f},  // below the minimum
                        Case{static_cast<uint32_t>(-127), -127, 127, -1.0f}, Case{0, -127, 127, 0.0f},
                        Case{static_cast<uint32_t>(-128), -127, 127, -1.0f},
                        Case{7, 7, 7, 0.0f}, Case{9, 10, 3, 0.0f}}) {  // no range
    // Slot 27 is the last one that takes a value; slot 28 is refused below.
    EXPECT_FLOAT_EQ(store(c.raw, 27, c.minimum, c.maximum), c.value) << c.raw << " " << c.minimum << " " << c.maximum;
  }
  EXPECT_NEAR(store(32768, 3, 0, 65535), 1.5259e-5f, 1e-9f);
  // The whole table is copied, so a refused store that landed in some other slot would show too.
  std::vector<float> before(axes, axes + kJoystickAxisSlots);
  store(65535, 28, 0, 65535);
  store(65535, -1, 0, 65535);
  EXPECT_EQ(std::vector<float>(axes, axes + kJoystickAxisSlots), before);
}

}  // namespace
