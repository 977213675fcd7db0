// An object's binary stored form as bytes, and back through a chosen binary reader (a copy of the
// bytes, so a reader sees exactly the given length) or the named reader over the object's layout:
// the transfer tests' round trips.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

template <class T>
std::vector<uint8_t> WriteStoredBytes(T& object) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  {
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    object.Transfer(writer);
    EXPECT_TRUE(writer.writer.Finish());
  }
  std::vector<uint8_t> out(bytes.data, bytes.data + bytes.size);
  bytes.FreeStorage();
  return out;
}

// False when the reader failed.
template <class Reader, class T>
bool ReadStoredBytes(T& object, const std::vector<uint8_t>& data) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  bytes.ReserveElements(std::max<size_t>(data.size(), 1));
  if (!data.empty()) std::memcpy(bytes.data, data.data(), data.size());
  bytes.size = data.size();
  MemoryBlockSource source(bytes);
  Reader reader;
  reader.Init(Reader::kSwapBytes ? kArchiveSwapBytes : 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(data.size()));
  object.Transfer(reader);
  const bool failed = reader.reader.HasFailed();
  reader.reader.Detach();
  bytes.FreeStorage();
  return !failed;
}

// The bytes read by the named reader over the layout a fresh T describes of itself as className,
// after edit(tree) changed it (an older stored version, say); false when the reader failed.
template <class T, class Edit>
bool ReadStoredBytesNamed(T& object, const std::vector<uint8_t>& data, const char* className, Edit edit) {
  LayoutTree tree;
  {
    T model(kMemoryTagDefault, 0);
    LayoutTreeBuilder builder;
    builder.Init(&tree, 0, &model, sizeof model);
    DescribeObjectLayout(model, builder, className);
  }
  edit(tree);
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data.data()), data.size());
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  const auto length = static_cast<uint32_t>(data.size());
  reader.Setup(tree.Root(), 0, length, 0, kMemoryTagDefault).Attach(&source, 0, length);
  ReadObjectNamed(object, reader, className);
  const bool failed = reader.reader.HasFailed();
  reader.reader.Detach();
  return !failed;
}
