/*
 * Checks the hash functions against known values and, for CRC-32 and MD5, against zlib and OpenSSL
 * on pseudo-random data. Incremental functions are fed in pieces, so state carried between calls
 * is tested as well as the result. The Murmur variants go through small adapters into one shared
 * verification routine and are then compared with themselves at shifted addresses. The string hash
 * is checked by applying its extra final mix to plain FNV-1a values.
 */
#include <openssl/evp.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/hashes/crc32.h"
#include "foundation/hashes/md5.h"
#include "foundation/hashes/murmur_hash.h"
#include "foundation/hashes/string_hash.h"

namespace {

// The generator's sequence is fixed by the standard, so a seed gives the same bytes on each run
// and a failing length can be repeated.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

std::string Md5Hex(const void* data, size_t length) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, data, static_cast<ptrdiff_t>(length));
  uint8_t digest[16];
  Md5Final(&context, digest);
  std::string hex;
  // Two hex digits and the terminator that snprintf writes.
  char pair[3];
  for (uint8_t byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

std::vector<uint8_t> OpenSslMd5(const uint8_t* data, size_t length) {
  std::vector<uint8_t> digest(16);
  unsigned int size = 0;
  EVP_Digest(data, length, digest.data(), &size, EVP_md5(), nullptr);
  return digest;
}

TEST(Crc32Test, KnownValuesAndZlibOnRandomBuffersFedInTwoRanges) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  // An empty range must not touch the pointer: the state stays all ones, and its complement is 0.
  EXPECT_EQ(BitwiseComplement(Crc32Update(ReturnAllOnes(), nullptr, 0)), 0u);
  // Eight spare bytes make room for the starting offset of up to 7.
  std::vector<uint8_t> bytes = RandomBytes(300 + 8, 1);
  for (size_t length = 0; length <= 300; ++length) {
    // Odd starting offsets check that the eight-byte steps do not depend on alignment.
    const uint8_t* data = bytes.data() + length % 8;
    uLong expected = crc32(0L, data, static_cast<uInt>(length));
    // Length 13 splits into 7 and 6 bytes; lengths 0 and 1 leave the first range empty.
    size_t split = length * 7 / 13;
    uint32_t crc = Crc32Update(ReturnAllOnes(), data, split);
    // The running state is passed on as it is and complemented once, after the last range;
    // complementing between the two would spoil the second.
    crc = BitwiseComplement(Crc32Update(crc, data + split, length - split));
    ASSERT_EQ(crc, expected) << "length " << length;
  }
  // Long ranges run many 64-byte folding steps, then the 16-byte ones and the table tail.
  std::vector<uint8_t> large = RandomBytes(70000, 4);
  // 4096 + 48 + 7 makes 64 steps of 64 bytes, three of 16 and a tail of 7. The longest range
  // starts at byte 1 and ends exactly at the end of the 70000 bytes.
  for (size_t length : {size_t{1023}, size_t{4096 + 48 + 7}, size_t{69999}}) {
    ASSERT_EQ(Crc32(large.data() + 1, length), crc32(0L, large.data() + 1, static_cast<uInt>(length))) << length;
  }
}

TEST(Md5Test, KnownDigestsPaddingBoundariesAndOpenSslOnRandomBuffers) {
  EXPECT_EQ(Md5Hex("", 0), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
  // 55 bytes pad within one block, 56 need a second one; 64 fill a block exactly.
  std::string a55(55, 'a'), a56(56, 'a'), a64(64, 'a');
  EXPECT_EQ(Md5Hex(a55.data(), 55), "ef1772b6dff9a122358552954ad0df65");
  EXPECT_EQ(Md5Hex(a56.data(), 56), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(Md5Hex(a64.data(), 64), "014842d480b571495a4a0363793f7367");

  std::vector<uint8_t> bytes = RandomBytes(300, 2);
  for (size_t length = 0; length <= 300; ++length) {
    // Fed in uneven pieces, so partly filled buffers are completed across calls.
    Md5Context context;
    Md5Init(&context);
    size_t at = 0;
    // Piece sizes run 1, 4, 13, 40, 50, 9 and so on. The remainder plus one stays between 1 and
    // 71, so the loop always advances and some pieces exceed a whole block.
    for (size_t piece = 1; at < length; piece = piece * 3 % 71 + 1) {
      size_t take = piece < length - at ? piece : length - at;
      Md5Update(&context, bytes.data() + at, static_cast<ptrdiff_t>(take));
      at += take;
    }
    std::vector<uint8_t> digest(16);
    Md5Final(&context, digest.data());
    ASSERT_EQ(digest, OpenSslMd5(bytes.data(), length)) << "length " << length;
  }
}

TEST(Md5Test, NonPositiveLengthLeavesTheContextUnchanged) {
  Md5Context context;
  Md5Init(&context);
  // Two bytes are pending first, so a change to the buffer or to the length count would show in
  // the comparison.
  Md5Update(&context, "xy", 2);
  Md5Context before = context;
  // The length is signed; taken as unsigned, -3 would become a huge size.
  Md5Update(&context, "zzz", -3);
  Md5Update(&context, "zzz", 0);
  EXPECT_EQ(std::memcmp(&before, &context, sizeof context), 0);
}

// The verification procedure of the published hash test suite: hash the keys {}, {0}, {0, 1}, ...,
// {0..254} with seeds 256 - length, then hash the concatenated results with seed 0. It covers every
// tail length against the published functions.
template <size_t kBytes, typename Hash>
uint32_t VerificationValue(Hash hash) {
  uint8_t key[256];
  uint8_t hashes[kBytes * 256];
  for (int i = 0; i < 256; ++i) {
    key[i] = static_cast<uint8_t>(i);
    // Length i covers key[0] to key[i - 1], so the byte just stored is first used in the next
    // round. The seeds run from 256 down to 1.
    hash(key, i, static_cast<uint32_t>(256 - i), hashes + i * kBytes);
  }
  uint8_t final[kBytes];
  hash(hashes, static_cast<int>(kBytes * 256), 0, final);
  // Only the first four result bytes count, lowest first, so the 64-bit hash is also judged by a
  // 32-bit value.
  return static_cast<uint32_t>(final[0]) | static_cast<uint32_t>(final[1]) << 8 |
         static_cast<uint32_t>(final[2]) << 16 | static_cast<uint32_t>(final[3]) << 24;
}

void Murmur2Into(const void* data, int length, uint32_t seed, uint8_t* out) {
  uint32_t h = MurmurHash2(data, static_cast<uint32_t>(length), seed);
  std::memcpy(out, &h, 4);
}
void Murmur3Into(const void* data, int length, uint32_t seed, uint8_t* out) {
  uint32_t h;
  MurmurHash3_32(data, length, seed, &h);
  std::memcpy(out, &h, 4);
}
void Murmur64Into(const void* data, int length, uint32_t seed, uint8_t* out) {
  uint64_t h = MurmurHash64A(data, length, seed);
  std::memcpy(out, &h, 8);
}

TEST(MurmurHashTest, PublishedVerificationValues) {
  uint32_t empty;
  // With no data only the seed reaches the final mixing, and a seed of 0 stays 0.
  MurmurHash3_32("", 0, 1, &empty);
  EXPECT_EQ(empty, 0x514E28B7u);
  MurmurHash3_32("", 0, 0, &empty);
  EXPECT_EQ(empty, 0u);
  EXPECT_EQ(VerificationValue<4>(Murmur3Into), 0xB0F57EE3u);
  EXPECT_EQ(VerificationValue<4>(Murmur2Into), 0x7FBD4396u);
  EXPECT_EQ(VerificationValue<8>(Murmur64Into), 0x1F0D3804u);
}

TEST(MurmurHashTest, ResultsDoNotDependOnAlignmentAndNegativeLengthsReadNothing) {
  std::vector<uint8_t> bytes = RandomBytes(300 + 8, 3);
  for (size_t length = 0; length <= 300; ++length) {
    std::vector<uint8_t> aligned(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
    std::vector<uint8_t> copy(length + 8);
    // The offset is 1 to 7, so it is never a multiple of eight, and the 8 extra bytes in copy keep
    // the shifted data inside.
    const uint8_t* odd = copy.data() + length % 7 + 1;
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (length != 0) std::memcpy(copy.data() + length % 7 + 1, aligned.data(), length);
    int size = static_cast<int>(length);
    uint32_t a, b;
    MurmurHash3_32(aligned.data(), size, 7, &a);
    MurmurHash3_32(odd, size, 7, &b);
    ASSERT_EQ(a, b);
    ASSERT_EQ(MurmurHash2(aligned.data(), static_cast<uint32_t>(length), 0x9747B28C),
              MurmurHash2(odd, static_cast<uint32_t>(length), 0x9747B28C));
    ASSERT_EQ(MurmurHash64A(aligned.data(), size, 11), MurmurHash64A(odd, size, 11));
  }
  // A negative length reads no byte (a null pointer would crash otherwise).
  uint32_t h;
  MurmurHash3_32(nullptr, -5, 1, &h);
  // No byte is read, yet the length itself enters the hash, so -1 and 0 give different results.
  EXPECT_NE(MurmurHash64A(nullptr, -1, 1), MurmurHash64A(nullptr, 0, 1));
}

// The final mix of the input-name hash, applied to published FNV-1a values.
uint32_t FinalMix(uint32_t h) {
  // Each step can be undone in 32-bit arithmetic, so different inputs stay different; the final
  // inequality below relies on that.
  h += h << 13;
  h ^= h >> 7;
  h += h << 3;
  h ^= h >> 17;
  h += h << 5;
  return h;
}

TEST(StringHashTest, AsciiDiffersFromFnv1aOnlyByTheMixAndHighBytesAreSignExtended) {
  EXPECT_EQ(HashStringFnv1a(""), FinalMix(0x811C9DC5u));
  EXPECT_EQ(HashStringFnv1a("a"), FinalMix(0xE40C292Cu));
  EXPECT_EQ(HashStringFnv1a("foobar"), FinalMix(0xBF9CF968u));
  // 0xE9 is mixed in as 0xFFFFFFE9, unlike the published function.
  uint32_t published = (0x811C9DC5u ^ 0xE9u) * 16777619u;
  // As a signed char 0xE9 is -23, which widens to 0xFFFFFFE9. The XOR then flips the upper 24 bits
  // too, which the published function leaves alone.
  uint32_t widened = (0x811C9DC5u ^ 0xFFFFFFE9u) * 16777619u;
  EXPECT_EQ(HashStringFnv1a("\xE9"), FinalMix(widened));
  EXPECT_NE(HashStringFnv1a("\xE9"), FinalMix(published));
}

}  // namespace
