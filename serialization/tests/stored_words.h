// Values appended by hand to an expected binary stored form, in the running platform's byte order:
// the transfer tests spell out the bytes a reader must accept and a writer must give.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline void PutWord(std::vector<uint8_t>& bytes, uint32_t word) {
  const size_t at = bytes.size();
  bytes.resize(at + 4);
  std::memcpy(bytes.data() + at, &word, 4);
}
inline void PutShort(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}
inline void PutByte(std::vector<uint8_t>& bytes, uint8_t value) { bytes.push_back(value); }
inline void PutFloat(std::vector<uint8_t>& bytes, float value) {
  uint32_t word;
  std::memcpy(&word, &value, 4);
  PutWord(bytes, word);
}
// An object reference: the stored id and an empty file and path.
inline void PutReference(std::vector<uint8_t>& bytes, int32_t id) {
  PutWord(bytes, static_cast<uint32_t>(id));
  PutWord(bytes, 0);
  PutWord(bytes, 0);
}
// Zero bytes up to the next four-byte boundary.
inline void PutPadding(std::vector<uint8_t>& bytes) {
  while (bytes.size() % 4 != 0) bytes.push_back(0);
}
