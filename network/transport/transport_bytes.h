// Explicit byte-order stores and loads for the transport's wire fields: big-endian fields and the
// few fields kept in little-endian (host) order, written byte by byte so nothing depends on the
// machine's own order or on a struct's layout.
#pragma once

#include <cstdint>

#include "platform/os/little_endian_store.h"

inline void StoreBigEndian16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}
inline void StoreBigEndian32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}
inline uint16_t LoadBigEndian16(const uint8_t* in) { return static_cast<uint16_t>((in[0] << 8) | in[1]); }
inline uint32_t LoadBigEndian32(const uint8_t* in) {
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}
inline uint16_t LoadLittleEndian16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }
inline uint32_t LoadLittleEndian32(const uint8_t* in) {
  return uint32_t{in[0]} | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16) | (uint32_t{in[3]} << 24);
}
