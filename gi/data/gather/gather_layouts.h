// The layouts the gathers walk: the weighted gather table (kind 6 blob) read through a view, and
// the caller-owned output records (a 32-byte head, then one entry per output element); the field
// loads the gather code shares.
#pragma once
#include <cstdint>
#include <cstring>

#include "gi/runtime/memory/gi_hash_key.h"

// Unaligned little-endian loads of the blobs' fields (the blobs are in the machine's order here).
inline int32_t GiLoadI32(const uint8_t* at) {
  int32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
inline uint32_t GiLoadU16(const uint8_t* at) {
  uint16_t v;
  std::memcpy(&v, at, 2);
  return v;
}

struct GiGatherTableView {
  int32_t inputs;     // m
  int32_t elements;   // E
  int32_t samples;    // S
  const uint8_t* inputKeys;        // m x {value, ids}
  const uint8_t* referenceCounts;  // E x u16
  const uint8_t* references;       // {u16 weight total, u16 input index}
  const uint8_t* positions;        // S x {u16 x, u16 y}
  const uint8_t* weights;          // S x u16

  explicit GiGatherTableView(const uint8_t* table) {
    inputs = Word(table, 4), elements = Word(table, 8), samples = Word(table, 12);
    inputKeys = table + Word(table, 16);
    referenceCounts = table + Word(table, 20);
    references = table + Word(table, 24);
    positions = table + Word(table, 28);
    weights = table + Word(table, 32);
  }
  static int32_t Word(const uint8_t* at, int offset) { return GiLoadI32(at + offset); }
  static uint32_t Half(const uint8_t* at) { return GiLoadU16(at); }
  uint32_t InputValue(int32_t i) const { return uint32_t(Word(inputKeys, 8 * i)); }
  uint32_t InputIds(int32_t i) const { return uint32_t(Word(inputKeys, 8 * i + 4)); }
};

// A system's word (4 bytes per entry) or pair (8 bytes per entry) output.
struct alignas(16) GiIwOutputRecord {
  GiHashKey key;
  int32_t count;
  uint8_t unwritten[12];
  uint8_t* Entries() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(GiIwOutputRecord) == 32);
