/*
 * Computes the digest of a shader container, looks chunks up in one and assembles one from ready
 * chunks. Whole 64-byte blocks go through the MD5 rounds, then one or two final blocks laid out
 * differently from standard MD5. The builder writes header, offset table and chunks before the
 * checksum, because the digest covers everything from byte 20 on.
 */
#include "platform/d3d11/dxbc_container.h"

#include <cstring>

namespace {

// Uses memcpy because a chunk offset need not be a multiple of four. Words are taken in the host's
// byte order, so a little-endian machine is assumed.
uint32_t ReadWord(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

void WriteWord(uint8_t* bytes, uint32_t value) { memcpy(bytes, &value, sizeof value); }

// count must be 1 to 31, since a shift by 32 is undefined; the entries of kShifts run from 4 to
// 23.
uint32_t Rotate(uint32_t value, uint32_t count) { return value << count | value >> (32 - count); }

constexpr uint32_t kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void ProcessBlock(uint32_t state[4], const uint8_t* block) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = ReadWord(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t f;
    uint32_t g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Step 16 takes word 81 & 15 = 1 and step 17 word 86 & 15 = 6; sixteen steps visit each word
      // once.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The order matters: c takes b before b changes, and the sum for b still needs the old a, so a
    // is set last.
    const uint32_t next = d;
    d = c;
    c = b;
    b = b + Rotate(a + f + kSines[i] + words[g], kShifts[i]);
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void ComputeDXBCChecksum(const void* bytes, size_t length, uint8_t out[16]) {
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const size_t whole = length & ~static_cast<size_t>(63);
  for (size_t offset = 0; offset < whole; offset += 64) ProcessBlock(state, data + offset);
  const size_t rest = length - whole;
  const uint32_t bits = static_cast<uint32_t>(length * 8);
  const uint32_t tail = (bits >> 2) | 1;
  uint8_t block[64] = {};
  // Count word, 55 bytes, the 0x80 marker and the tail word fill 4 + 55 + 1 + 4 = 64 bytes
  // exactly; one byte more needs a second block.
  if (rest <= 55) {
    // One final block: the bit count first, the bytes, 0x80, and 2n + 1 at its end.
    WriteWord(block, bits);
    memcpy(block + 4, data + whole, rest);
    block[4 + rest] = 0x80;
    WriteWord(block + 60, tail);
    ProcessBlock(state, block);
  } else {
    memcpy(block, data + whole, rest);
    block[rest] = 0x80;
    ProcessBlock(state, block);
    memset(block, 0, sizeof block);
    WriteWord(block, bits);
    WriteWord(block + 60, tail);
    ProcessBlock(state, block);
  }
  for (int i = 0; i < 4; ++i) WriteWord(out + 4 * i, state[i]);
}

const uint8_t* FindDxbcChunk(const void* blob, size_t length, uint32_t fourCC) {
  const uint8_t* bytes = static_cast<const uint8_t*>(blob);
  if (bytes == nullptr || length < kDxbcHeaderSize || ReadWord(bytes) != kDxbcTag) return nullptr;
  const uint32_t count = ReadWord(bytes + 28);
  // Dividing the room instead of multiplying the count keeps a huge count from wrapping, and
  // proves that the whole offset table lies inside the blob.
  if (count > (length - kDxbcHeaderSize) / 4) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = ReadWord(bytes + kDxbcHeaderSize + 4 * i);
    // The first test keeps the subtraction from wrapping. A bad offset ends the search even if a
    // later entry would match; the data size is checked for the matching chunk alone.
    if (offset > length || length - offset < 8) return nullptr;
    if (ReadWord(bytes + offset) != fourCC) continue;
    if (ReadWord(bytes + offset + 4) > length - offset - 8) return nullptr;
    return bytes + offset;
  }
  return nullptr;
}

uint32_t GetDxbcChunkDataSize(const uint8_t* chunk) { return ReadWord(chunk + 4); }

size_t BuildDxbcContainer(const uint8_t* const* chunks, uint32_t count, uint8_t* out, size_t capacity) {
  // Summed in 64 bits so that the limit test sees the true total; after it the 32-bit offsets
  // cannot wrap. Chunks with 8, 8 and 16 data bytes give 32 + 12 + 16 + 16 + 24 = 100.
  uint64_t total = kDxbcHeaderSize + 4ull * count;
  for (uint32_t i = 0; i < count; ++i) total += 8ull + GetDxbcChunkDataSize(chunks[i]);
  if (total > UINT32_MAX) return 0;
  // A null or too small buffer is left untouched, so one call can measure and a second one fill.
  if (out == nullptr || capacity < total) return static_cast<size_t>(total);
  memset(out, 0, kDxbcHeaderSize);
  WriteWord(out, kDxbcTag);
  WriteWord(out + 20, 1);
  WriteWord(out + 24, static_cast<uint32_t>(total));
  WriteWord(out + 28, count);
  uint32_t offset = kDxbcHeaderSize + 4 * count;
  for (uint32_t i = 0; i < count; ++i) {
    WriteWord(out + kDxbcHeaderSize + 4 * i, offset);
    const uint32_t size = 8 + GetDxbcChunkDataSize(chunks[i]);
    memcpy(out + offset, chunks[i], size);
    offset += size;
  }
  WriteDxbcChecksum(out, static_cast<size_t>(total));
  return static_cast<size_t>(total);
}

void WriteDxbcChecksum(uint8_t* container, size_t length) {
  if (length <= 20) return;
  ComputeDXBCChecksum(container + 20, length - 20, container + 4);
}
