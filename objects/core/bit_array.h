// BitArray: a growable array of bits kept in 32-bit words, least significant bit first. Readers and
// writers touch the words directly; only resizing is an operation of its own. The message registry
// keeps its handled matrix in one, and other modules use them for per-item flags.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"

struct BitArray;

// One bit of an array: assigning through it sets or clears that bit only.
struct BitReference {
  BitArray* array;
  uint32_t index;
};

struct BitArray {
  MemoryTag memoryTag;  // fixed at construction
  uint32_t* words;      // null while bitCount is 0
  uint32_t bitCount;
  uint32_t wordCount;  // (bitCount + 31) / 32; bits of the last word past bitCount are 0

  explicit BitArray(MemoryTag tag) : memoryTag(tag), words(nullptr), bitCount(0), wordCount(0) {}
  ~BitArray() { Resize(0, false); }
  BitArray(const BitArray&) = delete;
  BitArray& operator=(const BitArray&) = delete;

  // New bits take the fill value. False, with the array unchanged, when the new words cannot be had.
  bool Resize(uint32_t count, bool fill);
  static void AssignBit(BitReference reference, bool value);

  bool Test(uint32_t index) const { return ((words[index >> 5] >> (index & 31)) & 1u) != 0; }
  BitReference operator[](uint32_t index) { return {this, index}; }
};
