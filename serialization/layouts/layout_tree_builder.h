// The layout-describing archive: runs a type's transfer and records one layout tree node per field
// (field name, type name, byte size, version, array mark, meta flags, running index and, when the
// field lies inside the described object, its byte offset) instead of data. The result is compared
// with stored trees to choose the reader for an object, and its offsets let other code find a field
// of a live object by name.
#pragma once

#include <cstdint>
#include <type_traits>

#include "serialization/layouts/layout_tree.h"
#include "serialization/archives/transfer.h"

class CoreString;
class SharedString;
class FlexString;

class LayoutTreeBuilder {
 public:
  static constexpr ArchiveKind kKind = ArchiveKind::kLayoutTreeBuilder;

  // layoutTree must hold exactly its root node; object (objectSize bytes) is where offsets are
  // measured from, null when none are wanted.
  void Init(LayoutTree* layoutTree, ArchiveFlags archiveFlags, const void* object, uint32_t size);
  // A second memory range of the object; offsets inside it get the high bit.
  void SetSecondRange(const void* base, uint32_t size);

  // Opens a child of the current node, or fills the root for the first call.
  void BeginField(const char* fieldName, const char* typeName, const void* fieldAddress, FieldMetaFlags metaFlags);
  // Closes the current node, adding its size to its parent's.
  void EndField();
  // Marks the current node variable-sized, then closes it.
  void EndVariableSizeField();
  void SetByteSize(int32_t byteSize);
  void SetVersion(int16_t version);
  // The stream is aligned to 4 bytes after the field just closed.
  void Align();
  // Opens an array node and describes its count; the caller describes one element under
  // kArrayElementFieldName and closes the array with EndVariableSizeField.
  void BeginArray(const char* fieldName, const char* typeName, const void* countAddress, FieldMetaFlags metaFlags);

  // The character array of a string: an array node (kArrayFieldName) with 1-byte kTypeNameChar
  // elements, without alignment.
  void DescribeStringCharacters(const char* characters, FieldMetaFlags metaFlags);
  // The characters of a CoreString or SharedString field (inside the field's own node), aligned.
  void DescribeString(const CoreString& text);
  void DescribeSharedString();

  template <class T>
  void Transfer(T& value, const char* fieldName, FieldMetaFlags metaFlags = 0) {
    if constexpr (TransferScalar<T>) {
      BeginField(fieldName, ScalarTypeName<T>(), &value, metaFlags);
      SetByteSize(static_cast<int32_t>(sizeof(T)));
      EndField();
    } else if constexpr (std::is_same_v<T, CoreString>) {
      BeginField(fieldName, kTypeNameString, &value, metaFlags);
      DescribeString(value);
      EndField();
    } else if constexpr (std::is_same_v<T, FlexString>) {
      BeginField(fieldName, kTypeNameString, &value, metaFlags);
      DescribeStringCharacters(value.CStr(), kFieldCarried);
      Align();
      EndField();
    } else if constexpr (std::is_same_v<T, SharedString>) {
      BeginField(fieldName, kTypeNameString, &value, metaFlags);
      DescribeSharedString();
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
  LayoutTreeIterator current;  // the open node; null before the first field and after the root closed
  const uint8_t* objectBase;
  uint32_t objectSize;
  const uint8_t* secondBase;
  uint32_t secondSize;
  int32_t nextIndex;

 private:
  // The open nodes from the root down, with the last child each has closed (-1 for none), so that
  // closing a field and aligning after one cost no scan of the tree.
  struct OpenNode {
    int32_t node;
    int32_t lastChild;
  };
  static constexpr int32_t kMaxOpenNodes = 256;  // one per depth a node can record
  OpenNode open_[kMaxOpenNodes];
  int32_t openCount_;
  // Fields opened below a node that could not be added; they are ignored until closed.
  int32_t droppedFields_;
};

// The describer's form of a reference: the file index and object id children.
void WriteNamedReference(GlobalObjectId& reference, LayoutTreeBuilder& builder);
