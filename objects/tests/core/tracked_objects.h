// Test helper: a new registered object of a class, kept in the test's list so that its tear-down
// destroys it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "objects/core/object_table.h"

// An object of class T with the default memory tag, added to objects; a failed expectation and null
// when it cannot be made.
template <class T>
T* NewTrackedObject(std::vector<Object*>& objects) {
  Object* object = CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  EXPECT_NE(object, nullptr);
  if (object != nullptr) objects.push_back(object);
  return static_cast<T*>(object);
}
