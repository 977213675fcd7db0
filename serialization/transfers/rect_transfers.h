// The named form of a rectangle (FloatRect, type version 2): the fields x, y, width and height
// inside the rectangle's node, and its array element policy (four 4-byte words).
#pragma once

#include "foundation/math/small_value_types.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/fixed_size_transfers.h"
#include "serialization/transfers/value_array_elements.h"

constexpr int16_t kRectTypeVersion = 2;

// Called between the rectangle field's BeginField and EndField; sets the node's version.
void WriteNamedRect(const FloatRect& value, LayoutTreeBuilder& builder);
// Members absent from the stored rectangle keep their values.
void ReadNamedRect(FloatRect& value, NamedFieldReader& reader);

struct RectElement : FourFloatElement<FloatRect, &kTypeNameRect> {
  static void DescribeContents(FloatRect& value, LayoutTreeBuilder& builder) { WriteNamedRect(value, builder); }
  static void ReadNamedContents(FloatRect& value, NamedFieldReader& reader) { ReadNamedRect(value, reader); }
};
