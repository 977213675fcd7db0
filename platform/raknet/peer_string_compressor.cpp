/*
 * Writes and reads length-prefixed text on a bit stream. Both functions cap maxCharacters alike
 * and must agree on the order of count, width flag and characters.
 */
#include "platform/raknet/peer_string_compressor.h"

#include <cstring>

#include "platform/raknet/peer_bitstream.h"

bool EncodeCompressedString(const char* input, uint32_t maxCharacters, BitStream* stream, int language) {
  if (language != 0 || input == nullptr || stream == nullptr || maxCharacters == 0) return false;
  if (maxCharacters > kMaxCompressedStringCharacters) maxCharacters = kMaxCompressedStringCharacters;
  // One place is kept for the terminator, so at most 4095 bytes are sent and the count fits 16
  // bits. Longer text is cut, not refused.
  size_t length = strnlen(input, maxCharacters - 1);
  bool narrow = true;
  for (size_t i = 0; i < length; ++i) narrow = narrow && (static_cast<uint8_t>(input[i]) < 128);
  stream->WriteUInt16(static_cast<uint16_t>(length));
  stream->WriteBit(narrow);
  // One byte of 128 or more widens the whole text: "abc" takes 16 + 1 + 21 = 38 bits, or 41 at
  // width 8.
  uint32_t width = narrow ? 7u : 8u;
  for (size_t i = 0; i < length; ++i) stream->WriteBitsFromValue(static_cast<uint8_t>(input[i]), width);
  return true;
}

bool DecodeCompressedString(char* out, uint32_t maxCharacters, BitStream* stream, int language) {
  if (out == nullptr || maxCharacters == 0) return false;
  // Set before the other checks, so later failures leave an empty text.
  out[0] = 0;
  if (language != 0 || stream == nullptr) return false;
  if (maxCharacters > kMaxCompressedStringCharacters) maxCharacters = kMaxCompressedStringCharacters;
  size_t start = stream->GetReadOffset();
  uint16_t length = 0;
  bool narrow = false;
  if (stream->GetNumberOfUnreadBits() < 17) return false;
  stream->ReadUInt16(&length);
  stream->ReadBit(&narrow);
  uint32_t width = narrow ? 7u : 8u;
  // Both checks precede the first character read. With maxCharacters 8, a count of 7 fits and 8 is
  // refused, not cut.
  if (length > maxCharacters - 1 || stream->GetNumberOfUnreadBits() < static_cast<size_t>(length) * width) {
    // Leave the stream where the text began so a caller sees nothing consumed.
    stream->ResetReadPointer();
    stream->IgnoreBits(start);
    return false;
  }
  for (uint16_t i = 0; i < length; ++i) {
    uint64_t c = 0;
    stream->ReadBitsToValue(&c, width);
    out[i] = static_cast<char>(c);
  }
  out[length] = 0;
  return true;
}
