/*
 * Turns a byte range and two seeds into 128 bits by one of two paths. Below 192 bytes ShortHash
 * works on four words, 32 bytes a round, and finishes with SpookyShortEnd; from there on
 * SpookyHash128 runs Mix over 96-byte blocks and finishes with End. Both paths read the seeds
 * through hash1 and hash2 and write there only when done. Rotation counts, indices and the order
 * of statements all shape the result, so changing one changes the hashes.
 */
#include "foundation/hashes/spooky_hash.h"

#include <cstring>

namespace {

constexpr uint64_t kSpookyConstant = 0xdeadbeefdeadbeefULL;
constexpr size_t kStateWords = 12;
constexpr size_t kBlockBytes = kStateWords * 8;  // 96
constexpr size_t kShortLimit = 2 * kBlockBytes;  // 192

// k must stay within 1 to 63; at 0 the right shift would be by 64, which is undefined.
inline uint64_t Rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Unaligned little-endian loads.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Widened to 64 bits without sign, so that the four bytes add into the low half of a state word.
inline uint64_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Mix(const uint64_t* data, uint64_t* s) {
  // Each step: add a data word, fold in neighbours, rotate (the twelve rotations of the design).
  static constexpr int kRotations[kStateWords] = {11, 32, 43, 31, 17, 28, 39, 57, 55, 54, 22, 46};
  // The steps cannot be reordered, as each reads words that earlier ones changed. For i = 0: s[0]
  // takes data[0], s[2] is xored with s[10], s[11] with s[0], s[0] is rotated by 11, and s[11]
  // gains s[1].
  for (size_t i = 0; i < kStateWords; ++i) {
    s[i] += data[i];
    s[(i + 2) % kStateWords] ^= s[(i + 10) % kStateWords];
    s[(i + 11) % kStateWords] ^= s[i];
    s[i] = Rotate(s[i], kRotations[i]);
    s[(i + 11) % kStateWords] += s[(i + 1) % kStateWords];
  }
}

inline void EndPartial(uint64_t* h) {
  static constexpr int kRotations[kStateWords] = {44, 15, 34, 21, 38, 33, 10, 13, 38, 53, 42, 54};
  for (size_t i = 0; i < kStateWords; ++i) {
    h[(i + 11) % kStateWords] += h[(i + 1) % kStateWords];
    h[(i + 2) % kStateWords] ^= h[(i + 11) % kStateWords];
    // The word rotated is i + 1, so the first count, 44, belongs to h[1] and the last, 54, to
    // h[0].
    h[(i + 1) % kStateWords] = Rotate(h[(i + 1) % kStateWords], kRotations[i]);
  }
}

inline void End(const uint64_t* data, uint64_t* h) {
  // The last block is only added, without a Mix; the three passes below do all of its mixing.
  for (size_t i = 0; i < kStateWords; ++i) h[i] += data[i];
  EndPartial(h);
  EndPartial(h);
  EndPartial(h);
}

inline void ShortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
  h2 = Rotate(h2, 50), h2 += h3, h0 ^= h2;
  h3 = Rotate(h3, 52), h3 += h0, h1 ^= h3;
  h0 = Rotate(h0, 30), h0 += h1, h2 ^= h0;
  h1 = Rotate(h1, 41), h1 += h2, h3 ^= h1;
  h2 = Rotate(h2, 54), h2 += h3, h0 ^= h2;
  h3 = Rotate(h3, 48), h3 += h0, h1 ^= h3;
  h0 = Rotate(h0, 38), h0 += h1, h2 ^= h0;
  h1 = Rotate(h1, 37), h1 += h2, h3 ^= h1;
  h2 = Rotate(h2, 62), h2 += h3, h0 ^= h2;
  h3 = Rotate(h3, 34), h3 += h0, h1 ^= h3;
  h0 = Rotate(h0, 5), h0 += h1, h2 ^= h0;
  h1 = Rotate(h1, 36), h1 += h2, h3 ^= h1;
}

inline void SpookyShortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
  // The xor uses h2 before its rotation and the addition uses it after, and the later lines repeat
  // this pattern around the four words.
  h3 ^= h2, h2 = Rotate(h2, 15), h3 += h2;
  h0 ^= h3, h3 = Rotate(h3, 52), h0 += h3;
  h1 ^= h0, h0 = Rotate(h0, 26), h1 += h0;
  h2 ^= h1, h1 = Rotate(h1, 51), h2 += h1;
  h3 ^= h2, h2 = Rotate(h2, 28), h3 += h2;
  h0 ^= h3, h3 = Rotate(h3, 9), h0 += h3;
  h1 ^= h0, h0 = Rotate(h0, 47), h1 += h0;
  h2 ^= h1, h1 = Rotate(h1, 54), h2 += h1;
  h3 ^= h2, h2 = Rotate(h2, 32), h3 += h2;
  h0 ^= h3, h3 = Rotate(h3, 25), h0 += h3;
  h1 ^= h0, h0 = Rotate(h0, 63), h1 += h0;
}

void ShortHash(const uint8_t* p, size_t length, uint64_t* hash1, uint64_t* hash2) {
  size_t remainder = length % 32;
  uint64_t a = *hash1, b = *hash2, c = kSpookyConstant, d = kSpookyConstant;
  // Under 16 bytes remainder already equals length, so the switch handles everything. Fifty bytes
  // take one 32-byte round, then the 16-byte step, and leave 2 for the switch.
  if (length > 15) {
    for (const uint8_t* end = p + (length / 32) * 32; p < end; p += 32) {
      c += Load64(p);
      d += Load64(p + 8);
      ShortMix(a, b, c, d);
      a += Load64(p + 16);
      b += Load64(p + 24);
    }
    // Half a round: only c and d take data. Afterwards remainder is at most 15, the highest case
    // below.
    if (remainder >= 16) {
      c += Load64(p);
      d += Load64(p + 8);
      ShortMix(a, b, c, d);
      p += 16;
      remainder -= 16;
    }
  }
  // The length is below 192 here and fits the top byte; tail bytes reach d no higher than bit 55,
  // so the two do not overlap.
  d += static_cast<uint64_t>(length) << 56;
  switch (remainder) {
    case 15: d += static_cast<uint64_t>(p[14]) << 48; [[fallthrough]];
    case 14: d += static_cast<uint64_t>(p[13]) << 40; [[fallthrough]];
    case 13: d += static_cast<uint64_t>(p[12]) << 32; [[fallthrough]];
    // Bytes 12 to 14 have gone in above bit 31, leaving the low half of d for this four-byte load
    // and c for the first eight bytes.
    case 12: d += Load32(p + 8); c += Load64(p); break;
    case 11: d += static_cast<uint64_t>(p[10]) << 16; [[fallthrough]];
    case 10: d += static_cast<uint64_t>(p[9]) << 8; [[fallthrough]];
    case 9: d += static_cast<uint64_t>(p[8]); [[fallthrough]];
    case 8: c += Load64(p); break;
    case 7: c += static_cast<uint64_t>(p[6]) << 48; [[fallthrough]];
    case 6: c += static_cast<uint64_t>(p[5]) << 40; [[fallthrough]];
    case 5: c += static_cast<uint64_t>(p[4]) << 32; [[fallthrough]];
    case 4: c += Load32(p); break;
    case 3: c += static_cast<uint64_t>(p[2]) << 16; [[fallthrough]];
    case 2: c += static_cast<uint64_t>(p[1]) << 8; [[fallthrough]];
    case 1: c += static_cast<uint64_t>(p[0]); break;
    case 0: c += kSpookyConstant; d += kSpookyConstant; break;
  }
  SpookyShortEnd(a, b, c, d);
  *hash1 = a;
  *hash2 = b;
}

}  // namespace

void SpookyHash128(const void* data, size_t length, uint64_t* hash1, uint64_t* hash2) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (length < kShortLimit) {
    ShortHash(p, length, hash1, hash2);
    return;
  }
  uint64_t h[kStateWords];
  // The pattern seed, seed, constant fills the twelve words four times over.
  for (size_t i = 0; i < kStateWords; i += 3) {
    h[i] = *hash1;
    h[i + 1] = *hash2;
    h[i + 2] = kSpookyConstant;
  }
  uint64_t block[kStateWords];
  const size_t wholeBytes = (length / kBlockBytes) * kBlockBytes;
  for (size_t at = 0; at < wholeBytes; at += kBlockBytes) {
    std::memcpy(block, p + at, kBlockBytes);
    Mix(block, h);
  }
  // The last partial block, zero-padded, with its length in the final byte.
  const size_t remainder = length - wholeBytes;
  uint8_t* tail = reinterpret_cast<uint8_t*>(block);
  std::memset(tail, 0, kBlockBytes);
  std::memcpy(tail, p + wholeBytes, remainder);
  // remainder is at most 95, so this byte never holds data. For 200 bytes it is 8; for 192 the
  // block is all zero and End still runs.
  tail[kBlockBytes - 1] = static_cast<uint8_t>(remainder);
  End(block, h);
  *hash1 = h[0];
  *hash2 = h[1];
}
