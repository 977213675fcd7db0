// HID report descriptors: items are a prefix byte (size in bits 0-1, type in bits 2-3, tag in
// bits 4-7) followed by 0, 1, 2 or 4 little-endian data bytes; the prefix 0xFE starts a long item
// (data size, tag, data), which carries nothing a controller needs.
#include "platform/joystick/hid_report_descriptor.h"

#include <algorithm>

namespace {

// The fourth type code, 3, has no name here; Parse skips such items without clearing the local
// state.
enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag : uint8_t { kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB, kEndCollection = 0xC };
enum GlobalTag : uint8_t {
  kUsagePage = 0x0,
  kLogicalMinimum = 0x1,
  kLogicalMaximum = 0x2,
  kReportSize = 0x7,
  kReportId = 0x8,
  kReportCount = 0x9,
  kPush = 0xA,
  kPop = 0xB
};
enum LocalTag : uint8_t { kUsage = 0x0, kUsageMinimum = 0x1, kUsageMaximum = 0x2 };
constexpr uint32_t kApplicationCollection = 1;
constexpr uint32_t kConstantFlag = 0x1;
constexpr uint32_t kVariableFlag = 0x2;
// Data indices are stored in 16 bits, so 0 to 0xFFFF can be numbered.
constexpr uint32_t kMaxDataIndices = 0x10000;
// A raw value travels in a uint32_t, so no wider field can be read.
constexpr uint32_t kMaxValueBits = 32;

// Stays in effect from one main item to the next until an item changes it; push and pop copy it
// whole, report id included.
struct GlobalState {
  uint16_t usagePage = 0;
  int32_t logicalMin = 0, logicalMax = 0;
  uint32_t reportSize = 0, reportCount = 0;
  uint8_t reportId = 0;
};

struct Usage {
  uint16_t page;
  uint16_t id;
};

// The usages a main item is given: single usages in order and at most one range.
struct LocalState {
  std::vector<Usage> usages;
  bool hasMinimum = false, hasMaximum = false;
  Usage minimum{0, 0}, maximum{0, 0};
  void Clear() {
    usages.clear();
    hasMinimum = hasMaximum = false;
  }
  // Single usages win over a range when both are given, and an inverted range is no range.
  bool IsRange() const { return usages.empty() && hasMinimum && hasMaximum && maximum.id >= minimum.id; }
};

// A usage's page: the high half of a four-byte usage, else the usage page in effect.
Usage MakeUsage(uint32_t value, int32_t bytes, uint16_t page) {
  // Four data bytes 0x00010030 give page 1 and id 0x30 whatever page is in effect; one byte 0x30
  // takes the page passed in.
  return bytes == 4 ? Usage{static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value & 0xFFFF)}
                    : Usage{page, static_cast<uint16_t>(value & 0xFFFF)};
}

// Bits run from the lowest of each byte upwards and may cross bytes: offset 6 with size 4 takes
// bits 6 and 7 of byte 0, then bits 0 and 1 of byte 1. The caller ensures that data reaches that
// far and that bitSize is at most 32.
uint32_t ExtractBits(const uint8_t* data, uint32_t bitOffset, uint32_t bitSize) {
  uint32_t value = 0;
  for (uint32_t bit = 0; bit < bitSize; ++bit) {
    const uint32_t at = bitOffset + bit;
    value |= static_cast<uint32_t>((data[at >> 3] >> (at & 7)) & 1u) << bit;
  }
  return value;
}

uint32_t SignExtend(uint32_t value, uint32_t bitSize) {
  // Zero bits have no sign bit and 32 need no extension; the early return also keeps the shift
  // below in range.
  if (bitSize == 0 || bitSize >= 32) return value;
  const uint32_t sign = 1u << (bitSize - 1);
  // Flipping the sign bit and subtracting it copies it upwards: for 8 bits, 0xFF becomes 0x7F -
  // 0x80 = -1, while 0x7F becomes 0xFF - 0x80 = 0x7F. Bits above bitSize must be zero on entry.
  return (value ^ sign) - sign;
}

}  // namespace

const char* HidParseStatusText(HidParseStatus status) {
  switch (status) {
    case HidParseStatus::kOk: return "the descriptor was read";
    case HidParseStatus::kTruncated: return "an item runs past the end of the descriptor";
    case HidParseStatus::kNoApplication: return "no application collection holds an input item";
    case HidParseStatus::kBadNesting: return "its collections do not nest";
    case HidParseStatus::kBadStack: return "its push and pop items do not match";
    case HidParseStatus::kBadReportSize: return "a field or a report is larger than supported";
    case HidParseStatus::kTooManyDataIndices: return "it has more data items than can be numbered";
  }
  return "unknown status";
}

void HidReportLayout::Clear() {
  caps_ = {};
  buttonCaps_.clear();
  valueCaps_.clear();
  fields_.clear();
  reportSizes_.clear();
  maxDataListLength_ = 0;
  usesReportIds_ = false;
}

// Finds the running bit count of a report, starting it at 0 on first use. The pointer leads into a
// vector, so it holds only until another report is added.
uint32_t* HidReportLayout::BitsOf(uint8_t reportId) {
  for (ReportSize& entry : reportSizes_) {
    if (entry.reportId == reportId) return &entry.bits;
  }
  reportSizes_.push_back({reportId, 0});
  return &reportSizes_.back().bits;
}

// Walks the items once. Global and local items only gather state; an input item inside the first
// application collection turns that state into a Field for GetData and into capability records for
// callers, both numbered from nextDataIndex so that they agree.
HidParseStatus HidReportLayout::Parse(const uint8_t* descriptor, size_t size) {
  Clear();
  // A null descriptor is read as an empty one and ends in kNoApplication.
  if (descriptor == nullptr) size = 0;
  GlobalState global;
  GlobalState stack[kHidMaxGlobalStack];
  int32_t stackDepth = 0;
  LocalState local;
  int32_t depth = 0;
  // 0 before the first application collection, 1 inside it, 2 after it.
  int32_t application = 0;
  uint32_t nextDataIndex = 0;
  // Every failure goes through here, so a failed parse leaves an empty layout and never a partly
  // filled one.
  auto fail = [this](HidParseStatus status) {
    Clear();
    return status;
  };
  size_t position = 0;
  while (position < size) {
    const uint8_t prefix = descriptor[position++];
    if (prefix == 0xFE) {
      // Position never passes size, so the subtraction cannot wrap, whereas adding to position
      // first might.
      if (size - position < 2) return fail(HidParseStatus::kTruncated);
      const size_t dataSize = descriptor[position];
      position += 2;
      if (size - position < dataSize) return fail(HidParseStatus::kTruncated);
      position += dataSize;
      continue;
    }
    // Size code 3 stands for four bytes; there is no three-byte item.
    const int32_t bytes = (prefix & 3) == 3 ? 4 : (prefix & 3);
    const uint8_t type = (prefix >> 2) & 3;
    const uint8_t tag = prefix >> 4;
    if (size - position < static_cast<size_t>(bytes)) return fail(HidParseStatus::kTruncated);
    uint32_t value = 0;
    for (int32_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(descriptor[position + i]) << (8 * i);
    position += static_cast<size_t>(bytes);
    // The same bytes are kept in both readings: one byte 0xFF is 255 in value and -1 in
    // signedValue. A logical maximum of 0xFF is therefore 255 after a minimum of 0, but -1 after a
    // minimum of -127.
    const int32_t signedValue = static_cast<int32_t>(SignExtend(value, static_cast<uint32_t>(bytes) * 8));

    if (type == kGlobal) {
      switch (tag) {
        case kUsagePage: global.usagePage = static_cast<uint16_t>(value); break;
        case kLogicalMinimum: global.logicalMin = signedValue; break;
        // A maximum is unsigned unless the minimum is negative.
        case kLogicalMaximum: global.logicalMax = global.logicalMin < 0 ? signedValue : static_cast<int32_t>(value); break;
        case kReportSize: global.reportSize = value; break;
        case kReportId: global.reportId = static_cast<uint8_t>(value); break;
        case kReportCount: global.reportCount = value; break;
        case kPush:
          if (stackDepth == kHidMaxGlobalStack) return fail(HidParseStatus::kBadStack);
          stack[stackDepth++] = global;
          break;
        case kPop:
          if (stackDepth == 0) return fail(HidParseStatus::kBadStack);
          global = stack[--stackDepth];
          break;
        default: break;
      }
      continue;
    }
    if (type == kLocal) {
      switch (tag) {
        case kUsage: local.usages.push_back(MakeUsage(value, bytes, global.usagePage)); break;
        case kUsageMinimum:
          local.minimum = MakeUsage(value, bytes, global.usagePage);
          local.hasMinimum = true;
          break;
        case kUsageMaximum:
          local.maximum = MakeUsage(value, bytes, global.usagePage);
          local.hasMaximum = true;
          break;
        default: break;
      }
      continue;
    }
    if (type != kMain) continue;
    switch (tag) {
      case kCollection:
        if (depth == kHidMaxCollectionDepth) return fail(HidParseStatus::kBadNesting);
        // Only the first application collection at the top level is described. Nested collections
        // and later top-level ones merely change the depth.
        if (depth == 0 && value == kApplicationCollection && application == 0) {
          // The collection is named by its first single usage, else by the start of a range, else
          // by the current page with id 0.
          const Usage usage = !local.usages.empty() ? local.usages.front()
                              : local.hasMinimum    ? local.minimum
                                                    : Usage{global.usagePage, 0};
          caps_.usagePage = usage.page;
          caps_.usage = usage.id;
          application = 1;
        }
        ++depth;
        break;
      case kEndCollection:
        if (depth == 0) return fail(HidParseStatus::kBadNesting);
        // State 2 is final: inputs of later collections are skipped and caps_ keeps the first
        // collection's usage.
        if (--depth == 0 && application == 1) application = 2;
        break;
      case kInput: {
        // This leaves only the switch, so the local state is still cleared below.
        if (application != 1) break;
        // Set by the first input item with a nonzero id and kept from then on; it adds the id byte
        // to the length of every report.
        if (global.reportId != 0) usesReportIds_ = true;
        // Both factors come straight from the descriptor, so the product is taken in 64 bits and
        // checked before it is narrowed.
        const uint64_t bits = static_cast<uint64_t>(global.reportSize) * global.reportCount;
        uint32_t* reportBits = BitsOf(global.reportId);
        if (*reportBits + bits > kHidMaxReportBytes * 8) return fail(HidParseStatus::kBadReportSize);
        // The field starts where the report's earlier ones ended: after eight 1-bit buttons, an
        // 8-bit value starts at bit 8. The id byte is not counted.
        const uint32_t offset = *reportBits;
        *reportBits += static_cast<uint32_t>(bits);
        // Constant fields are padding. Their bits were added above, so the fields after them keep
        // their true offsets, but they get no record and no data index.
        if ((value & kConstantFlag) != 0 || bits == 0) break;
        const bool variable = (value & kVariableFlag) != 0;
        // Checked after the padding test, so padding may be wider than 32 bits.
        if (global.reportSize > kMaxValueBits) return fail(HidParseStatus::kBadReportSize);
        Field field{};
        // Variable fields of one bit are buttons and wider ones are values; anything not variable
        // is an array whose slots hold usage numbers.
        field.kind = !variable ? FieldKind::kArray : global.reportSize == 1 ? FieldKind::kButtons : FieldKind::kValue;
        field.reportId = global.reportId;
        field.isSigned = global.logicalMin < 0;
        field.bitSize = static_cast<uint16_t>(global.reportSize);
        field.count = static_cast<uint16_t>(std::min<uint32_t>(global.reportCount, 0xFFFF));
        field.bitOffset = offset;
        field.logicalMin = global.logicalMin;
        field.logicalMax = global.logicalMax;
        // With all 0x10000 indices used, this cast gives 0, but a field needs at least one index,
        // so the check below then fails.
        field.firstDataIndex = static_cast<uint16_t>(nextDataIndex);
        // An array numbers its usages, the others their fields.
        const bool range = local.IsRange();
        // Both ends count: ids 1 to 12 are 12 usages. An item without usages counts as one.
        const uint32_t usageCount = range ? static_cast<uint32_t>(local.maximum.id - local.minimum.id) + 1
                                          : std::max<uint32_t>(static_cast<uint32_t>(local.usages.size()), 1);
        // An array with 6 slots over usages 0 to 101 takes 102 indices, one for each usage a slot
        // can name; 6 buttons take 6.
        const uint32_t indices = field.kind == FieldKind::kArray ? usageCount : field.count;
        if (nextDataIndex + indices > kMaxDataIndices) return fail(HidParseStatus::kTooManyDataIndices);
        // A range over every id has 0x10000 usages, one more than 16 bits hold.
        field.dataIndexCount = static_cast<uint16_t>(std::min<uint32_t>(indices, 0xFFFF));
        // When there are fewer usages than fields, the last one repeats: two usages over four
        // fields give first, second, second, second.
        auto usageAt = [&](uint32_t i) {
          if (range) return Usage{local.minimum.page, static_cast<uint16_t>(local.minimum.id + std::min(i, usageCount - 1))};
          if (local.usages.empty()) return Usage{global.usagePage, 0};
          return local.usages[std::min<size_t>(i, local.usages.size() - 1)];
        };
        // A range is one record over its usages and indices, the others one record per index with its
        // usage; countOf sets a value record's report count (its fields' count, or 1 for one index).
        auto addRecords = [&](auto caps, auto& records, auto countOf) {
          // For example, 12 buttons with usages 1 to 12 and 4 indices already given out become one
          // record with data indices 4 to 15.
          if (range) {
            caps.usagePage = local.minimum.page;
            caps.isRange = true;
            caps.usageMin = local.minimum.id;
            caps.usageMax = local.maximum.id;
            caps.dataIndexMin = static_cast<uint16_t>(nextDataIndex);
            caps.dataIndexMax = static_cast<uint16_t>(nextDataIndex + indices - 1);
            countOf(caps, field.count);
            records.push_back(caps);
            return;
          }
          for (uint32_t i = 0; i < indices; ++i) {
            const Usage usage = usageAt(i);
            caps.usagePage = usage.page;
            caps.usageMin = caps.usageMax = usage.id;
            caps.dataIndexMin = caps.dataIndexMax = static_cast<uint16_t>(nextDataIndex + i);
            countOf(caps, 1u);
            records.push_back(caps);
          }
        };
        if (field.kind == FieldKind::kValue) {
          HidValueCaps caps;
          caps.reportId = field.reportId;
          caps.logicalMin = field.logicalMin;
          caps.logicalMax = field.logicalMax;
          caps.bitSize = field.bitSize;
          addRecords(caps, valueCaps_,
                     [](HidValueCaps& record, uint32_t count) { record.reportCount = static_cast<uint16_t>(count); });
        } else {
          HidButtonCaps caps;
          caps.reportId = field.reportId;
          addRecords(caps, buttonCaps_, [](HidButtonCaps&, uint32_t) {});
        }
        // Moved on only now, because the field and its records are numbered from the old value.
        nextDataIndex += indices;
        // Each button, value or array slot yields at most one item, so the sum over all reports is
        // enough room for any single report.
        maxDataListLength_ += field.count;
        fields_.push_back(field);
        break;
      }
      case kOutput:
      case kFeature:
      default:
        break;
    }
    // Local items apply to one main item only. Clearing here also covers collections and skipped
    // inputs, whose usages would otherwise leak into the next field.
    local.Clear();
  }
  // A descriptor that ends with a collection still open is rejected, even if its fields were read.
  if (depth != 0) return fail(HidParseStatus::kBadNesting);
  if (application == 0 || fields_.empty()) return fail(HidParseStatus::kNoApplication);
  // The longest report decides the length, so one buffer of that size holds any input report.
  uint32_t longest = 0;
  for (const ReportSize& report : reportSizes_) longest = std::max(longest, InputReportLength(report.reportId));
  caps_.inputReportByteLength = static_cast<uint16_t>(longest);
  caps_.numberInputButtonCaps = static_cast<uint16_t>(std::min<size_t>(buttonCaps_.size(), 0xFFFF));
  caps_.numberInputValueCaps = static_cast<uint16_t>(std::min<size_t>(valueCaps_.size(), 0xFFFF));
  // The count can reach 0x10000, which would wrap to 0 without the limit.
  caps_.numberInputDataIndices = static_cast<uint16_t>(std::min<uint32_t>(nextDataIndex, 0xFFFF));
  return HidParseStatus::kOk;
}

uint32_t HidReportLayout::InputReportLength(uint8_t reportId) const {
  for (const ReportSize& report : reportSizes_) {
    // Bits are rounded up to whole bytes: 12 bits take 2 bytes, or 3 with the id byte in front.
    if (report.reportId == reportId) return (report.bits + 7) / 8 + (usesReportIds_ ? 1 : 0);
  }
  // GetData takes this 0 to mean that the report is unknown.
  return 0;
}

// Picks the report by its id byte, if ids are in use, then visits that report's fields in
// descriptor order and appends one item per value, pressed button or filled array slot. *count is
// the number of items written, also when the buffer was too small.
HidDataStatus HidReportLayout::GetData(const uint8_t* report, size_t length, HidData* data, uint32_t capacity,
                                       uint32_t* count) const {
  *count = 0;
  if (report == nullptr || length == 0) return HidDataStatus::kShortReport;
  const uint8_t reportId = usesReportIds_ ? report[0] : 0;
  const uint32_t needed = InputReportLength(reportId);
  if (needed == 0) return HidDataStatus::kUnknownReport;
  // This check keeps ExtractBits inside the report, since the offsets stored by Parse lie within
  // needed. Extra bytes at the end are ignored.
  if (length < needed) return HidDataStatus::kShortReport;
  const uint8_t* bytes = report + (usesReportIds_ ? 1 : 0);
  HidDataStatus status = HidDataStatus::kOk;
  auto emit = [&](uint16_t dataIndex, uint32_t raw, bool button) {
    // A full buffer keeps the items it has. The scan goes on, but nothing more is written and the
    // status stays kBufferTooSmall.
    if (*count == capacity) {
      status = HidDataStatus::kBufferTooSmall;
      return;
    }
    HidData& item = data[(*count)++];
    item.dataIndex = dataIndex;
    item.reserved = 0;
    item.rawValue = 0;
    if (button) {
      item.on = 1;
    } else {
      item.rawValue = raw;
    }
  };
  for (const Field& field : fields_) {
    if (field.reportId != reportId) continue;
    for (uint32_t i = 0; i < field.count; ++i) {
      uint32_t raw = ExtractBits(bytes, field.bitOffset + i * field.bitSize, field.bitSize);
      // Signed fields are widened here so that callers and the array case below can read raw as an
      // int32_t.
      if (field.isSigned) raw = SignExtend(raw, field.bitSize);
      switch (field.kind) {
        // Values are reported even when 0, while a button appears only when pressed, so a missing
        // button index means released.
        case FieldKind::kValue: emit(static_cast<uint16_t>(field.firstDataIndex + i), raw, false); break;
        case FieldKind::kButtons:
          if (raw != 0) emit(static_cast<uint16_t>(field.firstDataIndex + i), 0, true);
          break;
        case FieldKind::kArray: {
          // An array slot names a usage by its position from the logical minimum; others are empty.
          const int64_t position = static_cast<int64_t>(static_cast<int32_t>(raw)) - field.logicalMin;
          // With a logical minimum of 1, slot value 3 gives position 2 and the field's third
          // index; slot value 0 gives -1 and is dropped.
          if (position >= 0 && position < field.dataIndexCount) {
            emit(static_cast<uint16_t>(field.firstDataIndex + position), 0, true);
          }
          break;
        }
      }
    }
  }
  return status;
}
