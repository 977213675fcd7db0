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
#include "serialization/streams/memory_block_source.h"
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

// An asset of class Asset (stored type name kClassName) read from the fuzz bytes by Reader, then
// handed to kWalk, which aborts on anything a kept record must not hold.
template <class Asset, class Reader, auto kWalk>
void ReadFuzzedAsset(const uint8_t* data, size_t size) {
  Asset asset(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<Reader>(asset, data, size);
  kWalk(asset);
}

// The same with the named reader over the layout the asset describes.
template <class Asset, const char* kClassName, auto kWalk>
void ReadFuzzedAssetNamed(const DynamicArray<uint8_t>& bytes, ArchiveFlags flags) {
  static LayoutTree* tree = [] {
    auto* described = new LayoutTree;
    Asset shape(kMemoryTagDefault, 0);
    LayoutTreeBuilder builder;
    builder.Init(described, 0, &shape, sizeof shape);
    DescribeObjectLayout(shape, builder, kClassName);
    return described;
  }();
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  reader.Setup(tree->Root(), 0, static_cast<uint32_t>(bytes.size), flags, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(bytes.size));
  Asset asset(kMemoryTagDefault, 0);
  ReadObjectNamed(asset, reader, kClassName);
  reader.reader.Detach();
  if (reader.frames.size != 0 || reader.arrays.size != 0) std::abort();
  kWalk(asset);
}

// One input read as an asset through every reader.
template <class Asset, const char* kClassName, auto kWalk>
int FuzzAssetReads(const uint8_t* data, size_t size) {
  return FuzzRegionRecords(data, size, &ReadFuzzedAsset<Asset, BinaryReader, kWalk>,
                           &ReadFuzzedAsset<Asset, SwappedBinaryReader, kWalk>,
                           &ReadFuzzedAssetNamed<Asset, kClassName, kWalk>);
}
