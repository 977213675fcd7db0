// The job system against oneTBB and a plain loop, timed in turn in every iteration: throughput of
// empty jobs (10^4 single jobs scheduled, then waited for, and the same 10^4 as one batch) and a
// fan-out sum over 10^6 items split into job ranges, with the
// global scheduler's workers (one per processor but one); and a parallel job of 10^4 items of about
// 12 microseconds each on a scheduler of 8 workers against the same job on one thread, beside oneTBB's
// parallel_for of the same work on as many threads; and frames of a few short bursts of small jobs
// with a pause after them, where what the workers burn over the whole frame counts beside the
// bursts' time. Afterwards the process CPU time of one idle second shows whether idle workers sleep.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduler.h"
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

// Work of a fixed number of steps: a chain of multiplications the compiler cannot fold, sized at the
// start so that one item takes about 12 microseconds on this machine.
constexpr int kWorkItems = 10000;
constexpr double kItemMicroseconds = 12.0;
uint32_t gStepsPerItem = 1;

uint64_t Work(uint32_t seed, uint32_t steps) {
  uint64_t value = seed | 1u;
  for (uint32_t i = 0; i < steps; ++i) value = value * 6364136223846793005ull + 1442695040888963407ull;
  return value;
}

void CalibrateWork() {
  uint32_t steps = 1024;
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Work(7, steps));
    const double micro = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (micro > 2000.0) {
      gStepsPerItem = static_cast<uint32_t>(steps * kItemMicroseconds / micro);
      return;
    }
    steps *= 2;
  }
}

struct WorkItems {
  std::atomic<uint64_t> total{0};
};

void WorkItem(void* data, uint32_t index) {
  static_cast<WorkItems*>(data)->total.fetch_add(Work(index, gStepsPerItem) & 1u, std::memory_order_relaxed);
}

double RunWorkItems(JobScheduler& scheduler) {
  WorkItems items;
  return TimeNanoseconds([&] {
    JobHandle handle = scheduler.ScheduleParallel(WorkItem, &items, kWorkItems, nullptr, JobHandle{}, kJobModeDeferred);
    scheduler.WaitForGroup(handle.group, handle.sequence, false);
  });
}

// One thread: a scheduler without workers runs every job on the thread that waits. Eight workers:
// the waiting thread helps them, as every caller of the job system does.
void BM_ParallelItemsOnEightWorkers(benchmark::State& state) {
  JobScheduler one;
  JobScheduler eight;
  if (!one.Construct(0, 0x8000, -1, 2, "bench", "bench.one") ||
      !eight.Construct(8, 0x8000, -1, 2, "bench", "bench.eight")) {
    state.SkipWithError("no scheduler");
    return;
  }
  tbb::task_arena arena(9);
  double oneThread = 0;
  PairedTimes times;
  for (auto _ : state) {
    oneThread += RunWorkItems(one);
    times.engine += RunWorkItems(eight);
    times.peer += TimeNanoseconds([&] {
      arena.execute([] {
        WorkItems items;
        tbb::parallel_for(0, kWorkItems, [&](int i) { WorkItem(&items, static_cast<uint32_t>(i)); });
      });
    });
  }
  state.SetItemsProcessed(state.iterations() * kWorkItems);
  times.Report(state, "parallel_for", kWorkItems);
  state.counters["x_speedup_8_workers"] = times.engine > 0 ? oneThread / times.engine : 0;
  state.counters["x_speedup_goal"] = 6.0;
  eight.Destroy();
  one.Destroy();
}

// A frame's shape of work: a few bursts of small jobs that the main thread submits and waits for,
// with some of its own work between them, then a pause until the next frame (the pacing's wait, the
// GPU's). Workers that find no more work must sleep through the pause, not spin through it: the
// CPU time of each pool's threads over all frames, pauses included, is printed per frame beside
// the bursts' times.
constexpr int kBurstsPerFrame = 4;
constexpr int kJobsPerBurst = 8;
constexpr double kFramePauseSeconds = 0.0005;

// CPU seconds of this process's threads other than the calling one: those named name, and the rest.
void ReadPoolCpu(const char* name, double* named, double* others) {
  *named = 0;
  *others = 0;
  const std::string self = std::to_string(gettid());
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.' || self == entry->d_name) continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name;
    char comm[32] = {};
    if (FILE* file = std::fopen((base + "/comm").c_str(), "r")) {
      if (std::fgets(comm, sizeof comm, file) == nullptr) comm[0] = '\0';
      std::fclose(file);
    }
    comm[std::strcspn(comm, "\n")] = '\0';
    // The first field is the time the thread has run, in nanoseconds.
    unsigned long long runNs = 0;
    if (FILE* file = std::fopen((base + "/schedstat").c_str(), "r")) {
      if (std::fscanf(file, "%llu", &runNs) != 1) runNs = 0;
      std::fclose(file);
    }
    (std::strcmp(comm, name) == 0 ? *named : *others) += static_cast<double>(runNs) * 1e-9;
  }
  closedir(tasks);
}

void BurstJob(void* data, uint32_t index) {
  static_cast<WorkItems*>(data)->total.fetch_add(Work(index, gStepsPerItem / 6) & 1u, std::memory_order_relaxed);
}

void BM_FrameBursts(benchmark::State& state) {
  tbb::task_group group;
  PairedTimes times;
  double workersBefore = 0, othersBefore = 0;
  ReadPoolCpu("Job.Worker", &workersBefore, &othersBefore);
  for (auto _ : state) {
    WorkItems items;
    times.engine += TimeNanoseconds([&] {
      for (int burst = 0; burst < kBurstsPerFrame; ++burst) {
        JobHandle handle;
        ScheduleParallelJob(&handle, BurstJob, &items, kJobsPerBurst, nullptr, 0);
        WaitForJob(&handle);
        benchmark::DoNotOptimize(Work(static_cast<uint32_t>(burst), gStepsPerItem));
      }
    });
    SleepSeconds(kFramePauseSeconds);
    times.peer += TimeNanoseconds([&] {
      for (int burst = 0; burst < kBurstsPerFrame; ++burst) {
        for (int job = 0; job < kJobsPerBurst; ++job) {
          group.run([&items, job] { BurstJob(&items, static_cast<uint32_t>(job)); });
        }
        group.wait();
        benchmark::DoNotOptimize(Work(static_cast<uint32_t>(burst), gStepsPerItem));
      }
    });
    SleepSeconds(kFramePauseSeconds);
  }
  double workersAfter = 0, othersAfter = 0;
  ReadPoolCpu("Job.Worker", &workersAfter, &othersAfter);
  times.Report(state, "task_group", 1);
  const double frames = static_cast<double>(state.iterations());
  const double workerCpu = (workersAfter - workersBefore) * 1e6 / frames;
  const double peerWorkerCpu = (othersAfter - othersBefore) * 1e6 / frames;
  state.counters["worker_cpu_us"] = workerCpu;
  state.counters["task_group_worker_cpu_us"] = peerWorkerCpu;
  state.counters["x_worker_cpu"] = peerWorkerCpu > 0 ? workerCpu / peerWorkerCpu : 0;
}

BENCHMARK(BM_EngineEmptyJobs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EngineEmptyJobBatch)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EngineFanOutSum)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ParallelItemsOnEightWorkers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FrameBursts)->Unit(benchmark::kMicrosecond)->UseRealTime();

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  Items();
  CalibrateWork();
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
