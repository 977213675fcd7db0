/*
 * Appends and reads values bit by bit in one growing byte buffer, with shortcuts for byte-aligned
 * positions. Writing advances bitsUsed_ and reading advances readOffset_, independently of each
 * other. Two rules hold it together: the buffer has exactly as many bytes as bitsUsed_ needs when
 * rounded up, and readOffset_ never passes bitsUsed_. The fixed-width reads go through
 * ReadBitsToValue, whose length check comes before any change.
 */
#include "platform/raknet/peer_bitstream.h"

#include <cstring>

BitStream::BitStream(const uint8_t* data, size_t size) : bytes_(data, data + size), bitsUsed_(size * 8) {}

void BitStream::Reset() {
  bytes_.clear();
  bitsUsed_ = 0;
  readOffset_ = 0;
}

void BitStream::WriteBit(bool value) {
  // A new byte starts as zero, so a 0 bit needs no store and the unused tail of the last byte
  // stays zero.
  if (bitsUsed_ % 8 == 0) bytes_.push_back(0);
  if (value) bytes_[bitsUsed_ / 8] |= static_cast<uint8_t>(0x80u >> (bitsUsed_ % 8));
  ++bitsUsed_;
}

void BitStream::WriteBitsFromValue(uint64_t value, uint32_t bitCount) {
  if (bitCount > 64) bitCount = 64;
  // Whole bytes go in one step when the stream is byte aligned.
  while (bitCount >= 8 && bitsUsed_ % 8 == 0) {
    bitCount -= 8;
    // The cast drops the bits above this byte. Writing 12 bits of 0xABC when aligned pushes 0xAB
    // here and leaves 0xC for the single-bit loop.
    bytes_.push_back(static_cast<uint8_t>(value >> bitCount));
    bitsUsed_ += 8;
  }
  for (uint32_t i = bitCount; i > 0; --i) WriteBit(((value >> (i - 1)) & 1u) != 0);
}

void BitStream::WriteBits(const uint8_t* data, size_t bitCount) {
  if (bitsUsed_ % 8 == 0) {
    size_t whole = bitCount / 8;
    bytes_.insert(bytes_.end(), data, data + whole);
    bitsUsed_ += whole * 8;
    // Leftover bits come from the top of the next source byte: for 12 bits, one byte is copied
    // whole and then the upper four bits of data[1] follow.
    for (size_t i = 0; i < bitCount % 8; ++i) WriteBit(((data[whole] >> (7 - i)) & 1u) != 0);
    return;
  }
  for (size_t i = 0; i < bitCount; ++i) WriteBit(((data[i / 8] >> (7 - i % 8)) & 1u) != 0);
}

void BitStream::WriteFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  WriteUInt32(bits);
}

void BitStream::WriteAddress(const SystemAddress& address) {
  WriteUInt32(~address.GetHostOrderAddress());
  WriteUInt16(address.port);
}

// Only the count moves, from 13 to 16 for example; the byte holding the padding already exists and
// its spare bits are zero.
void BitStream::AlignWriteToByte() { bitsUsed_ = (bitsUsed_ + 7) / 8 * 8; }

bool BitStream::ReadBit(bool* value) {
  if (readOffset_ >= bitsUsed_) return false;
  *value = ((bytes_[readOffset_ / 8] >> (7 - readOffset_ % 8)) & 1u) != 0;
  ++readOffset_;
  return true;
}

bool BitStream::ReadBitsToValue(uint64_t* value, uint32_t bitCount) {
  if (bitCount > 64 || GetNumberOfUnreadBits() < bitCount) return false;
  uint64_t result = 0;
  while (bitCount >= 8 && readOffset_ % 8 == 0) {
    result = (result << 8) | bytes_[readOffset_ / 8];
    readOffset_ += 8;
    bitCount -= 8;
  }
  // The rest, most significant bit first, as many bits of each byte at a time as it holds.
  while (bitCount != 0) {
    const uint32_t used = static_cast<uint32_t>(readOffset_ % 8);
    // Takes what is left of the current byte or of the request, whichever is smaller. Reading 8
    // bits at offset 5 takes 3 bits from this byte, then the top 5 of the next.
    const uint32_t take = bitCount < 8 - used ? bitCount : 8 - used;
    const uint32_t bits = (static_cast<uint32_t>(bytes_[readOffset_ / 8]) >> (8 - used - take)) & ((1u << take) - 1u);
    result = (result << take) | bits;
    readOffset_ += take;
    bitCount -= take;
  }
  *value = result;
  return true;
}

bool BitStream::ReadBits(uint8_t* out, size_t bitCount) {
  if (GetNumberOfUnreadBits() < bitCount) return false;
  if (readOffset_ % 8 == 0) {
    size_t whole = bitCount / 8;
    if (whole != 0) std::memcpy(out, bytes_.data() + readOffset_ / 8, whole);
    readOffset_ += whole * 8;
    if (bitCount % 8 != 0) {
      uint64_t rest = 0;
      ReadBitsToValue(&rest, static_cast<uint32_t>(bitCount % 8));
      out[whole] = static_cast<uint8_t>(rest << (8 - bitCount % 8));
    }
    return true;
  }
  for (size_t i = 0; i < bitCount; i += 8) {
    uint32_t count = bitCount - i >= 8 ? 8u : static_cast<uint32_t>(bitCount - i);
    uint64_t part = 0;
    ReadBitsToValue(&part, count);
    // A short last part is moved to the top of its byte, the layout WriteBits expects: 3 bits are
    // shifted left by 5.
    out[i / 8] = static_cast<uint8_t>(part << (8 - count));
  }
  return true;
}

bool BitStream::ReadUInt8(uint8_t* value) {
  uint64_t v;
  if (!ReadBitsToValue(&v, 8)) return false;
  *value = static_cast<uint8_t>(v);
  return true;
}

bool BitStream::ReadUInt16(uint16_t* value) {
  uint64_t v;
  if (!ReadBitsToValue(&v, 16)) return false;
  *value = static_cast<uint16_t>(v);
  return true;
}

bool BitStream::ReadUInt32(uint32_t* value) {
  uint64_t v;
  if (!ReadBitsToValue(&v, 32)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool BitStream::ReadUInt64(uint64_t* value) { return ReadBitsToValue(value, 64); }

bool BitStream::ReadInt32(int32_t* value) {
  uint32_t v;
  if (!ReadUInt32(&v)) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool BitStream::ReadFloat(float* value) {
  uint32_t v;
  if (!ReadUInt32(&v)) return false;
  std::memcpy(value, &v, 4);
  return true;
}

bool BitStream::ReadAddress(SystemAddress* address) {
  // Checks for both fields (32 + 16 bits) at once, so a failure neither moves the read position
  // nor sets half an address.
  if (GetNumberOfUnreadBits() < 48) return false;
  uint32_t inverted = 0;
  uint16_t port = 0;
  ReadUInt32(&inverted);
  ReadUInt16(&port);
  address->SetHostOrderAddress(~inverted);
  address->port = port;
  return true;
}

bool BitStream::IgnoreBits(size_t bitCount) {
  if (GetNumberOfUnreadBits() < bitCount) return false;
  readOffset_ += bitCount;
  return true;
}

void BitStream::AlignReadToByte() {
  size_t aligned = (readOffset_ + 7) / 8 * 8;
  // Capped at the end of the data: with 13 bits used, offset 10 goes to 13, not 16, or the unread
  // count would wrap around.
  readOffset_ = aligned < bitsUsed_ ? aligned : bitsUsed_;
}
