// Taking objects out of the scheduler's keyed tables: each removal tells the object, cuts every
// pointer other objects hold to it, drops its unclaimed work in the phases where the work list can
// hold some, takes it out of its table and queues it for release (the manager releases the queue on
// its own thread). Also the cross-links that bind systems to table-3 objects. Everything but the
// release queue runs on the scheduler thread between dispatches.
#pragma once
#include <cstdint>

#include "gi/runtime/manager/guid_object_table.h"
#include "gi/runtime/scheduler/gi_scheduler.h"

class GiRuntimeSystem;
class GiRuntimeTable3Object;

// Queues objects for release under the scheduler's lock (a refused growth drops the pointer, which is
// reported).
void QueueRelease(GiScheduler& scheduler, GiRuntimeObject* object);
void QueueReleaseMany(GiScheduler& scheduler, GiRuntimeObject* const* objects, uint32_t count);
// The array's objects, in order, under one lock.
// Entry point for callers releasing the objects of a word array: no part of game calls it.
void QueueReleaseArray(GiScheduler& scheduler, const GiVector<GiRuntimeObject*>& objects);

// Shrinks to count (keeping the capacity) or grows to max(count, 1.5 x capacity) appending fill;
// false for a negative count or a refused allocation.
// Entry point for callers growing a word array with a fill value: no part of game calls it.
bool ResizeWordArray(GiWordArray& words, int64_t count, uint32_t fill);

// Mode 0 removes; any other mode only tells the object (a system hears mode == 1).
void RemoveSystem(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request);
void RemoveVolume(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request);
void RemoveTable3Object(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request);
void RemoveTable4Object(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request);
void UnlinkAndRemoveSystem(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request);
// While the update stopped in phase 2 or 4: the system's first unclaimed work entry and its first
// activeSystemIds value go too.
void RemoveSystemDuringUpdate(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request);
void RemoveSystemAndBindings(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request);
// Unclaimed work is dropped in phase 4 (volumes, table-3 objects) or phases 2 and 6 (table 4).
void RemoveVolumeDuringUpdate(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request);
void RemoveTable3ObjectDuringUpdate(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request);
void RemoveTable4ObjectDuringUpdate(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request);

// Clears the first reference to the system in every other system, volume (changed byte set) and
// table-3 object with sources (value 0, flag bit 0 set).
void DetachSystem(GiUpdateScheduler& scheduler, const GiSystem* system);
// Clears the first bound-system entry of every table-3 object with required keys, and at the first
// required key equal to the system's its binding records and word.
void DetachSystemBindings(GiUpdateScheduler& scheduler, const GiSystem* system);
// Flags every system whose second key, volume and table-3 object whose key is key; then removes
// and releases the key's table-1 object.
// Entry point for callers dropping a table-1 key and its dependents: no part of game calls it.
void MarkDependentsOfKey(GiUpdateScheduler& scheduler, const GiHashKey& key);
// One system pointer (or null) per dependency key of the data record, in order.
// Entry point for callers resolving a data record's dependency keys: no part of game calls it.
bool ResolveDependencies(const GiUpdateScheduler& scheduler, const void* dataRecord, GiVector<GiSystem*>& entry);
// Binds the system wherever a table-3 object's required key is its current input's key.
// Entry point for the runtime's table-3 object path: game's table-3 objects (the cube maps) bind no system's
// input, so no part of game calls it.
void BindSystemToTable3Objects(GiUpdateScheduler& scheduler, GiRuntimeSystem* system);
void CreateSystemBinding(GiUpdateScheduler& scheduler, GiRuntimeTable3Object* object, GiSystem* system,
                         uint32_t position);

// What CreateSystemBinding keeps of a bound system's current input.
struct GiSystemBindingRecord {
  int32_t needsSolve;
  int32_t scratchBytes;
  int32_t outputElementCount;  // of output 0
  void* mainOutput;
  uint32_t revision;
  int32_t solveOption;
  float scaleParameter;
};
constexpr uint32_t kGiTable4BindingRecordBytes = 80;
