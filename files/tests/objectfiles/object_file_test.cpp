/*
 * Builds object files in memory, varies or damages them, and checks what ObjectFile makes of them.
 * Stored objects go into an ObjectFileWriter, BuildFile turns them into bytes and OpenBytes opens
 * those bytes; a test then looks at the result code, the tables, the objects read back or the
 * reports. An open gives 0 for a usable file, -1 for a refused one and 1 for version 18.
 * Marker::storesExtra is shared state: set while an object is stored, it must be cleared before
 * the file is opened.
 */
#include "files/objectfiles/object_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "files/objectfiles/object_file_registry.h"
#include "files/objectfiles/object_file_writer.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "serialization/tests/test_support.h"

namespace {

// Writes most significant byte first, whatever the machine's own order: 0x1234 becomes 00 00 12
// 34. The vector is not grown, so the four bytes must already exist.
void PutBig(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

std::vector<uint8_t> Header(uint32_t metadataSize, uint32_t fileSize, uint32_t version, uint32_t dataOffset,
                            uint8_t byteOrder, size_t streamSize) {
  // streamSize is how many bytes really exist, fileSize only what the header claims, so a case can
  // claim 41 bytes in a stream of 40. It must be at least 17, because the byte order goes to index
  // 16.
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
  // The metadata starts right behind the header, so header size plus the size stored at offset 0
  // is where it ends. File size and data offset both move to that end, which keeps the header in
  // step with the resized stream and leaves an empty data range.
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
  // The metadata size counts the byte order byte in front of the block: 24 + 1 = 25, so the file
  // size is 45 and the trailer begins at 45 - 25 = 20, just behind the header.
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
  // OpenBytes hands back a file object even when the open fails, so it is released whatever the
  // result.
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
  // Version 18 gives 1 even with file size 0, data offset 999 and byte order 7, yet a metadata
  // size of all ones is refused there too. For version 8 the byte order that counts is the one in
  // the trailer; the header's byte 16 is 0 in both trailer rows.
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
    // The marker is deleted before Build runs, so the writer must have its stored form by the time
    // AddObject returns.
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
    // Added out of order, with a negative id and one that needs more than 32 bits. The table is
    // expected to start with -3; compared as unsigned numbers, -3 would come last and a signed
    // search would miss it.
    const int64_t ids[] = {7, -3, int64_t(1) << 40};
    // Storing with the extra field and reading without it makes the two layouts differ. The flag
    // has to be false again before the file is opened, since the running layout depends on it too.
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
  // The values show how each conversion treats sign and width: uint16 0xFFFF must become int32
  // 65535, int16 -1 must stay -1, int8 -1 must become uint16 0xFFFF, and 0x1234 cut to one byte
  // must give 0x34. Narrow::Transfer uses the same names a to d, which is how the fields are
  // matched.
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
  // The registry has to live until the reads are done, as its destructor takes the converters away
  // again.
  ObjectFileRegistry registry;  // registers the converters
  for (bool bigEndian : {false, true}) {
    NarrowStored stored;
    ObjectFileWriter writer;
    StoredObjectData object = StoreRecord(stored, "Narrow", 1, kNarrowClassId);
    // The object's data is given in the file's byte order by hand, 2 + 2 + 1 + 2 = 7 packed bytes.
    // Only the last two show the order, since the others are all 0xFF.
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
  // The inner block has ended the registry's life by now. The lookup takes no registry, so what it
  // finds is state shared beyond any one registry object.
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
  // The fields lie there without padding, 4 + 4 + 2 + 1 bytes: 00 00 01 02 is 0x102, FF FF FF FE
  // is -2, AB CD is 0xABCD, and 7F is a single byte with nothing to swap.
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
  // Taking two bytes away cuts into big, the last stored field, so the named reader runs past the
  // end. Four bytes added behind big are not reached by it.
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
    // sizeChange may be negative: added to an unsigned size it wraps round to the smaller one, so
    // -1 gives one byte less. Added bytes are zero. The layout stays as it was and only the data
    // changes length.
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

// A writer holding markers with local ids first, first + 1, ...; the stored forms can be adjusted.
std::vector<StoredObjectData> StoredMarkers(int count, int64_t firstId) {
  // Sized up front, so StoreObject can fill each element in place. Tests may still change class
  // ids, script indices or stripped marks before BuildStored passes the forms to a writer.
  std::vector<StoredObjectData> stored(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Marker* marker = NewMarker(i);
    EXPECT_TRUE(ObjectFileWriter::StoreObject(firstId + i, *marker, &stored[static_cast<size_t>(i)]));
    DeleteLoadedObject(marker);
  }
  return stored;
}

std::vector<uint8_t> BuildStored(const std::vector<StoredObjectData>& objects, const ObjectFileWriteOptions& options) {
  ObjectFileWriter writer;
  for (const StoredObjectData& object : objects) writer.AddStored(object);
  return BuildFile(writer, options);
}

// Where an object's id lies in a built file's object table: its bytes as written on this machine.
// SIZE_MAX when the file does not hold them.
size_t FindStoredId(const std::vector<uint8_t>& bytes, int64_t id) {
  // The search covers the whole file and takes the first match, so the id needs bytes that occur
  // nowhere else. Callers use ids such as 0x1122334455667788; an id of 1 is mostly zero bytes and
  // could match other fields.
  uint8_t idBytes[8];
  std::memcpy(idBytes, &id, 8);
  const auto at = std::search(bytes.begin(), bytes.end(), idBytes, idBytes + 8);
  return at == bytes.end() ? SIZE_MAX : static_cast<size_t>(at - bytes.begin());
}

bool AnyReportMentions(const ReportRecorder& reports, const std::string& text) {
  for (const ReportRecorder::Entry& entry : reports.entries) {
    if (entry.text.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ObjectFileTest, FilesWithoutLayoutsMustComeFromThisBuild) {
  ObjectFileWriteOptions options;
  // Without stored layouts no field can be matched by name, so the data is readable only if the
  // writing program had the same layouts. The version text stands in for that comparison.
  options.storeTrees = false;
  EXPECT_EQ(OpenResult(BuildStored(StoredMarkers(2, 1), options)), 0) << "engine text, line feed, build id";
  options.versionText = kEngineVersionText;
  EXPECT_EQ(OpenResult(BuildStored(StoredMarkers(2, 1), options)), 0);
  options.versionText = "2019.4.1\nanother-build";
  EXPECT_EQ(OpenResult(BuildStored(StoredMarkers(2, 1), options)), -1);
  options.versionText = "elsewhere";
  {
    ReportRecorder reports;
    EXPECT_EQ(OpenResult(BuildStored(StoredMarkers(2, 1), options)), -1);
    EXPECT_TRUE(AnyReportMentions(reports, "memory.objects"));
    EXPECT_TRUE(AnyReportMentions(reports, "elsewhere"));
  }
  // The same foreign text passes when the file is opened as built-in, and below when it holds no
  // objects whose data could depend on a layout.
  EXPECT_EQ(OpenResult(BuildStored(StoredMarkers(2, 1), options), kObjectFileBuiltin), 0);
  EXPECT_EQ(OpenResult(BuildStored({}, options)), 0) << "no objects, no check";
}

TEST_F(ObjectFileTest, OnlyTheKnownTargetPlatformsAreRead) {
  const struct {
    uint32_t platform;
    int32_t expected;
  } cases[] = {{8, -1}, {26, -1}, {27, 0}, {2, 0}, {0, -1}};
  for (const auto& c : cases) {
    ObjectFileWriteOptions options;
    options.targetPlatform = c.platform;
    ReportRecorder reports;
    EXPECT_EQ(OpenResult(BuildStored(StoredMarkers(1, 1), options)), c.expected) << c.platform;
    // The comparison works both ways: a refused platform must appear in a report, an accepted one
    // must not. For platform 2 this means that no report may contain the digit 2 at all.
    EXPECT_EQ(AnyReportMentions(reports, std::to_string(c.platform)), c.expected != 0) << c.platform;
  }
}

TEST_F(ObjectFileTest, Version15TypesFollowTheirObjectsStrippedAndScriptMarks) {
  ObjectFileWriteOptions options;
  options.version = 15;
  std::vector<StoredObjectData> stripped = StoredMarkers(2, 1);
  // The two objects have the same class but disagree on the mark; the open fails instead of
  // settling for one of them.
  stripped[1].stripped = 1;
  {
    ReportRecorder reports;
    EXPECT_EQ(OpenResult(BuildStored(stripped, options)), -1);
    EXPECT_TRUE(AnyReportMentions(reports, "memory.objects"));
  }
  std::vector<StoredObjectData> scripted = StoredMarkers(2, 1);
  // A differing script index is settled by splitting the type: the second object gets an entry of
  // its own, index 1, which carries script index 4.
  scripted[1].scriptTypeIndex = 4;
  int32_t result = 0;
  ObjectFile* file = OpenBytes(BuildStored(scripted, options), &result);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(file->GetTypes().size(), 2u);
  EXPECT_EQ(file->GetObjects()[1].typeIndex, 1);
  EXPECT_EQ(file->GetTypes()[1].scriptTypeIndex, 4);
  ASSERT_NE(file->GetTypes()[1].tree, nullptr) << "the variant copies the tree of a type with a hash";
  EXPECT_TRUE(LayoutTree::Equals(file->GetTypes()[1].tree->Root(), file->GetTypes()[0].tree->Root()));
  file->Release();
}

// Damaged object tables: ranges past the data, offsets that wrap, type indices outside the table.
TEST_F(ObjectFileTest, DamagedObjectEntriesFailTheFile) {
  const int64_t id = 0x1122334455667788;
  std::vector<uint8_t> bytes = BuildStored(StoredMarkers(1, id), {});
  const size_t at = FindStoredId(bytes, id);
  ASSERT_NE(at, SIZE_MAX);
  // A table entry is 8 + 3 * 4 = 20 bytes. The id was found at its start, so the fields behind it
  // lie at offsets 0, 4 and 8 from here.
  const size_t entry = at + 8;  // byte start, byte size, type index
  // The wrapping rows need a range check done in more than 32 bits: 0xFFFFFFF0 plus a size of 48
  // would come out as 32 and look valid. The file has a single type, so index 1 is the first one
  // outside the table.
  const struct {
    const char* name;
    size_t field;
    uint32_t value;
    int32_t expected;
  } cases[] = {{"as written", 0, 0, 0},
               {"start wraps past 4 GiB", 0, 0xFFFFFFF0u, -1},
               {"size wraps past 4 GiB", 4, 0xFFFFFFF0u, -1},
               {"range one byte past the data", 4, 1u << 16, -1},
               {"type index outside the table", 8, 1, -1}};
  for (const auto& c : cases) {
    std::vector<uint8_t> damaged = bytes;
    if (c.expected != 0) std::memcpy(damaged.data() + entry + c.field, &c.value, 4);
    EXPECT_EQ(OpenResult(damaged), c.expected) << c.name;
  }
}

// A metadata block that ends inside an object entry fails the file, wherever in the entry it ends.
TEST_F(ObjectFileTest, MetadataEndingInsideAnObjectEntryFailsTheFile) {
  const int64_t id = 0x1122334455667788;
  std::vector<uint8_t> bytes = BuildStored(StoredMarkers(1, id), {});
  const size_t at = FindStoredId(bytes, id);
  ASSERT_NE(at, SIZE_MAX);
  const uint32_t entryInBlock = static_cast<uint32_t>(at) - kObjectFileHeaderSize;
  // Only the size field changes and the entry's bytes remain in the file, so the reader has to
  // stop by the metadata size, not by the end of the stream. The cuts fall before the id, inside
  // it, behind it, behind start and size, and one byte short of the full 20.
  for (uint32_t kept : {0u, 4u, 8u, 16u, 19u}) {
    std::vector<uint8_t> damaged = bytes;
    PutBig(damaged, 0, entryInBlock + kept);
    EXPECT_EQ(OpenResult(damaged), -1) << kept << " bytes of the entry kept";
  }
  EXPECT_EQ(OpenResult(bytes), 0);
}

// Objects are found by a binary search over their ids: a table out of order, or with an id twice,
// is refused with a report instead of losing objects silently.
TEST_F(ObjectFileTest, ObjectTablesOutOfIdOrderAreRefused) {
  const int64_t first = 0x0102030405060708;
  std::vector<uint8_t> bytes = BuildStored(StoredMarkers(3, first), {});
  std::vector<size_t> places;
  for (int64_t id = first; id < first + 3; ++id) {
    const size_t at = FindStoredId(bytes, id);
    ASSERT_NE(at, SIZE_MAX);
    places.push_back(at);
  }
  // The first row swaps a neighbouring pair, the second repeats first + 2 and drops first + 1.
  // Only a check for strictly rising ids catches both; one that allowed equal ids would let the
  // second pass.
  const struct {
    const char* name;
    int64_t ids[3];
  } cases[] = {{"descending pair", {first + 1, first, first + 2}}, {"repeated id", {first, first + 2, first + 2}}};
  for (const auto& c : cases) {
    std::vector<uint8_t> damaged = bytes;
    // Each entry keeps its valid range and type index, so the refusal can come from the ids alone.
    for (int i = 0; i < 3; ++i) std::memcpy(damaged.data() + places[i], &c.ids[i], 8);
    ReportRecorder reports;
    EXPECT_EQ(OpenResult(damaged), -1) << c.name;
    EXPECT_TRUE(AnyReportMentions(reports, "ascending id order")) << c.name;
  }
  EXPECT_EQ(OpenResult(bytes), 0);
}

TEST_F(ObjectFileTest, ObsoleteClassIdsReadAsTheirReplacement) {
  std::vector<StoredObjectData> objects = StoredMarkers(2, 1);
  // 241 is the obsolete id, and 240, which Renamed is registered under, its replacement. The entry
  // for 240 is added behind the one the file brought, so both objects end up with type index 1.
  for (StoredObjectData& object : objects) object.classId = 241;
  int32_t result = 0;
  ObjectFile* file = OpenBytes(BuildStored(objects, {}), &result);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(file->GetTypes().size(), 2u) << "both objects move to one new entry";
  EXPECT_EQ(file->GetObjects()[0].typeIndex, 1);
  EXPECT_EQ(file->GetObjects()[1].typeIndex, 1);
  EXPECT_EQ(file->GetObjectType(2), &Renamed::typeInfo);
  ClassId classId = 0;
  ObjectFileScriptReference script{};
  MemoryTag label = 0;
  ASSERT_TRUE(file->GetObjectCreationInfo(1, &classId, &script, &label));
  EXPECT_EQ(classId, 240);
  EXPECT_EQ(script.localFileIndex, -1);
  EXPECT_EQ(label, kMemoryTagObjectFileObjects);
  EXPECT_NE(file->GetTypes()[1].tree, nullptr);
  file->Release();

  // A class this program lacks is listed nowhere and cannot be created.
  for (StoredObjectData& object : objects) object.classId = 999;
  // An unknown class does not fail the open. Its objects are left out of the listing, have no
  // type, and creating one gives null and a report.
  file = OpenBytes(BuildStored(objects, {}), &result);
  ASSERT_EQ(result, 0);
  std::vector<int64_t> ids;
  file->ListObjectIds(ids);
  EXPECT_EQ(ids, std::vector<int64_t>{});
  EXPECT_EQ(file->GetObjectType(1), nullptr);
  ReportRecorder reports;
  EXPECT_EQ(file->CreateAndReadObject(1), nullptr);
  EXPECT_TRUE(AnyReportMentions(reports, "memory.objects"));
  file->Release();
}

TEST_F(ObjectFileTest, ObjectsOfBuiltinFilesGetTheirFixedFlagBits) {
  for (ArchiveFlags flags : {ArchiveFlags(0), kObjectFileBuiltin}) {
    int32_t result = 0;
    ObjectFile* file = OpenBytes(BuildStored(StoredMarkers(1, 1), {}), &result, flags);
    ASSERT_EQ(result, 0);
    Object* read = file->CreateAndReadObject(1);
    ASSERT_NE(read, nullptr);
    // The flag is given at the open and not at the read, so the file has to keep it and mark the
    // object it creates.
    EXPECT_EQ(read->GetPerObjectBits(), flags != 0 ? 0x3Fu : 0u);
    DeleteLoadedObject(read);
    file->Release();
  }
}

// A ScriptComponent whose script is the built-in file's object 12000 became another class.
TEST_F(ObjectFileTest, BuiltinScriptComponentsReadAsTheirReplacementClass) {
  // Both parts must match: the same local id in another file, or the neighbouring id 12001 in the
  // built-in one, leaves the class as it is.
  const struct {
    const char* path;
    int64_t localId;
    ClassId expected;
  } cases[] = {{kBuiltinResourcesName, 12000, 218},
               {"resources/other.dat", 12000, kClassIdScriptComponent},
               {kBuiltinResourcesName, 12001, kClassIdScriptComponent}};
  for (const auto& c : cases) {
    std::vector<StoredObjectData> objects = StoredMarkers(1, 1);
    objects[0].classId = kClassIdScriptComponent;
    // Two steps lead to the script: index 0 picks scriptReferences[0], and the file index 1 in
    // that reference means externals[0], so external files are counted from 1.
    objects[0].scriptTypeIndex = 0;
    ObjectFileWriteOptions options;
    options.externals.resize(1);
    options.externals[0].path = c.path;
    options.scriptReferences.push_back({1, c.localId});
    int32_t result = 0;
    ObjectFile* file = OpenBytes(BuildStored(objects, options), &result);
    ASSERT_EQ(result, 0);
    ClassId classId = 0;
    ObjectFileScriptReference script{};
    MemoryTag label = 0;
    ASSERT_TRUE(file->GetObjectCreationInfo(1, &classId, &script, &label));
    EXPECT_EQ(classId, c.expected) << c.path << " " << c.localId;
    if (c.expected == kClassIdScriptComponent) {
      EXPECT_EQ(script, (ObjectFileScriptReference{1, c.localId}));
    }
    file->Release();
  }
}

// Older files keep a ScriptComponent's script in its data: found by walking the stored layout.
struct ScriptedStored {
  struct Reference {
    static constexpr const char* kTransferTypeName = "PPtr";
    int32_t fileIndex = 2;
    // Stored in 32 bits but returned in a wider field; -7 shows that the sign survives the
    // widening.
    int32_t localId = -7;
    template <class Archive>
    void Transfer(Archive& archive) {
      archive.Transfer(fileIndex, "fileIndex");
      archive.Transfer(localId, "localId");
    }
  };
  // enabled fills byte 0 and Align adds padding behind it. A walk that ignored the padding would
  // look for fileIndex at byte 1 and return wrong numbers.
  uint8_t enabled = 1;
  Reference script;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(enabled, "enabled");
    archive.Align();
    archive.Transfer(script, kScriptReferenceFieldName);
  }
};

TEST_F(ObjectFileTest, ScriptReferencesAreFoundInObjectDataByTheAlignedLayout) {
  ScriptedStored record;
  ObjectFileWriter writer;
  writer.AddStored(StoreRecord(record, "ScriptComponent", 1, kClassIdScriptComponent));
  int32_t result = 0;
  ObjectFile* file = OpenBytes(BuildFile(writer), &result);
  ASSERT_EQ(result, 0);
  ObjectFileScriptReference found{};
  ASSERT_TRUE(file->ReadScriptReferenceFromData(*file->GetTypes()[0].tree, file->GetObjects()[0].start, &found));
  EXPECT_EQ(found, (ObjectFileScriptReference{2, -7}));
  // Without the field, or behind a field of variable size, there is nothing to read.
  LayoutTree other(kMemoryTagDefault);
  EXPECT_FALSE(file->ReadScriptReferenceFromData(other, file->GetObjects()[0].start, &found));
  file->Release();
}

// The content tool's scenes (the fuzz seeds) in every form it writes read back to its transforms.
TEST_F(ObjectFileTest, SceneFilesOfTheContentToolReadInEveryForm) {
  ObjectFileRegistry registry;  // the converters
  for (const char* name : {"scene_v17", "scene_v15", "scene_v14", "scene_big_endian", "scene_no_layouts"}) {
    std::string path = std::string(OBJECT_FILE_SEEDS) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A seed that
    // cannot be opened leaves bytes empty, and the result check below then fails with the seed's
    // name.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int32_t result = -2;
    ObjectFile* file = OpenBytes(bytes, &result);
    ASSERT_EQ(result, 0) << name;
    EXPECT_GE(file->GetObjects().size(), 4u) << name;
    // Entity 1 (local id 3) and its transform (local id 4).
    SceneTransform* transform = static_cast<SceneTransform*>(
        CreateObjectInstance<SceneTransform>(kMemoryTagDefault, 0));
    file->ReadObject(4, 1, true, nullptr, nullptr, *transform);
    // The same numbers must come out of all five forms, so they change together with the scene the
    // seeds hold.
    EXPECT_EQ(transform->record.position.x, 1.0f) << name;
    EXPECT_EQ(transform->record.position.y, 0.5f) << name;
    EXPECT_EQ(transform->record.position.z, -1.0f) << name;
    EXPECT_EQ(transform->record.scale.y, 1.0f) << name;
    EXPECT_EQ(transform->record.rotation.w, 1.0f) << name;
    EXPECT_EQ(transform->record.owner.objectId, 3) << name;
    EXPECT_EQ(transform->record.parent.objectId, 0) << name;
    DeleteLoadedObject(transform);
    file->Release();
  }
}

}  // namespace
