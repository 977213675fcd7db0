/*
 * Matches the keys of a blob's table against a caller's candidate list and writes one pointer per
 * key into the bound array. The public Gi forms check their arguments and then call the unchecked
 * forms, which end in the shared Resolve template. Resolve first asks CandidateListChanged whether
 * the list differs from the last call and does the search only then. The change cache is therefore
 * part of the state of the bound array it was used with.
 */
#include "gi/data/binding/gi_input_resolution.h"

#include <cstring>

#include "gi/data/binding/gi_input_keys.h"
#include "gi/data/binding/gi_key_list.h"
#include "gi/data/gi_data_validation.h"

namespace {

// A linear scan in list order, so among candidates with equal keys the lowest index wins. A
// non-null candidate must have at least 16 readable bytes at its start.
const void* FirstWithKey(const GiHashKey& key, const void* const* candidates, int32_t candidateCount) {
  for (int32_t c = 0; c < candidateCount; ++c) {
    if (candidates[c] != nullptr && std::memcmp(candidates[c], key.bytes, sizeof key.bytes) == 0) return candidates[c];
  }
  return nullptr;
}

// keyAt(i) gives key i of the keyCount keys.
template <typename KeyAt>
bool Resolve(int32_t keyCount, KeyAt keyAt, const void* const* candidates, int32_t candidateCount,
             const void** boundOut, int32_t* changeCache) {
  // The hash covers the candidates alone, neither the blob's keys nor boundOut. One cache must
  // stay with one table and one bound array: with another table and the same candidates the old
  // bindings would be kept. The new hash is stored by this call, before the array is filled.
  if (!CandidateListChanged(candidates, candidateCount, changeCache)) return true;
  // A count of -1 or 0 leaves boundOut untouched. With no candidates each entry becomes null.
  for (int32_t i = 0; i < keyCount; ++i) boundOut[i] = FirstWithKey(keyAt(i), candidates, candidateCount);
  return true;
}

// The chain stops at the first missing argument, which keeps it to one report. A null candidate
// list passes when its count is 0.
bool RequireResolveArguments(const void* const* candidates, int32_t candidateCount, const void** boundOut,
                             int32_t* changeCache, const char* operation) {
  return (candidateCount == 0 || GiRequireArgument(candidates, "candidates", operation)) &&
         GiRequireArgument(boundOut, "bound inputs", operation) &&
         GiRequireArgument(changeCache, "change cache", operation);
}

}  // namespace

bool ResolveSlotInputs(const GiDataSlot& slot, const void* const* candidates, int32_t candidateCount,
                       const void** boundOut, int32_t* changeCache) {
  const GiKeyTable table = GiSlotKeyTable(slot);
  return Resolve(
      table.count, [&table](int32_t i) { return table.Key(i); }, candidates, candidateCount, boundOut, changeCache);
}

bool GiResolveSlotInputs(const GiDataSlot* slot, const void* const* candidates, int32_t candidateCount,
                         const void** boundOut, int32_t* changeCache) {
  const char* operation = "GiResolveSlotInputs";
  // The null test must come first, since the count reads through the slot.
  if (!GiRequireArgument(slot, "slot", operation) || GiSlotInputKeyCount(*slot) < 0) return false;
  if (!RequireResolveArguments(candidates, candidateCount, boundOut, changeCache, operation)) return false;
  return ResolveSlotInputs(*slot, candidates, candidateCount, boundOut, changeCache);
}

bool ResolveSgInputs(int32_t* changeCache, const GiSgObject* object, const void* const* candidates,
                     int32_t candidateCount, const void** boundOut) {
  // The key count is fetched before Resolve runs, so the object is validated on each call, even
  // when the candidates are unchanged. When they have changed, each key read validates it again.
  return Resolve(
      GiSgGetInputKeyCount(object), [object](int32_t i) { return GiSgGetInputKey(object, i); }, candidates,
      candidateCount, boundOut, changeCache);
}

bool ResolveScInputs(int32_t* changeCache, const GiScObject* object, const void* const* candidates,
                     int32_t candidateCount, const void** boundOut) {
  return Resolve(
      GiScGetInputKeyCount(object), [object](int32_t i) { return GiScGetInputKey(object, i); }, candidates,
      candidateCount, boundOut, changeCache);
}

bool GiSgResolveInputs(const GiSgObject* object, const void* const* candidates, int32_t candidateCount,
                       const void** boundOut, int32_t* changeCache) {
  const char* operation = "GiSgResolveInputs";
  // The order matters: the object and its table are checked first, then the pointers, and
  // ResolveSgInputs writes through the cache and the bound array only after both checks pass.
  return GiSgInputKeyTable(object, operation).count >= 0 &&
         RequireResolveArguments(candidates, candidateCount, boundOut, changeCache, operation) &&
         ResolveSgInputs(changeCache, object, candidates, candidateCount, boundOut);
}

bool GiScResolveInputs(const GiScObject* object, const void* const* candidates, int32_t candidateCount,
                       const void** boundOut, int32_t* changeCache) {
  const char* operation = "GiScResolveInputs";
  return GiScInputKeyTable(object, operation).count >= 0 &&
         RequireResolveArguments(candidates, candidateCount, boundOut, changeCache, operation) &&
         ResolveScInputs(changeCache, object, candidates, candidateCount, boundOut);
}
