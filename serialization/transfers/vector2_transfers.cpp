/*
 * Describes a two-float vector to the layout tree and reads it back by field name, x before y in
 * both directions.
 */
#include "serialization/transfers/vector2_transfers.h"

void WriteNamedVector2(const Float2& value, LayoutTreeBuilder& builder) {
  if (!builder.current.IsNull()) builder.current.Node().metaFlags |= kFieldCompactValue;
  float x = value.x;
  float y = value.y;
  builder.Transfer(x, kFieldNameX);
  builder.Transfer(y, kFieldNameY);
}

void ReadNamedVector2(Float2& value, NamedFieldReader& reader) {
  reader.Transfer(value.x, kFieldNameX);
  reader.Transfer(value.y, kFieldNameY);
}
