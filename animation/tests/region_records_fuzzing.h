// What the fuzz targets of records in the relocatable region share: one input read through both
// binary readers and the named reader in both byte orders, reports dropped, and the region holding
// afterwards exactly what it held before (every block read is freed again, or the target aborts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "serialization/archives/archives.h"
#include "serialization/archives/relocatable_region.h"
#include "serialization/tests/fuzz_reading.h"

using FuzzBinaryRead = void (*)(const uint8_t* data, size_t size);
using FuzzNamedRead = void (*)(const DynamicArray<uint8_t>& bytes, ArchiveFlags flags);

inline int FuzzRegionRecords(const uint8_t* data, size_t size, FuzzBinaryRead readBinary, FuzzBinaryRead readSwapped,
                             FuzzNamedRead readNamed) {
  static const bool quiet = [] {
    SetReportHandler(&DropFuzzReport);
    return true;
  }();
  (void)quiet;
  const size_t used = relocatable_region::GetUsedBytes();
  readBinary(data, size);
  readSwapped(data, size);
  std::vector<uint8_t> content(data, data + size);
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(content.data(), content.size());
  readNamed(bytes, kArchiveMemoryCopy);
  readNamed(bytes, kArchiveMemoryCopy | kArchiveSwapBytes);
  if (relocatable_region::GetUsedBytes() != used) std::abort();
  return 0;
}
