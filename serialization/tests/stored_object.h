// Test helper: an object as an object file stores it, its layout tree (from the describer) and its
// bytes (from the binary writer), read back with any reader kind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

class StoredObject {
 public:
  StoredObject() { bytes_.tag = kMemoryTagDefault; }
  ~StoredObject() { bytes_.FreeStorage(); }
  StoredObject(const StoredObject&) = delete;
  StoredObject& operator=(const StoredObject&) = delete;

  // Describes and writes record as an object of class className.
  template <class T>
  void Store(T& record, const char* className, ArchiveFlags flags = 0) {
    LayoutTreeBuilder builder;
    builder.Init(&tree, flags, &record, sizeof record);
    DescribeObjectLayout(record, builder, className);
    MemoryBlockSink sink(bytes_);
    BinaryWriter writer;
    writer.Init(flags, kRunningPlatform, 0).Attach(&sink);
    record.Transfer(writer);
    ASSERT_TRUE(writer.writer.Finish());
  }

  // Reads record as an object of class className with the named reader; returns the end position
  // the block reader stands at. The frame stacks must be empty again afterwards.
  template <class T>
  uint32_t ReadNamed(T& record, const char* className, ArchiveFlags flags = 0, FieldRenameRegistry* renames = nullptr) {
    MemoryBlockSource source(bytes_);
    NamedFieldReader reader;
    reader.Setup(tree.Root(), 0, Size(), flags, kMemoryTagDefault).Attach(&source, 0, Size());
    reader.SetRenames(renames);
    ReadObjectNamed(record, reader, className);
    EXPECT_EQ(reader.frames.size, 0u);
    EXPECT_EQ(reader.arrays.size, 0u);
    failed = reader.reader.HasFailed();
    return reader.reader.Detach();
  }

  // Reads record with the binary reader kind R.
  template <class R, class T>
  uint32_t ReadBinary(T& record, ArchiveFlags flags = 0) {
    MemoryBlockSource source(bytes_);
    R reader;
    reader.Init(flags, kMemoryTagDefault).Attach(&source, 0, Size());
    record.Transfer(reader);
    failed = reader.reader.HasFailed();
    return reader.reader.Detach();
  }

  // Sets reader up over the stored object for a test that drives it field by field; source must
  // be a source over Data().
  void Attach(NamedFieldReader& reader, MemoryBlockSource& source, ArchiveFlags flags = 0) {
    reader.Setup(tree.Root(), 0, Size(), flags, kMemoryTagDefault).Attach(&source, 0, Size());
  }

  const DynamicArray<uint8_t>& Data() const { return bytes_; }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size); }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(bytes_.data, bytes_.data + bytes_.size); }
  // Replaces the stored bytes, keeping the tree.
  void SetBytes(const std::vector<uint8_t>& bytes) {
    bytes_.size = 0;
    ASSERT_TRUE(bytes_.ReserveElements(std::max<size_t>(bytes.size(), 1)));
    if (!bytes.empty()) std::memcpy(bytes_.data, bytes.data(), bytes.size());
    bytes_.size = bytes.size();
  }

  LayoutTree tree;
  bool failed = false;

 private:
  DynamicArray<uint8_t> bytes_;
};

// A byte-reversed copy of each scalar of a record's binary form; the tests build it field by field.
inline void ReverseRange(std::vector<uint8_t>& bytes, size_t at, size_t n) {
  std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
}
