// The engine's 16-byte hash value (layout hashes of classes and script types); all zero stands for
// no hash. Ordered by its two 8-byte halves, each read as an unsigned 64-bit number, first half first.
#pragma once

#include <cstdint>
#include <cstring>

struct Hash128 {
  uint8_t bytes[16] = {};

  bool operator==(const Hash128& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
  bool IsZero() const { return *this == Hash128{}; }
  // Bytes index * 8 to index * 8 + 7 as a little-endian number, assembled byte by byte so that the
  // order is the same on every host.
  uint64_t Half(int index) const {
    uint64_t half = 0;
    for (int i = 7; i >= 0; --i) half = (half << 8) | bytes[index * 8 + i];
    return half;
  }
  static bool Less(const Hash128& a, const Hash128& b) {
    return a.Half(0) != b.Half(0) ? a.Half(0) < b.Half(0) : a.Half(1) < b.Half(1);
  }
};
