// 128-bit GUIDs and the hexadecimal texts of 16-byte values. Two forms exist side by side and are
// not interchangeable: the word form (four little-endian 32-bit words, each written from its least
// significant digit) names generated unique paths; the byte form (16 bytes in memory order, two
// digits per byte, high digit first) is what HexToBytes16 reads back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"

// A new random GUID (version 4) from the platform's generator.
void CreateGuid(uint8_t out[16]);

// The word form: character 8i + k is the digit of bits 4k..4k+3 of words[i]. The first writes 32
// characters and no terminator.
void Uint128ToHexDigits(const uint32_t words[4], char out[32]);
CoreString Uint128ToHexString(const uint32_t words[4]);

// The byte form.
CoreString GuidToHexString(const uint8_t bytes[16]);
// The four words laid out in argument order as 16 little-endian bytes, in the byte form.
CoreString GuidFromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
// The byte form back: 16 pairs when the text is longer than 32 digits, else length / 2 (an odd last
// digit is ignored); the rest of out stays zero, characters that are not digits read as 0.
void HexToBytes16(const char* digits, size_t length, uint8_t out[16]);
void HexStringToBytes16(const CoreString& text, uint8_t out[16]);
// byteCount pairs of digits, for texts known to be valid (either letter case); nothing is checked.
void HexPairsToBytes(const char* digits, size_t byteCount, uint8_t* out);
// Two digits per byte, high digit first; the first writes 2 x count characters and no terminator
// and returns count.
size_t BytesToHexDigits(const uint8_t* bytes, size_t count, char* out);
CoreString BytesToHexString(const uint8_t* bytes, size_t count);
