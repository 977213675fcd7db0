#include "foundation/hashes/crc32.h"

#include <immintrin.h>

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

uint32_t TableUpdate(uint32_t crc, const uint8_t* bytes, size_t length) {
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

// Carry-less multiplication folds 16-byte blocks forward by 512 or 128 bits while keeping their
// value modulo the polynomial (the constants are x^(distance +- 32) mod P, bit-reflected and shifted
// by one). The last folded block stands for everything before it, so the table finishes from it.
constexpr size_t kFoldMinimum = 64;

__attribute__((target("pclmul,sse2"))) __m128i Fold(__m128i block, __m128i constants, __m128i next) {
  __m128i low = _mm_clmulepi64_si128(block, constants, 0x00);
  __m128i high = _mm_clmulepi64_si128(block, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) uint32_t FoldingUpdate(uint32_t crc, const uint8_t* bytes, size_t length) {
  const __m128i by4 = _mm_set_epi64x(0x1C6E41596ll, 0x154442BD4ll);
  const __m128i by1 = _mm_set_epi64x(0x0CCAA009Ell, 0x1751997D0ll);
  auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  __m128i x0 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(bytes + 16);
  __m128i x2 = load(bytes + 32);
  __m128i x3 = load(bytes + 48);
  bytes += 64;
  length -= 64;
  for (; length >= 64; bytes += 64, length -= 64) {
    x0 = Fold(x0, by4, load(bytes));
    x1 = Fold(x1, by4, load(bytes + 16));
    x2 = Fold(x2, by4, load(bytes + 32));
    x3 = Fold(x3, by4, load(bytes + 48));
  }
  x1 = Fold(x0, by1, x1);
  x2 = Fold(x1, by1, x2);
  x3 = Fold(x2, by1, x3);
  for (; length >= 16; bytes += 16, length -= 16) x3 = Fold(x3, by1, load(bytes));
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x3);
  return TableUpdate(TableUpdate(0, folded, 16), bytes, length);
}

const bool kHasCarrylessMultiply = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (length >= kFoldMinimum && kHasCarrylessMultiply) return FoldingUpdate(crc, bytes, length);
  return TableUpdate(crc, bytes, length);
}
