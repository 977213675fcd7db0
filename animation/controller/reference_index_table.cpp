/*
 * Stores and searches a two-array index: sorted entries, each naming a run in one shared slot
 * list. An entry travels as a nested pair, made by wrapping its four fields in two views. Lookup
 * is a binary search that trusts the order, and Transfer does not check it, so FindFault has to
 * accept loaded data before LowerBound and the runs it leads to can be relied on.
 */
#include "animation/controller/reference_index_table.h"

#include "animation/controller/controller_asset_base.h"
#include "serialization/transfers/array_transfers.h"

const char* const StateCallbackIndexEntry::kTransferTypeName = kTypeNamePair;
const char* const ReferenceIndexTable::kTransferTypeName = "ReferenceIndexTable";

namespace {
// The members are references into the entry, so a reading archive fills the entry itself and
// nothing is copied back afterwards.
struct EntryKeys {
  uint32_t& key;
  int32_t& secondKey;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(key, "key");
    archive.Transfer(secondKey, "layer");
  }
};
const char* const EntryKeys::kTransferTypeName = "StateCallbackKey";

struct EntrySlots {
  uint32_t& firstSlot;
  uint32_t& slotCount;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(firstSlot, "firstSlot");
    archive.Transfer(slotCount, "slotCount");
  }
};
const char* const EntrySlots::kTransferTypeName = "StateCallbackSlots";

// A strict order: (5, -1) comes before (5, 0), and (5, 9) before (6, -1). Equal pairs are not
// before each other, so FindFault also refuses duplicates.
bool OrderedBefore(const StateCallbackIndexEntry& entry, uint32_t key, int32_t secondKey) {
  return entry.key < key || (entry.key == key && entry.secondKey < secondKey);
}
}  // namespace

template <class Archive>
void StateCallbackIndexEntry::Transfer(Archive& archive) {
  EntryKeys keys{key, secondKey};
  EntrySlots slots{firstSlot, slotCount};
  archive.Transfer(keys, kPairFirstFieldName);
  archive.Transfer(slots, kPairSecondFieldName);
}

ReferenceIndexTable::ReferenceIndexTable() {
  entries_.tag = kMemoryTagDefault;
  slots_.tag = kMemoryTagControllerLinks;
}

void ReferenceIndexTable::Release() {
  DestroyArrayElements(entries_);
  DestroyArrayElements(slots_);
}

template <class Archive>
void ReferenceIndexTable::Transfer(Archive& archive) {
  const StateCallbackIndexEntry fill{};
  TransferTypedArrayField<StateCallbackIndexEntry>(entries_, "entries", kTypeNameMap, archive, 0, &fill);
  TransferArrayField(slots_, "slots", archive);
}

size_t ReferenceIndexTable::LowerBound(uint32_t key, int32_t secondKey) const {
  size_t low = 0;
  size_t high = entries_.size;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (OrderedBefore(entries_[middle], key, secondKey)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // With entries (3, 0), (5, -1), (5, 0), a search for (5, 0) moves low to 2, then high to 2, and
  // returns 2; (5, 1) returns 3, the size.
  return low;
}

const char* ReferenceIndexTable::FindFault(size_t listenerCount) const {
  for (size_t i = 0; i < entries_.size; ++i) {
    const StateCallbackIndexEntry& entry = entries_[i];
    if (i > 0 && !OrderedBefore(entries_[i - 1], entry.key, entry.secondKey)) {
      return "the callback index is not in ascending order";
    }
    // Summed in 64 bits: a first slot of 0xFFFFFFFF with a count of 2 would wrap to 1 in 32 bits
    // and pass. A run may end exactly at the list's size.
    if (uint64_t{entry.firstSlot} + entry.slotCount > slots_.size) return "a callback run lies outside the slot list";
  }
  for (uint32_t slot : slots_) {
    if (slot >= listenerCount) return "a callback slot names a listener the controller does not have";
  }
  return nullptr;
}

// The template's body is in this source file, so an archive type used elsewhere needs its
// instantiation here to link.
template void ReferenceIndexTable::Transfer(NamedFieldReader&);
template void ReferenceIndexTable::Transfer(SwappedBinaryReader&);
template void ReferenceIndexTable::Transfer(LayoutTreeBuilder&);
template void ReferenceIndexTable::Transfer(ReferenceRemapper&);
template void ReferenceIndexTable::Transfer(BinaryReader&);
template void ReferenceIndexTable::Transfer(BinaryWriter&);
