// The named-field reading archive: reads an object whose stored layout differs from the running one
// by looking every field up by name in the object's stored layout tree; absent fields keep the
// defaults that Reset gave them, fields of another stored type go to a converter. Until stored
// layout trees are read, no stored field is found, so a named read leaves every field as it is.
#pragma once

#include <cstdint>

#include "foundation/memory_manager.h"
#include "serialization/buffered_block_reader.h"
#include "serialization/transfer.h"

class NamedFieldReader;

// Reads the current field's stored value, converts it and stores it at destination.
using NamedFieldConverter = bool (*)(void* destination, NamedFieldReader& reader);

// BeginField results.
constexpr int kFieldAbsent = 0;
constexpr int kFieldPresent = 1;
constexpr int kFieldPresentFixedSize = 2;  // fixed size, no alignment inside or after: one read
constexpr int kFieldOtherType = -1;

class NamedFieldReader {
 public:
  static constexpr ArchiveKind kKind = ArchiveKind::kNamedFieldReader;

  NamedFieldReader();

  // Sets up the record for one object; the caller then attaches the returned reader to its source
  // for the dataSize bytes from dataStart.
  BufferedBlockReader& Setup(uint32_t start, uint32_t size, ArchiveFlags archiveFlags, MemoryTag label);

  // kFieldAbsent, kFieldPresent, kFieldPresentFixedSize or kFieldOtherType; after any result but
  // kFieldAbsent the caller calls EndField.
  int BeginField(const char* fieldName, const char* typeName, NamedFieldConverter* converterOut, bool acceptAnyType);
  void EndField();
  // Opens an array and reads its stored count; false (nothing opened, count unchanged) when absent.
  bool BeginArray(const char* fieldName, const char* typeName, int32_t* countOut);
  void EndArray();

  void SetExpectedVersion(int32_t version);
  bool IsStoredVersion(int16_t version) const { return storedVersion == version; }
  bool IsStoredVersionAtMost(int16_t version) const { return storedVersion <= version; }
  bool WasLastFieldFound() const { return lastFieldFound != 0; }

  // n bytes of the current field's stored value, byte-reversed under kArchiveSwapBytes.
  void ReadFieldValue(void* destination, uint32_t n);
  void Align() {}

  template <class T>
  void Transfer(T& value, const char* fieldName, FieldMetaFlags metaFlags = 0) {
    (void)metaFlags;
    NamedFieldConverter converter = nullptr;
    if constexpr (TransferScalar<T>) {
      int found = BeginField(fieldName, ScalarTypeName<T>(), &converter, false);
      if (found == kFieldAbsent) return;
      if (found > 0) {
        uint8_t bytes[sizeof(T)];
        ReadFieldValue(bytes, sizeof(T));
        StoreScalarBytes(value, bytes);
      } else if (converter != nullptr) {
        converter(&value, *this);
      }
      EndField();
    } else {
      int found = BeginField(fieldName, RecordTypeName<T>(), &converter, false);
      if (found == kFieldAbsent) return;
      if (found > 0) {
        if constexpr (RecordVersion<T>() != 1) SetExpectedVersion(RecordVersion<T>());
        value.Transfer(*this);
      } else if (converter != nullptr) {
        converter(&value, *this);
      }
      EndField();
    }
  }
  void TransferReference(GlobalObjectId& reference, const char* fieldName, FieldMetaFlags metaFlags = 0,
                         const char* typeName = nullptr);

  ArchiveFlags flags;
  uint32_t reserved;
  uint32_t memoryLabel;
  BufferedBlockReader reader;
  uint32_t dataStart;
  uint32_t dataSize;
  uint32_t fieldPosition;  // stored position of the current field's data
  int32_t expectedVersion;
  int16_t storedVersion;
  uint8_t lastFieldFound;
};

// Reads the two stored children of a reference field into reference.
void ReadNamedObjectReference(GlobalObjectId& reference, NamedFieldReader& reader);
