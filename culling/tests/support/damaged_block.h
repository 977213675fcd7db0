// The fuzz targets' damage: the input's first two bytes choose a position among the tables (the
// header stays valid) and the rest overwrites the block from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "culling/data/kit_constants.h"

// size must be at least 2.
inline std::vector<uint8_t> DamageBlockTables(const std::vector<uint8_t>& base, const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes = base;
  const size_t tables = bytes.size() - kVisibilityBlockHeaderSize;
  const size_t at = kVisibilityBlockHeaderSize + (static_cast<size_t>(data[0]) << 8 | data[1]) % tables;
  const size_t count = size - 2 < bytes.size() - at ? size - 2 : bytes.size() - at;
  std::memcpy(bytes.data() + at, data + 2, count);
  return bytes;
}
