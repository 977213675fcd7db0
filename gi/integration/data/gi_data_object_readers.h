// Reading GI data from their files: the data objects of every stored version with their slots, bare
// blobs, float tables and key lists. Every field is little-endian and read through explicit loads.
// Records and blobs come from GiAllocate, so the runtime can own and free them. Counts from the file
// are checked against what remains of it before anything is allocated, every slot passes the fit
// check before the byte-order step, and a stream that fails leaves nothing behind: one severity-16
// report, everything read so far freed, null.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "gi/data/gi_data_objects.h"

class GiDataReader;

constexpr uint32_t kGiObjectMagic = 0xAD105174u;
constexpr uint32_t kGiObjectVersionGather = 12;
constexpr uint32_t kGiObjectVersionIw = 16;
constexpr uint32_t kGiObjectVersionSh = 30;
constexpr uint32_t kGiObjectVersionSg = 37;
// Bytes of the stored headers, after the magic and the version.
constexpr uint32_t kGiGatherHeaderBytes = 16;
constexpr uint32_t kGiIwHeaderBytes = 16;
constexpr uint32_t kGiShHeaderBytes = 128;
constexpr uint32_t kGiSgHeaderBytes = 48;
// A stored slot record: kind, second word, byte count, then the bytes.
constexpr uint32_t kGiSlotRecordBytes = 8;

// Slot masks: which optional slots a reader reads (a clear bit skips the slot, which stays empty).
constexpr uint32_t kGiIwMaskSlot2 = 2, kGiIwMaskSlot3 = 8, kGiIwMaskSlot4 = 16;
constexpr uint32_t kGiSgMaskSlot2 = 4, kGiSgMaskSlot3 = 1;
constexpr uint32_t kGiShMaskSlot1 = 1, kGiShMaskSlot2 = 8, kGiShMaskSlot3 = 2, kGiShMaskSlot4 = 4,
                   kGiShMaskSlot5 = 16;
constexpr uint32_t kGiReadAllSlots = 255;

// The memory label of float tables and the storage label of key lists.
constexpr uint16_t kGiFloatTableLabel = 79;
constexpr uint16_t kGiKeyListLabel = 68;

enum class GiSlotRead {
  kRead,      // the slot holds its bytes (or is empty: a count of 0 or less)
  kStreamEnd, // the stream failed; not reported
  kRefused,   // a count past the end or a failed allocation; reported
};

// One slot record into slot. A count of 0 or less gives an empty slot and reads nothing.
GiSlotRead ReadGiSlot(GiDataSlot& slot, GiDataReader& reader);
// Reads the record's words and seeks past its bytes.
void SkipGiSlot(GiDataReader& reader);

GiGatherObject* ReadGiObjectV12(GiDataReader& reader);
GiIwObject* ReadGiObjectV16(GiDataReader& reader, uint32_t slotMask);
GiSgObject* ReadGiObjectV37(GiDataReader& reader, uint32_t slotMask);
GiShObject* ReadGiObjectV30(GiDataReader& reader, uint32_t slotMask);
// The loaders' masks: every slot, slot 2 of the scene geometry only, every slot.
GiIwObject* ReadGiIwObject(GiDataReader& reader);
GiSgObject* ReadGiSgObject(GiDataReader& reader);
GiShObject* ReadGiShObject(GiDataReader& reader);

// Frees an object's filled slots and the object; null does nothing.
void FreeGiGatherObject(GiGatherObject* object);
void FreeGiIwObject(GiIwObject* object);
void FreeGiSgObject(GiSgObject* object);
void FreeGiShObject(GiShObject* object);

// A bare blob: a 32-bit byte count, then the bytes. The blob (free with GiFree) or null; its size
// in *byteSize.
void* ReadGiBlob(GiDataReader& reader, int32_t* byteSize);

// columns x rows floats, row after row.
struct GiFloatTable {
  float* values;
  int32_t columns;
  int32_t rows;

  // Values for columns x rows floats when that is above 0 (zeroed), else none; null when the table
  // or its values cannot be allocated.
  static GiFloatTable* Create(int32_t columns, int32_t rows);
  // Column count, row count, the values. A table of no values reads as empty and true; a count
  // past the end of the stream or a negative size is reported and false. The caller destroys the
  // table on false.
  static bool Read(GiFloatTable* table, GiDataReader& reader);
  static void Destroy(GiFloatTable* table);
};

// A list of keys: a 32-bit count, then the keys.
struct GiKeyList {
  DynamicArray<GiHashKey> keys;

  static GiKeyList* Create();
  // A negative count or one past the end of the stream is reported and false.
  static bool Read(GiKeyList* list, GiDataReader& reader);
  static void Destroy(GiKeyList* list);
};
