// Fixed-width fields of GI data blobs read at any byte address (blobs are little-endian, as the
// machine; alignment is not assumed).
#pragma once
#include <cstdint>
#include <cstring>

inline uint32_t GiBlobU32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
inline uint16_t GiBlobU16(const uint8_t* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
