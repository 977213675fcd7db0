/*
 * A growable byte array and a position serve as the stream. The position never passes the array's
 * size, because seeks are bounded by it and writes grow the array before moving on.
 */
#include "gi/runtime/streams/gi_memory_stream.h"

#include <cstring>

GiMemoryStream::GiMemoryStream(const void* data, size_t size) {
  if (size > 0x7FFFFFFF || !bytes_.Resize(static_cast<int32_t>(size), 0)) {
    good_ = false;
    return;
  }
  if (size != 0) std::memcpy(bytes_.begin, data, size);
}

GiMemoryStream::~GiMemoryStream() { bytes_.Release(); }

uint32_t GiMemoryStream::Write(const void* data, uint32_t elementSize, uint32_t count) {
  const uint64_t bytes = uint64_t{elementSize} * count;
  const uint64_t end = position_ + bytes;
  // A write moves all its elements or none. The limit keeps the new size within the int32_t that
  // Resize takes.
  if (end > 0x7FFFFFFF) return 0;
  if (end > Size() && !bytes_.Resize(static_cast<int32_t>(end), 0)) return 0;
  if (bytes != 0) std::memcpy(bytes_.begin + position_, data, bytes);
  position_ = end;
  return count;
}

uint32_t GiMemoryStream::Read(void* data, uint32_t elementSize, uint32_t count) {
  if (elementSize == 0) return 0;
  const uint64_t left = position_ < Size() ? Size() - position_ : 0;
  // Only whole elements are read: with 10 bytes left and 4-byte elements, two are copied and 2
  // bytes remain, so AtEnd stays false.
  const uint64_t whole = left / elementSize;
  const auto n = static_cast<uint32_t>(whole < count ? whole : count);
  if (n != 0) std::memcpy(data, bytes_.begin + position_, uint64_t{n} * elementSize);
  position_ += uint64_t{n} * elementSize;
  return n;
}

bool GiMemoryStream::Seek(uint64_t position, int32_t origin) {
  if (origin != 0 || position > Size()) return false;
  position_ = position;
  return true;
}
