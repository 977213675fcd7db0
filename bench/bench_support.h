// What every benchmark program shares: the heaps set up as the game sets them up (the main thread's
// heaps, then teardown at the end, so the engine is measured on the heaps it runs on), an allocator
// that gives peers the C library's heap instead of the engine's operator new, and the counters that
// print a peer's time per item beside the engine's with their ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

// Pairs of benchmark names (engine, peer) whose times a program compares after the run.
using RatioPairs = std::vector<std::pair<std::string, std::string>>;

// Sets up the game's heaps on the calling (main) thread; the first line of every benchmark
// program's main, so that its fixtures and its engine code run on the heaps the game runs on.
// Later calls do nothing.
void SetUpGameHeaps();

// Runs the benchmarks given on the command line and prints, after the run, one line per ratio in
// the form every program shares (tools/bench.sh collects them):
//   ratio <engine benchmark> <peer> <engine time / peer time>
// for every pair given (median real time when there are repetitions) and for every counter "x_<peer>"
// a benchmark reports (PairedTimes). Sets up the game's heaps if main has not. Returns 1 on a bad
// argument, else 0.
int RunWithRatios(int argc, char** argv, const RatioPairs& pairs = {});

// Runs the registered benchmarks between the game's heap set-up and its teardown; the heaps are
// gone afterwards, so the program ends without static destructors. afterSetUp and beforeTeardown
// start and stop what the benchmarks need (services, workers). Returns only on a bad argument.
int RunBenchmarksOnGameHeaps(int argc, char** argv, void (*afterSetUp)() = nullptr,
                             void (*beforeTeardown)() = nullptr);

// Runs the registered benchmarks of an OpenGL program on Mesa's software rasteriser, with a fixed
// number of rasteriser threads whatever the machine, so that runs compare (process CPU time counts
// their work too). The driver's objects go with the process. Returns 1 on a bad argument, else 0.
int RunBenchmarksOnSoftwareRasteriser(int argc, char** argv);

// std::allocator's interface over malloc and free: the peers' containers keep their own allocator.
template <typename T>
struct PeerAllocator {
  using value_type = T;
  PeerAllocator() = default;
  template <typename U>
  PeerAllocator(const PeerAllocator<U>&) {}  // NOLINT: rebinding is implicit by design
  T* allocate(size_t count) {
    void* memory = std::malloc(count * sizeof(T));
    if (memory == nullptr) std::abort();
    return static_cast<T*>(memory);
  }
  void deallocate(T* pointer, size_t) { std::free(pointer); }
  template <typename U>
  bool operator==(const PeerAllocator<U>&) const {
    return true;
  }
};

// Bytes of a square texture's chain of mips, each side halved down to 1.
inline size_t SquareMipChainBytes(int32_t size, int32_t mips, size_t bytesPerPixel) {
  size_t bytes = 0;
  for (int32_t mip = 0; mip < mips; ++mip) {
    const size_t side = static_cast<size_t>(size >> mip > 0 ? size >> mip : 1);
    bytes += side * side * bytesPerPixel;
  }
  return bytes;
}

// Nanoseconds taken by body.
template <typename Body>
double TimeNanoseconds(Body&& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// The process's CPU time so far, every thread's (a software rasteriser's work counts too).
double ProcessCpuNanoseconds();

// Sums of the engine's and a peer's times, taken in turn in the same iterations; Report prints
// both per item and the engine's time over the peer's ("x_peer": below 1, the engine is faster).
// Time the two alternately inside one iteration (engine, then peer, then engine ...) so that both
// see the same machine load; the ratio is of those sums.
struct PairedTimes {
  double engine = 0;
  double peer = 0;
  // In a benchmark of several threads each thread reports its own sums; the counters are their
  // averages over the threads.
  void Report(benchmark::State& state, const char* peerName, double itemsPerIteration) const {
    const double items = itemsPerIteration * static_cast<double>(state.iterations());
    auto average = [](double value) { return benchmark::Counter(value, benchmark::Counter::kAvgThreads); };
    state.counters["engine_ns"] = average(engine / items);
    state.counters[std::string(peerName) + "_ns"] = average(peer / items);
    state.counters[std::string("x_") + peerName] = average(peer > 0 ? engine / peer : 0);
  }
};

// The usual shape of a paired benchmark: every iteration runs engine() and then peer(), each
// `runs` times in a row and timed as one span (several runs where one is too short for the clock),
// and reports both per item and their ratio. itemsPerRun counts one call's items (for example its
// bytes or lookups), so that the per-item times compare across programs.
template <typename Engine, typename Peer>
void RunPaired(benchmark::State& state, const char* peerName, double itemsPerRun, Engine&& engine, Peer&& peer,
               int runs = 1) {
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (int i = 0; i < runs; ++i) engine();
    });
    times.peer += TimeNanoseconds([&] {
      for (int i = 0; i < runs; ++i) peer();
    });
  }
  times.Report(state, peerName, itemsPerRun * runs);
}
