/*
 * Reverses the byte order of data blobs and of the object records that hold them, in place.
 * Reversing a field is its own inverse, so the direction matters only for when counts are read:
 * they must be in native order while they steer a walk. Object functions convert the filled slots
 * through ConvertKind, which runs a Converter over the blob for its kind. Where an object's header
 * has its own function, the caller chooses the order of the two calls.
 */
#include "gi/data/gi_blob_byte_order.h"

#include <cstring>

#include "gi/data/gi_blob_walk.h"
#include "gi/data/gi_data_constants.h"
#include "gi/runtime/memory/gi_byte_order.h"

namespace {

// Reverses each width-byte field; fields may sit at any address.
void ReverseFields(uint8_t* at, int width, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i, at += width) {
    // Swaps the outer bytes inwards: width 4 exchanges 0 with 3 and 1 with 2.
    for (int lo = 0, hi = width - 1; lo < hi; ++lo, --hi) {
      const uint8_t t = at[lo];
      at[lo] = at[hi];
      at[hi] = t;
    }
  }
}

// Walks a blob and reverses its fields: header fields first for direction 2, last otherwise. The
// fit check has already refused blobs whose counts leave the slot; the walk still stops at the
// slot's end, so that data whose regions overlap their own counts cannot lead it outside.
class Converter : public gi_blob_walk::BlobCursor {
 public:
  Converter(void* blob, uint64_t size, int32_t direction)
      : BlobCursor(blob, size, false), base(static_cast<uint8_t*>(blob)), fromForeign(direction == kGiFromForeignOrder) {}
  // A range that the cursor does not cover is left wholly unreversed, not cut short.
  void Fields(uint64_t pos, int width, uint64_t count) {
    if (Covers(pos, uint64_t(width) * count)) ReverseFields(base + pos, width, count);
  }
  // Runs f only for foreign input, so that counts become native before the steps that depend on
  // them.
  template <typename F>
  void First(F f) {
    if (fromForeign) f();
  }
  // The counterpart of First: for native input the counts must stay readable until the regions
  // they size have been reversed.
  template <typename F>
  void Last(F f) {
    if (!fromForeign) f();
  }

 private:
  uint8_t* base;
  bool fromForeign;
};

// A blob handed over without its slot: its size is trusted.
constexpr uint64_t kUnknownSize = ~0ull;

void ConvertKind(int32_t direction, void* blob, uint64_t size, uint16_t kind) {
  if (direction == kGiNoConversion || blob == nullptr) return;
  Converter converter(blob, size, direction);
  gi_blob_walk::WalkKind(converter, kind);
}

// The key is two 8-byte fields, each reversed within itself: bytes 0 to 7 become 7 to 0, and the
// halves keep their places.
void ConvertKey(GiHashKey& key) { ReverseFields(key.bytes, 8, 2); }

void ConvertSlots(int32_t direction, GiDataSlot* slots, int count) {
  for (int i = 0; i < count; ++i)
    if (GiSlotFilled(slots[i])) ConvertDataBlockByteOrder(direction, slots[i]);
}

}  // namespace

void ConvertDataBlockByteOrder(int32_t direction, const GiDataSlot& slot) {
  if (GiSlotFilled(slot)) ConvertKind(direction, slot.blob, uint64_t(slot.byteSize), slot.kind);
}

// These three get no size, so the slot-end limit has no effect and the blob's own counts decide
// how far the walk goes.
void ConvertGatherTableByteOrder(int32_t direction, void* blob) { ConvertKind(direction, blob, kUnknownSize, kGiDataKindGatherTable); }
void ConvertKeyTablesByteOrder(int32_t direction, void* blob) { ConvertKind(direction, blob, kUnknownSize, kGiDataKindKeyTables); }
void ConvertQxsiByteOrder(int32_t direction, void* blob) { ConvertKind(direction, blob, kUnknownSize, kGiDataKindSi); }

// Takes no direction, because the swap is the same both ways, and makes no null check. The second
// call starts at byte 32 and covers 11 words up to byte 76, among them the counts GiGetQxsiLayout
// reads.
void ConvertQxsiHeaderByteOrder(void* header) {
  auto* words = static_cast<uint32_t*>(header);
  ByteSwapWordArrayB(words, 8);
  ByteSwapWordArray(words + 8, 11);
}

void ConvertRecord12ByteOrder(int32_t direction, GiGatherObject* object) {
  if (direction == kGiNoConversion || object == nullptr) return;
  ConvertKey(object->key);
  ConvertSlots(direction, object->slots, 2);
}

void ConvertRecord37Header(int32_t direction, GiSgObject* header) {
  if (direction == kGiNoConversion || header == nullptr) return;
  ConvertKey(header->key);
  // Reverses six consecutive 4-byte fields starting at width, so this depends on the member order
  // of GiSgObject.
  ReverseFields(reinterpret_cast<uint8_t*>(&header->width), 4, 6);
}

// Reads width and height, so run it after ConvertRecord37Header when the data comes from foreign
// order, and before it when converting to foreign order.
void ConvertRecord37ByteOrder(int32_t direction, GiSgObject* object) {
  if (direction == kGiNoConversion || object == nullptr) return;
  ConvertSlots(direction, object->slots, 2);
  // The raw array: height x width integers, sized by the (already native) header and never past
  // its slot.
  const GiDataSlot& raw = object->slots[2];
  if (!GiSlotFilled(raw)) return;
  // Widened before multiplying, since 65536 x 65536 would wrap to 0 in 32 bits.
  uint64_t count = uint64_t(object->width) * object->height;
  // Limits the count to whole integers in the slot: 4 x 3 asks for 12, but a 40-byte slot allows
  // 10.
  if (count > uint64_t(raw.byteSize) / 4) count = uint64_t(raw.byteSize) / 4;
  ReverseFields(static_cast<uint8_t*>(raw.blob), 4, count);
}

// The key is the only header field reversed, and the slot conversion does not read it, so the two
// calls can run in either order.
void ConvertRecord16Header(int32_t direction, GiIwObject* header) {
  if (direction == kGiNoConversion || header == nullptr) return;
  ConvertKey(header->key);
}

void ConvertRecord16ByteOrder(int32_t direction, GiIwObject* object) {
  if (direction == kGiNoConversion || object == nullptr) return;
  ConvertSlots(direction, object->slots, 4);
}

void ConvertRecord30Header(int32_t direction, GiShObject* header) {
  if (direction == kGiNoConversion || header == nullptr) return;
  ConvertKey(header->key);
  ByteSwapWordArray(header->words, 8);
  // The halves need a 2-byte swap; reversing them as words would also exchange neighbours.
  ByteSwap16Array(header->halves, 4);
  ReverseFields(reinterpret_cast<uint8_t*>(header->vectors), 4, 16);
}

void ConvertRecord30ByteOrder(int32_t direction, GiShObject* object) {
  if (direction == kGiNoConversion || object == nullptr) return;
  ConvertSlots(direction, object->slots, 5);
}

void ConvertScObjectByteOrder(int32_t direction, GiScObject* object) {
  if (direction == kGiNoConversion || object == nullptr) return;
  ConvertKey(object->key);
  // Covers a and the 4-byte field directly after it.
  ReverseFields(reinterpret_cast<uint8_t*>(&object->a), 4, 2);
  ConvertSlots(direction, object->slots, 2);
}

void InitRecord37Header(GiSgObject* header) {
  header->key = kGiInvalidKey;
  header->width = header->height = 0;
  header->words[0] = header->words[1] = 0;
  header->entryCount = 0;
  header->word36 = 2;
  header->unconverted[0] = header->unconverted[1] = 0;
}

void InitRecord30Header(GiShObject* header) {
  header->key = kGiInvalidKey;
  std::memset(header->words, 0, sizeof header->words);
  // The two nonzero defaults must follow the memset, which would clear them.
  header->words[1] = 4;
  header->words[7] = 2;
  std::memset(header->halves, 0, sizeof header->halves);
  std::memset(header->unconverted, 0, sizeof header->unconverted);
  std::memset(header->vectors, 0, sizeof header->vectors);
}

// Picks the kind from the blob's leading tag, as there is no slot to name it. Blobs under 4 bytes,
// negative sizes included, and blobs with a tag outside the table stay unchanged.
void GiConvertBareBlob(void* blob, int32_t byteSize, int32_t direction) {
  if (direction == kGiNoConversion || blob == nullptr || byteSize < 4) return;
  uint32_t tag;
  std::memcpy(&tag, blob, 4);
  // Only the local copy is swapped, for the comparison: a foreign 0x11223344 loads as 0x44332211
  // and is turned back here. The blob itself is left to the walk.
  if (direction == kGiFromForeignOrder) tag = __builtin_bswap32(tag);
  constexpr struct {
    uint32_t tag;
    uint16_t kind;
  } kBareKinds[] = {{kGiTagQxrd, kGiDataKindRd}, {kGiTagQxsg, kGiDataKindSg}, {kGiTagQxsc, kGiDataKindSc}};
  for (const auto& bare : kBareKinds)
    if (bare.tag == tag) ConvertKind(direction, blob, uint64_t(byteSize), bare.kind);
}

void ConvertBareBlobByteOrder(int32_t direction, void* blob, int32_t byteSize) {
  GiConvertBareBlob(blob, byteSize, direction);
}
