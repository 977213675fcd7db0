// The fuzz targets' damage: the input's first two bytes choose a position among the tables (the
// header stays valid) and the rest overwrites the block from there; and one input's run on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "culling/data/kit_constants.h"
#include "culling/data/visibility_data_block.h"
#include "foundation/reporting/report.h"

// size must be at least 2.
inline std::vector<uint8_t> DamageBlockTables(const std::vector<uint8_t>& base, const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes = base;
  const size_t tables = bytes.size() - kVisibilityBlockHeaderSize;
  const size_t at = kVisibilityBlockHeaderSize + (static_cast<size_t>(data[0]) << 8 | data[1]) % tables;
  const size_t count = size - 2 < bytes.size() - at ? size - 2 : bytes.size() - at;
  std::memcpy(bytes.data() + at, data + 2, count);
  return bytes;
}

// One fuzz input's run on a damaged copy of base: reports are dropped while it lasts, the block is
// null when the loader refuses it, and the random numbers are seeded by the whole input.
class DamagedBlockRun {
 public:
  DamagedBlockRun(const std::vector<uint8_t>& base, const uint8_t* data, size_t size)
      : bytes_(DamageBlockTables(base, data, size)), seed_(data, data + size), random(seed_) {
    SetReportHandler(&DropReport);
    block = LoadVisibilityData(bytes_.data(), bytes_.size());
  }
  ~DamagedBlockRun() {
    if (block != nullptr) ReleaseVisibilityData(block);
    SetReportHandler(nullptr);
  }
  DamagedBlockRun(const DamagedBlockRun&) = delete;
  DamagedBlockRun& operator=(const DamagedBlockRun&) = delete;

 private:
  static void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}
  std::vector<uint8_t> bytes_;
  std::seed_seq seed_;

 public:
  std::mt19937 random;
  VisibilityDataBlock* block = nullptr;
};
