// Building controller blobs in code: record arrays of new default records, word arrays, and a
// controller of layers over state machines whose states each play one clip and lead on to the next
// states at their exit point. Every record comes from the given allocator; null or false (reported by
// the allocator) when memory runs out.
#pragma once

#include <cstdint>

#include "animation/controller/controller_records.h"
#include "animation/rig/hashed_name_table.h"

// Points the array at n new slots, each holding a new default record.
template <class T>
bool NewRecordArray(uint32_t& count, RelativeOffset& slots, uint32_t n, BlobAllocator& allocator);
// Points the array at n zeroed 4-byte words; returns them (null when n is 0 or memory runs out).
template <class T>
T* NewWordArray(uint32_t& count, RelativeOffset& data, uint32_t n, BlobAllocator& allocator);

struct StateRingShape {
  uint32_t machineCount = 1;
  uint32_t statesPerMachine = 2;
  // Each state leads to the next transitionsPerState states of its machine, in ring order.
  uint32_t transitionsPerState = 1;
  uint32_t clipCount = 2;  // state s plays clip s % clipCount
  float exitPoint = 1.0f;
  float duration = 0.25f;
  // The names of the states of every machine (statesPerMachine texts), or null for "State <i>";
  // the layer of machine m is "Layer <m>". Names and their hashes go into names when given.
  const char* const* stateNames = nullptr;
  HashedNameTable* names = nullptr;
  // Float parameters of these names (floatParameterCount texts), each of default 0.
  const char* const* floatParameterNames = nullptr;
  uint32_t floatParameterCount = 0;
};

// One layer (weight 1) per machine, and a binding and default value for each float parameter.
ControllerDefinition* BuildStateRingController(const StateRingShape& shape, BlobAllocator& allocator);
