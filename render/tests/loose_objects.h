// Test helper: a registered object made apart from any Entity, with its defaults, that the test's
// tear-down destroys.
#pragma once

#include <vector>

#include "objects/core/object_table.h"

// An object of class T (creation mode 0) after ResetToDefaults, added to loose.
template <class T>
T* NewLooseObject(std::vector<Object*>& loose) {
  auto* object = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, 0));
  object->ResetToDefaults();
  loose.push_back(object);
  return object;
}
