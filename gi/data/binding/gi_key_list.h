// Change detection over lists of keyed records (texel buffers, data objects): a hash of the keys the
// list holds, in order, that lets a caller skip a lookup when nothing changed since the last call.
#pragma once
#include <cstdint>

constexpr uint32_t kGiKeyListSeed = 0xFAFAFAFAu;

// h = seed; per entry, the word hash of its first 16 bytes (kGiInvalidKey for a null entry) from h.
uint32_t HashKeyList(const void* const* candidates, int32_t count, uint32_t seed);
// The hash from kGiKeyListSeed against *cache: false when equal, else stores it and answers true.
bool KeyListChanged(const void* const* candidates, int32_t count, int32_t* cache);
// The same, also hashing the pointer values first: other objects with the same keys count as a change.
bool CandidateListChanged(const void* const* candidates, int32_t count, int32_t* cache);
// The solve's form over its input buffers: KeyListChanged with the stored word.
bool InputSetChanged(const uint8_t* const* inputList, int32_t sourceCount, uint32_t* stored);
