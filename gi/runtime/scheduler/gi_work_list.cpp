/*
 * Worker threads share one list, and the atomic counter gives each index to one of them, so
 * RunGiWorkerLoop can run on several threads at once. Removing, reserving and releasing are not
 * synchronised with those claims.
 */
#include "gi/runtime/scheduler/gi_work_list.h"

#include <cstring>

#include "gi/runtime/scheduler/gi_scheduler.h"

bool ParallelClaimWork(GiWorkList& list, GiWorkExecutor* executor, int32_t workerIndex) {
  const uint32_t index = list.claimCounter.fetch_add(1);
  // Signed, as the counter may run past the length by one per worker.
  if (static_cast<int64_t>(index) >= static_cast<int64_t>(list.entries.Size())) return false;
  const GiWorkEntry entry = list.entries.begin[index];
  // Kinds 0 to 5 are run; an entry of another kind, or a null executor, still uses up its claim
  // and answers true.
  if (entry.kind >= kGiWorkSystem && entry.kind <= kGiWorkCubeMap && executor != nullptr) {
    executor->RunWork(entry, workerIndex);
  }
  return true;
}

void RemoveUnclaimedWork(GiWorkList& list, const void* object) {
  const uint32_t size = list.entries.Size();
  for (uint32_t i = list.claimCounter.load(); i < size; ++i) {
    if (list.entries.begin[i].object != object) continue;
    std::memmove(list.entries.begin + i, list.entries.begin + i + 1, (size - i - 1) * sizeof(GiWorkEntry));
    --list.entries.end;
    return;
  }
}

bool ReserveWork(GiWorkList& list, uint32_t count) { return list.entries.Reserve(count); }

void ReleaseWork(GiWorkList& list) { list.entries.Release(); }

bool RunGiWorkerLoop(GiWorkList& list, GiWorkExecutor* executor, int32_t workerIndex, GiStopCheck* stopCheck) {
  for (;;) {
    const bool more = ParallelClaimWork(list, executor, workerIndex);
    const bool stop = stopCheck != nullptr && stopCheck->ShouldStop();
    // Exhaustion is tested first. A stop seen right after the last entry still answers false,
    // since only a further claim would show the list empty.
    if (!more) return true;
    if (stop) return false;
  }
}
