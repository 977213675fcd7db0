// What the stored-object fuzz targets share: reports dropped, the object system started once, and
// an object read from the fuzzer's bytes (viewed in place, not copied) by one reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/reporting/report.h"
#include "objects/core/object_system_lifecycle.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

inline void DropFuzzReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

// Silences reports and starts the object system, once per process; setUp runs before the start.
template <class SetUp>
bool StartQuietObjectSystemOnce(SetUp setUp) {
  static const bool started = [&] {
    SetReportHandler(&DropFuzzReport);
    setUp();
    return StartObjectSystem();
  }();
  return started;
}
inline bool StartQuietObjectSystemOnce() {
  return StartQuietObjectSystemOnce([] {});
}

template <class Reader, class T>
void ReadFromFuzzBytes(T& object, const uint8_t* data, size_t size) {
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  Reader reader;
  reader.Init(Reader::kSwapBytes ? kArchiveSwapBytes : 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(size));
  object.Transfer(reader);
  reader.reader.Detach();
}
