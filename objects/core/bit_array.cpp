/*
 * Resizing builds a fresh word block and swaps it in last, so a failed allocation leaves the array
 * as it was.
 */
#include "objects/core/bit_array.h"

#include <cstring>

namespace {
// Widened to 64 bits so that adding 31 cannot wrap; 33 bits give 64 / 32 = 2 words.
uint32_t WordsFor(uint32_t bits) { return static_cast<uint32_t>((static_cast<uint64_t>(bits) + 31) / 32); }
}  // namespace

bool BitArray::Resize(uint32_t count, bool fill) {
  if (count == bitCount) return true;
  if (count == 0) {
    FreeTagged(words, memoryTag);
    words = nullptr;
    bitCount = 0;
    wordCount = 0;
    return true;
  }
  const uint32_t newWordCount = WordsFor(count);
  uint32_t* newWords = static_cast<uint32_t*>(
      AllocateTagged(static_cast<size_t>(newWordCount) * sizeof(uint32_t), 4, memoryTag, 0, __FILE__, __LINE__));
  if (newWords == nullptr) return false;
  if (count < bitCount) {
    std::memcpy(newWords, words, static_cast<size_t>(newWordCount) * sizeof(uint32_t));
  } else {
    if (wordCount != 0) std::memcpy(newWords, words, static_cast<size_t>(wordCount) * sizeof(uint32_t));
    std::memset(newWords + wordCount, fill ? 0xff : 0, static_cast<size_t>(newWordCount - wordCount) * sizeof(uint32_t));
    // The tail of the old last word was kept clear; it now holds new bits.
    const uint32_t used = bitCount & 31;
    // Growing from 5 bits, tail covers bits 5 to 31 of the old last word.
    if (used != 0) {
      const uint32_t tail = ~0u << used;
      uint32_t& last = newWords[wordCount - 1];
      last = fill ? last | tail : last & ~tail;
    }
  }
  FreeTagged(words, memoryTag);
  words = newWords;
  bitCount = count;
  wordCount = newWordCount;
  // Restores the clear tail: for 40 bits, word 1 keeps bits 0 to 7. A full last word needs no
  // mask.
  if ((count & 31) != 0) words[newWordCount - 1] &= ~(~0u << (count & 31));
  return true;
}

void BitArray::AssignBit(BitReference reference, bool value) {
  uint32_t& word = reference.array->words[reference.index >> 5];
  const uint32_t mask = 1u << (reference.index & 31);
  word = value ? word | mask : word & ~mask;
}
