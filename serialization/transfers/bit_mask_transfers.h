// The named form of a 32-bit bit mask (type version 2): one 32-bit word inside the mask's node. Masks
// stored with version 1 held 16 bits: bit 5 set there also meant every bit from 16 up.
#pragma once

#include "foundation/math/small_value_types.h"
#include "serialization/transfers/value_array_elements.h"

constexpr int16_t kBitMaskTypeVersion = 2;

// Called between the mask field's BeginField and EndField.
void WriteNamedBitMask(const BitMask32& value, LayoutTreeBuilder& builder);
void ReadNamedBitMaskUpgrading(BitMask32& value, NamedFieldReader& reader);

// The array element form with the upgrading read.
struct UpgradingBitMaskElement : BitMaskElement {
  static void DescribeContents(BitMask32& value, LayoutTreeBuilder& builder) { WriteNamedBitMask(value, builder); }
  static void ReadNamedContents(BitMask32& value, NamedFieldReader& reader) { ReadNamedBitMaskUpgrading(value, reader); }
};
