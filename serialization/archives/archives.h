// The archives: the six archive kinds that transfers run with, and the object-level wrapping that the
// describing and named-reading transfers of every object share.
#pragma once

#include "serialization/archives/archive_flags.h"
#include "serialization/archives/binary_reader.h"
#include "serialization/archives/binary_writer.h"
#include "serialization/streams/buffered_block_reader.h"
#include "serialization/streams/buffered_block_writer.h"
#include "serialization/layouts/common_names.h"
#include "serialization/layouts/layout_tree_builder.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/archives/reference_remapper.h"
#include "serialization/archives/transfer.h"

// An object's description is wrapped in its root field, named kRootFieldName with the class name as
// its type name.
template <class T>
void DescribeObjectLayout(T& object, LayoutTreeBuilder& builder, const char* className) {
  builder.BeginField(kRootFieldName, className, &object, 0);
  if constexpr (RecordVersion<T>() != 1) builder.SetVersion(RecordVersion<T>());
  object.Transfer(builder);
  builder.EndField();
}

// One field of a hand-written transfer: the layout builder and the named reader put a node of the
// name and type round body (a named field that is absent runs nothing; one stored with another type
// is stepped over); the remapper runs body with its flags pushed when pushRemapFlags; the binary
// kinds run body alone.
template <class Archive, class Body>
void TransferFieldNode(Archive& archive, const char* name, const char* typeName, Body body,
                       FieldMetaFlags metaFlags = 0, bool pushRemapFlags = false) {
  if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(name, typeName, nullptr, metaFlags);
    body();
    archive.EndField();
  } else if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    NamedFieldConverter converter = nullptr;
    const int found = archive.BeginField(name, typeName, &converter, false);
    if (found == kFieldAbsent) return;
    if (found > 0) body();
    archive.EndField();
  } else if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) {
    if (pushRemapFlags) archive.PushFlags(0);
    body();
    if (pushRemapFlags) archive.PopFlags();
  } else {
    body();
  }
}

// An object's named read: its root field accepts any stored type name.
template <class T>
void ReadObjectNamed(T& object, NamedFieldReader& reader, const char* className) {
  NamedFieldConverter converter = nullptr;
  int found = reader.BeginObject(className, &converter);
  if (found == kFieldAbsent) return;
  if (found > 0) {
    if constexpr (RecordVersion<T>() != 1) reader.SetExpectedVersion(RecordVersion<T>());
    object.Transfer(reader);
  } else if (converter != nullptr) {
    converter(&object, reader);
  }
  reader.EndField();
}

// What is left of the stored data of a reading archive: what a stored size or count is bounded by.
template <class Archive>
uint64_t StoredBytesLeft(Archive& archive) {
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    return archive.dataSize;
  } else {
    const uint64_t end = archive.reader.rangeEnd < archive.reader.totalSize ? archive.reader.rangeEnd
                                                                            : archive.reader.totalSize;
    const uint64_t position = archive.reader.GetPosition();
    return end > position ? end - position : 0;
  }
}

// Defines the six transfer operations of a class from its one Transfer template, so every archive
// kind runs the same field list; className is the class's stored type name.
#define ENGINE_DEFINE_TRANSFER_OPERATIONS(Class, className)                                          \
  void Class::ReadNamed(NamedFieldReader& archive) { ReadObjectNamed(*this, archive, className); }     \
  void Class::ReadSwapped(SwappedBinaryReader& archive) { Transfer(archive); }                         \
  void Class::DescribeLayout(LayoutTreeBuilder& archive) { DescribeObjectLayout(*this, archive, className); } \
  void Class::RemapReferences(ReferenceRemapper& archive) { Transfer(archive); }                       \
  void Class::ReadBinary(BinaryReader& archive) { Transfer(archive); }                                 \
  void Class::WriteBinary(BinaryWriter& archive) { Transfer(archive); }

// Instantiates a class's Transfer template for every archive kind, so that code outside the
// defining file (tests that drive one archive kind directly) can run it.
#define ENGINE_INSTANTIATE_TRANSFERS(Class)                  \
  template void Class::Transfer(NamedFieldReader&);          \
  template void Class::Transfer(SwappedBinaryReader&);       \
  template void Class::Transfer(LayoutTreeBuilder&);         \
  template void Class::Transfer(ReferenceRemapper&);         \
  template void Class::Transfer(BinaryReader&);              \
  template void Class::Transfer(BinaryWriter&)
