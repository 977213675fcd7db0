// Round trips of the particle records through the binary writer and both binary readers: the
// byte-swapped stream is made from the native one by reversing each stored scalar.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"

// Helpers of the particle tests only.
namespace particle_test {

// Reverses every width-byte scalar in [begin, end).
inline void ReverseEach(std::vector<uint8_t>& bytes, size_t begin, size_t end, size_t width) {
  for (size_t at = begin; at + width <= end; at += width) ReverseRange(bytes, at, width);
}

// The stored gradient at offset in the other byte order: the key bytes stay, the 16-bit times and
// the mode word turn.
inline void ReverseGradient(std::vector<uint8_t>& bytes, size_t offset) {
  ReverseEach(bytes, offset + 32, offset + 64, 2);
  ReverseRange(bytes, offset + 64, 4);
}

// Writes record, reads it back natively and from the byte-swapped copy, and expects each read to
// write the same bytes again.
template <class T, class MakeSwapped>
void ExpectBinaryRoundTrip(T& record, MakeSwapped makeSwapped) {
  const std::vector<uint8_t> bytes = WriteStoredBytes(record);
  T native;
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(native, bytes));
  EXPECT_EQ(WriteStoredBytes(native), bytes);
  std::vector<uint8_t> swapped = bytes;
  makeSwapped(swapped);
  T fromSwapped;
  ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(fromSwapped, swapped));
  EXPECT_EQ(WriteStoredBytes(fromSwapped), bytes);
}

}  // namespace particle_test
