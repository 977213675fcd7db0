// The binary writing archive: writes fields in order, in native byte order, with the layout the two
// binary readers expect. A thin record around a BufferedBlockWriter; transfers write inline.
#pragma once

#include <cstdint>

#include "serialization/streams/buffered_block_writer.h"
#include "serialization/archives/transfer.h"

// The platform the data is written for, when it is the running one.
constexpr int32_t kRunningPlatform = -2;

class BinaryWriter;
void WriteReference(GlobalObjectId& reference, BinaryWriter& archive);
// Strings (string_transfers.cpp): a 4-byte length, then the bytes, without padding; a shared
// string's text is followed by alignment.
void WriteString(const CoreString& text, BinaryWriter& archive);
void WriteSharedStringText(const SharedString& text, BinaryWriter& archive);
void WriteFlexString(const FlexString& text, BinaryWriter& archive);

class BinaryWriter {
 public:
  static constexpr ArchiveKind kKind = ArchiveKind::kBinaryWriter;

  // Sets up the record; the caller then attaches the returned writer to its sink.
  BufferedBlockWriter& Init(ArchiveFlags archiveFlags, int32_t platform, uint32_t reservedWord) {
    flags = archiveFlags;
    reserved[0] = 0;
    reserved[1] = 0;
    targetPlatform = platform;
    reserved2 = reservedWord;
    return writer;
  }

  void Align() { writer.Pad(); }
  void WriteBlockAligned(uint32_t n, const void* data, const char* fieldName = nullptr, FieldMetaFlags metaFlags = 0) {
    (void)fieldName;
    (void)metaFlags;
    writer.Write(data, n);
    writer.Pad();
  }
  [[gnu::always_inline]] void WriteWord(const uint32_t* value, const char* fieldName = nullptr,
                                        FieldMetaFlags metaFlags = 0) {
    (void)fieldName;
    (void)metaFlags;
    writer.WriteInline(value, 4);
  }
  void WriteBytes(const void* data, uint32_t n) { writer.Write(data, n); }

  template <TransferScalar T>
  [[gnu::always_inline]] void WriteScalar(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      uint8_t byte = value ? 1 : 0;
      writer.WriteInline(&byte, 1);
    } else {
      writer.WriteInline(&value, sizeof(T));
    }
  }

  template <class T>
  [[gnu::always_inline]] void Transfer(T& value, const char* fieldName, FieldMetaFlags metaFlags = 0) {
    (void)fieldName;
    (void)metaFlags;
    if constexpr (TransferScalar<T>) {
      WriteScalar(value);
    } else if constexpr (std::is_same_v<T, CoreString>) {
      WriteString(value, *this);
    } else if constexpr (std::is_same_v<T, FlexString>) {
      WriteFlexString(value, *this);
    } else if constexpr (std::is_same_v<T, SharedString>) {
      WriteSharedStringText(value, *this);
    } else {
      value.Transfer(*this);
    }
  }
  void TransferReference(GlobalObjectId& reference, const char* fieldName, FieldMetaFlags metaFlags = 0,
                         const char* typeName = nullptr) {
    (void)fieldName;
    (void)metaFlags;
    (void)typeName;
    WriteReference(reference, *this);
  }

  ArchiveFlags flags;
  uint32_t reserved[2];
  BufferedBlockWriter writer;
  int32_t targetPlatform;  // kRunningPlatform for the running one
  uint32_t reserved2;
};
