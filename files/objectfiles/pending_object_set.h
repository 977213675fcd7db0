// The file objects of the loads in progress, by id. Records live in fixed blocks, so a record stays
// where it is while others are added (a read of one object may create the objects it refers to).
// A load of a whole file adds ids that step by two from the first (the ids its file's objects were
// given in a row): while the records added from an empty set follow that step, a record is found
// from its id by its place, with no index entry; any other record goes into an open-addressing
// index. Adding an object costs no allocation of its own, and a load that knows its count makes room
// for all of them at once. Visits go in the order the records were added. No lock of its own: the
// registry holds its pending lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/containers/int_hash_map.h"
#include "objects/core/object_ids.h"

class LayoutTree;
class Object;
struct TypeInfo;

// A file object created for a load and not yet integrated (registered and finished).
struct PendingObject {
  GlobalObjectId id;
  uint8_t readByName;
  uint8_t readDone;
  uint8_t loadRequested;  // a load, not only a creation, was asked for
  // Made by the create function of a class that keeps Object's CompleteSetup, which does nothing.
  uint8_t emptySetup;
  LayoutTree* storedTree;  // the file's tree used for the read, owned by the file
  Object* object;          // not yet in the object table
  // The object's class as its activation bucket is chosen by, noted while the new object is in the
  // cache: integration queues the object without reading it again.
  TypeInfo* type;
};

class PendingObjectSet {
 public:
  explicit PendingObjectSet(MemoryTag tag);
  // Frees the records; the objects are the owner's to destroy first.
  ~PendingObjectSet();
  PendingObjectSet(const PendingObjectSet&) = delete;
  PendingObjectSet& operator=(const PendingObjectSet&) = delete;

  // Null when the id is not pending (ids 0 and -1 never are).
  PendingObject* Find(GlobalObjectId id) {
    if (InRun(id)) {
      PendingObject* record = RecordAt(static_cast<size_t>(id - runFirst_) / 2);
      if (record->id == id) return record;
    }
    return index_.GetSize() != 0 ? FindIndexed(id) : nullptr;
  }
  // Room for count more records, and for count index entries (one rebuild) unless the set is empty
  // or holds its run only, where the adds of a load continue the run. False when the memory is not
  // there (what fitted stays).
  bool Reserve(size_t count) {
    // The common ask of a load that made room for all its objects already: one more record of the
    // run, taken from the open block.
    if (count == 1 && opened_ != 0 && usedInOpen_ < kBlockRecords && RunOnly()) return true;
    return ReserveSlow(count);
  }
  // Adds the record of an id that is not pending; null, and nothing added, without memory or for a
  // reserved id.
  PendingObject* Add(const PendingObject& record);
  // The record must be this set's; it is gone afterwards.
  void Erase(PendingObject* record);
  // Marks a record's load as asked for (set it through here, so that the unrequested stay counted).
  void MarkLoadRequested(PendingObject* record) {
    if (record->loadRequested == 0) unrequested_ -= 1;
    record->loadRequested = 1;
  }
  // Drops every record (the blocks but the first go back; the index returns to its smallest size).
  void Clear();

  size_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }
  // Records created only, whose load nobody asked for: a load that asked for each of its objects
  // has none and need not visit them all to look.
  size_t UnrequestedCount() const { return unrequested_; }

  // Every record, the earliest added first. Visit must not add or erase records.
  template <typename Visit>
  void ForEach(Visit visit) {
    for (size_t b = 0; b < opened_; ++b) {
      PendingObject* block = blocks_[b];
      const size_t end = b + 1 == opened_ ? usedInOpen_ : kBlockRecords;
      for (size_t i = 0; i < end; ++i) {
        if (block[i].id != kFreeId) visit(block[i]);
      }
    }
  }

  static constexpr size_t kBlockRecords = 1024;

 private:
  // A record of an erased object until it is handed out again.
  static constexpr GlobalObjectId kFreeId = 0;
  bool InRun(GlobalObjectId id) const {
    // 64-bit: the difference of two 32-bit ids cannot wrap.
    const int64_t offset = int64_t{id} - runFirst_;
    return offset >= 0 && offset < 2 * static_cast<int64_t>(runCount_) && offset % 2 == 0;
  }
  // Every record handed out holds an id of the run: nothing erased, nothing indexed.
  bool RunOnly() const { return count_ == runCount_ && freeRecords_.size == 0 && HandedOut() == runCount_; }
  bool ReserveSlow(size_t count);
  PendingObject* RecordAt(size_t place) { return &blocks_[place / kBlockRecords][place % kBlockRecords]; }
  size_t HandedOut() const { return opened_ == 0 ? 0 : (opened_ - 1) * kBlockRecords + usedInOpen_; }
  PendingObject* FindIndexed(GlobalObjectId id);
  // Takes a free record or the next one of the open block; null without memory.
  PendingObject* TakeRecord();
  // A block appended behind the others, not yet opened.
  bool AddBlock();

  MemoryTag tag_;
  // Blocks 0 .. opened_ - 1 hand out records, every one but the last full; those behind wait.
  DynamicArray<PendingObject*> blocks_;
  size_t opened_ = 0;
  size_t usedInOpen_ = 0;
  DynamicArray<PendingObject*> freeRecords_;
  // Records 0 .. runCount_ - 1 hold ids runFirst_, runFirst_ + 2, ... (or are free); no other record
  // holds an id of that range except through the index.
  GlobalObjectId runFirst_ = 0;
  size_t runCount_ = 0;
  size_t count_ = 0;
  size_t unrequested_ = 0;
  IntHashMap<GlobalObjectId, PendingObject*> index_;
};
