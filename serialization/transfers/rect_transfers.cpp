#include "serialization/transfers/rect_transfers.h"

void WriteNamedRect(const FloatRect& value, LayoutTreeBuilder& builder) {
  builder.SetVersion(kRectTypeVersion);
  FloatRect copy = value;
  builder.Transfer(copy.x, kFieldNameX);
  builder.Transfer(copy.y, kFieldNameY);
  builder.Transfer(copy.width, kFieldNameWidth);
  builder.Transfer(copy.height, kFieldNameHeight);
}

void ReadNamedRect(FloatRect& value, NamedFieldReader& reader) {
  reader.SetExpectedVersion(kRectTypeVersion);
  reader.Transfer(value.x, kFieldNameX);
  reader.Transfer(value.y, kFieldNameY);
  reader.Transfer(value.width, kFieldNameWidth);
  reader.Transfer(value.height, kFieldNameHeight);
}
