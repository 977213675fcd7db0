#include "files/objectfiles/pending_object_set.h"

#include "foundation/memory/memory_manager.h"

namespace {
// Ids of file objects are positive: these two name none.
constexpr GlobalObjectId kEmptyKey = 0;
constexpr GlobalObjectId kErasedKey = -1;
}  // namespace

PendingObjectSet::PendingObjectSet(MemoryTag tag) : tag_(tag), index_(0, tag) {
  blocks_.tag = tag;
  freeRecords_.tag = tag;
  index_.SetEmptyKey({kEmptyKey, nullptr});
  index_.SetDeletedKey({kErasedKey, nullptr});
}

PendingObjectSet::~PendingObjectSet() {
  for (PendingObject* block : blocks_) FreeTagged(block, tag_);
  blocks_.FreeStorage();
  freeRecords_.FreeStorage();
}

PendingObject* PendingObjectSet::FindIndexed(GlobalObjectId id) {
  if (id == kEmptyKey || id == kErasedKey) return nullptr;
  auto found = index_.Find(id);
  return found != index_.end() ? found->value : nullptr;
}

bool PendingObjectSet::AddBlock() {
  if (blocks_.size == blocks_.capacity && !blocks_.ReserveElements(blocks_.size * 2 + 8)) return false;
  void* memory = AllocateTagged(kBlockRecords * sizeof(PendingObject), alignof(PendingObject), tag_, 0, __FILE__,
                                __LINE__);
  if (memory == nullptr) return false;
  blocks_.PushBack(static_cast<PendingObject*>(memory));
  return true;
}

bool PendingObjectSet::ReserveSlow(size_t count) {
  if (count > UINT32_MAX / 4) return false;
  if (!RunOnly() && !index_.Reserve(static_cast<uint32_t>(count))) return false;
  size_t spare = freeRecords_.size + (opened_ != 0 ? kBlockRecords - usedInOpen_ : 0) +
                 (blocks_.size - opened_) * kBlockRecords;
  for (; spare < count; spare += kBlockRecords) {
    if (!AddBlock()) return false;
  }
  return true;
}

PendingObject* PendingObjectSet::TakeRecord() {
  if (freeRecords_.size != 0) {
    freeRecords_.size -= 1;
    return freeRecords_[freeRecords_.size];
  }
  if (opened_ == 0 || usedInOpen_ == kBlockRecords) {
    if (opened_ == blocks_.size && !AddBlock()) return nullptr;
    opened_ += 1;
    usedInOpen_ = 0;
  }
  return &blocks_[opened_ - 1][usedInOpen_++];
}

PendingObject* PendingObjectSet::Add(const PendingObject& record) {
  if (record.id == kEmptyKey || record.id == kErasedKey) return nullptr;
  // The run goes on while every record so far is of it and this id is the next step; a free record
  // to reuse ends it.
  const bool continuesRun =
      freeRecords_.size == 0 && HandedOut() == runCount_ && count_ == runCount_ &&
      (runCount_ == 0 || int64_t{record.id} == int64_t{runFirst_} + 2 * static_cast<int64_t>(runCount_));
  PendingObject* slot = TakeRecord();
  if (slot == nullptr) return nullptr;
  if (continuesRun) {
    if (runCount_ == 0) runFirst_ = record.id;
    runCount_ += 1;
  } else if (!index_.Insert(record.id, slot).second) {
    // The record goes back; without room on the free list it stays unused until Clear.
    slot->id = kFreeId;
    freeRecords_.PushBack(slot);
    return nullptr;
  }
  *slot = record;
  count_ += 1;
  if (record.loadRequested == 0) unrequested_ += 1;
  return slot;
}

void PendingObjectSet::Erase(PendingObject* record) {
  // A record of the run has no index entry (its place finds it), but an id of the run's range added
  // again after its erase has one: the index is asked whenever it holds any.
  if (index_.GetSize() != 0) index_.Erase(record->id);
  if (record->loadRequested == 0) unrequested_ -= 1;
  record->id = kFreeId;
  record->object = nullptr;
  count_ -= 1;
  // Without room on the free list the record stays unused until Clear.
  freeRecords_.PushBack(record);
}

void PendingObjectSet::Clear() {
  // The first block stays for the next load: loads of single objects come and go often.
  for (size_t b = 1; b < blocks_.size; ++b) FreeTagged(blocks_[b], tag_);
  if (blocks_.size > 1) blocks_.size = 1;
  opened_ = 0;
  usedInOpen_ = 0;
  freeRecords_.size = 0;
  runFirst_ = 0;
  runCount_ = 0;
  count_ = 0;
  unrequested_ = 0;
  index_.Clear();
}
