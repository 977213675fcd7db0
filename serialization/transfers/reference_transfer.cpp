// The binary forms of an object reference: 12 bytes. Read from or written to a file (kArchiveFromFile)
// they are the file index (4 bytes) and the object id (8 bytes) relative to that file; copied in
// memory they are the GlobalObjectId itself and 8 zero bytes.
#include "objects/core/object_table.h"
#include "serialization/archives/binary_reader.h"
#include "serialization/archives/binary_writer.h"

void WriteReference(GlobalObjectId& reference, BinaryWriter& archive) {
  if ((archive.flags & kArchiveFromFile) != 0) {
    ObjectFileReference stored{0, 0};
    ObjectIdToFileReference(reference, &stored);
    archive.writer.WriteInline(&stored.fileIndex, 4);
    archive.writer.WriteInline(&stored.localId, 8);
    return;
  }
  static const uint64_t kZero = 0;
  archive.writer.WriteInline(&reference, 4);
  archive.writer.WriteInline(&kZero, 8);
}

void ReadReference(GlobalObjectId& reference, BinaryReader& archive) {
  if ((archive.flags & kArchiveFromFile) != 0) {
    ObjectFileReference stored{0, 0};
    archive.ReadScalar(stored.fileIndex);
    archive.ReadScalar(stored.localId);
    FileReferenceToObjectId(stored, &reference);
    return;
  }
  archive.ReadScalar(reference);
  archive.reader.Skip(8);
}

void ReadReferenceSwapped(GlobalObjectId& reference, SwappedBinaryReader& archive) {
  if ((archive.flags & kArchiveFromFile) != 0) {
    ObjectFileReference stored{0, 0};
    archive.ReadScalar(stored.fileIndex);
    ReadInt64Swapped(archive, &stored.localId);
    FileReferenceToObjectId(stored, &reference);
    return;
  }
  archive.ReadScalar(reference);
  int64_t ignored;
  ReadInt64Swapped(archive, &ignored);
}

void ReadInt64Swapped(SwappedBinaryReader& archive, void* destination) {
  uint64_t value;
  archive.reader.Read(&value, 8);
  value = __builtin_bswap64(value);
  std::memcpy(destination, &value, 8);
}
