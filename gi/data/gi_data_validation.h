// Checks of the precomputed GI data handed to the runtime's public operations. Each validator runs
// an ordered table of (test, message); the first failing test gives one severity-16 report naming
// the calling operation ("GI operation" when none is given) and the validator answers false.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gi/runtime/memory/gi_hash_key.h"

// One block of precomputed data inside a GI data object; empty when the blob pointer is null.
struct GiDataSlot {
  void* blob;
  uint32_t reserved;
  int32_t byteSize;
  uint16_t kind;
  uint16_t word2;
};
static_assert(offsetof(GiDataSlot, blob) < offsetof(GiDataSlot, reserved) &&
              offsetof(GiDataSlot, reserved) < offsetof(GiDataSlot, byteSize) &&
              offsetof(GiDataSlot, byteSize) < offsetof(GiDataSlot, kind) &&
              offsetof(GiDataSlot, kind) < offsetof(GiDataSlot, word2));

// Probe data: the key, a 128-byte header, then five slots (QXSH kind 5, QXSH kind 24, the third
// block of kind 17 or 18, a fourth and a fifth slot).
struct GiShObject {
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

constexpr uint32_t kGiDataKindSh = 5;
constexpr uint32_t kGiDataKindShSecond = 24;
constexpr uint32_t kGiDataKindProbeGrid = 17;
constexpr uint32_t kGiDataKindProbeMatrix = 18;
constexpr uint32_t kGiDataVersionSh = 30;
// The four characters in memory order, the first the lowest byte.
constexpr uint32_t GiFourCharacterTag(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kGiTagQxsh = GiFourCharacterTag('Q', 'X', 'S', 'H');

// Slot mask bits of ValidateBlobKindSH.
constexpr uint32_t kGiShFirstSlot = 1;
constexpr uint32_t kGiShThirdSlot = 2;
constexpr uint32_t kGiShSecondSlot = 8;
constexpr uint32_t kGiShFifthSlot = 16;

// The name reports use when the caller gives none.
constexpr const char* kGiDefaultOperationName = "GI operation";

bool ValidateBlobKindSH(const GiShObject* object, uint32_t mask, const char* operationName);
