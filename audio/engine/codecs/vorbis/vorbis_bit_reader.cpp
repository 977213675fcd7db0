/*
 * Reads bit fields from a packet in memory, lowest bit of each byte first. Read is a Peek followed
 * by a Skip, and both rest on BitsLeft. Running past the end sets bytesRemaining to -1, after
 * which each Read returns -1 until Init, so callers may check once after several reads.
 */
#include "audio/engine/codecs/vorbis/vorbis_bit_reader.h"

void VorbisBitReader::Init(VorbisBitReader* reader, const unsigned char* data, int64_t bytes) {
  reader->data = data;
  reader->bitPosition = 0;
  reader->bytesRemaining = (data == nullptr || bytes < 0) ? 0 : bytes;
}

int64_t VorbisBitReader::BitsLeft(const VorbisBitReader* reader) {
  if (reader->bytesRemaining <= 0) return 0;
  return reader->bytesRemaining * 8 - reader->bitPosition;
}

uint32_t VorbisBitReader::PeekPadded(const VorbisBitReader* reader, int32_t* valid) {
  int64_t left = BitsLeft(reader);
  int32_t have = left > 32 ? 32 : static_cast<int32_t>(left);
  *valid = have;
  if (have == 0) return 0;
  // Gather the bytes the 32 bits touch (at most five), then shift off the bits already read.
  uint64_t acc = 0;
  int64_t bytes = reader->bytesRemaining < 5 ? reader->bytesRemaining : 5;
  for (int64_t i = 0; i < bytes; ++i) acc |= static_cast<uint64_t>(reader->data[i]) << (8 * i);
  acc >>= reader->bitPosition;
  uint32_t value = static_cast<uint32_t>(acc);
  // Bits beyond the real ones are cleared, so have must be below 32 here for the shift to be
  // defined.
  if (have < 32) value &= (1u << have) - 1u;
  return value;
}

int64_t VorbisBitReader::Peek(const VorbisBitReader* reader, int32_t n) {
  if (n < 0 || n > 32 || reader->bytesRemaining < 0) return -1;
  if (n == 0) return 0;
  int32_t valid = 0;
  uint32_t bits = PeekPadded(reader, &valid);
  if (valid < n) return -1;
  return n == 32 ? static_cast<int64_t>(bits) : static_cast<int64_t>(bits & ((1u << n) - 1u));
}

void VorbisBitReader::Skip(VorbisBitReader* reader, int32_t n) {
  if (reader->bytesRemaining < 0 || n <= 0) return;
  if (BitsLeft(reader) < n) {
    reader->bytesRemaining = -1;
    return;
  }
  // Whole bytes move the pointer and the rest stays as bit offset: offset 6 plus 5 bits is 11, so
  // one byte on, at bit 3.
  int32_t total = reader->bitPosition + n;
  reader->data += total >> 3;
  reader->bytesRemaining -= total >> 3;
  reader->bitPosition = total & 7;
}

int64_t VorbisBitReader::Read(VorbisBitReader* reader, int32_t n) {
  int64_t value = Peek(reader, n);
  if (value < 0) {
    reader->bytesRemaining = -1;
    return -1;
  }
  Skip(reader, n);
  return value;
}

int32_t VorbisBitReader::HasError(const VorbisBitReader* reader) { return reader->bytesRemaining < 0 ? -1 : 0; }
