// CRC-32 of archive blocks and other checked data: the reflected form of the polynomial 0x04C11DB7
// (0xEDB88320), as in zip and PNG. Callers start from ReturnAllOnes(), feed any number of ranges
// through Crc32Update and finish with BitwiseComplement.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);

constexpr uint32_t ReturnAllOnes() { return 0xFFFFFFFFu; }
constexpr uint32_t BitwiseComplement(uint32_t value) { return ~value; }

// The whole computation over one range.
inline uint32_t Crc32(const void* data, size_t length) {
  return BitwiseComplement(Crc32Update(ReturnAllOnes(), data, length));
}
