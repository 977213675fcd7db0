/*
 * Turns the two counts in a blob's header into pointers to its key table and serves counts and
 * single keys from it. The layout arithmetic sits in GiBlobKeyTable alone: the slot forms reach it
 * through GiSlotKeyTable and fail quietly, while the object forms validate first and then go the
 * same way through RequireTable. A GiKeyTable is a view into the blob's own bytes, so it holds
 * only while those bytes stay in place. Nothing is cached between calls.
 */
#include "gi/data/binding/gi_input_keys.h"

#include <cstring>

#include "gi/data/gi_blob_walk.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

constexpr uint32_t kElementCountOffset = 8;
constexpr uint32_t kKeyCountOffset = 12;
constexpr uint64_t kKeyBytes = 16;

// memcpy lets the word be read from an address of any alignment.
uint32_t ReadU32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The validated object's slot holds no usable table: reported once.
GiKeyTable RequireTable(const GiDataSlot& slot, const char* what, const char* operation) {
  const GiKeyTable table = GiSlotKeyTable(slot);
  if (table.count < 0) GiReport(kGiSeverityError, "%s: the %s holds no key table that fits it", operation, what);
  return table;
}

GiHashKey KeyInRange(const GiKeyTable& table, int32_t index, const char* operation) {
  // The table getters have reported a missing table by now, so this path stays silent to keep it
  // at one report.
  if (table.count < 0) return kGiInvalidKey;
  if (index < 0 || index >= table.count) {
    GiReport(kGiSeverityError, "%s: the key index %d is outside 0 to %d", operation, index, table.count - 1);
    return kGiInvalidKey;
  }
  return table.Key(index);
}

}  // namespace

// Unchecked: the caller must have tested index against count, as KeyInRange and GiSlotInputKey do.
// The key is copied out and does not point into the blob.
GiHashKey GiKeyTable::Key(int32_t index) const {
  GiHashKey key;
  std::memcpy(key.bytes, keys + kKeyBytes * uint64_t(index), kKeyBytes);
  return key;
}
uint32_t GiKeyTable::ExpectedTexels(int32_t index) const { return ReadU32(expectedTexels + 4 * uint64_t(index)); }
// expectedElements is null for kinds other than QXSC, so the caller must know the kind before
// calling this.
uint32_t GiKeyTable::ExpectedElements(int32_t index) const {
  return ReadU32(expectedElements + 4 * uint64_t(index));
}

GiKeyTable GiBlobKeyTable(const void* blob, uint16_t kind, int64_t byteSize) {
  if (blob == nullptr) return GiKeyTable{};
  const bool cluster = kind == kGiDataKindSg || kind == kGiDataKindSc;
  if (!cluster && kind != kGiDataKindSh && kind != kGiDataKindShSecond) return GiKeyTable{};
  // Every read and the table itself stay inside byteSize bytes when it is given.
  gi_blob_walk::BlobCursor cursor(blob, byteSize >= 0 ? uint64_t(byteSize) : UINT64_MAX, false);
  // Both counts are read as signed, so a word with its top bit set turns negative and is refused
  // below, before any offset is built from it.
  const int32_t n = int32_t(cursor.Read32(kElementCountOffset));
  const int64_t m = kind == kGiDataKindSh ? int64_t{cursor.Read16(kKeyCountOffset)}
                                          : int64_t{int32_t(cursor.Read32(kKeyCountOffset))};
  if (!cursor.Ok() || n < 0 || m < 0) return GiKeyTable{};
  // The offsets are 64-bit because 32 * n can pass 32 bits. For kind 10 with n = 2 and m = 3: keys
  // at 96, A at 144, B at 160 (A's 3 values take the room of 4), end at 172. For kind 5 with the
  // same counts: keys at 48, A at 96, end at 108.
  const uint64_t keys = cluster ? 32 + 32 * uint64_t(n) : 16 + 16 * uint64_t(n);
  const uint64_t values = keys + kKeyBytes * uint64_t(m);
  const uint64_t second = values + 4 * ((uint64_t(m) + 3) & ~uint64_t{3});
  const uint64_t end = kind == kGiDataKindSc ? second + 4 * uint64_t(m) : values + 4 * uint64_t(m);
  if (!cursor.Covers(keys, end - keys)) return GiKeyTable{};
  const uint8_t* bytes = static_cast<const uint8_t*>(blob);
  GiKeyTable table;
  table.keys = bytes + keys;
  table.expectedTexels = bytes + values;
  table.expectedElements = kind == kGiDataKindSc ? bytes + second : nullptr;
  // A table with m = 0 gives count 0 with its pointers set, which callers can tell from the -1 of
  // no table.
  table.count = int32_t(m);
  return table;
}

GiKeyTable GiSgInputKeyTable(const GiSgObject* object, const char* operation) {
  if (!ValidateBlobKindSG(object, operation)) return GiKeyTable{};
  return RequireTable(object->slots[0], "scene geometry blob", operation);
}

GiKeyTable GiScInputKeyTable(const GiScObject* object, const char* operation) {
  if (!ValidateBlobKindSC(object, operation, false)) return GiKeyTable{};
  // The validator accepts a cube object that holds its QXSI companion only.
  return RequireTable(object->slots[0], "cube data object's QXSC slot", operation);
}

// A slot that is filled but refused has been reported by the validator.
GiKeyTable GiShInputKeyTable(const GiShObject* object, const char* operation) {
  if (object == nullptr) {
    ValidateBlobKindSH(object, kGiShFirstSlot, operation);
    return GiKeyTable{};
  }
  // The second slot is tried when the first is empty or refused. A first blob that validates but
  // whose table does not fit ends the search with count -1.
  const bool first = GiSlotFilled(object->slots[0]);
  if (first && ValidateBlobKindSH(object, kGiShFirstSlot, operation)) {
    return RequireTable(object->slots[0], "probe blob", operation);
  }
  const bool second = GiSlotFilled(object->slots[1]);
  if (second && ValidateBlobKindSH(object, kGiShSecondSlot, operation)) {
    return RequireTable(object->slots[1], "second probe blob", operation);
  }
  if (!first && !second) GiReport(kGiSeverityError, "%s: the probe data hold no probe blob", operation);
  return GiKeyTable{};
}

GiKeyTable GiSlotKeyTable(const GiDataSlot& slot) {
  if (!GiSlotFilled(slot)) return GiKeyTable{};
  return GiBlobKeyTable(slot.blob, slot.kind, slot.byteSize);
}

int32_t GiSlotInputKeyCount(const GiDataSlot& slot) { return GiSlotKeyTable(slot).count; }

GiHashKey GiSlotInputKey(const GiDataSlot& slot, int32_t index) {
  const GiKeyTable table = GiSlotKeyTable(slot);
  // Without a table count is -1, so index >= count holds for each index from 0 up and this one
  // test covers that case too.
  if (index < 0 || index >= table.count) return kGiInvalidKey;
  return table.Key(index);
}

int32_t GiSgGetInputKeyCount(const GiSgObject* object) {
  return GiSgInputKeyTable(object, "GiSgGetInputKeyCount").count;
}
int32_t GiScGetInputKeyCount(const GiScObject* object) {
  return GiScInputKeyTable(object, "GiScGetInputKeyCount").count;
}
int32_t GiShGetInputKeyCount(const GiShObject* object) {
  return GiShInputKeyTable(object, "GiShGetInputKeyCount").count;
}

// Each call validates the object and works out the table again. A loop over many keys can take the
// table once from GiSgInputKeyTable and use Key instead.
GiHashKey GiSgGetInputKey(const GiSgObject* object, int32_t index) {
  return KeyInRange(GiSgInputKeyTable(object, "GiSgGetInputKey"), index, "GiSgGetInputKey");
}
GiHashKey GiScGetInputKey(const GiScObject* object, int32_t index) {
  return KeyInRange(GiScInputKeyTable(object, "GiScGetInputKey"), index, "GiScGetInputKey");
}
GiHashKey GiShGetInputKey(const GiShObject* object, int32_t index) {
  return KeyInRange(GiShInputKeyTable(object, "GiShGetInputKey"), index, "GiShGetInputKey");
}
