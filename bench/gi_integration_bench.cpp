// One empty pass of the GI worker pool (every pool thread woken, its claim loop finding nothing,
// the pass ended) with 1, 4 and 8 threads, against the job system's fork and join of as many empty
// jobs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/jobs/job_scheduling.h"
#include "gi/integration/gi_worker_pool.h"

namespace {

void BM_GiPoolEmptyRun(benchmark::State& state) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  GiWorkerPool* pool = CreateGiWorkerPool(threads);
  if (pool == nullptr) {
    state.SkipWithError("no pool");
    return;
  }
  pool->Start();
  // Records without a scheduler: the claim loop has nothing to claim.
  std::vector<GiJobRecord> records(static_cast<size_t>(threads), GiJobRecord{nullptr, nullptr, 0});
  for (auto _ : state) pool->Run(records.data(), "bench");
  pool->Destroy();
}
BENCHMARK(BM_GiPoolEmptyRun)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void EmptyJob(void*, uint32_t) {}

void BM_JobsEmptyParallel(benchmark::State& state) {
  const int32_t jobs = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    JobHandle handle;
    ScheduleParallelJob(&handle, EmptyJob, nullptr, jobs, nullptr, 0);
    WaitForJob(&handle);
  }
}
BENCHMARK(BM_JobsEmptyParallel)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  if (!StartGlobalJobScheduler()) return 1;
  std::printf("job workers: %d\n", GetJobWorkerCount());
  const int result = RunWithRatios(argc, argv,
                                   {{"BM_GiPoolEmptyRun/1/real_time", "BM_JobsEmptyParallel/1/real_time"},
                                    {"BM_GiPoolEmptyRun/4/real_time", "BM_JobsEmptyParallel/4/real_time"},
                                    {"BM_GiPoolEmptyRun/8/real_time", "BM_JobsEmptyParallel/8/real_time"}});
  DestroyGlobalJobScheduler();
  return result;
}
