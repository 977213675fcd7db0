// Test helper of the stored-form tests: a stored object's bytes put into the other byte order, every
// scalar reversed along its stored layout, for the swapped reader.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "serialization/tests/stored_object.h"
#include "tools/content/stored_record.h"

// The walk must end at the end of the bytes (a fatal failure otherwise).
inline void SwapStoredBytes(StoredObject& object) {
  std::vector<uint8_t> reversed = object.Bytes();
  size_t at = 0;
  content_tools::SwapNode(object.tree, 0, reversed, &at);
  ASSERT_EQ(at, reversed.size());
  object.SetBytes(reversed);
}
