// Binding the inputs a blob's key table names to the caller's candidates: records that begin with
// their GiHashKey (texel buffers or data objects), null entries allowed, matching nothing. Input i
// of the bound array is the first candidate whose key equals key i in all 16 bytes, or null. The
// bound array is the caller's and holds one entry per key.
//
// The caller's change cache holds the last CandidateListChanged hash: while the same candidates (the
// same pointers holding the same keys) come again, the bound array is left as it is.
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"

// Resolves the slot's table unless the candidate list is unchanged; true.
bool ResolveSlotInputs(const GiDataSlot& slot, const void* const* candidates, int32_t candidateCount,
                       const void** boundOut, int32_t* changeCache);
// False (no report) for an empty slot or one without a key table; null candidates while the count
// is not 0, a null bound array or cache, or a null slot are reported. Then ResolveSlotInputs.
bool GiResolveSlotInputs(const GiDataSlot* slot, const void* const* candidates, int32_t candidateCount,
                         const void** boundOut, int32_t* changeCache);

// The same over the object's QXSG or QXSC table, each key read through the validating key reader
// (a failed read gives kGiInvalidKey, which only a candidate carrying it matches); true.
bool ResolveSgInputs(int32_t* changeCache, const GiSgObject* object, const void* const* candidates,
                     int32_t candidateCount, const void** boundOut);
bool ResolveScInputs(int32_t* changeCache, const GiScObject* object, const void* const* candidates,
                     int32_t candidateCount, const void** boundOut);
// Validate the object and its key table, the candidates (when the count is not 0), the bound array
// and the cache (one report for the first that fails), then resolve.
bool GiSgResolveInputs(const GiSgObject* object, const void* const* candidates, int32_t candidateCount,
                       const void** boundOut, int32_t* changeCache);
bool GiScResolveInputs(const GiScObject* object, const void* const* candidates, int32_t candidateCount,
                       const void** boundOut, int32_t* changeCache);
