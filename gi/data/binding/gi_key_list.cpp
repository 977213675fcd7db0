#include "gi/data/binding/gi_key_list.h"

#include <cstring>

#include "gi/data/gi_data_constants.h"
#include "gi/runtime/memory/gi_byte_order.h"

namespace {

bool StoreIfChanged(uint32_t hash, uint32_t* cache) {
  if (hash == *cache) return false;
  *cache = hash;
  return true;
}

}  // namespace

uint32_t HashKeyList(const void* const* candidates, int32_t count, uint32_t seed) {
  uint32_t hash = seed;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* key = candidates[i] != nullptr ? static_cast<const uint8_t*>(candidates[i]) : kGiInvalidKey.bytes;
    uint32_t words[4];
    for (int w = 0; w < 4; ++w) {
      words[w] = uint32_t(key[4 * w]) | (uint32_t(key[4 * w + 1]) << 8) | (uint32_t(key[4 * w + 2]) << 16) |
                 (uint32_t(key[4 * w + 3]) << 24);
    }
    hash = GiHashWords(words, 4, hash);
  }
  return hash;
}

bool KeyListChanged(const void* const* candidates, int32_t count, int32_t* cache) {
  uint32_t stored = static_cast<uint32_t>(*cache);
  const bool changed = StoreIfChanged(HashKeyList(candidates, count, kGiKeyListSeed), &stored);
  *cache = static_cast<int32_t>(stored);
  return changed;
}

bool CandidateListChanged(const void* const* candidates, int32_t count, int32_t* cache) {
  uint32_t hash = kGiKeyListSeed;
  for (int32_t i = 0; i < count; ++i) {
    // Each pointer value as 32-bit words (two on this build).
    uintptr_t value = reinterpret_cast<uintptr_t>(candidates[i]);
    uint32_t words[sizeof(uintptr_t) / 4];
    std::memcpy(words, &value, sizeof value);
    hash = GiHashWords(words, sizeof(uintptr_t) / 4, hash);
  }
  uint32_t stored = static_cast<uint32_t>(*cache);
  const bool changed = StoreIfChanged(HashKeyList(candidates, count, hash), &stored);
  *cache = static_cast<int32_t>(stored);
  return changed;
}

bool InputSetChanged(const uint8_t* const* inputList, int32_t sourceCount, uint32_t* stored) {
  return StoreIfChanged(HashKeyList(reinterpret_cast<const void* const*>(inputList), sourceCount, kGiKeyListSeed),
                        stored);
}
