/*
 * Describes a bit mask for the layout tree and reads one back by field name, widening version 1
 * values.
 */
#include "serialization/transfers/bit_mask_transfers.h"

void WriteNamedBitMask(const BitMask32& value, LayoutTreeBuilder& builder) {
  BitMask32 copy = value;
  BitMaskElement::DescribeContents(copy, builder);
}

void ReadNamedBitMaskUpgrading(BitMask32& value, NamedFieldReader& reader) {
  reader.SetExpectedVersion(kBitMaskTypeVersion);
  NamedFieldConverter converter = nullptr;
  int found = reader.BeginField(kBitMaskBitsFieldName, kTypeNameUInt32, &converter, false);
  if (found == kFieldAbsent) return;
  if (found > 0) {
    reader.ReadWord(&value.bits);
  } else if (converter != nullptr) {
    converter(&value.bits, reader);
  }
  reader.EndField();
  // A version 1 value of 0x21 becomes 0xFFFF0021, while 0x01 lacks bit 5 and stays 0x01.
  if (reader.IsStoredVersion(1) && (value.bits & 0x20u) != 0) value.bits |= 0xFFFF0000u;
}
