// The two binary reading archives: BinaryReader reads fields in stored order in native byte order,
// SwappedBinaryReader reads data of the other byte order and reverses every multi-byte scalar,
// array count and word (single bytes and raw byte blocks are never changed). Both are thin records
// around a BufferedBlockReader; the transfers read inline through it.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "serialization/streams/buffered_block_reader.h"
#include "serialization/archives/transfer.h"

class BinaryReader;
class SwappedBinaryReader;
void ReadReference(GlobalObjectId& reference, BinaryReader& archive);
void ReadReferenceSwapped(GlobalObjectId& reference, SwappedBinaryReader& archive);
// Strings (string_transfers.cpp): a 4-byte length, then the bytes in one block read. A shared
// string's text is followed by alignment.
void ReadString(CoreString& text, BinaryReader& archive);
void ReadStringSwapped(CoreString& text, SwappedBinaryReader& archive);
void ReadTempString(TempString& text, BinaryReader& archive);
void ReadTempStringSwapped(TempString& text, SwappedBinaryReader& archive);
void ReadSharedStringText(SharedString& text, BinaryReader& archive);
void ReadSharedStringTextSwapped(SharedString& text, SwappedBinaryReader& archive);
void ReadFlexString(FlexString& text, BinaryReader& archive);
void ReadFlexStringSwapped(FlexString& text, SwappedBinaryReader& archive);

template <class Derived, bool kSwap>
class BinaryReaderCore {
 public:
  static constexpr bool kSwapBytes = kSwap;

  // Sets up the record for one object; the caller then attaches the returned reader to its source.
  BufferedBlockReader& Init(ArchiveFlags archiveFlags, MemoryTag label) {
    flags = archiveFlags;
    reserved = 0;
    memoryLabel = static_cast<uint32_t>(label);
    reader.Reset();
    return reader;
  }

  void Align() { reader.Align(); }
  void ReadBytes(void* buffer, uint32_t n) { reader.ReadLarge(buffer, n); }
  // n bytes into buffer, or skipped when buffer is null, then aligned; nothing at all when n is 0.
  void ReadBlockAligned(uint32_t n, void* buffer, const char* fieldName = nullptr, FieldMetaFlags metaFlags = 0) {
    (void)fieldName;
    (void)metaFlags;
    if (n == 0) return;
    if (buffer != nullptr) {
      reader.ReadLarge(buffer, n);
    } else {
      reader.Skip(n);
    }
    reader.Align();
  }
  [[gnu::always_inline]] void ReadWord(uint32_t* destination, const char* fieldName = nullptr,
                                       FieldMetaFlags metaFlags = 0) {
    (void)fieldName;
    (void)metaFlags;
    reader.Read(destination, 4);
    if constexpr (kSwap) *destination = __builtin_bswap32(*destination);
  }
  // A stored element count, checked against the bytes left in the range: a count the range cannot
  // hold (elements of at least elementSize bytes) is a range violation and reads as 0.
  uint32_t ReadCount(uint32_t elementSize) {
    uint32_t count;
    ReadWord(&count);
    return reader.CheckCount(count, elementSize);
  }

  template <TransferScalar T>
  [[gnu::always_inline]] void ReadScalar(T& value) {
    uint8_t bytes[sizeof(T)];
    reader.Read(bytes, sizeof(T));
    if constexpr (kSwap && sizeof(T) > 1) {
      T raw;
      std::memcpy(&raw, bytes, sizeof(T));
      raw = ReverseScalarBytes(raw);
      std::memcpy(bytes, &raw, sizeof(T));
    }
    StoreScalarBytes(value, bytes);
  }

  // One field of any kind; the name and meta flags matter only to the other archive kinds.
  template <class T>
  [[gnu::always_inline]] void Transfer(T& value, const char* fieldName, FieldMetaFlags metaFlags = 0) {
    (void)fieldName;
    (void)metaFlags;
    if constexpr (TransferScalar<T>) {
      ReadScalar(value);
    } else if constexpr (std::is_same_v<T, CoreString>) {
      if constexpr (kSwap) {
        ReadStringSwapped(value, static_cast<Derived&>(*this));
      } else {
        ReadString(value, static_cast<Derived&>(*this));
      }
    } else if constexpr (std::is_same_v<T, FlexString>) {
      if constexpr (kSwap) {
        ReadFlexStringSwapped(value, static_cast<Derived&>(*this));
      } else {
        ReadFlexString(value, static_cast<Derived&>(*this));
      }
    } else if constexpr (std::is_same_v<T, SharedString>) {
      if constexpr (kSwap) {
        ReadSharedStringTextSwapped(value, static_cast<Derived&>(*this));
      } else {
        ReadSharedStringText(value, static_cast<Derived&>(*this));
      }
    } else {
      value.Transfer(static_cast<Derived&>(*this));
    }
  }
  // An object reference: 12 stored bytes.
  void TransferReference(GlobalObjectId& reference, const char* fieldName, FieldMetaFlags metaFlags = 0,
                         const char* typeName = nullptr) {
    (void)fieldName;
    (void)metaFlags;
    (void)typeName;
    if constexpr (kSwap) {
      ReadReferenceSwapped(reference, static_cast<Derived&>(*this));
    } else {
      ReadReference(reference, static_cast<Derived&>(*this));
    }
  }

  ArchiveFlags flags;
  uint32_t reserved;
  uint32_t memoryLabel;  // tag of the arrays and buffers the transfers allocate for the object
  BufferedBlockReader reader;
};

class BinaryReader : public BinaryReaderCore<BinaryReader, false> {
 public:
  static constexpr ArchiveKind kKind = ArchiveKind::kBinaryReader;
};

class SwappedBinaryReader : public BinaryReaderCore<SwappedBinaryReader, true> {
 public:
  static constexpr ArchiveKind kKind = ArchiveKind::kSwappedBinaryReader;
};

// Reads 8 bytes of the other byte order: both halves byte-reversed and exchanged.
void ReadInt64Swapped(SwappedBinaryReader& archive, void* destination);
