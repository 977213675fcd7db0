// The object-deletion thread: destroying a large group of objects (an Entity hierarchy, what the
// unreferenced-object sweep found) is split in two. The main thread unregisters every object under
// the object-table lock, so its id stops resolving at once; a dedicated worker runs the destructors
// and frees the memory later. The two sides meet in one threaded ring that carries batches of object
// pointers: a 32-bit count n (1 to 256; 0 ends the worker), then n pointer slots, a null slot being
// skipped. The main thread is the only producer, the worker the only consumer.
//
// When the worker is not running (never started, or the platform could not start it) the same calls
// destroy the objects on the calling thread at commit, so deletion never waits on a thread that does
// not exist.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/core/object_ids.h"

class Object;

constexpr uint32_t kDeletionBatchMaxSlots = 256;
constexpr uint32_t kObjectDeletionRingSize = 0x80000;
constexpr uint16_t kMemoryTagObjectDeletionThread = 44;

// A batch being filled (writer side only). slots points into the ring while the worker runs, else
// into the batch's own storage.
struct DeletionBatch {
  uint32_t reserved;
  uint32_t used;
  Object** slots;
  Object* localSlots[kDeletionBatchMaxSlots];
};

// Starts the worker. False (reported) when it could not start; deletion then runs on the main thread.
// A second start while one runs does nothing and answers true.
bool StartObjectDeletionThread();
// Ends the worker after every batch published before it was destroyed, then frees it. Nothing when
// it is not running.
void StopObjectDeletionThread();
// entry point for tests' checks: whether the deletion thread runs; game has no reader.
bool IsObjectDeletionThreadRunning();
// The stack size the next start asks for (0, the default: the platform's).
void SetObjectDeletionThreadStackSize(size_t bytes);

namespace ObjectDeletionThread {
// Reserves min(count, 256) slots; nothing becomes visible to the worker before CommitBatch.
void ReserveBatch(DeletionBatch& batch, uint32_t count);
// Adds one object; a full batch is committed and a new one of 256 slots reserved in its place.
void AddToBatch(DeletionBatch& batch, Object* object);
// Unregisters the used slots' objects under the object-table lock, nulls the unused slots and
// publishes the batch (or, without a worker, destroys the objects at once).
void CommitBatch(DeletionBatch& batch);
}  // namespace ObjectDeletionThread

// Destroys the objects of an array of ids in batches; ids that name no registered object become null
// slots.
void DeleteObjectsAsync(const GlobalObjectId* ids, size_t count);

// Test hooks: counts of batches published to the worker and their slot counts, since the start.
uint64_t GetPublishedDeletionBatchCount();
void SetDeletionBatchObserver(void (*observer)(uint32_t slotCount));
