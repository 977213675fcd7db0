// Axis queries of the input manager: GetAxis by name over the default axes plus 40 axes whose names
// share a long prefix (the worst case for comparing characters), against the same scan comparing
// the names with strcmp first. Prints both times per query and their ratio (x_strcmp below 1: the
// hash-first comparison is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/input/input_config.h"
#include "bench/bench_support.h"

namespace {

constexpr int kExtraAxes = 40;

struct Axes {
  InputConfig* input;
  char names[kExtraAxes][48];
  Axes() {
    input = new InputConfig(kMemoryTagDefault, 0);
    for (int i = 0; i < kExtraAxes; ++i) {
      std::snprintf(names[i], sizeof names[i], "Vehicle/Controls/SteeringAxis%02d", i);
      InputAxis axis(names[i]);
      axis.value = static_cast<float>(i) / kExtraAxes;
      input->axes.PushBack(axis);
    }
  }
};

Axes& GetAxes() {
  static Axes axes;
  return axes;
}

float StrcmpScan(const InputConfig& input, const char* name) {
  float best = 0.0f;
  for (const InputAxis& axis : input.axes) {
    if (std::strcmp(axis.name.CStr(), name) == 0 && std::fabs(axis.value) > std::fabs(best)) best = axis.value;
  }
  return best;
}

void BM_GetAxis(benchmark::State& state) {
  Axes& axes = GetAxes();
  PairedTimes times;
  int next = 0;
  constexpr int kBatch = 256;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(axes.input->GetAxis(axes.names[(next + i) % kExtraAxes]));
    });
    times.peer += TimeNanoseconds([&] {
      for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(StrcmpScan(*axes.input, axes.names[(next + i) % kExtraAxes]));
    });
    ++next;
  }
  times.Report(state, "strcmp", kBatch);
}
BENCHMARK(BM_GetAxis);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
