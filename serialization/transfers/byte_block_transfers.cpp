/*
 * Moves byte blocks, streamed data locations and 16-byte hashes through the layout tree, named
 * field and binary archives, with separate functions for the archive kinds. Reading a byte block
 * takes two calls in order: the first yields the count, the caller provides a buffer, and the
 * second takes the bytes from where the count ended. The binary forms store no field names, so
 * their readers must take values in exactly the order the writers put them.
 */
#include "serialization/transfers/byte_block_transfers.h"

const char* const StreamedDataLocation::kTransferTypeName = kTypeNameStreamedDataLocation;
const char* const kTypeNameHash128 = "Hash128";
// Named reads look the bytes up by these strings, so changing one breaks the match with data
// already stored.
const char* const kHash128ByteNames[16] = {"byte0",  "byte1",  "byte2",  "byte3", "byte4",  "byte5",
                                           "byte6",  "byte7",  "byte8",  "byte9", "byte10", "byte11",
                                           "byte12", "byte13", "byte14", "byte15"};

void DescribeByteBlock(const char* fieldName, FieldMetaFlags metaFlags, LayoutTreeBuilder& builder) {
  builder.BeginField(fieldName, kTypeNameByteBlock, nullptr, metaFlags);
  builder.current.Node().isArray = 1;
  builder.BeginField(kArraySizeFieldName, kTypeNameInt32, nullptr, 0);
  builder.SetByteSize(4);
  builder.EndField();
  // One element stands for the whole run, because the tree describes the layout and the real count
  // is not known here.
  builder.BeginField(kArrayElementFieldName, kTypeNameUInt8, nullptr, metaFlags);
  builder.SetByteSize(1);
  builder.EndField();
  builder.EndVariableSizeField();
  // Matches the padding of the binary form: a 5-byte block takes 4 bytes of count, 5 of data and 3
  // of padding, 12 in all.
  builder.Align();
}

void WriteByteBlock(uint32_t count, const void* bytes, BinaryWriter& archive) {
  archive.WriteWord(&count);
  if (count != 0) archive.WriteBlockAligned(count, bytes);  // an empty block is its count alone
}

// The argument is the least stored size of an element, so a count the data cannot hold reads as 0.
uint32_t ReadByteBlockCount(BinaryReader& archive) { return archive.ReadCount(1); }
uint32_t ReadByteBlockCount(SwappedBinaryReader& archive) { return archive.ReadCount(1); }

void ReadByteBlockBytes(uint32_t count, void* buffer, BinaryReader& archive) { archive.ReadBlockAligned(count, buffer); }
// The bytes themselves are never reversed.
void ReadByteBlockBytes(uint32_t count, void* buffer, SwappedBinaryReader& archive) {
  archive.ReadBlockAligned(count, buffer);
}

void BeginByteBlock(uint32_t* countOut, const char* fieldName, NamedFieldReader& reader) {
  // Signed, so that a negative stored count can be caught and turned into 0; cast directly, -1
  // would ask the caller for 4294967295 bytes.
  int32_t count = 0;
  if (!reader.BeginArray(fieldName, kTypeNameByteBlock, &count)) {
    *countOut = 0;
    return;
  }
  // The cursor stays directly after the stored count; the bytes follow it.
  reader.EndArray();
  *countOut = count > 0 ? static_cast<uint32_t>(count) : 0;
}

void ReadByteBlockBytes(uint32_t count, void* buffer, NamedFieldReader& reader) {
  if (buffer == nullptr || count == 0) return;
  reader.reader.ReadLarge(buffer, count);
}

void StreamedDataLocation::Describe(const char* fieldName, LayoutTreeBuilder& builder) {
  builder.BeginField(fieldName, kTypeNameStreamedDataLocation, this, 0);
  builder.Transfer(offset, kFieldNameOffset);
  builder.Transfer(size, kArraySizeFieldName);
  builder.BeginField(kFieldNamePath, kTypeNameString, &path, 0);
  builder.DescribeString(path);
  builder.EndField();
  builder.EndField();
}

void StreamedDataLocation::ReadNamed(const char* fieldName, NamedFieldReader& reader) {
  NamedFieldConverter converter = nullptr;
  int found = reader.BeginField(fieldName, kTypeNameStreamedDataLocation, &converter, true);
  // An absent field leaves offset, size and path as they were.
  if (found == kFieldAbsent) return;
  ReadNamedUInt32(&offset, kFieldNameOffset, 0, reader);
  ReadNamedUInt32(&size, kArraySizeFieldName, 0, reader);
  ReadNamedStringField(path, kFieldNamePath, kTypeNameString, 0, reader);
  reader.EndField();
}

void StreamedDataLocation::Read(BinaryReader& archive) {
  archive.ReadScalar(offset);
  archive.ReadScalar(size);
  ReadString(path, archive);
  // The path may have any length, so the padding written after it has to be passed before the next
  // value is read.
  archive.Align();
}

void StreamedDataLocation::ReadSwapped(SwappedBinaryReader& archive) {
  archive.ReadScalar(offset);
  archive.ReadScalar(size);
  ReadStringSwapped(path, archive);
  archive.Align();
}

void StreamedDataLocation::Write(BinaryWriter& archive) {
  archive.WriteScalar(offset);
  archive.WriteScalar(size);
  WriteString(path, archive);
  archive.Align();
}

void DescribeHash128(Hash128& value, LayoutTreeBuilder& builder) {
  for (int i = 0; i < 16; ++i) {
    builder.BeginField(kHash128ByteNames[i], kTypeNameUInt8, value.bytes + i, 0);
    builder.SetByteSize(1);
    builder.EndField();
  }
}

void ReadNamedHash128(Hash128& value, NamedFieldReader& reader) {
  for (int i = 0; i < 16; ++i) ReadNamedByte(value.bytes + i, kHash128ByteNames[i], kTypeNameUInt8, 0, reader);
}

void ReadHash128(Hash128& value, BinaryReader& archive) {
  for (uint8_t& byte : value.bytes) archive.ReadScalar(byte);
}

// Single bytes need no reversing: the same as the native read.
void ReadHash128Swapped(Hash128& value, SwappedBinaryReader& archive) {
  for (uint8_t& byte : value.bytes) archive.ReadScalar(byte);
}

// Sixteen bytes are already a multiple of 4, so no alignment follows.
void WriteHash128(Hash128& value, BinaryWriter& archive) {
  for (uint8_t byte : value.bytes) archive.WriteScalar(byte);
}
