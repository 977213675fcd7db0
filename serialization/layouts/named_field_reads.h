// One field of a named read: read by the caller when it is stored with the type asked for, or
// written through the converter the reader found for its stored type.
#pragma once

#include "serialization/layouts/named_field_reader.h"

// read() reads the field's contents when they are of typeName (any type where acceptAnyType);
// otherwise a converter, if one is registered for the stored type, stores them at destination.
// False, with nothing read, when no field of that name is stored.
template <class Read>
bool ReadNamedFieldOrConvert(NamedFieldReader& reader, const char* fieldName, const char* typeName,
                             bool acceptAnyType, void* destination, Read read) {
  NamedFieldConverter converter = nullptr;
  const int found = reader.BeginField(fieldName, typeName, &converter, acceptAnyType);
  if (found == kFieldAbsent) return false;
  if (found > 0) {
    read();
  } else if (converter != nullptr) {
    converter(destination, reader);
  }
  reader.EndField();
  return true;
}
