#include "gi/data/binding/gi_key_list.h"

#include "gi/data/gi_data_constants.h"
#include "gi/runtime/memory/gi_byte_order.h"

namespace {

bool StoreIfChanged(uint32_t hash, uint32_t* cache) {
  if (hash == *cache) return false;
  *cache = hash;
  return true;
}
// The caller-owned cache is a signed word holding the hash's bits.
bool StoreIfChanged(uint32_t hash, int32_t* cache) {
  uint32_t stored = static_cast<uint32_t>(*cache);
  const bool changed = StoreIfChanged(hash, &stored);
  *cache = static_cast<int32_t>(stored);
  return changed;
}

}  // namespace

uint32_t HashKeyList(const void* const* candidates, int32_t count, uint32_t seed) {
  uint32_t hash = seed;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* key = candidates[i] != nullptr ? static_cast<const uint8_t*>(candidates[i]) : kGiInvalidKey.bytes;
    hash = GiHashWordBytes(key, 4, hash);
  }
  return hash;
}

bool KeyListChanged(const void* const* candidates, int32_t count, int32_t* cache) {
  return StoreIfChanged(HashKeyList(candidates, count, kGiKeyListSeed), cache);
}

bool CandidateListChanged(const void* const* candidates, int32_t count, int32_t* cache) {
  // The pointer values themselves, as the 32-bit words they are made of (two per pointer here), in
  // one run: the hash never leaves the process, so the pointer width does not matter.
  const uint32_t words = count > 0 ? static_cast<uint32_t>(count) * (sizeof(void*) / 4) : 0;
  const uint32_t pointers = GiHashWordBytes(candidates, words, kGiKeyListSeed);
  return StoreIfChanged(HashKeyList(candidates, count, pointers), cache);
}

bool InputSetChanged(const uint8_t* const* inputList, int32_t sourceCount, uint32_t* stored) {
  return StoreIfChanged(HashKeyList(reinterpret_cast<const void* const*>(inputList), sourceCount, kGiKeyListSeed),
                        stored);
}
