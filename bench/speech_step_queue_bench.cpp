// Synchronous steps through the speech step queue (each posted, run at once and ended as owner)
// against the same steps through a deque guarded by a mutex, in one program. Once the nodes recycle,
// the queue allocates nothing per step.
#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>

#include "bench/bench_support.h"
#include "scripting/speech/serial_step_queue.h"

namespace {

constexpr int kSteps = 1000000;

struct Counter {
  SerialStepQueue queue;
  uint64_t count = 0;
};

void CountAndEnd(void* self) {
  auto* counter = static_cast<Counter*>(self);
  ++counter->count;
  counter->queue.Advance(true);
}

struct GuardedSteps {
  std::mutex lock;
  std::deque<void (*)(GuardedSteps*)> pending;
  bool running = false;
  uint64_t count = 0;
};

void PeerStep(GuardedSteps* steps) { ++steps->count; }

// The same contract: post, run at once when idle, end, take the next.
void PostGuarded(GuardedSteps& steps, void (*step)(GuardedSteps*)) {
  std::unique_lock<std::mutex> hold(steps.lock);
  steps.pending.push_back(step);
  if (steps.running) return;
  steps.running = true;
  while (!steps.pending.empty()) {
    auto next = steps.pending.front();
    steps.pending.pop_front();
    hold.unlock();
    next(&steps);
    hold.lock();
  }
  steps.running = false;
}

void BM_SpeechStepQueueSynchronousSteps(benchmark::State& state) {
  Counter counter;
  if (!counter.queue.Initialize(&counter)) {
    state.SkipWithError("no step queue");
    return;
  }
  GuardedSteps guarded;
  RunPaired(
      state, "mutex_deque", kSteps,
      [&] {
        for (int i = 0; i < kSteps; ++i) counter.queue.Post(&CountAndEnd);
      },
      [&] {
        for (int i = 0; i < kSteps; ++i) PostGuarded(guarded, &PeerStep);
      });
  benchmark::DoNotOptimize(counter.count);
  benchmark::DoNotOptimize(guarded.count);
  counter.queue.Destroy();
}
BENCHMARK(BM_SpeechStepQueueSynchronousSteps)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
