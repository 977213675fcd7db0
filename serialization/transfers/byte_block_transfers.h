// Large opaque byte runs stored as one block field (a 4-byte count, the bytes, zero padding to 4) and
// moved in one piece; the record naming where data kept outside an object lies; and the 16-byte
// content hash. Each has one operation per archive kind.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"
#include "serialization/archives/archives.h"

// Byte blocks. The caller knows the count and holds the buffer.
void DescribeByteBlock(const char* fieldName, FieldMetaFlags metaFlags, LayoutTreeBuilder& builder);
void WriteByteBlock(uint32_t count, const void* bytes, BinaryWriter& archive);
// Reads the count; the caller sizes its buffer and then reads the bytes (a null buffer skips them).
uint32_t ReadByteBlockCount(BinaryReader& archive);
uint32_t ReadByteBlockCount(SwappedBinaryReader& archive);
void ReadByteBlockBytes(uint32_t count, void* buffer, BinaryReader& archive);
void ReadByteBlockBytes(uint32_t count, void* buffer, SwappedBinaryReader& archive);
// Named: the stored count (0 when the field is absent), leaving the cursor after the count; then
// ReadBytes takes count bytes from there.
void BeginByteBlock(uint32_t* countOut, const char* fieldName, NamedFieldReader& reader);
void ReadByteBlockBytes(uint32_t count, void* buffer, NamedFieldReader& reader);

// Where data kept outside an object lies: an offset and size in the file at path.
struct StreamedDataLocation {
  uint32_t offset = 0;
  uint32_t size = 0;
  CoreString path;

  static const char* const kTransferTypeName;
  void Describe(const char* fieldName, LayoutTreeBuilder& builder);
  void ReadNamed(const char* fieldName, NamedFieldReader& reader);
  void Read(BinaryReader& archive);
  void ReadSwapped(SwappedBinaryReader& archive);
  void Write(BinaryWriter& archive);
};

extern const char* const kTypeNameHash128;
// The byte field names, "byte0" to "byte15".
extern const char* const kHash128ByteNames[16];

// The enclosing type opens and closes the field (type kTypeNameHash128); these transfer the bytes.
void DescribeHash128(Hash128& value, LayoutTreeBuilder& builder);
void ReadNamedHash128(Hash128& value, NamedFieldReader& reader);
void ReadHash128(Hash128& value, BinaryReader& archive);
void ReadHash128Swapped(Hash128& value, SwappedBinaryReader& archive);
void WriteHash128(Hash128& value, BinaryWriter& archive);
// A whole Hash128 field for any archive kind (the remapper visits nothing).
template <class Archive>
void TransferHash128Field(Hash128& value, const char* fieldName, Archive& archive, FieldMetaFlags metaFlags = 0) {
  if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(fieldName, kTypeNameHash128, &value, metaFlags);
    DescribeHash128(value, archive);
    archive.EndField();
  } else if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    NamedFieldConverter converter = nullptr;
    int found = archive.BeginField(fieldName, kTypeNameHash128, &converter, false);
    if (found == kFieldAbsent) return;
    if (found > 0) {
      ReadNamedHash128(value, archive);
    } else if (converter != nullptr) {
      converter(&value, archive);
    }
    archive.EndField();
  } else if constexpr (Archive::kKind == ArchiveKind::kBinaryReader) {
    ReadHash128(value, archive);
  } else if constexpr (Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
    ReadHash128Swapped(value, archive);
  } else if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
    WriteHash128(value, archive);
  } else if constexpr (Archive::kKind == ArchiveKind::kJsonWriter || Archive::kKind == ArchiveKind::kJsonReader) {
    // An object of the sixteen byte fields, as the named form has them.
    archive.TransferField(fieldName, kTypeNameHash128, metaFlags, [&] {
      if constexpr (Archive::kKind == ArchiveKind::kJsonReader) {
        if (!archive.current->IsObject()) return;
      }
      for (int i = 0; i < 16; ++i) archive.Transfer(value.bytes[i], kHash128ByteNames[i]);
    });
  }
}
