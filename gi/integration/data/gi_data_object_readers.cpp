/*
 * Reads data objects, bare blobs, float tables and key lists from a stream into memory that the
 * caller then owns and must give back through the matching free or destroy function. The four
 * object readers differ in their wanted slots and header steps and share ReadObject for the rest.
 * Sizes stored in a file are compared with the bytes left in the stream before memory is requested
 * for them. Failure shows as null or false.
 */
#include "gi/integration/data/gi_data_object_readers.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "gi/data/gi_blob_byte_order.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_slot_fit.h"
#include "gi/integration/data/gi_data_reader.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

constexpr int32_t kNoConversion = 0;

uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since a byte of 0x80 or more moved 24 places would
// overflow a signed int. Working by bytes also allows any alignment: 78 56 34 12 loads as
// 0x12345678.
uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
float LoadFloat(const uint8_t* p) {
  const uint32_t bits = Load32(p);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// Reads one 32-bit field; 0 when the stream is short.
uint32_t ReadWord(GiDataReader& reader) {
  uint8_t bytes[4] = {};
  reader.Read(bytes, 4, 1);
  return Load32(bytes);
}

// The record gets its defaults at once, so an object abandoned halfway through reading can go to
// FreeObject.
template <typename T>
T* AllocateRecord(const char* site) {
  void* block = GiAllocate(sizeof(T), alignof(T), __FILE__, __LINE__, site);
  return block != nullptr ? new (block) T{} : nullptr;
}

// The slots live inside the record, so their blobs are released first. No destructor runs: a field
// added to an object type that owns memory outside the slots must be released here as well.
template <typename T>
void FreeObject(T* object) {
  if (object == nullptr) return;
  for (GiDataSlot& slot : object->slots) {
    GiFree(slot.blob, __FILE__, __LINE__, "FreeGiObject");
    slot = GiDataSlot{};
  }
  GiFree(object, __FILE__, __LINE__, "FreeGiObject");
}

// Magic and version; a wrong magic is reported with the object kind, another version is not.
bool ReadObjectStart(GiDataReader& reader, uint32_t version, const char* kind) {
  const uint32_t magic = ReadWord(reader);
  const uint32_t stored = ReadWord(reader);
  // The mark is tested before the version, so a file of another sort is reported instead of
  // passing silently as another version.
  if (magic != kGiObjectMagic) {
    GiReport(kGiSeverityError, "GI data: the %s file does not begin with the data object mark", kind);
    return false;
  }
  return stored == version;
}

// Reads or skips each slot as its mask bit says, then tests the stream and fits every slot.
// False (reported once) when anything failed; the caller frees the object.
template <typename T, size_t N>
bool ReadSlots(GiDataReader& reader, T* object, const bool (&wanted)[N], const char* kind) {
  for (size_t i = 0; i < N; ++i) {
    // An unwanted slot is still walked over, because its stored size is the only way to find where
    // the next record begins.
    if (!wanted[i]) {
      SkipGiSlot(reader);
      continue;
    }
    const GiSlotRead result = ReadGiSlot(object->slots[i], reader);
    // ReadGiSlot has already reported a refusal, so this returns without a second message. A
    // stream end has not been reported and leaves the loop for the test below.
    if (result == GiSlotRead::kRefused) return false;
    if (result == GiSlotRead::kStreamEnd) break;
  }
  // ReadObject goes on after a short header and relies on this test to turn it into a failure.
  if (!reader.IsGood()) {
    GiReport(kGiSeverityError, "GI data: the %s file ends before its data", kind);
    return false;
  }
  // Runs before the finish step of ReadObject, so byte-order conversion begins only when every
  // slot has passed its fit test.
  for (const GiDataSlot& slot : object->slots) {
    if (!GiCheckSlotFits(slot)) return false;
  }
  return true;
}

template <typename T>
T* AllocateOrReport(const char* kind) {
  T* object = AllocateRecord<T>(kind);
  if (object == nullptr) GiReport(kGiSeverityError, "GI data: no memory for a %s object", kind);
  return object;
}

// The steps every object reader shares: mark and version, the record with its defaults, the stored
// header (the key first) decoded over it and its header step (given null when the stream is short:
// the defaults stay), the slots as wanted, then the record's byte-order step.
template <typename T, uint32_t kHeaderBytes, size_t N, typename Init, typename Header, typename Finish>
T* ReadObject(GiDataReader& reader, uint32_t version, const char* kind, const bool (&wanted)[N], Init init,
              Header header, Finish finish) {
  // Nothing is allocated until the mark and version match, so this return has nothing to free.
  if (!ReadObjectStart(reader, version, kind)) return nullptr;
  T* object = AllocateOrReport<T>(kind);
  if (object == nullptr) return nullptr;
  init(object);
  uint8_t bytes[kHeaderBytes];
  // The header is requested as one item, so it counts as read only when complete. The array is not
  // initialized, which is why the header step gets null instead of a partly filled buffer.
  const bool read = reader.Read(bytes, kHeaderBytes, 1) == 1;
  if (read) std::memcpy(object->key.bytes, bytes, 16);
  header(object, read ? bytes : nullptr);
  if (!ReadSlots(reader, object, wanted, kind)) {
    // Also releases the blobs of the slots read before the failure.
    FreeObject(object);
    return nullptr;
  }
  finish(object);
  return object;
}

}  // namespace

// The slot is overwritten without freeing what it held, so pass one that owns no blob.
GiSlotRead ReadGiSlot(GiDataSlot& slot, GiDataReader& reader) {
  slot = GiDataSlot{};
  uint8_t record[kGiSlotRecordBytes] = {};
  if (reader.Read(record, kGiSlotRecordBytes, 1) != 1) return GiSlotRead::kStreamEnd;
  slot.kind = Load16(record);
  slot.word2 = Load16(record + 2);
  const int32_t count = static_cast<int32_t>(Load32(record + 4));
  // A count of zero or less is an empty slot, not an error; its kind and word2 stay as read.
  if (count <= 0) return GiSlotRead::kRead;
  // Tested before allocating, so a damaged count such as 0x7FFFFFFF is refused without a request
  // for 2 GiB. The cast is sound because negative counts have left above.
  if (static_cast<uint64_t>(count) > reader.Remaining()) {
    GiReport(kGiSeverityError, "GI data: a slot of %d bytes runs past the end of its file (%llu bytes left)", count,
             static_cast<unsigned long long>(reader.Remaining()));
    return GiSlotRead::kRefused;
  }
  void* blob = GiAllocate(static_cast<uint32_t>(count), 16, __FILE__, __LINE__, "ReadGiSlot");
  if (blob == nullptr) {
    GiReport(kGiSeverityError, "GI data: no memory for a slot of %d bytes", count);
    return GiSlotRead::kRefused;
  }
  // The blob is attached before its bytes are read, so when the stream ends early the caller's
  // FreeObject finds and releases it.
  slot.blob = blob;
  slot.byteSize = count;
  if (reader.Read(blob, 1, static_cast<uint32_t>(count)) != static_cast<uint32_t>(count)) return GiSlotRead::kStreamEnd;
  return GiSlotRead::kRead;
}

// Passes a slot without allocating. With a record at offset 48 and a count of 100, the stream
// stands at 56 after the record and moves on to 156.
void SkipGiSlot(GiDataReader& reader) {
  uint8_t record[kGiSlotRecordBytes] = {};
  if (reader.Read(record, kGiSlotRecordBytes, 1) != 1) return;
  const int64_t count = static_cast<int32_t>(Load32(record + 4));
  reader.Seek(reader.Tell() + static_cast<uint64_t>(count));
}

GiGatherObject* ReadGiObjectV12(GiDataReader& reader) {
  // The stream is tested like the other versions': a short gather file is never used.
  const bool wanted[2] = {true, true};
  // The header step is empty because this header holds no field to decode beyond the key, which
  // ReadObject copies itself.
  return ReadObject<GiGatherObject, kGiGatherHeaderBytes>(
      reader, kGiObjectVersionGather, "gather", wanted, [](GiGatherObject* o) { o->key = kGiInvalidKey; },
      [](GiGatherObject*, const uint8_t*) {}, [](GiGatherObject* o) { ConvertRecord12ByteOrder(kNoConversion, o); });
}

// The mask names count slots from one: kGiIwMaskSlot2 governs slots[1]. The first slot is read
// whatever the mask says.
GiIwObject* ReadGiObjectV16(GiDataReader& reader, uint32_t slotMask) {
  const bool wanted[4] = {true, (slotMask & kGiIwMaskSlot2) != 0, (slotMask & kGiIwMaskSlot3) != 0,
                          (slotMask & kGiIwMaskSlot4) != 0};
  return ReadObject<GiIwObject, kGiIwHeaderBytes>(
      reader, kGiObjectVersionIw, "irradiance weight", wanted, [](GiIwObject* o) { o->key = kGiInvalidKey; },
      [](GiIwObject* o, const uint8_t*) { ConvertRecord16Header(kNoConversion, o); },
      [](GiIwObject* o) { ConvertRecord16ByteOrder(kNoConversion, o); });
}

GiSgObject* ReadGiObjectV37(GiDataReader& reader, uint32_t slotMask) {
  const bool wanted[3] = {true, (slotMask & kGiSgMaskSlot2) != 0, (slotMask & kGiSgMaskSlot3) != 0};
  return ReadObject<GiSgObject, kGiSgHeaderBytes>(
      reader, kGiObjectVersionSg, "scene geometry", wanted, InitRecord37Header,
      [](GiSgObject* o, const uint8_t* header) {
        // Offsets count from the key, so the first field sits at 16. Bytes 00 02 00 00 there give
        // a width of 512.
        if (header != nullptr) {
          o->width = Load32(header + 16);
          o->height = Load32(header + 20);
          o->words[0] = Load32(header + 24);
          o->words[1] = Load32(header + 28);
          o->entryCount = Load32(header + 32);
          o->word36 = Load32(header + 36);
          o->unconverted[0] = Load32(header + 40);
          o->unconverted[1] = Load32(header + 44);
        }
        // Runs for a short stream too, on the defaults from InitRecord37Header.
        ConvertRecord37Header(kNoConversion, o);
      },
      [](GiSgObject* o) { ConvertRecord37ByteOrder(kNoConversion, o); });
}

// Here the mask governs the first slot as well, unlike the two readers above. A mask of 0 yields
// the header alone, though all five slots are still walked over.
GiShObject* ReadGiObjectV30(GiDataReader& reader, uint32_t slotMask) {
  const bool wanted[5] = {(slotMask & kGiShMaskSlot1) != 0, (slotMask & kGiShMaskSlot2) != 0,
                          (slotMask & kGiShMaskSlot3) != 0, (slotMask & kGiShMaskSlot4) != 0,
                          (slotMask & kGiShMaskSlot5) != 0};
  return ReadObject<GiShObject, kGiShHeaderBytes>(
      reader, kGiObjectVersionSh, "probe", wanted, InitRecord30Header,
      [](GiShObject* o, const uint8_t* header) {
        if (header != nullptr) {
          // The words fill offsets 16 to 47, the halves 48 to 55, the raw bytes 56 to 63 and the
          // sixteen floats 64 to 127. Float 5, at offset 84, goes to vectors[1][1].
          for (int i = 0; i < 8; ++i) o->words[i] = Load32(header + 16 + 4 * i);
          for (int i = 0; i < 4; ++i) o->halves[i] = Load16(header + 48 + 2 * i);
          std::memcpy(o->unconverted, header + 56, 8);
          for (int i = 0; i < 16; ++i) o->vectors[i / 4][i % 4] = LoadFloat(header + 64 + 4 * i);
        }
        ConvertRecord30Header(kNoConversion, o);
      },
      [](GiShObject* o) { ConvertRecord30ByteOrder(kNoConversion, o); });
}

GiIwObject* ReadGiIwObject(GiDataReader& reader) { return ReadGiObjectV16(reader, kGiReadAllSlots); }
// Asks for less than its two neighbours: only the second slot's bit is passed. A caller that needs
// the third slot calls ReadGiObjectV37 with kGiSgMaskSlot3 set.
GiSgObject* ReadGiSgObject(GiDataReader& reader) { return ReadGiObjectV37(reader, kGiSgMaskSlot2); }
GiShObject* ReadGiShObject(GiDataReader& reader) { return ReadGiObjectV30(reader, kGiReadAllSlots); }

// Null is accepted. The object's type decides how many slots are released, so each object goes to
// the function of its own type.
void FreeGiGatherObject(GiGatherObject* object) { FreeObject(object); }
void FreeGiIwObject(GiIwObject* object) { FreeObject(object); }
void FreeGiSgObject(GiSgObject* object) { FreeObject(object); }
void FreeGiShObject(GiShObject* object) { FreeObject(object); }

// The size is set only on success, so null always comes with 0, while a block with size 0 is an
// empty blob. The block comes from GiAllocate and is released with GiFree.
void* ReadGiBlob(GiDataReader& reader, int32_t* byteSize) {
  *byteSize = 0;
  uint8_t bytes[4] = {};
  if (reader.Read(bytes, 4, 1) != 1) {
    GiReport(kGiSeverityError, "GI data: the blob file ends before its size");
    return nullptr;
  }
  const int32_t count = static_cast<int32_t>(Load32(bytes));
  // The bytes left are counted after the size field: a file of 10 bytes can hold a blob of at most
  // 6.
  if (count < 0 || static_cast<uint64_t>(count) > reader.Remaining()) {
    GiReport(kGiSeverityError, "GI data: a blob of %d bytes does not fit its file (%llu bytes left)", count,
             static_cast<unsigned long long>(reader.Remaining()));
    return nullptr;
  }
  // An empty blob still gets a block, so that a read blob is never null.
  void* blob = GiAllocate(count > 0 ? static_cast<uint32_t>(count) : 1u, 16, __FILE__, __LINE__, "ReadGiBlob");
  if (blob == nullptr) {
    GiReport(kGiSeverityError, "GI data: no memory for a blob of %d bytes", count);
    return nullptr;
  }
  if (count > 0 && reader.Read(blob, 1, static_cast<uint32_t>(count)) != static_cast<uint32_t>(count)) {
    GiReport(kGiSeverityError, "GI data: the blob file ends before its data");
    GiFree(blob, __FILE__, __LINE__, "ReadGiBlob");
    return nullptr;
  }
  ConvertBareBlobByteOrder(kNoConversion, blob, count);
  *byteSize = count;
  return blob;
}

// Gives a table of zeros, or one with null values when either size is zero or negative. A 2 x 3
// table gets 6 floats in 24 bytes.
GiFloatTable* GiFloatTable::Create(int32_t columns, int32_t rows) {
  void* block = AllocateTagged(sizeof(GiFloatTable), 16, kGiFloatTableLabel, kAllocateNoFailureReport, __FILE__,
                               __LINE__);
  if (block == nullptr) return nullptr;
  GiFloatTable* table = new (block) GiFloatTable{nullptr, columns, rows};
  // Multiplied in 64 bits, since two sizes that each fit 32 bits can have a product that does not.
  const int64_t count = int64_t{columns} * rows;
  if (columns > 0 && rows > 0) {
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(float);
    table->values = static_cast<float*>(
        AllocateTagged(bytes, 16, kGiFloatTableLabel, kAllocateNoFailureReport, __FILE__, __LINE__));
    // The record is released too, so a caller gets a complete table or null, never a table that
    // lacks its values.
    if (table->values == nullptr) {
      FreeTagged(table, kGiFloatTableLabel);
      return nullptr;
    }
    std::memset(table->values, 0, bytes);
  }
  return table;
}

bool GiFloatTable::Read(GiFloatTable* table, GiDataReader& reader) {
  uint8_t bytes[8] = {};
  if (reader.Read(bytes, 4, 1) != 1 || reader.Read(bytes + 4, 4, 1) != 1) {
    GiReport(kGiSeverityError, "GI data: the float table file ends before its size");
    return false;
  }
  const int32_t columns = static_cast<int32_t>(Load32(bytes));
  const int32_t rows = static_cast<int32_t>(Load32(bytes + 4));
  // The sizes are kept as stored, so -3 x 4 leaves columns at -3 and users must take any size
  // below 1 as no values. A values block from before stays with the table until a later read or
  // Destroy frees it.
  if (columns == 0 || rows == 0 || (columns < 0) != (rows < 0)) {  // no values: an empty table
    table->columns = columns;
    table->rows = rows;
    return true;
  }
  // Two negative sizes would multiply to a positive count of values no reader could index.
  const uint64_t bytesWanted = static_cast<uint64_t>(int64_t{columns} * rows) * sizeof(float);
  // Mixed signs have left above, so negative columns mean negative rows too. That test cannot be
  // dropped: -2^31 x -2^31 floats come to 2^64 bytes, which wraps to 0 and would pass the
  // comparison. The largest positive sizes stay just below 2^64.
  if (columns < 0 || bytesWanted > reader.Remaining()) {
    GiReport(kGiSeverityError, "GI data: a float table of %d x %d values does not fit its file (%llu bytes left)",
             columns, rows, static_cast<unsigned long long>(reader.Remaining()));
    return false;
  }
  // The sizes stay those of no values until all of them are read.
  FreeTagged(table->values, kGiFloatTableLabel);
  table->columns = 0;
  table->rows = 0;
  table->values =
      static_cast<float*>(AllocateTagged(bytesWanted, 16, kGiFloatTableLabel, kAllocateNoFailureReport, __FILE__,
                                         __LINE__));
  if (table->values == nullptr) {
    GiReport(kGiSeverityError, "GI data: no memory for a float table of %d x %d values", columns, rows);
    return false;
  }
  const uint32_t count = static_cast<uint32_t>(bytesWanted / sizeof(float));
  // On a short read the new block stays attached while both sizes are 0; Destroy still frees it.
  if (reader.Read(table->values, 4, count) != count) {
    GiReport(kGiSeverityError, "GI data: the float table file ends before its values");
    return false;
  }
  table->columns = columns;
  table->rows = rows;
  return true;
}

// The values pointer lives in the table, so the values are released first. Both use the label they
// were allocated with.
void GiFloatTable::Destroy(GiFloatTable* table) {
  if (table == nullptr) return;
  FreeTagged(table->values, kGiFloatTableLabel);
  FreeTagged(table, kGiFloatTableLabel);
}

GiKeyList* GiKeyList::Create() {
  void* block = GiAllocate(sizeof(GiKeyList), alignof(GiKeyList), __FILE__, __LINE__, "GiKeyList::Create");
  if (block == nullptr) return nullptr;
  GiKeyList* list = new (block) GiKeyList{};
  // Set while the list is still empty, with the same label that Read passes when it resizes the
  // array.
  list->keys.tag = kGiKeyListLabel;
  return list;
}

bool GiKeyList::Read(GiKeyList* list, GiDataReader& reader) {
  uint8_t bytes[4] = {};
  if (reader.Read(bytes, 4, 1) != 1) {
    GiReport(kGiSeverityError, "GI data: the key list file ends before its count");
    return false;
  }
  const int32_t count = static_cast<int32_t>(Load32(bytes));
  // Three keys need 48 bytes after the count. The product is taken in 64 bits, so a large count
  // cannot wrap to a small size.
  if (count < 0 || static_cast<uint64_t>(count) * sizeof(GiHashKey) > reader.Remaining()) {
    GiReport(kGiSeverityError, "GI data: a key list of %d keys does not fit its file (%llu bytes left)", count,
             static_cast<unsigned long long>(reader.Remaining()));
    return false;
  }
  // The list takes its new length before the keys arrive, so after a false from the read below its
  // entries must not be used as keys.
  if (!ResizeArrayElements(list->keys, static_cast<size_t>(count), kGiKeyListLabel)) {
    GiReport(kGiSeverityError, "GI data: no memory for a key list of %d keys", count);
    return false;
  }
  // A count of 0 skips the read and succeeds with an empty list.
  if (count != 0 && reader.Read(list->keys.data, sizeof(GiHashKey), static_cast<uint32_t>(count)) !=
                        static_cast<uint32_t>(count)) {
    GiReport(kGiSeverityError, "GI data: the key list file ends before its keys");
    return false;
  }
  return true;
}

// The array's storage is released while the record that points to it still exists.
void GiKeyList::Destroy(GiKeyList* list) {
  if (list == nullptr) return;
  list->keys.FreeStorage();
  GiFree(list, __FILE__, __LINE__, "GiKeyList::Destroy");
}
