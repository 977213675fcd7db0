/*
 * Each hash starts from the seed, folds in whole words, then the leftover bytes, and ends with
 * shifts and multiplications that carry high bits down into low ones. The length takes part too,
 * at the start in MurmurHash64A and near the end in the other two, so a run of zero bytes still
 * hashes by its size. Nothing is kept between calls.
 */
#include "foundation/hashes/murmur_hash.h"

#include <cstring>

namespace {

// memcpy instead of a pointer cast lets bytes have any alignment.
uint32_t LoadWord32(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

uint64_t LoadWord64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

uint32_t RotateLeft(uint32_t value, int count) { return (value << count) | (value >> (32 - count)); }

constexpr uint32_t kMurmur2Multiplier = 0x5BD1E995u;

// k is scrambled as a local copy. h is multiplied before k joins it, so the order of the words
// counts.
void Murmur2Mix(uint32_t& h, uint32_t k) {
  k *= kMurmur2Multiplier;
  k ^= k >> 24;
  k *= kMurmur2Multiplier;
  h = (h * kMurmur2Multiplier) ^ k;
}

}  // namespace

uint32_t MurmurHash2(const void* data, uint32_t length, uint32_t seed) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t h = seed;
  uint32_t left = length;
  for (; left >= 4; left -= 4, bytes += 4) Murmur2Mix(h, LoadWord32(bytes));
  uint32_t tail = 0;
  switch (left) {
    case 3:
      tail ^= static_cast<uint32_t>(bytes[2]) << 16;
      [[fallthrough]];
    case 2:
      tail ^= static_cast<uint32_t>(bytes[1]) << 8;
      [[fallthrough]];
    case 1:
      tail ^= bytes[0];
  }
  // Runs even with no bytes left, when tail is 0. Ten bytes make two words, a tail of bytes 8 and
  // 9, then the length 10.
  Murmur2Mix(h, tail);
  Murmur2Mix(h, length);
  h ^= h >> 13;
  h *= kMurmur2Multiplier;
  h ^= h >> 15;
  return h;
}

void MurmurHash3_32(const void* data, int32_t length, uint32_t seed, uint32_t* out) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const uint32_t c1 = 0xCC9E2D51u;
  const uint32_t c2 = 0x1B873593u;
  uint32_t h = seed;
  // Without the clamp a negative length would convert to a huge size_t.
  size_t count = length > 0 ? static_cast<size_t>(length) : 0;
  size_t blocks = count / 4;
  for (size_t i = 0; i < blocks; ++i) {
    uint32_t k = LoadWord32(bytes + i * 4);
    k *= c1;
    k = RotateLeft(k, 15);
    k *= c2;
    h ^= k;
    h = RotateLeft(h, 13);
    h = h * 5 + 0xE6546B64u;
  }
  const uint8_t* tail = bytes + blocks * 4;
  uint32_t k = 0;
  // The scrambling sits in case 1, which the longer tails fall into; with no bytes left h stays as
  // it is, unlike in MurmurHash2.
  switch (count & 3) {
    case 3:
      k ^= static_cast<uint32_t>(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= static_cast<uint32_t>(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = RotateLeft(k, 15);
      k *= c2;
      h ^= k;
  }
  // The original length, not count, goes in: -1 contributes 0xFFFFFFFF.
  h ^= static_cast<uint32_t>(length);
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  *out = h;
}

uint64_t MurmurHash64A(const void* data, int32_t length, uint64_t seed) {
  const uint64_t m = 0xC6A4A7935BD1E995ull;
  const int r = 47;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The length is sign-extended, as the published function's int-to-uint64 conversion does.
  uint64_t h = seed ^ (static_cast<uint64_t>(static_cast<int64_t>(length)) * m);
  size_t count = length > 0 ? static_cast<size_t>(length) : 0;
  size_t blocks = count / 8;
  for (size_t i = 0; i < blocks; ++i) {
    uint64_t k = LoadWord64(bytes + i * 8);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  const uint8_t* tail = bytes + blocks * 8;
  // Thirteen bytes make one block and enter at case 5: tail[4] goes in at bit 32, tail[0] at bit
  // 0, then h is multiplied once. A multiple of 8 skips that multiplication too.
  switch (count & 7) {
    case 7:
      h ^= static_cast<uint64_t>(tail[6]) << 48;
      [[fallthrough]];
    case 6:
      h ^= static_cast<uint64_t>(tail[5]) << 40;
      [[fallthrough]];
    case 5:
      h ^= static_cast<uint64_t>(tail[4]) << 32;
      [[fallthrough]];
    case 4:
      h ^= static_cast<uint64_t>(tail[3]) << 24;
      [[fallthrough]];
    case 3:
      h ^= static_cast<uint64_t>(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= static_cast<uint64_t>(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= static_cast<uint64_t>(tail[0]);
      h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}
