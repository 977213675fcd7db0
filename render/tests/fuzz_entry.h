// How render's stored-object fuzz targets take an input: one size limit, the object system started
// once, and each reading done by the binary and then by the byte-swapping reader.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "serialization/tests/fuzz_reading.h"

// Whether the target takes an input of size bytes: at most maxSize, with the object system started
// (setUp running first, once per process); a start that fails aborts.
template <class SetUp>
bool TakeFuzzInput(size_t size, size_t maxSize, SetUp setUp) {
  if (size > maxSize) return false;
  if (!StartQuietObjectSystemOnce(setUp)) std::abort();
  return true;
}

// The entry of a target whose readings each run as read.template operator()<Reader>(), with
// BinaryReader and then SwappedBinaryReader, one reading after the other.
template <class SetUp, class... Reads>
int ReadInBothByteOrders(size_t size, size_t maxSize, SetUp setUp, Reads... reads) {
  if (!TakeFuzzInput(size, maxSize, setUp)) return 0;
  ((reads.template operator()<BinaryReader>(), reads.template operator()<SwappedBinaryReader>()), ...);
  return 0;
}
