// The layout-describing archive: runs a type's transfer and records one layout tree node per field
// (name, type name, byte size, version, meta flags, running index, offset in the object) instead of
// data. The nodes go into a LayoutTree; until the tree code is in place the builder keeps only its
// running index and the depth of the open fields.
#pragma once

#include <cstdint>

#include "serialization/transfer.h"

class LayoutTree;

class LayoutTreeBuilder {
 public:
  static constexpr ArchiveKind kKind = ArchiveKind::kLayoutTreeBuilder;

  void Init(LayoutTree* layoutTree, ArchiveFlags archiveFlags, const void* object, uint32_t size);
  void SetSecondRange(const void* base, uint32_t size);

  void BeginField(const char* fieldName, const char* typeName, const void* fieldAddress, FieldMetaFlags metaFlags);
  void EndField();
  void EndVariableSizeField();
  void SetByteSize(int32_t byteSize);
  void SetVersion(int16_t version);
  // The stream is aligned to 4 bytes after the field just closed.
  void Align();
  void BeginArray(const char* fieldName, const char* typeName, const void* countAddress, FieldMetaFlags metaFlags);

  template <class T>
  void Transfer(T& value, const char* fieldName, FieldMetaFlags metaFlags = 0) {
    if constexpr (TransferScalar<T>) {
      BeginField(fieldName, ScalarTypeName<T>(), &value, metaFlags);
      SetByteSize(static_cast<int32_t>(sizeof(T)));
      EndField();
    } else {
      BeginField(fieldName, RecordTypeName<T>(), &value, metaFlags);
      if constexpr (RecordVersion<T>() != 1) SetVersion(RecordVersion<T>());
      value.Transfer(*this);
      EndField();
    }
  }
  // A reference field: its node with the reference's type name, and the two stored children.
  void TransferReference(GlobalObjectId& reference, const char* fieldName, FieldMetaFlags metaFlags = 0,
                         const char* typeName = nullptr);

  ArchiveFlags flags;
  uint32_t reserved[2];
  LayoutTree* tree;  // not owned
  const uint8_t* objectBase;
  uint32_t objectSize;
  const uint8_t* secondBase;
  uint32_t secondSize;
  int32_t nextIndex;
  int32_t openFields;  // depth of the open fields, 0 when none is open
};

// The describer's form of a reference: the file index and object id children.
void WriteNamedReference(GlobalObjectId& reference, LayoutTreeBuilder& builder);
