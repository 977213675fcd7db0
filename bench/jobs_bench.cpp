// The job system against oneTBB and a plain loop, timed in turn in every iteration: throughput of
// empty jobs (10^4 single jobs scheduled, then waited for, and the same 10^4 as one batch) and a
// fan-out sum over 10^6 items split into job ranges, with the
// global scheduler's workers (one per processor but one). Afterwards the process CPU time of one
// idle second shows whether idle workers sleep.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/threads/thread.h"

namespace {

constexpr int kEmptyJobs = 10000;
constexpr int kItems = 1000000;

std::vector<uint32_t>& Items() {
  static std::vector<uint32_t> items = [] {
    std::vector<uint32_t> values(kItems);
    for (int i = 0; i < kItems; ++i) values[i] = static_cast<uint32_t>(i * 2654435761u) >> 8;
    return values;
  }();
  return items;
}

uint64_t SumRange(const uint32_t* items, size_t begin, size_t end) {
  uint64_t sum = 0;
  for (size_t i = begin; i < end; ++i) sum += items[i];
  return sum;
}

void EmptyJob(void*) {}

void TbbEmptyJobs(tbb::task_group& group) {
  for (int i = 0; i < kEmptyJobs; ++i) group.run([] {});
  group.wait();
}

// Every benchmark times the engine and its peer in turn within each iteration, so both see the same
// machine load; the ratios printed are of those sums.
void BM_EngineEmptyJobs(benchmark::State& state) {
  std::vector<JobHandle> handles(kEmptyJobs);
  tbb::task_group group;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (JobHandle& handle : handles) ScheduleJobDefaultDependency(&handle, EmptyJob, nullptr, 0);
      for (JobHandle& handle : handles) WaitForJob(&handle);
    });
    times.peer += TimeNanoseconds([&] { TbbEmptyJobs(group); });
  }
  state.SetItemsProcessed(state.iterations() * kEmptyJobs);
  times.Report(state, "task_group", kEmptyJobs);
}

// The same jobs as one batch: one group, its jobs pushed ready in one step.
void BM_EngineEmptyJobBatch(benchmark::State& state) {
  std::vector<JobBatchItem> items(kEmptyJobs, JobBatchItem{EmptyJob, nullptr});
  tbb::task_group group;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      JobHandle handle;
      ScheduleJobBatch(&handle, items.data(), kEmptyJobs, JobHandle{}, kJobModeImmediate);
      WaitForJob(&handle);
    });
    times.peer += TimeNanoseconds([&] { TbbEmptyJobs(group); });
  }
  state.SetItemsProcessed(state.iterations() * kEmptyJobs);
  times.Report(state, "task_group", kEmptyJobs);
}

struct FanOut {
  const uint32_t* items;
  JobRange ranges[kMaxJobRanges];
  uint64_t sums[kMaxJobRanges];
};

void SumJobRange(void* data, uint32_t index) {
  auto* fanOut = static_cast<FanOut*>(data);
  const JobRange& range = fanOut->ranges[index];
  fanOut->sums[index] = SumRange(fanOut->items, range.start, range.start + range.count);
}

uint64_t TbbFanOutSum(const uint32_t* items) {
  std::atomic<uint64_t> total{0};
  tbb::parallel_for(tbb::blocked_range<size_t>(0, kItems), [&](const tbb::blocked_range<size_t>& range) {
    total.fetch_add(SumRange(items, range.begin(), range.end()), std::memory_order_relaxed);
  });
  return total.load();
}

void BM_EngineFanOutSum(benchmark::State& state) {
  FanOut fanOut{};
  fanOut.items = Items().data();
  const uint64_t expected = SumRange(fanOut.items, 0, kItems);
  PairedTimes parallelFor;
  PairedTimes plainLoop;
  for (auto _ : state) {
    uint64_t total = 0;
    const double engine = TimeNanoseconds([&] {
      int count = SplitJobRanges(fanOut.ranges, kItems, 1);
      JobHandle handle;
      ScheduleParallelJob(&handle, SumJobRange, &fanOut, count, nullptr, 0);
      WaitForJob(&handle);
      for (int i = 0; i < count; ++i) total += fanOut.sums[i];
    });
    if (total != expected) {
      state.SkipWithError("the fan-out sum is wrong");
      break;
    }
    parallelFor.engine += engine;
    plainLoop.engine += engine;
    parallelFor.peer += TimeNanoseconds([&] { benchmark::DoNotOptimize(TbbFanOutSum(fanOut.items)); });
    plainLoop.peer += TimeNanoseconds([&] { benchmark::DoNotOptimize(SumRange(fanOut.items, 0, kItems)); });
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  parallelFor.Report(state, "parallel_for", kItems);
  state.counters["x_plain_loop"] = plainLoop.peer > 0 ? plainLoop.engine / plainLoop.peer : 0;
}

BENCHMARK(BM_EngineEmptyJobs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EngineEmptyJobBatch)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EngineFanOutSum)->Unit(benchmark::kMicrosecond)->UseRealTime();

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  Items();
  if (!StartGlobalJobScheduler()) return 1;
  std::printf("job workers: %d\n", GetJobWorkerCount());
  int result = RunWithRatios(argc, argv);
  // Idle: every worker should be asleep on the semaphore.
  SleepSeconds(0.2);
  double cpuBefore = ProcessCpuSeconds();
  SleepSeconds(1.0);
  double idleCpu = ProcessCpuSeconds() - cpuBefore;
  std::printf("CPU time of one idle second with %d workers: %.4f s\n", GetJobWorkerCount(), idleCpu);
  DestroyGlobalJobScheduler();
  return result;
}
