#pragma once
// Reads of one 4-byte word or float at any byte position of a loaded visibility block: the block's
// streams pack fields without regard to alignment.
#include <cstdint>
#include <cstring>

inline uint32_t LoadBlockWord(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

inline float LoadBlockFloat(const uint8_t* p) {
  float value;
  std::memcpy(&value, p, 4);
  return value;
}
