/*
 * Swaps byte order in place, converts floats to 16-bit halves and hashes arrays of 32-bit words.
 * The half conversions share GiFloatToHalf, which works on raw float bits; the saturated form adds
 * its own handling of infinity, NaN and overflow. The hash follows the public lookup3 scheme for
 * word arrays.
 */
#include "gi/runtime/memory/gi_byte_order.h"

#include <cstring>

uint32_t ByteSwap16Array(uint16_t* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) values[i] = __builtin_bswap16(values[i]);
  return count;
}

uint32_t ByteSwapWordArray(uint32_t* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) values[i] = __builtin_bswap32(values[i]);
  return count;
}

uint32_t ByteSwapWordArrayB(uint32_t* values, uint32_t count) { return ByteSwapWordArray(values, count); }

uint32_t ByteSwapPairArray(uint64_t* values, uint32_t count) {
  // Reverses all eight bytes, so the two 32-bit halves also trade places, unlike a word swap over
  // the same memory.
  for (uint32_t i = 0; i < count; ++i) values[i] = __builtin_bswap64(values[i]);
  return count;
}

uint16_t GiFloatToHalf(uint32_t x) {
  const uint32_t sign = (x >> 16) & 0x8000u;
  const uint32_t mantissa = x & 0x7FFFFFu;
  // Moves the exponent from bias 127 to bias 15; a result above 0 is a normal half.
  const int32_t e = static_cast<int32_t>((x >> 23) & 0xFFu) - 112;
  if (e > 0) {
    // Adds half of the last kept bit, so ties round away from zero, and a carry may run into the
    // exponent. For 1.0, e is 15 and the result is 0x3C00.
    uint32_t v = ((static_cast<uint32_t>(e) << 23) | mantissa) + 0x1000u;
    v >>= 13;
    if (v > 0x7FFFu) v = 0x7FFFu;
    return static_cast<uint16_t>(sign | v);
  }
  if (e > -11) {
    // Subnormal halves: the implicit leading bit is made explicit and shifted down with the same
    // rounding. For 2^-24, e is -9 and the result is 1.
    const uint32_t v = (((1u << (13 - e)) + (mantissa | 0x800000u)) >> (1 - e)) >> 13;
    return static_cast<uint16_t>(sign | v);
  }
  return static_cast<uint16_t>(sign);
}

uint16_t GiFloatToHalfValue(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return GiFloatToHalf(bits);
}

uint16_t GiFloatToHalfSaturated(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    return (bits & 0x7FFFFFu) != 0 ? uint16_t{0x7E00} : static_cast<uint16_t>(sign | 0x7C00u);
  }
  const uint16_t half = GiFloatToHalf(bits);
  // Rounded up into (or past) the exponent field: the largest finite half.
  if ((half & 0x7FFFu) >= 0x7C00u) return static_cast<uint16_t>(sign | 0x7BFFu);
  return half;
}

namespace {

// k must lie between 1 and 31, since a shift by 32 is undefined.
inline uint32_t Rotate(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= c; a ^= Rotate(c, 4);  c += b;
  b -= a; b ^= Rotate(a, 6);  a += c;
  c -= b; c ^= Rotate(b, 8);  b += a;
  a -= c; a ^= Rotate(c, 16); c += b;
  b -= a; b ^= Rotate(a, 19); a += c;
  c -= b; c ^= Rotate(b, 4);  b += a;
}

inline void Final(uint32_t& a, uint32_t& b, uint32_t& c) {
  c ^= b; c -= Rotate(b, 14);
  a ^= c; a -= Rotate(c, 11);
  b ^= a; b -= Rotate(a, 25);
  c ^= b; c -= Rotate(b, 16);
  a ^= c; a -= Rotate(c, 4);
  b ^= a; b -= Rotate(a, 14);
  c ^= b; c -= Rotate(b, 24);
}

}  // namespace

uint32_t GiHashWordBytes(const void* data, uint32_t count, uint32_t initialValue) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const auto word = [&bytes](int i) {
    uint32_t value;
    // memcpy allows unaligned data; the words are read in the machine's byte order, so the hash
    // depends on it.
    std::memcpy(&value, bytes + 4 * i, sizeof value);
    return value;
  };
  uint32_t a = 0xDEADBEEFu + (count << 2) + initialValue;
  uint32_t b = a;
  uint32_t c = a;
  // Stops with one to three words left for Final: 7 words take two Mix rounds and leave one. A
  // count of 0 skips both and returns the starting value.
  while (count > 3) {
    a += word(0);
    b += word(1);
    c += word(2);
    Mix(a, b, c);
    count -= 3;
    bytes += 12;
  }
  switch (count) {
    case 3: c += word(2); [[fallthrough]];
    case 2: b += word(1); [[fallthrough]];
    case 1:
      a += word(0);
      Final(a, b, c);
      break;
    default:
      break;
  }
  return c;
}

uint32_t GiHashWords(const uint32_t* words, uint32_t count, uint32_t initialValue) {
  return GiHashWordBytes(words, count, initialValue);
}
