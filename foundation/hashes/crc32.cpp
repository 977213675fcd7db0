#include "foundation/hashes/crc32.h"

#include <cstring>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Table 0 is the classic byte-wise table; table k advances a byte k further, so that eight bytes are
// folded with eight independent loads ("slicing by 8"). The result equals the byte-wise step.
struct Crc32Tables {
  uint32_t words[8][256];
};

constexpr Crc32Tables MakeTables() {
  Crc32Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? kPolynomial : 0);
    tables.words[0][i] = crc;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (int k = 1; k < 8; ++k) {
      uint32_t previous = tables.words[k - 1][i];
      tables.words[k][i] = (previous >> 8) ^ tables.words[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr Crc32Tables kTables = MakeTables();
static_assert(kTables.words[0][1] == 0x77073096u && kTables.words[0][255] == 0x2D02EF8Du);

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const auto& t = kTables.words;
  while (length >= 8) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, bytes, 4);  // little-endian words
    std::memcpy(&high, bytes + 4, 4);
    low ^= crc;
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    bytes += 8;
    length -= 8;
  }
  while (length-- != 0) crc = (crc >> 8) ^ t[0][(crc ^ *bytes++) & 0xFF];
  return crc;
}
