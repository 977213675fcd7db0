// The array element policy of a rectangle (FloatRect): four 4-byte words, named as the value
// transfers describe it (type version 2).
#pragma once

#include "foundation/math/small_value_types.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/fixed_size_transfers.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/value_transfers.h"

struct RectElement : FourFloatElement<FloatRect, &kTypeNameRect> {
  static void DescribeContents(FloatRect& value, LayoutTreeBuilder& builder) { WriteNamedRect(value, builder); }
  static void ReadNamedContents(FloatRect& value, NamedFieldReader& reader) { ReadNamedRect(value, reader); }
};
