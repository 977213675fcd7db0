// The in-memory GI data objects and their data slots. A blob's bytes are an exact stored format; the
// objects around them are ordinary structs: each begins with its stored header (its exact size is
// checked below) and is followed by its slots, which hold 8-byte pointers here. Code reaches a slot
// through its member, never through an offset into the object.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gi/runtime/memory/gi_hash_key.h"

// One block of precomputed data inside a GI data object; empty when the blob pointer is null. The
// blob is 16-byte aligned: the layouts round addresses up to 2, 4 and 16 bytes.
struct GiDataSlot {
  void* blob;
  uint32_t reserved;  // the readers leave it 0
  int32_t byteSize;
  uint16_t kind;
  uint16_t word2;  // carried, not tested
};
static_assert(sizeof(GiDataSlot) == 24 && offsetof(GiDataSlot, reserved) == 8 && offsetof(GiDataSlot, byteSize) == 12 &&
              offsetof(GiDataSlot, kind) == 16 && offsetof(GiDataSlot, word2) == 18);

inline bool GiSlotFilled(const GiDataSlot& slot) { return slot.blob != nullptr && slot.byteSize > 0; }

// Kinds of slot content. Kinds without a name here carry no layout the runtime converts.
constexpr uint16_t kGiDataKindSg = 1;             // QXSG blob
constexpr uint16_t kGiDataKindIw = 4;             // QXIW blob
constexpr uint16_t kGiDataKindSh = 5;             // QXSH blob, 16-bit key count
constexpr uint16_t kGiDataKindGatherTable = 6;    // weighted gather table
constexpr uint16_t kGiDataKindKeyTables = 8;      // four key tables
constexpr uint16_t kGiDataKindSc = 10;            // QXSC blob
constexpr uint16_t kGiDataKindSi = 11;            // QXSI blob, the companion of a QXSC blob
constexpr uint16_t kGiDataKindIwLayout = 15;      // QXIW layout record
constexpr uint16_t kGiDataKindProbeGrid = 17;     // grid and octree of probes
constexpr uint16_t kGiDataKindProbeMatrix = 18;   // float matrix with validity bytes
constexpr uint16_t kGiDataKindProbeMasks = 19;    // neighbourhood masks and radii
constexpr uint16_t kGiDataKindProbeNodes = 20;    // node records of eight child records
constexpr uint16_t kGiDataKindPointVectors = 22;  // header and four-float vectors
constexpr uint16_t kGiDataKindPointList = 23;     // header and eight-float records
constexpr uint16_t kGiDataKindShSecond = 24;      // QXSH blob, 32-bit key count
constexpr uint16_t kGiDataKindRd = 27;            // QXRD blob

// The four characters in memory order, the first the lowest byte.
constexpr uint32_t GiFourCharacterTag(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kGiTagQxsg = GiFourCharacterTag('Q', 'X', 'S', 'G');
constexpr uint32_t kGiTagQxsh = GiFourCharacterTag('Q', 'X', 'S', 'H');
constexpr uint32_t kGiTagQxsc = GiFourCharacterTag('Q', 'X', 'S', 'C');
constexpr uint32_t kGiTagQxsi = GiFourCharacterTag('Q', 'X', 'S', 'I');
constexpr uint32_t kGiTagQxvs = GiFourCharacterTag('Q', 'X', 'V', 'S');
constexpr uint32_t kGiTagQxrd = GiFourCharacterTag('Q', 'X', 'R', 'D');
constexpr uint32_t kGiTagQxiw = GiFourCharacterTag('Q', 'X', 'I', 'W');
constexpr uint32_t kGiIwLayoutMagic = 0x83642912u;

constexpr uint32_t kGiDataVersionSg = 37;
constexpr uint32_t kGiDataVersionSh = 30;
constexpr uint32_t kGiDataVersionSc = 10;
constexpr uint32_t kGiDataVersionVs = 4;
constexpr uint32_t kGiDataVersionRd = 2;
constexpr uint32_t kGiDataVersionIwLayout = 1;
// The QXVS type word a caller may insist on.
constexpr uint32_t kGiVsTypeEight = 8;

// Gather data (stored version 12): the key, the gather table (kind 6) and the key tables (kind 8).
struct alignas(16) GiGatherObject {
  GiHashKey key;
  GiDataSlot slots[2];
};
static_assert(offsetof(GiGatherObject, slots) == 16);

// Scene geometry data (stored version 37): a 48-byte header, then the QXSG blob (kind 1), the QXRD
// blob (kind 27) and a raw array of height x width 32-bit integers.
struct alignas(16) GiSgObject {
  GiHashKey key;
  uint32_t width;       // at 16
  uint32_t height;      // at 20
  uint32_t words[2];    // at 24, 28
  uint32_t entryCount;  // at 32
  uint32_t word36;      // at 36
  uint32_t unconverted[2];  // at 40, 44: never byte-swapped
  GiDataSlot slots[3];
};
static_assert(offsetof(GiSgObject, width) == 16 && offsetof(GiSgObject, height) == 20 &&
              offsetof(GiSgObject, entryCount) == 32 && offsetof(GiSgObject, word36) == 36 &&
              offsetof(GiSgObject, unconverted) == 40 && offsetof(GiSgObject, slots) == 48);

// Cube data: a 32-byte header (the a and b of the cube work-size query, eight unread bytes), then
// the QXSC blob (kind 10) and its QXSI companion (kind 11); either may be absent.
struct alignas(16) GiScObject {
  GiHashKey key;
  int32_t a;  // at 16
  int32_t b;  // at 20
  uint8_t unread[8];
  GiDataSlot slots[2];
};
static_assert(offsetof(GiScObject, a) == 16 && offsetof(GiScObject, b) == 20 && offsetof(GiScObject, slots) == 32);

// Probe data (stored version 30): the key, a 128-byte header, then five slots (QXSH kind 5, QXSH
// kind 24, the placement block of kind 17 or 18, a fourth and a fifth slot).
struct alignas(16) GiShObject {
  GiHashKey key;
  uint32_t words[8];       // at 16..44; words[1] (at 20) is the coefficient count per colour
  uint16_t halves[4];      // at 48..54
  uint8_t unconverted[8];  // at 56..63
  float vectors[4][4];     // at 64..112
  GiDataSlot slots[5];
};
static_assert(offsetof(GiShObject, words) == 16 && offsetof(GiShObject, halves) == 48 &&
              offsetof(GiShObject, unconverted) == 56 && offsetof(GiShObject, vectors) == 64 &&
              offsetof(GiShObject, slots) == 128);

// Irradiance-weight data (stored version 16): the key, then four slots: the QXIW blob (kind 4), its
// layout record (kind 15), the point vectors (kind 22) and the point list (kind 23). The third and
// fourth slots are told apart by their content: kind 22 holds one four-float vector per point, kind
// 23 one eight-float record per point.
struct alignas(16) GiIwObject {
  GiHashKey key;
  GiDataSlot slots[4];
};
static_assert(offsetof(GiIwObject, slots) == 16);
constexpr int kGiIwBlobSlot = 0;
constexpr int kGiIwLayoutSlot = 1;
constexpr int kGiIwPointVectorSlot = 2;
constexpr int kGiIwPointListSlot = 3;
