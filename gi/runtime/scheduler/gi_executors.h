// The per-object work of the update cycle: a system's input solves, spread over its cycle.
#pragma once
#include <cstdint>

#include "gi/runtime/scheduler/gi_scheduler.h"

// Makes the worker's scratch hold at least bytes (16-byte aligned, grow-only). A failed allocation
// leaves no block and capacity 0, and answers null.
void* GrowWorkerScratch(GiUpdateScheduler::ScratchRecord* scratch, uint32_t bytes);
// The scratch record of a worker; null for an index without one.
GiUpdateScheduler::ScratchRecord* WorkerScratch(GiUpdateScheduler& scheduler, int32_t workerIndex);

// Work kind 1 for one system on worker workerIndex.
void SolveSystemInputs(GiUpdateScheduler& scheduler, GiSystem* system, int32_t workerIndex);

// Work kind 2 for one volume: its probe kernels (first-section mode) or the volume solves of the
// solver services (second-section mode), spread over its cycle.
void UpdateVolume(GiUpdateScheduler& scheduler, GiVolume* volume, int32_t workerIndex);

// The standard path of work kind 3 for one table-3 object, with the calling worker's scratch. The
// object's data record begins with its 16-byte key (the key of its override in keyed table 1).
void UpdateTable3Object(GiUpdateScheduler& scheduler, GiTable3Object* object, GiUpdateScheduler::ScratchRecord* scratch);

// Every light of keyed table 5 in order through the light converter into the object's apply-light
// operation; only those calls are timed, and their sum is recorded under the object's key (system
// statistics channel 6, table-3 channel 3). Nothing for a system without shared data or a table-3
// object whose data record is not valid.
void ApplyTable5LightsToSystem(GiUpdateScheduler& scheduler, GiSystem* system);
void ApplyTable5LightsToObject(GiUpdateScheduler& scheduler, GiTable3Object* object);
