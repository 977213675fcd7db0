// What the fuzz targets of plain particle records (value sources and module records, made without
// the object table) share: the bytes read as a fresh record through both binary readers and the
// named reader in both byte orders, over the layout the record's type describes, each read record
// handed to check.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/reporting/report.h"

#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

namespace particle_fuzz {

template <class T>
LayoutTree& ValueLayoutOf(const char* name) {
  static LayoutTree* tree = [name] {
    auto* described = new LayoutTree;
    T shape;
    LayoutTreeBuilder builder;
    builder.Init(described, 0, &shape, sizeof shape);
    DescribeObjectLayout(shape, builder, name);
    return described;
  }();
  return *tree;
}

template <class Reader, class T, class Check>
void ReadValueBinary(const DynamicArray<uint8_t>& bytes, ArchiveFlags flags, Check& check) {
  MemoryBlockSource source(bytes);
  Reader archive;
  archive.Init(flags, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(bytes.size));
  T value;
  value.Transfer(archive);
  archive.reader.Detach();
  check(value);
}

// One named reader per record type and byte order for the process, as a load reads every record of
// a type through one: its plan of the last record's look-ups is replayed where the next one matches
// it, so the replay is what most inputs run, and the plain look-up where they differ.
template <class T, bool Swapped, class Check>
void ReadValueNamed(const DynamicArray<uint8_t>& bytes, const char* name, Check& check) {
  const ArchiveFlags flags = Swapped ? kArchiveMemoryCopy | kArchiveSwapBytes : kArchiveMemoryCopy;
  MemoryBlockSource source(bytes);
  static NamedFieldReader& reader = *new NamedFieldReader;
  reader.Setup(ValueLayoutOf<T>(name).Root(), 0, static_cast<uint32_t>(bytes.size), flags, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(bytes.size));
  T value;
  ReadObjectNamed(value, reader, name);
  reader.reader.Detach();
  if (reader.frames.size != 0 || reader.arrays.size != 0) std::abort();
  check(value);
}

template <class T, class Check>
void ReadValueInEveryKind(const DynamicArray<uint8_t>& bytes, const char* name, Check check) {
  ReadValueBinary<BinaryReader, T>(bytes, kArchiveMemoryCopy, check);
  ReadValueBinary<SwappedBinaryReader, T>(bytes, kArchiveMemoryCopy | kArchiveSwapBytes, check);
  ReadValueNamed<T, false>(bytes, name, check);
  ReadValueNamed<T, true>(bytes, name, check);
}

// A fuzz input as the readers take it, with the reports of damaged input silenced: body(bytes).
template <class Body>
int WithQuietFuzzBytes(const uint8_t* data, size_t size, Body body) {
  static const bool quiet = [] {
    SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
    return true;
  }();
  (void)quiet;
  std::vector<uint8_t> content(data, data + size);
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(content.data(), content.size());
  body(static_cast<const DynamicArray<uint8_t>&>(bytes));
  return 0;
}

}  // namespace particle_fuzz
