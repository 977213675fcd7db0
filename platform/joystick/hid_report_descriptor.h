// Our own reader of HID report descriptors (the HID class definition's short and long items), for
// controllers read as raw reports. It gives what a HID parser's capability queries give: the usage
// of the first application collection, the input report length, button and value capability
// records with data indices numbered in report order (ranges kept as ranges), logical minimum and
// maximum; and it pulls the data items out of one input report without allocating. Input items of
// one bit and array items are buttons, wider variable items values. Only the first application
// collection is described; the items of later top-level collections are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class HidParseStatus : int32_t {
  kOk = 0,
  kTruncated,          // an item's data runs past the end of the descriptor
  kNoApplication,      // no application collection holds an input item
  kBadNesting,         // an end of collection without a collection, too deep a nesting, or an open one at the end
  kBadStack,           // a pop without a push, or pushes past the stack's depth
  kBadReportSize,      // a value wider than 32 bits, or a report past the size limit
  kTooManyDataIndices  // more data items than 16-bit data indices can number
};

// A text naming the status.
const char* HidParseStatusText(HidParseStatus status);

struct HidButtonCaps {
  uint16_t usagePage = 0;
  uint8_t reportId = 0;
  bool isRange = false;
  uint16_t usageMin = 0, usageMax = 0;  // the usage of a single record in both
  uint16_t dataIndexMin = 0, dataIndexMax = 0;
};

struct HidValueCaps {
  uint16_t usagePage = 0;
  uint8_t reportId = 0;
  bool isRange = false;
  uint16_t usageMin = 0, usageMax = 0;
  uint16_t dataIndexMin = 0, dataIndexMax = 0;
  int32_t logicalMin = 0, logicalMax = 0;
  uint16_t bitSize = 0;
  uint16_t reportCount = 0;
};

struct HidCaps {
  uint16_t usagePage = 0;  // of the first application collection
  uint16_t usage = 0;
  uint16_t inputReportByteLength = 0;  // the longest input report, with its report id byte when ids are used
  uint16_t numberInputButtonCaps = 0;
  uint16_t numberInputValueCaps = 0;
  uint16_t numberInputDataIndices = 0;
};

// One data item of a report: a value's raw bits (sign-extended when its logical minimum is
// negative), or a button that is on.
struct HidData {
  uint16_t dataIndex;
  uint16_t reserved;
  union {
    uint32_t rawValue;
    uint8_t on;
  };
};
static_assert(sizeof(HidData) == 8);

enum class HidDataStatus : int32_t {
  kOk = 0,
  kBufferTooSmall,  // more items than the list holds: the list is filled as far as it goes
  kUnknownReport,   // a report id the descriptor does not describe
  kShortReport      // fewer bytes than the report's fields need
};

// The largest report the reader accepts, in bytes, and the deepest nesting.
constexpr uint32_t kHidMaxReportBytes = 4096;
constexpr int32_t kHidMaxCollectionDepth = 32;
constexpr int32_t kHidMaxGlobalStack = 8;

class HidReportLayout {
 public:
  // Reads a descriptor; on failure the layout stays empty.
  HidParseStatus Parse(const uint8_t* descriptor, size_t size);

  const HidCaps& GetCaps() const { return caps_; }
  const std::vector<HidButtonCaps>& GetButtonCaps() const { return buttonCaps_; }
  const std::vector<HidValueCaps>& GetValueCaps() const { return valueCaps_; }
  // The most data items one report can give.
  uint32_t MaxDataListLength() const { return maxDataListLength_; }
  bool UsesReportIds() const { return usesReportIds_; }
  // The byte length of input report id's reports (with the id byte when ids are used); 0 when the
  // descriptor has no such input report.
  uint32_t InputReportLength(uint8_t reportId) const;

  // The data items of one input report into data (capacity entries); *count receives how many were
  // written. Buttons that are off give no item. Never allocates.
  HidDataStatus GetData(const uint8_t* report, size_t length, HidData* data, uint32_t capacity,
                        uint32_t* count) const;

 private:
  enum class FieldKind : uint8_t { kValue, kButtons, kArray };
  // One input main item: count fields of bitSize bits from bitOffset of its report.
  struct Field {
    FieldKind kind;
    uint8_t reportId;
    bool isSigned;
    uint16_t bitSize;
    uint16_t count;
    uint32_t bitOffset;  // after the report id byte
    int32_t logicalMin, logicalMax;
    uint16_t firstDataIndex;  // of the first field (values, buttons) or of the lowest usage (arrays)
    uint16_t dataIndexCount;  // arrays: how many usages the indices cover
  };
  struct ReportSize {
    uint8_t reportId;
    uint32_t bits;
  };

  void Clear();
  uint32_t* BitsOf(uint8_t reportId);

  HidCaps caps_;
  std::vector<HidButtonCaps> buttonCaps_;
  std::vector<HidValueCaps> valueCaps_;
  std::vector<Field> fields_;
  std::vector<ReportSize> reportSizes_;
  uint32_t maxDataListLength_ = 0;
  bool usesReportIds_ = false;
};
