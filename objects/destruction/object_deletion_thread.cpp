/*
 * Moves the destruction of objects off the main thread in batches of pointers. A batch is
 * reserved, filled and committed: the commit unregisters its objects under the object-table lock
 * and only then submits the ring, from which the worker reads a count and that many slots. The
 * main thread alone touches gWorker; the worker gets its record as user data. While gWorker is
 * null, or when the ring gives no room, the slots lie in the batch itself and the commit destroys
 * the objects on the calling thread.
 */
#include "objects/destruction/object_deletion_thread.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/thread.h"
#include "foundation/threads/threaded_ring_buffer.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/object_file_registry_interface.h"

namespace {

constexpr uint32_t kSlotBytes = static_cast<uint32_t>(sizeof(Object*));

// The running thread reads the ring in this record, so the record may be freed only after the
// thread has exited or when it never started.
struct DeletionWorker {
  Thread thread;
  ThreadedRingBuffer ring;
};

// Main thread only.
DeletionWorker* gWorker = nullptr;
size_t gStackSize = 0;
std::atomic<uint64_t> gPublishedBatches{0};
void (*gBatchObserver)(uint32_t) = nullptr;

uint32_t RunDeletionWorker(void* userData) {
  DeletionWorker* worker = static_cast<DeletionWorker*>(userData);
  ThreadedRingBuffer& ring = worker->ring;
  for (;;) {
    uint32_t count = 0;
    // A failed read ends the thread just as the zero count does.
    if (!ring.ReadValue(&count) || count == 0) return 0;
    const uint8_t* slots = static_cast<const uint8_t*>(ring.ReserveRead(count * kSlotBytes, kSlotBytes));
    if (slots == nullptr) return 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (Object* object = reinterpret_cast<Object* const*>(slots)[i]) FinishObjectDestruction(object);
    }
    // Released only after the last destructor, because the loop reads the pointers in place and
    // the writer may reuse the room from here on.
    ring.ReleaseReads();
  }
}

void UnregisterUsedSlots(DeletionBatch& batch) {
  // One lock covers the whole batch. This must come before Publish: once the worker has the batch,
  // an object may be freed at any moment, and its id must no longer lead to it.
  MutexLock lock(GetObjectTableLock());
  for (uint32_t i = 0; i < batch.used; ++i) {
    if (batch.slots[i] != nullptr) UnregisterObject(batch.slots[i]);
  }
}

void Publish(DeletionBatch& batch) {
  // The worker reads as many slots as the count word written at reservation says, so slots that
  // were not filled must be null. With 7 reserved and 5 used, the last 2 are cleared.
  std::fill(batch.slots + batch.used, batch.slots + batch.reserved, nullptr);
  if (gBatchObserver != nullptr) gBatchObserver(batch.reserved);
  // Counted ahead of the branch, so batches destroyed on the calling thread count too.
  gPublishedBatches.fetch_add(1, std::memory_order_relaxed);
  // A running worker is not enough: a batch that fell back to its own storage is not in the ring
  // and is destroyed below.
  if (gWorker != nullptr && batch.slots != batch.localSlots) {
    gWorker->ring.SubmitWrites();
    return;
  }
  for (uint32_t i = 0; i < batch.used; ++i) FinishObjectDestruction(batch.slots[i]);
}

}  // namespace

bool StartObjectDeletionThread() {
  if (gWorker != nullptr) return true;
  void* memory = AllocateTagged(sizeof(DeletionWorker), alignof(DeletionWorker), kMemoryTagObjectDeletionThread, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("No memory for the object-deletion thread; objects are destroyed on the main thread");
    return false;
  }
  DeletionWorker* worker = new (memory) DeletionWorker();
  if (!worker->ring.Initialize(ThreadedRingBuffer::kThreaded, kObjectDeletionRingSize)) {
    worker->~DeletionWorker();
    FreeTagged(memory, kMemoryTagObjectDeletionThread);
    ENGINE_ERROR("The object-deletion ring could not be created; objects are destroyed on the main thread");
    return false;
  }
  worker->thread.name = "Object deletion";
  worker->thread.SetPriority(kThreadPriorityBelowNormal);
  if (!worker->thread.Run(&RunDeletionWorker, worker, gStackSize, ~uint64_t{0})) {
    // Thread::Run reported the failure; nothing waits on a thread that never started.
    worker->~DeletionWorker();
    FreeTagged(memory, kMemoryTagObjectDeletionThread);
    ENGINE_ERROR("The object-deletion thread did not start; objects are destroyed on the main thread");
    return false;
  }
  // Set only once the thread runs, so after a failed start ReserveBatch keeps using local storage.
  gWorker = worker;
  return true;
}

void StopObjectDeletionThread() {
  DeletionWorker* worker = gWorker;
  if (worker == nullptr) return;
  // The ring is read in order, so the zero count is reached only after the batches submitted
  // earlier are destroyed.
  worker->ring.WriteValue(uint32_t{0});
  worker->ring.SubmitWrites();
  worker->thread.WaitForExit(true);
  gWorker = nullptr;
  worker->~DeletionWorker();
  FreeTagged(worker, kMemoryTagObjectDeletionThread);
}

bool IsObjectDeletionThreadRunning() { return gWorker != nullptr; }
// Tests replace the stack size here; `game` takes the platform's.
void SetObjectDeletionThreadStackSize(size_t bytes) { gStackSize = bytes; }

namespace ObjectDeletionThread {

void ReserveBatch(DeletionBatch& batch, uint32_t count) {
  // The lower bound matters: a count word of 0 would end the worker. A request for 0 reserves 1
  // slot, one for 600 reserves 256.
  batch.reserved = std::clamp<uint32_t>(count, 1, kDeletionBatchMaxSlots);
  batch.used = 0;
  batch.slots = batch.localSlots;
  if (gWorker == nullptr) return;
  // The count word and the slots become visible together, at the publish after the commit.
  if (!gWorker->ring.WriteValue(batch.reserved)) return;
  void* room = gWorker->ring.ReserveWrite(batch.reserved * kSlotBytes, kSlotBytes);
  if (room != nullptr) batch.slots = static_cast<Object**>(room);
}

void AddToBatch(DeletionBatch& batch, Object* object) {
  if (object->HasFileIdentity()) GetObjectFileRegistryInterface().ForgetObject(object->GetObjectId(), true);
  // With 300 objects the first batch is committed when the 257th arrives; the second then holds 44
  // and its other 212 slots are nulled. Objects of the earlier batch may already be freed by then,
  // so a caller must not touch an object after adding it.
  if (batch.used == batch.reserved) {
    CommitBatch(batch);
    ReserveBatch(batch, kDeletionBatchMaxSlots);
  }
  batch.slots[batch.used++] = object;
}

void CommitBatch(DeletionBatch& batch) {
  UnregisterUsedSlots(batch);
  Publish(batch);
}

}  // namespace ObjectDeletionThread

void DeleteObjectsAsync(const GlobalObjectId* ids, size_t count) {
  DeletionBatch batch;
  while (count > 0) {
    // 600 ids go out as batches of 256, 256 and 88.
    ObjectDeletionThread::ReserveBatch(batch, static_cast<uint32_t>(std::min<size_t>(count, kDeletionBatchMaxSlots)));
    for (uint32_t i = 0; i < batch.reserved; ++i) {
      Object* object = FindRegisteredObjectById(ids[i]);
      // An id given twice in one batch is taken once (a later batch no longer finds it registered).
      if (object != nullptr && std::find(batch.slots, batch.slots + i, object) != batch.slots + i) object = nullptr;
      if (object != nullptr && object->HasFileIdentity()) {
        GetObjectFileRegistryInterface().ForgetObject(object->GetObjectId(), true);
      }
      batch.slots[i] = object;
    }
    // Counts the null slots as used too, since here slot i belongs to id i.
    batch.used = batch.reserved;
    ObjectDeletionThread::CommitBatch(batch);
    ids += batch.reserved;
    count -= batch.reserved;
  }
}

uint64_t GetPublishedDeletionBatchCount() { return gPublishedBatches.load(std::memory_order_relaxed); }
// Tests replace the batch observer here; `game` installs none.
void SetDeletionBatchObserver(void (*observer)(uint32_t)) { gBatchObserver = observer; }
