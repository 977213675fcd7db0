// The callback index of a controller: for a state or selector id and a layer index, the run of
// state-listener slots to call. Entries stay in ascending order of the id (unsigned) and then of the
// layer (signed), which the dispatch's lower-bound search relies on; stored entries are read in
// their stored order, so a reader checks that order.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "serialization/archives/transfer.h"

struct StateCallbackIndexEntry {
  uint32_t key = 0;
  int32_t secondKey = -1;
  uint32_t firstSlot = 0;
  uint32_t slotCount = 0;

  static const char* const kTransferTypeName;
  // Stored as a pair: a record of the two keys, then a record of the slot run.
  template <class Archive>
  void Transfer(Archive& archive);
};
static_assert(sizeof(StateCallbackIndexEntry) == 16);

class ReferenceIndexTable {
 public:
  ReferenceIndexTable();
  ~ReferenceIndexTable() { Release(); }
  ReferenceIndexTable(const ReferenceIndexTable&) = delete;
  ReferenceIndexTable& operator=(const ReferenceIndexTable&) = delete;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);

  // Frees both arrays and empties them.
  void Release();
  // The first entry not ordered before (key, secondKey); Entries().size when none.
  size_t LowerBound(uint32_t key, int32_t secondKey) const;
  // Null when the entries are in order and every run lies inside the slot list and names a listener
  // below listenerCount; else a fixed text naming the fault.
  const char* FindFault(size_t listenerCount) const;

  DynamicArray<StateCallbackIndexEntry>& Entries() { return entries_; }
  const DynamicArray<StateCallbackIndexEntry>& Entries() const { return entries_; }
  DynamicArray<uint32_t>& Slots() { return slots_; }
  const DynamicArray<uint32_t>& Slots() const { return slots_; }

 private:
  DynamicArray<StateCallbackIndexEntry> entries_;
  DynamicArray<uint32_t> slots_;
};
