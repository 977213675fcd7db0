// The GI runtime's command ring and texel encoders against their peers in the same program.
// Ring: 10^6 commands of 32 bytes from a producer to a consumer thread through the scheduler's ring
// (0x4000 bytes, payload alignment 16), against boost::lockfree::spsc_queue of 32-byte records with
// room for as many records; each iteration times both, so they see the same machine load.
// Texels: ns per texel of PackTexel for each format over 10^7 texels of random colours (a table of
// 2^20 colours, cycled), and Half4 against the processor's own conversion (_mm_cvtps_ph).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <atomic>
#include <immintrin.h>

#include <boost/lockfree/spsc_queue.hpp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "gi/runtime/kernels/texel_formats.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/scheduler/command_ring.h"
#include "gi/runtime/scheduler/gi_scheduler.h"

#include <condition_variable>
#include <mutex>

namespace {

constexpr uint32_t kCommands = 1000000;
constexpr uint32_t kRingBytes = 0x4000;
// A 32-byte payload behind a 4-byte header, aligned to 16: 48 bytes a record.
constexpr uint32_t kRecordsInRing = kRingBytes / 48;

struct Command {
  uint32_t words[8];
};

DefaultGiAllocator gAllocator;

uint64_t ThroughRing() {
  CommandRing ring;
  ring.Init(kRingBytes, 16);
  uint64_t sum = 0;
  std::thread consumer([&] {
    uint64_t total = 0;  // local: a shared sum beside the ring would share its lines
    for (uint32_t i = 0; i < kCommands; ++i) {
      CommandRingSlot slot = ring.Peek();
      Command command;
      std::memcpy(&command, slot.payload, sizeof command);
      total += command.words[0] + command.words[7];
      CommandRing::Release(slot);
    }
    sum = total;
  });
  for (uint32_t i = 0; i < kCommands; ++i) {
    CommandRingSlot slot = ring.Reserve(sizeof(Command), 16);
    Command command{{i, 1, 2, 3, 4, 5, 6, i}};
    std::memcpy(slot.payload, &command, sizeof command);
    CommandRing::Commit(slot);
  }
  consumer.join();
  ring.FreeStorage();
  return sum;
}

uint64_t ThroughQueue() {
  auto queue = std::make_unique<boost::lockfree::spsc_queue<Command>>(kRecordsInRing);
  uint64_t sum = 0;
  std::thread consumer([&] {
    uint64_t total = 0;
    for (uint32_t i = 0; i < kCommands; ++i) {
      Command command;
      while (!queue->pop(command)) OsSpinPause();
      total += command.words[0] + command.words[7];
    }
    sum = total;
  });
  for (uint32_t i = 0; i < kCommands; ++i) {
    Command command{{i, 1, 2, 3, 4, 5, 6, i}};
    while (!queue->push(command)) OsSpinPause();
  }
  consumer.join();
  return sum;
}

void BM_CommandRing32ByteCommands(benchmark::State& state) {
  GiSetAllocator(&gAllocator);
  PairedTimes times;
  for (auto _ : state) {
    uint64_t ring = 0;
    uint64_t queue = 0;
    times.engine += TimeNanoseconds([&] { ring = ThroughRing(); });
    times.peer += TimeNanoseconds([&] { queue = ThroughQueue(); });
    if (ring != queue) state.SkipWithError("the ring and the queue carried different commands");
  }
  times.Report(state, "spsc_queue", kCommands);
  GiSetAllocator(nullptr);
}
BENCHMARK(BM_CommandRing32ByteCommands)->Unit(benchmark::kMillisecond)->UseRealTime();

// Tasks: 10^6 record-A member-call tasks through PostOrRun, drained by the scheduler's worker, against
// boost::lockfree::spsc_queue of the same records whose consumer sleeps on a condition variable when
// the queue is empty. Both end when the consumer has taken the last record.
constexpr uint32_t kTasks = 1000000;

class SummingScheduler : public GiRuntimeScheduler {
 public:
  SummingScheduler() : GiRuntimeScheduler(0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0) {}
  void SetSystemParameters(GiSystemParametersRecord& record) override { sum += record.word0 + record.word4; }
  uint64_t sum = 0;
};

uint64_t ThroughScheduler(SummingScheduler& scheduler) {
  scheduler.sum = 0;
  for (uint32_t i = 0; i < kTasks; ++i) {
    GiSystemParametersRecord record;
    record.word0 = i;
    record.value1 = 1.0f;
    record.word4 = 1;
    MemberCallTask<GiSystemParametersRecord> task(kGiSlotSetSystemParameters, record);
    scheduler.PostOrRun(task);
  }
  GiWakeEvent fence;
  fence.Create();
  FenceTask task(&fence);
  scheduler.PostOrRun(task);
  fence.Wait(kGiWaitForever);
  fence.Destroy();
  return scheduler.sum;
}

uint64_t ThroughWakingQueue() {
  // As many records as the scheduler's ring holds tasks of this size.
  constexpr uint32_t kCapacity = kGiCommandRingBytes / (sizeof(MemberCallTask<GiSystemParametersRecord>) + 16);
  auto queue = std::make_unique<boost::lockfree::spsc_queue<GiSystemParametersRecord>>(kCapacity);
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> sleeping{false};
  uint64_t sum = 0;
  std::thread consumer([&] {
    uint64_t total = 0;
    for (uint32_t i = 0; i < kTasks; ++i) {
      GiSystemParametersRecord record;
      while (!queue->pop(record)) {
        std::unique_lock<std::mutex> lock(mutex);
        sleeping.store(true);
        if (queue->read_available() == 0) wake.wait(lock, [&] { return queue->read_available() != 0; });
        sleeping.store(false);
      }
      total += record.word0 + record.word4;
    }
    sum = total;
  });
  for (uint32_t i = 0; i < kTasks; ++i) {
    GiSystemParametersRecord record;
    record.word0 = i;
    record.value1 = 1.0f;
    record.word4 = 1;
    while (!queue->push(record)) OsSpinPause();
    if (sleeping.load()) {
      std::lock_guard<std::mutex> lock(mutex);
      wake.notify_one();
    }
  }
  consumer.join();
  return sum;
}

void BM_TaskPosting(benchmark::State& state) {
  GiSetAllocator(&gAllocator);
  {
    SummingScheduler scheduler;
    scheduler.StartWorker();
    PairedTimes times;
    for (auto _ : state) {
      uint64_t tasks = 0;
      uint64_t queue = 0;
      times.engine += TimeNanoseconds([&] { tasks = ThroughScheduler(scheduler); });
      times.peer += TimeNanoseconds([&] { queue = ThroughWakingQueue(); });
      if (tasks != queue) state.SkipWithError("the scheduler and the queue carried different records");
    }
    times.Report(state, "spsc_queue_cv", kTasks);
    scheduler.StopWorker();
  }
  GiSetAllocator(nullptr);
}
BENCHMARK(BM_TaskPosting)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr uint32_t kColours = 1u << 20;
constexpr uint32_t kTexelsPerIteration = 10000000;

const std::vector<GiTexelColor>& Colours() {
  static const std::vector<GiTexelColor> colours = [] {
    std::vector<GiTexelColor> table(kColours);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    for (GiTexelColor& colour : table) colour = {value(random), value(random), value(random), value(random)};
    return table;
  }();
  return colours;
}

// Encodes kTexelsPerIteration texels into a destination of kColours texels.
void PackAll(GiTexelFormat format, uint8_t* destination) {
  const GiTexelColor* colours = Colours().data();
  for (uint32_t i = 0; i < kTexelsPerIteration; ++i) {
    const uint32_t at = i & (kColours - 1);
    PackTexel(colours[at], format, at, destination, 1);
  }
}

void BM_PackTexel(benchmark::State& state) {
  const auto format = static_cast<GiTexelFormat>(state.range(0));
  std::vector<uint8_t> destination(size_t{kColours} * 8);
  for (auto _ : state) {
    PackAll(format, destination.data());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_texel"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kTexelsPerIteration,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PackTexel)->Arg(0)->Arg(2)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

__attribute__((target("f16c"))) void HardwareHalves(uint8_t* destination) {
  const GiTexelColor* colours = Colours().data();
  for (uint32_t i = 0; i < kTexelsPerIteration; ++i) {
    const uint32_t at = i & (kColours - 1);
    const __m128i halves = _mm_cvtps_ph(_mm_loadu_ps(&colours[at].r), _MM_FROUND_TO_NEAREST_INT);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + size_t{at} * 8), halves);
  }
}

// The same texels as PackAll, a row of kColours at a time, the way the kernels pack a row.
void PackHalf4Rows(uint8_t* destination) {
  const GiTexelColor* colours = Colours().data();
  for (uint32_t done = 0; done < kTexelsPerIteration;) {
    const uint32_t count = std::min(kColours, kTexelsPerIteration - done);
    PackHalf4Row(colours, count, 0, destination);
    done += count;
  }
}

void BM_Half4AgainstCvtpsPh(benchmark::State& state) {
  if ((GiCpuFeatures() & kGiCpuF16c) == 0) {
    state.SkipWithError("no F16C on this processor");
    return;
  }
  std::vector<uint8_t> destination(size_t{kColours} * 8);
  PairedTimes times;
  double rows = 0;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { PackAll(GiTexelFormat::Half4, destination.data()); });
    benchmark::ClobberMemory();
    rows += TimeNanoseconds([&] { PackHalf4Rows(destination.data()); });
    benchmark::ClobberMemory();
    times.peer += TimeNanoseconds([&] { HardwareHalves(destination.data()); });
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  times.Report(state, "mm_cvtps_ph", kTexelsPerIteration);
  // The row form, which chooses the processor's conversion once per row where it has one.
  state.counters["rows_ns"] = rows / (double{kTexelsPerIteration} * static_cast<double>(state.iterations()));
  state.counters["x_rows_mm_cvtps_ph"] = times.peer > 0 ? rows / times.peer : 0;
}
BENCHMARK(BM_Half4AgainstCvtpsPh)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
