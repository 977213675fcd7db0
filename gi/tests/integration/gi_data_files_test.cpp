/*
 * Feeds in-memory files to the GI object readers and checks the fields read, the reader's end
 * position, the reports made and the allocations left live. The bytes come from fixture builders
 * and are then cut, patched or extended at fixed offsets, so these tests depend on the file
 * layout: four bytes of mark, four of version, then header and slots. A counting allocator and a
 * report capture are in force while they are in scope. What a successful read returns belongs to
 * the test, which releases it before comparing the live count with zero.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/integration/data/gi_data_file_writer.h"
#include "gi/integration/data/gi_data_object_readers.h"
#include "gi/integration/data/gi_data_reader.h"
#include "gi/tests/integration/gi_data_file_fixtures.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {
using namespace gi_fixtures;

// Reads the bytes as the version's object with its loader's mask; true when an object came back
// (and was freed).
struct VersionCase {
  const char* name;
  std::function<GiFileBytes()> make;
  std::function<bool(GiDataReader&)> read;
};
// The release also runs when the read gave null, so a function passed here has to accept null. The
// pointer is afterwards compared with null but not dereferenced.
template <typename T>
bool Freed(T* object, void (*release)(T*)) {
  release(object);
  return object != nullptr;
}
// Scene geometry is read with all slots asked for, because its plain reader skips one. Lambdas
// wrap the builders that take a default argument, since a std::function cannot supply it.
const VersionCase kVersions[] = {
    {"gather", GatherFile, [](GiDataReader& r) { return Freed(ReadGiObjectV12(r), FreeGiGatherObject); }},
    {"irradiance weights", [] { return IwFile(); }, [](GiDataReader& r) { return Freed(ReadGiIwObject(r), FreeGiIwObject); }},
    {"scene geometry", [] { return SgFile(); },
     [](GiDataReader& r) { return Freed(ReadGiObjectV37(r, kGiReadAllSlots), FreeGiSgObject); }},
    {"probes", [] { return ShFile(); }, [](GiDataReader& r) { return Freed(ReadGiShObject(r), FreeGiShObject); }},
};

TEST(GiDataObjectReaders, EveryVersionReadsWholeAndRefusesEveryCut) {
  for (const VersionCase& version : kVersions) {
    SCOPED_TRACE(version.name);
    const GiFileBytes bytes = version.make();
    ScopedCountingAllocator scope;
    {
      ScopedReportCapture reports;
      GiMemoryDataReader whole(bytes.data(), bytes.size());
      EXPECT_TRUE(version.read(whole));
      // The streamed text is evaluated only if the expectation fails, so indexing the first call
      // is not reached with an empty list.
      EXPECT_TRUE(ScopedReportCapture::Calls().empty()) << ScopedReportCapture::Calls()[0].text;
      EXPECT_EQ(whole.Tell(), bytes.size());
    }
    // Tries each shorter length from 0 to size - 1. A cut below 8 bytes ends inside the mark or
    // version, and its report count is left open; from 8 bytes on, exactly one report is expected.
    // Nothing may stay allocated after either.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      ScopedReportCapture reports;
      GiMemoryDataReader reader(bytes.data(), cut);
      EXPECT_FALSE(version.read(reader));
      EXPECT_EQ(scope.allocator.Live(), 0u);
      if (cut >= 8) { EXPECT_EQ(ScopedReportCapture::Calls().size(), 1u); }
    }
  }
}

TEST(GiDataObjectReaders, ReadsTheStoredFieldsAndSlots) {
  ScopedCountingAllocator scope;
  const GiFileBytes bytes = ShFile();
  GiMemoryDataReader reader(bytes.data(), bytes.size());
  GiShObject* object = ReadGiShObject(reader);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(std::memcmp(object->key.bytes, KeyOf(4).bytes, 16), 0);
  EXPECT_EQ(object->words[1], 4u);
  EXPECT_EQ(object->halves[2], 0x4000);
  EXPECT_EQ(object->vectors[3][0], 0.5f);
  EXPECT_EQ(object->slots[0].kind, kGiDataKindSh);
  EXPECT_EQ(object->slots[1].blob, nullptr);
  EXPECT_EQ(object->slots[4].kind, kGiDataKindProbeMasks);
  // Slot bytes are 16-byte aligned blocks of the runtime's allocator.
  for (const GiDataSlot& slot : object->slots) {
    // Empty slots take part too: a null pointer converts to 0, and 0 % 16 is 0.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot.blob) % 16, 0u);
    EXPECT_EQ(slot.reserved, 0u);
  }
  FreeGiShObject(object);
  EXPECT_EQ(scope.allocator.Live(), 0u);
}

TEST(GiDataObjectReaders, MagicAndVersion) {
  ScopedCountingAllocator scope;
  GiFileBytes bytes = ShFile();
  bytes[4] = 13;  // another version: not this reader's, and not worth a report
  {
    ScopedReportCapture reports;
    GiMemoryDataReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(ReadGiShObject(reader), nullptr);
    EXPECT_TRUE(ScopedReportCapture::Calls().empty());
    const GiFileBytes sg = SgFile();
    GiMemoryDataReader other(sg.data(), sg.size());
    EXPECT_EQ(ReadGiShObject(other), nullptr);  // a version-37 file asked for as version 30
    EXPECT_TRUE(ScopedReportCapture::Calls().empty());
  }
  // The version goes back to 30 before one bit of the mark is flipped, so the mark alone causes
  // the refusal. Unlike another version, a wrong mark is reported as an error.
  bytes[4] = 30;
  bytes[0] ^= 1;
  ScopedReportCapture reports;
  GiMemoryDataReader reader(bytes.data(), bytes.size());
  EXPECT_EQ(ReadGiShObject(reader), nullptr);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  // The list covers the whole test, so none of the three refused reads got as far as allocating.
  EXPECT_EQ(scope.allocator.allocations.size(), 0u);
}

TEST(GiDataObjectReaders, SceneGeometryMaskSkipsTheThirdSlotToItsEnd) {
  ScopedCountingAllocator scope;
  GiFileBytes bytes = SgFile();
  const size_t end = bytes.size();
  bytes.insert(bytes.end(), 7, 0xAB);  // whatever follows stays unread
  GiMemoryDataReader reader(bytes.data(), bytes.size());
  // This reader leaves slot 2 empty but still has to move past its stored bytes; the position
  // check below would show a stop at that slot or a run into the seven extra bytes.
  GiSgObject* object = ReadGiSgObject(reader);
  ASSERT_NE(object, nullptr);
  EXPECT_NE(object->slots[1].blob, nullptr);
  EXPECT_EQ(object->slots[2].blob, nullptr);
  EXPECT_EQ(object->slots[2].byteSize, 0);
  EXPECT_EQ(reader.Tell(), end);
  EXPECT_EQ(object->width, 2u);
  EXPECT_EQ(object->entryCount, 1u);
  FreeGiSgObject(object);
  EXPECT_EQ(scope.allocator.Live(), 0u);
}

TEST(GiDataObjectReaders, SlotCountsOfNoBytesGiveEmptySlots) {
  ScopedCountingAllocator scope;
  for (int32_t count : {0, -5}) {
    GiFileBytes bytes = {6, 0, 2, 0};
    // Appends the count low byte first, after two 16-bit words: -5 is 0xFFFFFFFB and becomes FB FF
    // FF FF. The cast to unsigned gives the shift a defined result for negative counts.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i)));
    bytes.insert(bytes.end(), 16, 0x11);
    GiMemoryDataReader reader(bytes.data(), bytes.size());
    // Starts with junk in the slot, to show that the read overwrites it even when there is no
    // data.
    GiDataSlot slot{reinterpret_cast<void*>(1), 9, 9, 9, 9};
    EXPECT_EQ(ReadGiSlot(slot, reader), GiSlotRead::kRead);
    EXPECT_EQ(slot.blob, nullptr);
    EXPECT_EQ(slot.kind, 6);
    EXPECT_EQ(slot.word2, 2);
    EXPECT_EQ(reader.Tell(), 8u);
  }
  EXPECT_TRUE(scope.allocator.allocations.empty());
}

// A slot, blob or list whose count passes the end of a small file is refused before any
// allocation of its size.
TEST(GiDataObjectReaders, CountsPastTheFileAreRefusedUnallocated) {
  ScopedCountingAllocator scope;
  GiFileBytes bytes = IwFile();
  const uint32_t huge = 1u << 30;
  // The slot record starts at 8 + 16 = 24 and its two 16-bit words take 4 bytes, so its count lies
  // at 28.
  std::memcpy(bytes.data() + 8 + 16 + 4, &huge, 4);  // the first slot's byte count
  ScopedReportCapture reports;
  GiMemoryDataReader reader(bytes.data(), bytes.size());
  EXPECT_EQ(ReadGiIwObject(reader), nullptr);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  for (const GiAllocationCall& call : scope.allocator.allocations) EXPECT_LT(call.size, bytes.size());
  EXPECT_EQ(scope.allocator.Live(), 0u);

  // A key takes 16 bytes, so 2^28 keys are 2^32 bytes, which is 0 in 32-bit arithmetic; the size
  // check has to be wider than that. Read as a blob, the same count simply exceeds the 96 bytes
  // left.
  for (int32_t count : {-1, 1 << 28}) {
    SCOPED_TRACE(count);
    GiFileBytes list(100, 0);
    std::memcpy(list.data(), &count, 4);
    ScopedReportCapture listReports;
    GiKeyList* keys = GiKeyList::Create();
    ASSERT_NE(keys, nullptr);
    GiMemoryDataReader listReader(list.data(), list.size());
    EXPECT_FALSE(GiKeyList::Read(keys, listReader));
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
    EXPECT_EQ(keys->keys.data, nullptr);
    GiKeyList::Destroy(keys);

    GiMemoryDataReader blobReader(list.data(), list.size());
    int32_t size = 7;
    EXPECT_EQ(ReadGiBlob(blobReader, &size), nullptr);
    EXPECT_EQ(size, 0);
    // One report came from the key list and one from the blob, both within the same capture.
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 2u);
  }
  EXPECT_EQ(scope.allocator.Live(), 0u);
}

TEST(GiDataObjectReaders, FailedAllocationsFailTheObject) {
  const GiFileBytes bytes = GatherFile();
  // The record, then each slot's block.
  for (int failAt = 0; failAt < 3; ++failAt) {
    SCOPED_TRACE(failAt);
    ScopedReportCapture reports;
    struct FailNth : CountingGiAllocator {
      int n = 0, at = 0;
      void* Allocate(uint32_t size, uint32_t alignment, const char* f, int32_t l, const char* s) override {
        // Calls are numbered from 0. When the number equals at, failNext makes the base class fail
        // the call that is passed on just below.
        if (n++ == at) failNext = 1;
        return CountingGiAllocator::Allocate(size, alignment, f, l, s);
      }
    } failing;
    failing.at = failAt;
    GiSetAllocator(&failing);
    GiMemoryDataReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(ReadGiObjectV12(reader), nullptr);
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
    EXPECT_EQ(failing.Live(), 0u);
    // The allocator is a local of this loop pass and has to be uninstalled before it is destroyed.
    // The checks above are EXPECTs, so this line is reached even when one fails.
    GiSetAllocator(nullptr);
  }
}

TEST(GiDataObjectReaders, BlobsKeyListsAndFloatTablesRoundTrip) {
  ScopedCountingAllocator scope;
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  const GiFileBytes blobBytes = GiBlobFileBytes(data, 5);
  GiMemoryDataReader blobReader(blobBytes.data(), blobBytes.size());
  int32_t size = 0;
  void* blob = ReadGiBlob(blobReader, &size);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(std::memcmp(blob, data, 5), 0);
  GiFree(blob, __FILE__, __LINE__, "test");
  {
    ScopedReportCapture reports;
    // Drops the last data byte, so the stored count of 5 meets only 4 bytes.
    GiMemoryDataReader cut(blobBytes.data(), blobBytes.size() - 1);
    EXPECT_EQ(ReadGiBlob(cut, &size), nullptr);
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  }

  const GiHashKey keys[2] = {KeyOf(10), KeyOf(30)};
  const GiFileBytes listBytes = GiKeyListFileBytes(keys, 2);
  GiKeyList* list = GiKeyList::Create();
  GiMemoryDataReader listReader(listBytes.data(), listBytes.size());
  ASSERT_TRUE(GiKeyList::Read(list, listReader));
  ASSERT_EQ(list->keys.size, 2u);
  EXPECT_EQ(std::memcmp(list->keys[1].bytes, keys[1].bytes, 16), 0);
  GiKeyList::Destroy(list);

  const float values[6] = {1, 2, 3, 4, 5, 6};
  const GiFileBytes tableBytes = GiFloatTableFileBytes(3, 2, values);
  // Starts as an empty table; the read has to take the size from the file and allocate the values.
  GiFloatTable* table = GiFloatTable::Create(0, 0);
  ASSERT_NE(table, nullptr);
  GiMemoryDataReader tableReader(tableBytes.data(), tableBytes.size());
  ASSERT_TRUE(GiFloatTable::Read(table, tableReader));
  EXPECT_EQ(table->columns, 3);
  EXPECT_EQ(table->rows, 2);
  EXPECT_EQ(std::memcmp(table->values, values, sizeof(values)), 0);
  GiFloatTable::Destroy(table);
  EXPECT_EQ(scope.allocator.Live(), 0u);
}

TEST(GiDataObjectReaders, FloatTableSizes) {
  struct Case {
    int32_t columns, rows;
    int extraFloats;
    bool ok;
    bool values;
  };
  // In the -2 x -3 case the product is 6 and six floats do follow, so only a check of the signs
  // can refuse it. The 2 x 2 case needs 16 bytes and has 12. The last case is 2^30 floats, or 2^32
  // bytes, which would wrap to 0 in 32 bits.
  const Case cases[] = {
      {0, 5, 0, true, false},    // no columns: empty, no values array
      {4, 0, 0, true, false},    //
      {-2, 3, 0, true, false},   // a size of no values
      {-2, -3, 6, false, false}, // two negative sizes: refused
      {2, 2, 3, false, false},   // one value short: refused before allocating
      {1 << 20, 1 << 10, 0, false, false},  // far past the file: refused before allocating
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
    // The sizes only; the values that follow are the case's.
    GiFileBytes bytes = GiFloatTableFileBytes(0, 0, nullptr);
    // The builder wrote a 0 x 0 table; columns go into bytes 0 to 3 and rows into bytes 4 to 7.
    std::memcpy(bytes.data(), &c.columns, 4);
    std::memcpy(bytes.data() + 4, &c.rows, 4);
    bytes.insert(bytes.end(), size_t(c.extraFloats) * 4, 0);
    ScopedReportCapture reports;
    GiFloatTable* table = GiFloatTable::Create(0, 0);
    GiMemoryDataReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(GiFloatTable::Read(table, reader), c.ok);
    EXPECT_EQ(table->values != nullptr, c.values);
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), c.ok ? 0u : 1u);
    GiFloatTable::Destroy(table);
  }
}

}  // namespace
