// Where the bulk data of an asset lives when it is kept outside the asset's object data (audio
// clips read theirs from such a range): a file path, a 64-bit byte offset and a 64-bit byte size.
// Stored as the path string, padding to 4 bytes, then the offset and the size (8 bytes each), in the
// file's byte order. Named apart from the texture records' 32-bit location, which is another format.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "serialization/archives/archives.h"
#include "serialization/archives/binary_reader.h"

struct StreamedDataLocation64 {
  CoreString path;
  uint64_t offset = 0;
  uint64_t size = 0;

  static const char* const kTransferTypeName;
  static const char* const kPathFieldName;
  static const char* const kOffsetFieldName;
  static const char* const kSizeFieldName;

  bool Equals(const StreamedDataLocation64& other) const;

  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(path, kPathFieldName);
    archive.Align();
    if constexpr (Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
      ReadInt64Swapped(archive, &offset);
      ReadInt64Swapped(archive, &size);
    } else {
      archive.Transfer(offset, kOffsetFieldName);
      archive.Transfer(size, kSizeFieldName);
    }
  }
};
