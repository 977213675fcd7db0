// Test helper: what the named reader makes of an object's stored form writes the object's binary
// stored form again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"

// Stores original under className, reads it into copy by the named reader, and expects no failure
// and bytes (original's binary stored form) from copy.
template <class T>
void ExpectNamedReadWritesBytes(T& original, T& copy, const char* className, const std::vector<uint8_t>& bytes) {
  StoredObject stored;
  stored.Store(original, className);
  stored.ReadNamed(copy, className);
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(WriteStoredBytes(copy), bytes);
}
