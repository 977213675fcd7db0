// Little-endian stores of 16- and 32-bit values into byte buffers, for file headers written byte by
// byte whatever the host's order.
#pragma once

#include <cstdint>

inline void StoreLittleEndian16(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLittleEndian32(uint8_t* bytes, uint32_t value) {
  StoreLittleEndian16(bytes, value);
  StoreLittleEndian16(bytes + 2, value >> 16);
}
