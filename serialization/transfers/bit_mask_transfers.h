// The array element policy of a 32-bit bit mask that reads masks stored with version 1 (16 bits, bit
// 5 set there also meaning every bit from 16 up) as the value transfers upgrade them.
#pragma once

#include "foundation/math/small_value_types.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/value_transfers.h"

// The array element form with the upgrading read.
struct UpgradingBitMaskElement : BitMaskElement {
  static void DescribeContents(BitMask32& value, LayoutTreeBuilder& builder) { WriteNamedBitMask(value, builder); }
  static void ReadNamedContents(BitMask32& value, NamedFieldReader& reader) { ReadNamedBitMaskUpgrading(value, reader); }
};
