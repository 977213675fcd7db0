// How far one frame step of the background operation queue (IntegrateWithinBudget) runs past its
// budget of 2, 4, 10 or 50 ms (worker priority 0, 1, 2, 4) with 10^4 small operations queued, all of
// them executed and waiting for their main-thread integration. The budget is checked after every
// completed operation, so past the budget clock the overshoot stays near the cost of one operation
// (about 10 us here). Before that clock starts the step asks every queued operation whether it needs
// a drain, which with 10^4 operations adds a tenth of a millisecond or more to every frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "bench/bench_support.h"
#include "foundation/threads/background_operation_queue.h"
#include "foundation/threads/thread.h"
#include "foundation/system/time_ticks.h"

namespace {

constexpr int kOperationCount = 10000;
constexpr uint64_t kIntegrationNanoseconds = 10000;

std::atomic<int> gExecuted{0};
int gCompleted = 0;

// Executes at once on the worker; spends a fixed time in its integration step on the main thread.
class SmallOperation : public BackgroundOperation {
 public:
  void Execute() override { gExecuted.fetch_add(1, std::memory_order_relaxed); }
  bool IntegrateStep(int32_t) override {
    uint64_t start = GetTimeTicks();
    while (TicksToNanoseconds(GetTimeTicks() - start) < kIntegrationNanoseconds) {
    }
    return true;
  }
  void Complete() override { ++gCompleted; }
};

void BM_IntegrateWithinBudgetOvershoot(benchmark::State& state) {
  const int32_t priority = static_cast<int32_t>(state.range(0));
  const int32_t budget = GetIntegrationBudgetMilliseconds(priority);
  BackgroundOperationQueue queue;
  queue.SetWorkerPriority(priority);
  double overshootSum = 0.0;
  double overshootMax = 0.0;
  double completedSum = 0.0;
  for (auto _ : state) {
    gExecuted.store(0);
    for (int i = 0; i < kOperationCount; ++i) {
      SmallOperation* operation = new SmallOperation;
      queue.Enqueue(operation);
      operation->Release();
    }
    // Start the worker without completing anything, and let it execute everything.
    queue.Update(0, 0);
    while (gExecuted.load() < kOperationCount) SleepSeconds(0.001);

    gCompleted = 0;
    uint64_t start = GetTimeTicks();
    queue.IntegrateWithinBudget();
    double elapsedMs = static_cast<double>(TicksToNanoseconds(GetTimeTicks() - start)) * 1e-6;
    state.SetIterationTime(elapsedMs * 1e-3);

    double overshoot = elapsedMs - budget;
    overshootSum += overshoot;
    overshootMax = std::max(overshootMax, overshoot);
    completedSum += gCompleted;
    // What is left is integrated in further frames (not measured).
    while (queue.HasWork()) queue.IntegrateWithinBudget();
  }
  queue.Stop();
  double iterations = static_cast<double>(state.iterations());
  state.counters["budget_ms"] = budget;
  state.counters["overshoot_ms_mean"] = overshootSum / iterations;
  state.counters["overshoot_ms_max"] = overshootMax;
  state.counters["completed_per_frame"] = completedSum / iterations;
}

BENCHMARK(BM_IntegrateWithinBudgetOvershoot)
    ->ArgName("priority")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
