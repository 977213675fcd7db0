// The peer layer's bit stream: bits packed most significant first, bools as one bit, multi-byte
// integers in network byte order, a system address as its bit-inverted IPv4 address and its port.
// A read past the end fails and leaves its target unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/raknet/peer_address.h"

class BitStream {
 public:
  BitStream() = default;
  // Reads from a copy of size bytes of data (8 x size bits).
  BitStream(const uint8_t* data, size_t size);

  void Reset();
  void ResetReadPointer() { readOffset_ = 0; }

  void WriteBit(bool value);
  void Write(bool value) { WriteBit(value); }
  // Writes the low bitCount bits of value, most significant first (bitCount 0..64).
  void WriteBitsFromValue(uint64_t value, uint32_t bitCount);
  // Writes bitCount bits of data starting at its first byte's top bit.
  void WriteBits(const uint8_t* data, size_t bitCount);
  void WriteBytes(const void* data, size_t size) { WriteBits(static_cast<const uint8_t*>(data), size * 8); }
  void WriteUInt8(uint8_t value) { WriteBitsFromValue(value, 8); }
  void WriteUInt16(uint16_t value) { WriteBitsFromValue(value, 16); }
  void WriteUInt32(uint32_t value) { WriteBitsFromValue(value, 32); }
  void WriteUInt64(uint64_t value) { WriteBitsFromValue(value, 64); }
  void WriteInt32(int32_t value) { WriteUInt32(static_cast<uint32_t>(value)); }
  void WriteFloat(float value);
  void WriteAddress(const SystemAddress& address);
  // Pads the write position to the next whole byte.
  void AlignWriteToByte();

  bool ReadBit(bool* value);
  bool Read(bool* value) { return ReadBit(value); }
  bool ReadBitsToValue(uint64_t* value, uint32_t bitCount);
  bool ReadBits(uint8_t* out, size_t bitCount);
  bool ReadBytes(void* out, size_t size) { return ReadBits(static_cast<uint8_t*>(out), size * 8); }
  bool ReadUInt8(uint8_t* value);
  bool ReadUInt16(uint16_t* value);
  bool ReadUInt32(uint32_t* value);
  bool ReadUInt64(uint64_t* value);
  bool ReadInt32(int32_t* value);
  bool ReadFloat(float* value);
  bool ReadAddress(SystemAddress* address);
  // Moves the read position forward; false (position unchanged) past the end.
  bool IgnoreBits(size_t bitCount);
  void AlignReadToByte();

  size_t GetNumberOfBitsUsed() const { return bitsUsed_; }
  size_t GetNumberOfBytesUsed() const { return (bitsUsed_ + 7) / 8; }
  size_t GetNumberOfUnreadBits() const { return bitsUsed_ - readOffset_; }
  size_t GetReadOffset() const { return readOffset_; }
  const uint8_t* GetData() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
  size_t bitsUsed_ = 0;
  size_t readOffset_ = 0;
};
