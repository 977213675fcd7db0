// Text encoding for bit streams: a 16-bit character count, one bit telling whether every
// character fits in 7 bits, then the characters in 7 or 8 bits each. Only language 0 exists.
#pragma once

#include <cstddef>
#include <cstdint>

class BitStream;

inline constexpr uint32_t kMaxCompressedStringCharacters = 4096;

// Writes at most maxCharacters - 1 characters of the zero-terminated input (maxCharacters is
// capped at 4096); false, with nothing written, for an unknown language or a null input.
bool EncodeCompressedString(const char* input, uint32_t maxCharacters, BitStream* stream, int language = 0);

// Reads a text written by EncodeCompressedString into out (maxCharacters bytes, terminated). False
// when the stream ends early, the count does not fit maxCharacters - 1 or the language is unknown;
// out is then the empty text.
bool DecodeCompressedString(char* out, uint32_t maxCharacters, BitStream* stream, int language = 0);
