/*
 * Makes random GUIDs and converts 16-byte values to and from hexadecimal text. GuidFromWords lays
 * its words out as bytes and hands them to GuidToHexString, so HexToBytes16 can read its text
 * back; the text of Uint128ToHexString runs the other way within each word. The functions share no
 * state beyond the constant digit table.
 */
#include "foundation/text/guid_text.h"

#include <cstdio>
#include <cstring>

#include "platform/crypto/os_random.h"

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";

uint8_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}
}  // namespace

void CreateGuid(uint8_t out[16]) {
  OsFillRandom(out, 16);
  out[6] = static_cast<uint8_t>((out[6] & 0x0F) | 0x40);  // version 4
  out[8] = static_cast<uint8_t>((out[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

void Uint128ToHexDigits(const uint32_t words[4], char out[32]) {
  for (int i = 0; i < 4; ++i) {
    // The shift starts at the lowest four bits, so words[0] = 0x12345678 comes out as "87654321".
    for (int k = 0; k < 8; ++k) out[8 * i + k] = kHexDigits[(words[i] >> (4 * k)) & 0xF];
  }
}

CoreString Uint128ToHexString(const uint32_t words[4]) {
  char digits[32];
  Uint128ToHexDigits(words, digits);
  return CoreString(digits, sizeof digits);
}

CoreString GuidToHexString(const uint8_t bytes[16]) {
  // Each snprintf writes two digits and a terminator that the next pair overwrites; the last
  // terminator needs the 33rd character.
  char digits[33];
  for (int j = 0; j < 16; ++j) std::snprintf(digits + 2 * j, 3, "%02x", bytes[j]);
  return CoreString(digits, 32);
}

CoreString GuidFromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  const uint32_t words[4] = {w0, w1, w2, w3};
  uint8_t bytes[16];
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: w0 = 0x04030201 gives the bytes 01 02 03 04, and the text starts with
    // "01020304".
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
  return GuidToHexString(bytes);
}

void HexToBytes16(const char* digits, size_t length, uint8_t out[16]) {
  std::memset(out, 0, 16);
  size_t pairs = length > 32 ? 16 : length / 2;
  for (size_t j = 0; j < pairs; ++j) {
    out[j] = static_cast<uint8_t>(16 * DigitValue(digits[2 * j]) + DigitValue(digits[2 * j + 1]));
  }
}

void HexStringToBytes16(const CoreString& text, uint8_t out[16]) { HexToBytes16(text.CStr(), text.Size(), out); }

void HexPairsToBytes(const char* digits, size_t byteCount, uint8_t* out) {
  for (size_t j = 0; j < byteCount; ++j) {
    int high = digits[2 * j];
    // Subtracting 7 closes the gap between '9' and 'A', and the mask below removes the letter
    // case: 'A' becomes 0x3A and 'a' becomes 0x5A, both ending in 0xA.
    if (high > '9') high -= 7;
    int low = digits[2 * j + 1];
    if (low <= '9') {
      low -= '0';
    } else if (low <= 'Z') {
      low = low - 'A' + 10;
    } else {
      low = low - 'a' + 10;
    }
    out[j] = static_cast<uint8_t>(((high & 0xF) << 4) | (low & 0xF));
  }
}

size_t BytesToHexDigits(const uint8_t* bytes, size_t count, char* out) {
  for (size_t j = 0; j < count; ++j) {
    out[2 * j] = kHexDigits[bytes[j] >> 4];
    out[2 * j + 1] = kHexDigits[bytes[j] & 0xF];
  }
  return count;
}

CoreString BytesToHexString(const uint8_t* bytes, size_t count) {
  CoreString text;
  if (count == 0 || !text.Resize(2 * count)) return text;
  BytesToHexDigits(bytes, count, text.Data());
  return text;
}
