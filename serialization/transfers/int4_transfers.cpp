#include "serialization/transfers/int4_transfers.h"

#include "serialization/json/json_value_forms.h"

void WriteNamedInt4(Int4& value, LayoutTreeBuilder& builder) {
  JsonValueForm<Int4>::Members(value, [&](int32_t& member, const char* name) { builder.Transfer(member, name); });
}

void ReadNamedInt4(Int4& value, NamedFieldReader& reader) {
  JsonValueForm<Int4>::Members(value, [&](int32_t& member, const char* name) { reader.Transfer(member, name); });
}
