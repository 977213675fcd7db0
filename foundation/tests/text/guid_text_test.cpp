/*
 * Checks the conversions between 16-byte values and their hexadecimal text in both directions,
 * including wrong lengths and digits, and then the creation of new identifiers. Two text orders
 * exist side by side, and mixing them up gives a well-formed but different identifier.
 */
#include "foundation/text/guid_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Str(const CoreString& text) { return std::string(text.CStr(), text.Size()); }

TEST(GuidText, WordAndByteForms) {
  const uint32_t words[4] = {0x12345678u, 0x9abcdef0u, 0, 0xffffffffu};
  // The first form writes each word's lowest hex digit first, so 0x12345678 becomes 87654321.
  // GuidFromWords writes the lowest byte first but keeps the digits within a byte in order, giving
  // 78563412.
  EXPECT_EQ(Str(Uint128ToHexString(words)), "87654321" "0fedcba9" "00000000" "ffffffff");
  EXPECT_EQ(Str(GuidFromWords(words[0], words[1], words[2], words[3])),
            "78563412" "f0debc9a" "00000000" "ffffffff");
  uint8_t zero[16] = {};
  EXPECT_EQ(Str(GuidToHexString(zero)), std::string(32, '0'));
  uint8_t bytes[16];
  HexStringToBytes16(GuidToHexString(zero), bytes);
  EXPECT_EQ(std::memcmp(bytes, zero, 16), 0);
  EXPECT_TRUE(BytesToHexString(bytes, 0).Empty());
  const uint8_t some[3] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(Str(BytesToHexString(some, 3)), "00ab7f");
}

TEST(GuidText, HexToBytes16) {
  struct Case {
    const char* name;
    std::string digits;
    uint8_t first, fifteenth, last;
  };
  const Case cases[] = {
      {"31 digits fill 15 bytes", std::string(31, 'f'), 0xff, 0xff, 0x00},
      {"40 digits read 32", std::string(32, '1') + "99999999", 0x11, 0x11, 0x11},
      {"g reads as 0", "g1" + std::string(30, 'A'), 0x01, 0xaa, 0xaa},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t out[16];
    HexToBytes16(c.digits.data(), c.digits.size(), out);
    EXPECT_EQ(out[0], c.first);
    EXPECT_EQ(out[14], c.fifteenth);
    EXPECT_EQ(out[15], c.last);
  }
  uint8_t pairs[3];
  HexPairsToBytes("0aFf7B", 3, pairs);
  EXPECT_EQ(pairs[0], 0x0a);
  EXPECT_EQ(pairs[1], 0xff);
  EXPECT_EQ(pairs[2], 0x7b);
}

TEST(GuidText, NewGuidsDifferAndCarryTheirVersion) {
  uint8_t a[16], b[16];
  CreateGuid(a);
  CreateGuid(b);
  EXPECT_NE(std::memcmp(a, b, 16), 0);
  // The upper four bits of byte 6 hold the UUID version; 4 marks a randomly generated one.
  EXPECT_EQ(a[6] >> 4, 4);
}

}  // namespace
