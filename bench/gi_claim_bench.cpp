// Draining 10^5 tiny work entries by claiming, run as one job per worker of the engine's job system,
// against the job system's parallel job over the same entries (one job per entry).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/jobs/job_scheduling.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/scheduler/gi_work_list.h"

namespace {

// Compares two ways of spreading the same small additions over the job system. BM_GiClaimWork
// fills one work list and starts a few jobs, each running the worker loop on that shared list,
// while BM_JobPerEntryPeer schedules a job for each entry. Both add into the atomic sum of a
// TinyWork, and main pairs their results by name.
constexpr int kEntries = 100000;

// Relaxed additions suffice because just the total matters. One drain adds 1 to 100,000, which is
// 5,000,050,000 and needs more than 32 bits.
struct TinyWork : GiWorkExecutor {
  std::atomic<uint64_t> sum{0};
  void RunWork(const GiWorkEntry& entry, int32_t) override {
    sum.fetch_add(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(entry.object)), std::memory_order_relaxed);
  }
};

struct ClaimRun {
  GiWorkList* list;
  TinyWork* work;
};

// The job index becomes the worker index passed to the loop.
void ClaimJob(void* user, uint32_t index) {
  auto* run = static_cast<ClaimRun*>(user);
  RunGiWorkerLoop(*run->list, run->work, static_cast<int32_t>(index), nullptr);
}

void EntryJob(void* user, uint32_t index) {
  static_cast<TinyWork*>(user)->sum.fetch_add(index + 1, std::memory_order_relaxed);
}

void BM_GiClaimWork(benchmark::State& state) {
  DefaultGiAllocator heap;
  GiSetAllocator(&heap);
  GiWorkList list;
  list.BeginCollecting();
  // The object pointer merely carries the number i + 1, which RunWork converts back and never
  // dereferences. Starting at 1 avoids a null pointer.
  for (int i = 0; i < kEntries; ++i) list.Append(kGiWorkVolume, reinterpret_cast<void*>(uintptr_t(i + 1)));
  TinyWork work;
  ClaimRun run{&list, &work};
  for (auto _ : state) {
    // The list is filled once, so the claim counter must be rewound before each drain. The wait
    // below ends the previous drain before the next rewind.
    list.claimCounter.store(0);
    JobHandle handle;
    ScheduleParallelJob(&handle, ClaimJob, &run, static_cast<int32_t>(state.range(0)), nullptr, 0);
    WaitForJob(&handle);
  }
  benchmark::DoNotOptimize(work.sum.load());
  state.SetItemsProcessed(state.iterations() * kEntries);
  // The list is released while its allocator is still set, and the allocator is unset before the
  // local heap goes out of scope.
  ReleaseWork(list);
  GiSetAllocator(nullptr);
}
BENCHMARK(BM_GiClaimWork)->Arg(1)->Arg(4)->Arg(8)->Arg(15)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_JobPerEntryPeer(benchmark::State& state) {
  TinyWork work;
  for (auto _ : state) {
    JobHandle handle;
    ScheduleParallelJob(&handle, EntryJob, &work, kEntries, nullptr, 0);
    WaitForJob(&handle);
  }
  benchmark::DoNotOptimize(work.sum.load());
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_JobPerEntryPeer)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  if (!StartGlobalJobScheduler()) return 1;
  std::printf("job workers: %d\n", GetJobWorkerCount());
  // These names must match the registered ones, including the argument and the suffix that
  // UseRealTime adds.
  const int result = RunWithRatios(argc, argv,
                                   {{"BM_GiClaimWork/1/real_time", "BM_JobPerEntryPeer/real_time"},
                                    {"BM_GiClaimWork/4/real_time", "BM_JobPerEntryPeer/real_time"},
                                    {"BM_GiClaimWork/8/real_time", "BM_JobPerEntryPeer/real_time"},
                                    {"BM_GiClaimWork/15/real_time", "BM_JobPerEntryPeer/real_time"}});
  DestroyGlobalJobScheduler();
  return result;
}
