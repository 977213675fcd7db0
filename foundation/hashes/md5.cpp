/*
 * Hashes a byte stream in 64-byte blocks. Md5Update passes whole blocks to Transform straight from
 * the caller's data and keeps the unfinished rest in the context's buffer, where the next call
 * carries on. The low six bits of the byte count double as the buffer's fill level, so count and
 * buffer must move together. Md5Final pads through Md5Update and so alters the context, which
 * needs Md5Init before another digest.
 */
#include "foundation/hashes/md5.h"

#include <cstring>

namespace {

// floor(abs(sin(i + 1)) * 2^32) and the per-round rotations.
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// count must be 1 to 31, since at 0 the right shift would be by 32, which is undefined; kShifts
// holds 4 to 23.
uint32_t RotateLeft(uint32_t value, int count) { return (value << count) | (value >> (32 - count)); }

void Transform(Md5Context* context, const uint8_t* block) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) {
    words[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(block[i * 4 + 2]) << 16 | static_cast<uint32_t>(block[i * 4 + 3]) << 24;
  }
  uint32_t a = context->a, b = context->b, c = context->c, d = context->d;
  for (int i = 0; i < 64; ++i) {
    int round = i / 16;
    uint32_t f;
    int g;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (d & b) | (~d & c);
        // Each round takes all sixteen words in an order of its own: here i = 16, 17, 18 pick
        // words 1, 6, 11.
        g = (5 * i + 1) & 15;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) & 15;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) & 15;
        break;
    }
    uint32_t rotated = RotateLeft(a + f + kSines[i] + words[g], kShifts[round][i & 3]);
    // b is written last, because c needs its old value.
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  context->a += a;
  context->b += b;
  context->c += c;
  context->d += d;
}

}  // namespace

void Md5Init(Md5Context* context) {
  context->countLow = 0;
  context->countHigh = 0;
  context->a = 0x67452301u;
  context->b = 0xEFCDAB89u;
  context->c = 0x98BADCFEu;
  context->d = 0x10325476u;
}

void Md5Update(Md5Context* context, const void* data, ptrdiff_t length) {
  if (length <= 0) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t left = static_cast<size_t>(length);
  size_t used = context->countLow & 63;
  uint64_t count = (static_cast<uint64_t>(context->countHigh) << 32 | context->countLow) + left;
  context->countLow = static_cast<uint32_t>(count);
  context->countHigh = static_cast<uint32_t>(count >> 32);
  if (used != 0) {
    // With 60 bytes buffered and 10 coming in, room is 4: four bytes complete the block and the
    // other six start the next one.
    size_t room = 64 - used;
    if (left < room) {
      std::memcpy(context->buffer + used, bytes, left);
      return;
    }
    std::memcpy(context->buffer + used, bytes, room);
    Transform(context, context->buffer);
    bytes += room;
    left -= room;
  }
  for (; left >= 64; left -= 64, bytes += 64) Transform(context, bytes);
  std::memcpy(context->buffer, bytes, left);
}

void Md5Final(Md5Context* context, uint8_t digest[16]) {
  // Taken before the padding goes through Md5Update, which counts those bytes as well.
  uint64_t bits = (static_cast<uint64_t>(context->countHigh) << 32 | context->countLow) * 8;
  size_t used = context->countLow & 63;
  uint8_t padding[72] = {0x80};
  // Padding stops 8 bytes short of a block end: 3 buffered bytes need 53 (3 + 53 + 8 = 64), while
  // 60 need 60 and run into a second block. The longest case, 56 buffered, gives 64 + 8 and fills
  // the array exactly.
  size_t padLength = used < 56 ? 56 - used : 120 - used;
  for (int i = 0; i < 8; ++i) padding[padLength + i] = static_cast<uint8_t>(bits >> (8 * i));
  Md5Update(context, padding, static_cast<ptrdiff_t>(padLength + 8));
  const uint32_t words[4] = {context->a, context->b, context->c, context->d};
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i & 3)));
}
