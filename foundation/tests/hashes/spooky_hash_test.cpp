// The 128-bit hash against the published 32-bit check values of its short path, against a table
// of 128-bit values made once by the plain reference below, and against that reference over every
// length across both paths, several seeds and unaligned starts.
#include "foundation/hashes/spooky_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// A plain reference written out step by step from the algorithm's description: words assembled
// byte by byte, every mixing step spelled out, the tail handled by building the two short-path
// words and the padded last block explicitly.
struct Reference {
  // Fills the state words that the two seeds don't reach: c and d on the short path, every third
  // word on the long one.
  static constexpr uint64_t kConstant = 0xdeadbeefdeadbeefULL;
  // k must stay within 1 to 63, because a shift by 64 is undefined. The rotation counts used below
  // run from 5 to 63.
  static uint64_t Rot(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  // Reads 0 to 8 bytes as a little-endian number, whatever the host's byte order or the pointer's
  // alignment. Going from the last byte down leaves p[0] lowest: bytes 80 81 (hex) give 0x8180.
  // With bytes == 0 it returns 0 and never reads p.
  static uint64_t Word(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  }

  // Twelve steps take each of the four words through the role of x three times. Step 0 rotates h2
  // by 50, adds h3 to it and xors the sum into h0.
  static void ShortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
    const int r[12] = {50, 52, 30, 41, 54, 48, 38, 37, 62, 34, 5, 36};
    uint64_t* h[4] = {&h0, &h1, &h2, &h3};
    for (int i = 0; i < 12; ++i) {
      // Steps rotate h2, h3, h0, h1 in turn.
      uint64_t& x = *h[(i + 2) % 4];
      uint64_t& y = *h[(i + 3) % 4];
      uint64_t& z = *h[i % 4];
      x = Rot(x, r[i]);
      x += y;
      z ^= x;
    }
  }
  static void ShortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
    const int r[11] = {15, 52, 26, 51, 28, 9, 47, 54, 32, 25, 63};
    uint64_t* h[4] = {&h0, &h1, &h2, &h3};
    // The source is xored in before its rotation and added after it, so the order inside a step
    // matters. Step 10, the last, works on h1 and h0, the two words that Short returns.
    for (int i = 0; i < 11; ++i) {
      uint64_t& target = *h[(i + 3) % 4];
      uint64_t& source = *h[(i + 2) % 4];
      target ^= source;
      source = Rot(source, r[i]);
      target += source;
    }
  }
  // out1 and out2 carry the seeds in and the hash out.
  static void Short(const uint8_t* p, size_t length, uint64_t& out1, uint64_t& out2) {
    uint64_t a = out1, b = out2, c = kConstant, d = kConstant;
    size_t at = 0;
    if (length > 15) {
      // c and d take their words before the mix, a and b after it, so the latter two are first
      // stirred by the next ShortMix or by ShortEnd.
      while (length - at >= 32) {
        c += Word(p + at, 8);
        d += Word(p + at + 8, 8);
        ShortMix(a, b, c, d);
        a += Word(p + at + 16, 8);
        b += Word(p + at + 24, 8);
        at += 32;
      }
      // At most 31 bytes are left here, and this half round brings that down to at most 15. Length
      // 31 takes no full round and one half round; length 47 takes one full round and no half.
      // Both leave 15.
      if (length - at >= 16) {
        c += Word(p + at, 8);
        d += Word(p + at + 8, 8);
        ShortMix(a, b, c, d);
        at += 16;
      }
    }
    const size_t rest = length - at;
    // The length goes into the top byte of d. It fits because Hash sends only lengths below 192
    // here, and the tail adds at most 7 bytes to d, which fill bits 0 to 55.
    d += uint64_t{length} << 56;
    // An empty tail adds the constant instead of message bytes. A tail of exactly 8 goes to the
    // last branch, where Word reads zero bytes for d.
    if (rest == 0) {
      c += kConstant;
      d += kConstant;
    } else if (rest < 8) {
      c += Word(p + at, static_cast<int>(rest));
    } else {
      c += Word(p + at, 8);
      d += Word(p + at + 8, static_cast<int>(rest - 8));
    }
    ShortEnd(a, b, c, d);
    out1 = a;
    out2 = b;
  }

  // Row i adds v[i] and then works on its neighbours, with indices wrapping at 12. Each row reads
  // words that earlier rows changed, so the rows can't be reordered.
  static void Mix(const uint64_t* v, uint64_t* s) {
    s[0] += v[0];   s[2] ^= s[10];  s[11] ^= s[0];  s[0] = Rot(s[0], 11);   s[11] += s[1];
    s[1] += v[1];   s[3] ^= s[11];  s[0] ^= s[1];   s[1] = Rot(s[1], 32);   s[0] += s[2];
    s[2] += v[2];   s[4] ^= s[0];   s[1] ^= s[2];   s[2] = Rot(s[2], 43);   s[1] += s[3];
    s[3] += v[3];   s[5] ^= s[1];   s[2] ^= s[3];   s[3] = Rot(s[3], 31);   s[2] += s[4];
    s[4] += v[4];   s[6] ^= s[2];   s[3] ^= s[4];   s[4] = Rot(s[4], 17);   s[3] += s[5];
    s[5] += v[5];   s[7] ^= s[3];   s[4] ^= s[5];   s[5] = Rot(s[5], 28);   s[4] += s[6];
    s[6] += v[6];   s[8] ^= s[4];   s[5] ^= s[6];   s[6] = Rot(s[6], 39);   s[5] += s[7];
    s[7] += v[7];   s[9] ^= s[5];   s[6] ^= s[7];   s[7] = Rot(s[7], 57);   s[6] += s[8];
    s[8] += v[8];   s[10] ^= s[6];  s[7] ^= s[8];   s[8] = Rot(s[8], 55);   s[7] += s[9];
    s[9] += v[9];   s[11] ^= s[7];  s[8] ^= s[9];   s[9] = Rot(s[9], 54);   s[8] += s[10];
    s[10] += v[10]; s[0] ^= s[8];   s[9] ^= s[10];  s[10] = Rot(s[10], 22); s[9] += s[11];
    s[11] += v[11]; s[1] ^= s[9];   s[10] ^= s[11]; s[11] = Rot(s[11], 46); s[10] += s[0];
  }
  // One pass of the final mixing, which takes no message words. As in Mix, the rows depend on each
  // other in order, and the last two wrap round to h[0] and h[1], the words Hash returns.
  static void EndPartial(uint64_t* h) {
    h[11] += h[1];  h[2] ^= h[11];  h[1] = Rot(h[1], 44);
    h[0] += h[2];   h[3] ^= h[0];   h[2] = Rot(h[2], 15);
    h[1] += h[3];   h[4] ^= h[1];   h[3] = Rot(h[3], 34);
    h[2] += h[4];   h[5] ^= h[2];   h[4] = Rot(h[4], 21);
    h[3] += h[5];   h[6] ^= h[3];   h[5] = Rot(h[5], 38);
    h[4] += h[6];   h[7] ^= h[4];   h[6] = Rot(h[6], 33);
    h[5] += h[7];   h[8] ^= h[5];   h[7] = Rot(h[7], 10);
    h[6] += h[8];   h[9] ^= h[6];   h[8] = Rot(h[8], 13);
    h[7] += h[9];   h[10] ^= h[7];  h[9] = Rot(h[9], 38);
    h[8] += h[10];  h[11] ^= h[8];  h[10] = Rot(h[10], 53);
    h[9] += h[11];  h[0] ^= h[9];   h[11] = Rot(h[11], 42);
    h[10] += h[0];  h[1] ^= h[10];  h[0] = Rot(h[0], 54);
  }
  static void Hash(const uint8_t* p, size_t length, uint64_t& out1, uint64_t& out2) {
    // The long path therefore starts with at least two whole 96-byte blocks.
    if (length < 192) return Short(p, length, out1, out2);
    uint64_t h[12];
    // Words 0, 3, 6 and 9 get the first seed, 1, 4, 7 and 10 the second, and the other four the
    // constant.
    for (int i = 0; i < 12; ++i) h[i] = i % 3 == 0 ? out1 : i % 3 == 1 ? out2 : kConstant;
    size_t at = 0;
    uint64_t v[12];
    // Stops with 0 to 95 bytes left, so the last byte of the padded block is free for their count.
    for (; length - at >= 96; at += 96) {
      for (int i = 0; i < 12; ++i) v[i] = Word(p + at + 8 * i, 8);
      Mix(v, h);
    }
    uint8_t last[96] = {};
    for (size_t i = 0; i < length - at; ++i) last[i] = p[at + i];
    // The padded block is used even when nothing is left: 192 bytes make two mixed blocks and then
    // an all-zero one. For 287 bytes, last[0] to last[94] hold message bytes and last[95] holds
    // 95.
    last[95] = static_cast<uint8_t>(length - at);
    // The last block is only added to the state; the three EndPartial passes do its mixing.
    for (int i = 0; i < 12; ++i) h[i] += Word(last + 8 * i, 8);
    EndPartial(h);
    EndPartial(h);
    EndPartial(h);
    out1 = h[0];
    out2 = h[1];
  }
};

// The values wrap at 256: byte 127 is 255 and byte 128 is 0. Tests hash prefixes of one such
// message.
std::vector<uint8_t> CheckMessage(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i + 128);
  return bytes;
}

TEST(SpookyHashTest, ShortInputsGiveThePublishedCheckValues) {
  // The low 32 bits of the first half, both seeds 0, over bytes i + 128.
  const uint32_t expected[] = {0x6bf50919, 0x70de1d26, 0xa2b37298, 0x35bc5fbf,
                               0x8223b279, 0x5bcb315e, 0x53fe88a1, 0xf9f1a233};
  const std::vector<uint8_t> message = CheckMessage(8);
  for (size_t length = 0; length < 8; ++length) {
    // The two words are seeds on entry and results on return, so they are set again for each
    // length.
    uint64_t h1 = 0, h2 = 0;
    SpookyHash128(message.data(), length, &h1, &h2);
    EXPECT_EQ(static_cast<uint32_t>(h1), expected[length]) << length;
  }
}

TEST(SpookyHashTest, MatchesTheReferenceTableAcrossBothPaths) {
  // Made once by the reference above with both seeds 0x12345678 over bytes i + 128.
  struct Row {
    // The lengths sit on both sides of the points where the reference changes course: 15 and 16,
    // 31 and 32, 191 and 192 for the switch of paths, 287 and 288 for a third whole block.
    size_t length;
    uint64_t h1, h2;
  } const table[] = {
    {0, 0xd18c50dd572d0f21ULL, 0x5b265261beb2fb70ULL},
    {1, 0xb5721a8c78cb875cULL, 0x6268bbcd5f473776ULL},
    {7, 0xdb347948c6a8ca6aULL, 0x06207dbf0caca97bULL},
    {8, 0x68ad2dfe86b4c28bULL, 0xaf232b072fabf387ULL},
    {12, 0x4cb990e50c313794ULL, 0x863bfb786164c970ULL},
    {15, 0x562c26ba8093f77eULL, 0xe955793a05927bfbULL},
    {16, 0xacf6ecefc29f6157ULL, 0xb2f468faf1a09bdbULL},
    {31, 0x5286091ba5c99e74ULL, 0x2b582011000c2f36ULL},
    {32, 0x48c60d813d8bda9dULL, 0xdf56a1492ed89ae7ULL},
    {47, 0xd7d07d92b745d256ULL, 0xf49ca826a23e9cd7ULL},
    {95, 0xab37aa2b04cb9ffdULL, 0x7d9d678234bbd32dULL},
    {96, 0x6c0cc9ca637682e2ULL, 0xf59f656f0dea30fdULL},
    {191, 0xfcc40f1e2c592fddULL, 0xb1fcfb1bb80597dfULL},
    {192, 0x83e358d9f85ecefbULL, 0x6d8aeff9b2a235ceULL},
    {193, 0x0360009f73c3e328ULL, 0x402d134f012f8112ULL},
    {287, 0x8c7cdd188a9677b5ULL, 0xf85f3cf60d86bab5ULL},
    {288, 0x234c4717c3162ab5ULL, 0xcc907a0cf14dbcc6ULL},
    {300, 0x8708572f75312042ULL, 0x7c119be0919ade7aULL},
    {575, 0x8c792b1a5c888089ULL, 0x37f36690017acf58ULL},
    {600, 0x5af7e5fa5c3aaa7fULL, 0xf7f0c4d3d0e4fcbbULL},
  };
  const std::vector<uint8_t> message = CheckMessage(600);
  for (const Row& row : table) {
    uint64_t h1 = 0x12345678, h2 = 0x12345678;
    SpookyHash128(message.data(), row.length, &h1, &h2);
    EXPECT_EQ(h1, row.h1) << row.length;
    EXPECT_EQ(h2, row.h2) << row.length;
  }
}

TEST(SpookyHashTest, AgreesWithTheReferenceForEveryLengthSeedAndAlignment) {
  // Must hold the largest offset plus the longest length, 2 + 600 bytes.
  std::vector<uint8_t> buffer(700);
  uint32_t state = 12345;
  // A fixed start gives the same bytes on every run. Unsigned arithmetic wraps at 32 bits, and the
  // top byte is taken because the low bits of such a generator repeat quickly.
  for (uint8_t& byte : buffer) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  // The last pair has unequal halves, so an exchange of the two seeds would show.
  const uint64_t seeds[][2] = {{0, 0}, {0x12345678, 0x12345678}, {~0ULL, 1}};
  for (const auto& seed : seeds) {
    for (size_t offset = 0; offset < 3; ++offset) {
      for (size_t length = 0; length <= 600; ++length) {
        uint64_t a1 = seed[0], a2 = seed[1], b1 = seed[0], b2 = seed[1];
        SpookyHash128(buffer.data() + offset, length, &a1, &a2);
        Reference::Hash(buffer.data() + offset, length, b1, b2);
        // ASSERT ends the test at the first difference; the loops make 3 * 3 * 601 = 5409
        // comparisons of both halves.
        ASSERT_EQ(a1, b1) << length << " at " << offset;
        ASSERT_EQ(a2, b2) << length << " at " << offset;
      }
    }
  }
}

}  // namespace

// Prints the reference table (run with --gtest_also_run_disabled_tests to regenerate it).
TEST(SpookyHashTest, DISABLED_PrintReferenceTable) {
  const std::vector<uint8_t> message = CheckMessage(600);
  // These lengths must stay the same as the rows of the table above, in the same order.
  for (size_t length : {0, 1, 7, 8, 12, 15, 16, 31, 32, 47, 95, 96, 191, 192, 193, 287, 288, 300, 575, 600}) {
    uint64_t h1 = 0x12345678, h2 = 0x12345678;
    // Uses the reference, not SpookyHash128, so the table stays an independent check.
    Reference::Hash(message.data(), length, h1, h2);
    std::printf("    {%zu, 0x%016llxULL, 0x%016llxULL},\n", length, static_cast<unsigned long long>(h1),
                static_cast<unsigned long long>(h2));
  }
}
