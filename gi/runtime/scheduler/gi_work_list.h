// The flat list of work entries one phase of the update cycle collects, and the claiming by which any
// number of worker threads drain it: each claim is one atomic increment of the counter, so the same
// code runs on one thread or on all cores without a lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "gi/runtime/memory/gi_vectors.h"

enum GiWorkKind : int32_t {
  kGiWorkSystem = 0,         // a system's own step
  kGiWorkSystemInputs = 1,   // the solve of a system's inputs
  kGiWorkVolume = 2,         // a volume update
  kGiWorkTable3 = 3,         // a table-3 object's step
  kGiWorkSampling = 4,       // a volume sampling request
  kGiWorkCubeMap = 5,        // a cube map's sampling pass, after the object work that lit its inputs (the last kind)
};

// A full object pointer: 16 bytes with the padding.
struct GiWorkEntry {
  int32_t kind;
  void* object;
};
static_assert(sizeof(GiWorkEntry) == 16, "work entries hold a full pointer");

// What runs a claimed entry. The default runs nothing: a claimed entry of a kind without an
// executor is simply done.
class GiWorkExecutor {
 public:
  virtual ~GiWorkExecutor() = default;
  virtual void RunWork(const GiWorkEntry& entry, int32_t workerIndex) {
    (void)entry;
    (void)workerIndex;
  }
};

struct GiWorkList {
  GiVector<GiWorkEntry> entries;
  // Entries handed out in this phase; only ever incremented while workers run, reset by collection.
  std::atomic<uint32_t> claimCounter{0};

  // Starts a collection: no entries, nothing claimed. Call while no worker claims.
  void BeginCollecting() {
    entries.end = entries.begin;
    claimCounter.store(0);
  }
  bool Append(int32_t kind, void* object) { return entries.PushBack(GiWorkEntry{kind, object}); }
};

// Claims the next entry and runs it (kinds above 4 run nothing); false when the list is exhausted,
// leaving the counter above the length so that later calls answer false too.
bool ParallelClaimWork(GiWorkList& list, GiWorkExecutor* executor, int32_t workerIndex);
// Removes the first entry at or after the counter whose object is the given one; entries already
// claimed are never touched.
void RemoveUnclaimedWork(GiWorkList& list, const void* object);
// Exactly count entries of capacity: false below the length, above 100000000 or when refused.
// Entry point for callers sizing the work list ahead of the work: no part of game calls it.
bool ReserveWork(GiWorkList& list, uint32_t count);
// Empties the list and frees its storage.
void ReleaseWork(GiWorkList& list);

// One worker's loop: claims until the list is exhausted or the stop check answers true.
class GiStopCheck;
// True when the loop ended because the list was exhausted, false when the stop check ended it.
bool RunGiWorkerLoop(GiWorkList& list, GiWorkExecutor* executor, int32_t workerIndex, GiStopCheck* stopCheck);
