#include "files/objectfiles/object_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/objectfiles/object_file_registry.h"
#include "files/objectfiles/object_file_writer.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "serialization/tests/test_support.h"

namespace {

void PutBig(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

std::vector<uint8_t> Header(uint32_t metadataSize, uint32_t fileSize, uint32_t version, uint32_t dataOffset,
                            uint8_t byteOrder, size_t streamSize) {
  std::vector<uint8_t> bytes(streamSize, 0);
  PutBig(bytes, 0, metadataSize);
  PutBig(bytes, 4, fileSize);
  PutBig(bytes, 8, version);
  PutBig(bytes, 12, dataOffset);
  bytes[16] = byteOrder;
  return bytes;
}

uint32_t GetBig(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// A valid file without objects whose metadata block reaches exactly its last byte.
std::vector<uint8_t> EmptyFileEndingWithMetadata() {
  ObjectFileWriter writer;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(writer.Build({}, bytes));
  uint32_t end = kObjectFileHeaderSize + GetBig(bytes, 0);
  bytes.resize(end);
  PutBig(bytes, 4, end);
  PutBig(bytes, 12, end);
  return bytes;
}

// A version-8 file: objects data (none), then the trailer with the byte order and the metadata.
std::vector<uint8_t> Version8File(uint8_t byteOrder) {
  std::vector<uint8_t> block = {'v', '8', 0, 24, 0, 0, 0, /*types*/ 0, 0, 0, 0, /*ignored*/ 0, 0, 0, 0,
                                /*objects*/ 0, 0, 0, 0, /*externals*/ 0, 0, 0, 0, /*trailing*/ 0};
  uint32_t metadataSize = static_cast<uint32_t>(block.size() + 1);
  std::vector<uint8_t> bytes = Header(metadataSize, 20 + metadataSize, 8, 0, 0, 20);
  bytes.push_back(byteOrder);
  bytes.insert(bytes.end(), block.begin(), block.end());
  return bytes;
}

std::vector<uint8_t> BuildFile(ObjectFileWriter& writer, const ObjectFileWriteOptions& options = {}) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(writer.Build(options, bytes));
  return bytes;
}

int32_t OpenResult(const std::vector<uint8_t>& bytes, ArchiveFlags flags = 0) {
  int32_t result = 0;
  ObjectFile* file = OpenBytes(bytes, &result, flags);
  file->Release();
  return result;
}

TEST_F(ObjectFileTest, HeaderVersionsAndSizes) {
  std::vector<uint8_t> valid = EmptyFileEndingWithMetadata();
  std::vector<uint8_t> pastEnd = valid;
  PutBig(pastEnd, 0, GetBig(valid, 0) + 1);
  std::vector<uint8_t> badOrder = valid;
  badOrder[16] = 2;
  std::vector<uint8_t> shortStream(valid.begin(), valid.begin() + 19);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t expected;
  } cases[] = {
      {"metadata reaching the last byte", valid, 0},
      {"metadata one byte past the end", pastEnd, -1},
      {"byte order 2", badOrder, -1},
      {"under 20 bytes", shortStream, -1},
      {"version 18 whatever else", Header(0, 0, 18, 999, 7, 20), 1},
      {"version 18 with metadata size all ones", Header(0xFFFFFFFF, 0, 18, 0, 0, 20), -1},
      {"version 1", Header(4, 40, 1, 20, 0, 40), -1},
      {"file beyond the stream", Header(4, 41, 17, 20, 0, 40), -1},
      {"data offset beyond the file", Header(4, 40, 17, 41, 0, 40), -1},
      {"file size 0", Header(4, 0, 17, 0, 0, 40), -1},
      {"version 8 metadata size 0", Header(0, 40, 8, 0, 0, 40), -1},
      {"version 8 trailer", Version8File(0), 0},
      {"version 8 trailer byte order 2", Version8File(2), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenResult(c.bytes), c.expected) << c.name;
}

TEST_F(ObjectFileTest, EveryTruncationOfAFileFailsCleanly) {
  ObjectFileWriter writer;
  for (int i = 0; i < 3; ++i) {
    Marker* marker = NewMarker(i);
    ASSERT_TRUE(writer.AddObject(i + 1, *marker));
    DeleteLoadedObject(marker);
  }
  std::vector<uint8_t> bytes = BuildFile(writer);
  ASSERT_EQ(OpenResult(bytes), 0);
  for (size_t size = 0; size < bytes.size(); ++size) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(OpenResult(cut), -1) << size;
  }
}

// Version 15: 32-bit type keys, objects with class ids, script indices and stripped bytes (25-byte
// entries, so every later id is preceded by padding).
TEST_F(ObjectFileTest, Version15ObjectsAreFoundBySignedIdAndReadByTheRightReader) {
  for (bool sameLayout : {true, false}) {
    ObjectFileWriter writer;
    const int64_t ids[] = {7, -3, int64_t(1) << 40};
    Marker::storesExtra = !sameLayout;
    for (int i = 0; i < 3; ++i) {
      Marker* marker = NewMarker(i);
      ASSERT_TRUE(writer.AddObject(ids[i], *marker));
      DeleteLoadedObject(marker);
    }
    Marker::storesExtra = false;
    ObjectFileWriteOptions options;
    options.version = 15;
    int32_t result = 0;
    ObjectFile* file = OpenBytes(BuildFile(writer, options), &result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(file->GetObjects().size(), 3u);
    EXPECT_EQ(file->GetObjects()[0].localId, -3);
    EXPECT_FALSE(file->HasObject(8));
    EXPECT_EQ(file->HighestLocalId(), int64_t(1) << 40);
    EXPECT_EQ(file->GetObjectType(7), &Marker::typeInfo);
    for (int i = 0; i < 3; ++i) {
      Marker* expected = NewMarker(i);
      LayoutTree* tree = nullptr;
      bool byName = false;
      Marker* read = static_cast<Marker*>(CreateObjectInstance<Marker>(kMemoryTagDefault, 0));
      file->ReadObject(ids[i], 1, true, &tree, &byName, *read);
      EXPECT_EQ(byName, !sameLayout);
      EXPECT_NE(tree, nullptr);
      EXPECT_TRUE(read->HasFileIdentity());
      EXPECT_EQ(read->count, expected->count);
      EXPECT_EQ(read->weight, expected->weight);
      EXPECT_EQ(read->flags, expected->flags);
      EXPECT_EQ(read->label, expected->label);
      EXPECT_EQ(read->big, expected->big);
      EXPECT_EQ(read->resetCount, sameLayout ? 0 : 1);
      DeleteLoadedObject(read);
      DeleteLoadedObject(expected);
    }
    EXPECT_EQ(file->GetReadCounts().binary, sameLayout ? 3u : 0u);
    EXPECT_EQ(file->GetReadCounts().named, sameLayout ? 0u : 3u);
    EXPECT_EQ(file->GetTypes()[0].comparison, sameLayout ? 0 : 1);
    file->Release();
  }
}

// The stored form of Narrow's fields with other scalar types, in either byte order.
struct NarrowStored {
  uint16_t a = 0xFFFF;
  int16_t b = -1;
  int8_t c = -1;
  uint16_t d = 0x1234;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(a, "a");
    archive.Transfer(b, "b");
    archive.Transfer(c, "c");
    archive.Transfer(d, "d");
  }
};

TEST_F(ObjectFileTest, FieldsStoredWithOtherTypesConvertInBothByteOrders) {
  ObjectFileRegistry registry;  // registers the converters
  for (bool bigEndian : {false, true}) {
    NarrowStored stored;
    ObjectFileWriter writer;
    StoredObjectData object = StoreRecord(stored, "Narrow", 1, kNarrowClassId);
    if (bigEndian) object.data = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34};
    writer.AddStored(object);
    ObjectFileWriteOptions options;
    options.bigEndian = bigEndian;
    int32_t result = 0;
    ObjectFile* file = OpenBytes(BuildFile(writer, options), &result);
    ASSERT_EQ(result, 0);
    Narrow* read = static_cast<Narrow*>(file->CreateAndReadObject(1));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->fromU16, 65535);
    EXPECT_EQ(read->fromS16, -1);
    EXPECT_EQ(read->fromS8, 0xFFFF);
    EXPECT_EQ(read->fromU16Narrowed, 0x34) << "the value's low byte, not the first stored byte";
    EXPECT_EQ(file->GetReadCounts().named, 1u);
    DeleteLoadedObject(read);
    file->Release();
  }
}

TEST_F(ObjectFileTest, DestroyingTheRegistryClearsTheConverters) {
  { ObjectFileRegistry registry; EXPECT_NE(FindTypeConverter(kTypeNameUInt16, kTypeNameInt32), nullptr); }
  EXPECT_EQ(FindTypeConverter(kTypeNameUInt16, kTypeNameInt32), nullptr);
}

// A big-endian file whose layout matches takes the swapped reader.
TEST_F(ObjectFileTest, BigEndianFileOfTheRunningLayoutReadsSwapped) {
  Narrow* layout = static_cast<Narrow*>(CreateObjectInstance<Narrow>(kMemoryTagDefault, 0));
  ObjectFileWriter writer;
  ASSERT_TRUE(writer.AddObject(5, *layout));
  DeleteLoadedObject(layout);
  ObjectFileWriteOptions options;
  options.bigEndian = true;
  std::vector<uint8_t> bytes = BuildFile(writer, options);
  // The object's 11 data bytes are the file's last ones: store them big-endian.
  const uint8_t data[] = {0, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFE, 0xAB, 0xCD, 0x7F};
  std::memcpy(bytes.data() + bytes.size() - sizeof data, data, sizeof data);
  int32_t result = 0;
  ObjectFile* file = OpenBytes(bytes, &result);
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(file->IsBigEndian());
  Narrow* read = static_cast<Narrow*>(file->CreateAndReadObject(5));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->fromU16, 0x102);
  EXPECT_EQ(read->fromS16, -2);
  EXPECT_EQ(read->fromS8, 0xABCD);
  EXPECT_EQ(read->fromU16Narrowed, 0x7F);
  EXPECT_EQ(file->GetReadCounts().swapped, 1u);
  DeleteLoadedObject(read);
  file->Release();
}

// The binary readers report any size but the stored one; the named reader only reading past it.
TEST_F(ObjectFileTest, ReadSizesOtherThanStoredAreReported) {
  struct Case {
    bool sameLayout;
    int sizeChange;
    bool reported;
  } cases[] = {{true, 4, true}, {true, -1, true}, {false, 4, false}, {false, -2, true}};
  for (const Case& c : cases) {
    Marker::storesExtra = !c.sameLayout;
    Marker* marker = NewMarker(1);
    StoredObjectData stored;
    ASSERT_TRUE(ObjectFileWriter::StoreObject(1, *marker, &stored));
    DeleteLoadedObject(marker);
    Marker::storesExtra = false;
    stored.data.resize(stored.data.size() + c.sizeChange, 0);
    ObjectFileWriter writer;
    writer.AddStored(stored);
    int32_t result = 0;
    ObjectFile* file = OpenBytes(BuildFile(writer), &result);
    ASSERT_EQ(result, 0);
    ReportRecorder reports;
    Object* read = file->CreateAndReadObject(1);
    bool named = false;
    for (const ReportRecorder::Entry& entry : reports.entries) {
      named = named || entry.text.find("Marker") != std::string::npos;
    }
    EXPECT_EQ(named, c.reported) << c.sameLayout << " " << c.sizeChange;
    DeleteLoadedObject(read);
    file->Release();
  }
}

}  // namespace
