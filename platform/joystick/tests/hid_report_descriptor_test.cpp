// The report-descriptor reader on hand-written descriptors: capability records with data indices
// in report order, data items pulled out of reports, and malformed descriptors refused cleanly.
#include "platform/joystick/hid_report_descriptor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A game pad: five buttons and padding, X, Y, Rz and a slider of 8 bits, a 4-bit hat of range 8.
const std::vector<uint8_t> kPad = {
    0x05, 0x01, 0x09, 0x05, 0xA1, 0x01,                          // game pad application
    0x05, 0x09, 0x19, 0x01, 0x29, 0x05, 0x15, 0x00, 0x25, 0x01,  // buttons 1-5
    0x75, 0x01, 0x95, 0x05, 0x81, 0x02,                          //
    0x75, 0x03, 0x95, 0x01, 0x81, 0x01,                          // padding
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x35, 0x09, 0x36,  // X, Y, Rz, slider
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02,
    0x09, 0x39, 0x15, 0x00, 0x25, 0x07, 0x75, 0x04, 0x95, 0x01, 0x81, 0x42,  // hat
    0x75, 0x04, 0x95, 0x01, 0x81, 0x01,                                      // padding
    0xC0};

TEST(HidReportLayout, APadGivesCapabilitiesWithDataIndicesInReportOrder) {
  HidReportLayout layout;
  ASSERT_EQ(layout.Parse(kPad.data(), kPad.size()), HidParseStatus::kOk);
  const HidCaps& caps = layout.GetCaps();
  EXPECT_EQ(caps.usagePage, 1);
  EXPECT_EQ(caps.usage, 5);
  EXPECT_EQ(caps.inputReportByteLength, 6);
  EXPECT_FALSE(layout.UsesReportIds());
  ASSERT_EQ(layout.GetButtonCaps().size(), 1u);
  const HidButtonCaps& buttons = layout.GetButtonCaps()[0];
  EXPECT_TRUE(buttons.isRange);
  EXPECT_EQ(buttons.usagePage, 9);
  EXPECT_EQ(buttons.usageMin, 1);
  EXPECT_EQ(buttons.usageMax, 5);
  EXPECT_EQ(buttons.dataIndexMin, 0);
  EXPECT_EQ(buttons.dataIndexMax, 4);
  ASSERT_EQ(layout.GetValueCaps().size(), 5u);
  const uint16_t usages[5] = {0x30, 0x31, 0x35, 0x36, 0x39};
  for (size_t i = 0; i < 5; ++i) {
    const HidValueCaps& value = layout.GetValueCaps()[i];
    EXPECT_FALSE(value.isRange);
    EXPECT_EQ(value.usageMin, usages[i]);
    EXPECT_EQ(value.dataIndexMin, 5 + i);
    EXPECT_EQ(value.logicalMax, i < 4 ? 255 : 7) << i;
  }
  EXPECT_EQ(layout.MaxDataListLength(), 10u);

  // Buttons 1 and 3 pressed, X 0, Y 128, Rz 255, slider 7, hat direction 2.
  const uint8_t report[6] = {0x05, 0x00, 0x80, 0xFF, 0x07, 0x02};
  HidData data[16];
  uint32_t count = 0;
  ASSERT_EQ(layout.GetData(report, sizeof report, data, 16, &count), HidDataStatus::kOk);
  ASSERT_EQ(count, 7u);
  EXPECT_EQ(data[0].dataIndex, 0);
  EXPECT_EQ(data[0].on, 1);
  EXPECT_EQ(data[1].dataIndex, 2);
  const uint32_t values[5] = {0, 128, 255, 7, 2};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(data[2 + i].dataIndex, 5 + i);
    EXPECT_EQ(data[2 + i].rawValue, values[i]);
  }
  // A short list is filled as far as it goes; a short report gives nothing.
  EXPECT_EQ(layout.GetData(report, sizeof report, data, 3, &count), HidDataStatus::kBufferTooSmall);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(layout.GetData(report, 5, data, 16, &count), HidDataStatus::kShortReport);
  EXPECT_EQ(count, 0u);
}

TEST(HidReportLayout, RangesArraysSignedValuesAndReportIds) {
  const std::vector<uint8_t> descriptor = {
      0x05, 0x01, 0x09, 0x04, 0xA1, 0x01,  // joystick
      0x85, 0x02,                          // report id 2
      // three values over a usage range of two: the last usage repeats
      0x19, 0x30, 0x29, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x03, 0x81, 0x02,
      // an array of two slots naming buttons 1-8 by 1..8 (0: none)
      0x05, 0x09, 0x19, 0x01, 0x29, 0x08, 0x15, 0x01, 0x25, 0x08, 0x75, 0x04, 0x95, 0x02, 0x81, 0x00,
      0xC0,
      // a second top-level collection is not described
      0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x03, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0};
  HidReportLayout layout;
  ASSERT_EQ(layout.Parse(descriptor.data(), descriptor.size()), HidParseStatus::kOk);
  EXPECT_EQ(layout.GetCaps().usage, 4);
  EXPECT_TRUE(layout.UsesReportIds());
  EXPECT_EQ(layout.GetCaps().inputReportByteLength, 5);
  EXPECT_EQ(layout.InputReportLength(3), 0u);
  ASSERT_EQ(layout.GetValueCaps().size(), 1u);
  const HidValueCaps& values = layout.GetValueCaps()[0];
  EXPECT_TRUE(values.isRange);
  EXPECT_EQ(values.usageMin, 0x30);
  EXPECT_EQ(values.usageMax, 0x31);
  EXPECT_EQ(values.dataIndexMin, 0);
  EXPECT_EQ(values.dataIndexMax, 2);
  EXPECT_EQ(values.logicalMin, -127);
  EXPECT_EQ(values.logicalMax, 127);
  ASSERT_EQ(layout.GetButtonCaps().size(), 1u);
  EXPECT_EQ(layout.GetButtonCaps()[0].dataIndexMin, 3);
  EXPECT_EQ(layout.GetButtonCaps()[0].dataIndexMax, 10);

  // Values -1, 5, -127; array slots naming buttons 3 and none.
  const uint8_t report[5] = {0x02, 0xFF, 0x05, 0x81, 0x03};
  HidData data[8];
  uint32_t count = 0;
  ASSERT_EQ(layout.GetData(report, sizeof report, data, 8, &count), HidDataStatus::kOk);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(static_cast<int32_t>(data[0].rawValue), -1);
  EXPECT_EQ(data[1].rawValue, 5u);
  EXPECT_EQ(static_cast<int32_t>(data[2].rawValue), -127);
  EXPECT_EQ(data[3].dataIndex, 3 + 2);
  const uint8_t other[2] = {0x03, 0x10};
  EXPECT_EQ(layout.GetData(other, sizeof other, data, 8, &count), HidDataStatus::kUnknownReport);
}

TEST(HidReportLayout, MalformedDescriptorsAreRefusedAndLeaveNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    HidParseStatus status;
  };
  const Case cases[] = {
      {"an item cut short", {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x26, 0xFF}, HidParseStatus::kTruncated},
      {"a long item cut short", {0xFE, 0x04, 0x00, 0x01}, HidParseStatus::kTruncated},
      {"an end without a collection", {0xC0}, HidParseStatus::kBadNesting},
      {"an unclosed collection", {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02},
       HidParseStatus::kBadNesting},
      {"a pop without a push", {0xB4}, HidParseStatus::kBadStack},
      {"a value of 40 bits", {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x09, 0x30, 0x75, 0x28, 0x95, 0x01, 0x81, 0x02, 0xC0},
       HidParseStatus::kBadReportSize},
      {"a report past the size limit",
       {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x09, 0x30, 0x75, 0x20, 0x96, 0xFF, 0xFF, 0x81, 0x02, 0xC0},
       HidParseStatus::kBadReportSize},
      {"no input item", {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0xC0}, HidParseStatus::kNoApplication},
      {"nothing", {}, HidParseStatus::kNoApplication},
  };
  for (const Case& c : cases) {
    HidReportLayout layout;
    EXPECT_EQ(layout.Parse(c.bytes.data(), c.bytes.size()), c.status) << c.what;
    EXPECT_EQ(layout.GetCaps().inputReportByteLength, 0) << c.what;
    EXPECT_TRUE(layout.GetValueCaps().empty()) << c.what;
    EXPECT_STRNE(HidParseStatusText(c.status), "unknown status");
  }
  // Every prefix of a good descriptor is read or refused, never past its end.
  for (size_t length = 0; length < kPad.size(); ++length) {
    HidReportLayout layout;
    const std::vector<uint8_t> prefix(kPad.begin(), kPad.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_NE(layout.Parse(prefix.data(), prefix.size()), HidParseStatus::kOk) << length;
  }
}

}  // namespace
