/*
 * Skips the rename when the text already matches, treating null as an empty name.
 */
#include "objects/core/asset_object.h"

#include <cstring>

TypeInfo AssetObject::typeInfo;

void AssetObject::SetNameIfDifferent(const char* text) {
  const char* current = name_.CStr() != nullptr ? name_.CStr() : "";
  if (std::strcmp(current, text != nullptr ? text : "") != 0) SetName(text);
}
