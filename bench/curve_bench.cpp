// AnimationCurve::Evaluate on a 100-key curve, for a million times moving forward by 1/60 and for a
// million random times, against a binary search over the keys and a Hermite evaluation on every
// call in the same program. The allocation count of the evaluations is printed (it must be 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "curves/keyframe_curve.h"
#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"

namespace {

constexpr int kKeyCount = 100;
constexpr int kTimeCount = 1000000;

AnimationCurve& Curve() {
  static AnimationCurve* curve = [] {
    auto* made = new AnimationCurve;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> values(-1, 1);
    for (int i = 0; i < kKeyCount; ++i) made->keys.PushBack({i * 0.5f, values(random), values(random), values(random)});
    made->postWrapMode = kCurveWrapRepeat;
    return made;
  }();
  return *curve;
}

const std::vector<float>& ForwardTimes() {
  static std::vector<float> times = [] {
    std::vector<float> made(kTimeCount);
    const float end = (kKeyCount - 1) * 0.5f;
    for (int i = 0; i < kTimeCount; ++i) made[i] = static_cast<float>(std::fmod(i / 60.0, end));
    return made;
  }();
  return times;
}

const std::vector<float>& RandomTimes() {
  static std::vector<float> times = [] {
    std::vector<float> made(kTimeCount);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(0, (kKeyCount - 1) * 0.5f);
    for (float& time : made) time = spread(random);
    return made;
  }();
  return times;
}

// The peer: the bounding keys by binary search, then the Hermite segment.
float EvaluateBySearch(const AnimationCurve& curve, float time) {
  const CurveKey* begin = curve.keys.data;
  const CurveKey* end = begin + curve.keys.size;
  const CurveKey* right = std::upper_bound(begin, end, time, [](float t, const CurveKey& key) { return t < key.time; });
  if (right == begin) return begin->value;
  if (right == end) return end[-1].value;
  const CurveKey& left = right[-1];
  float dx = right->time - left.time;
  float s = (time - left.time) / dx;
  return HermiteInterpolate(s, left.value, left.outSlope * dx, right->inSlope * dx, right->value);
}

size_t gAllocations = 0;

using TimeList = const std::vector<float>& (*)();

// Both in turn in every iteration, so that a change of the machine's load meets both alike.
void CurveAgainstSearchPaired(benchmark::State& state, TimeList timeList) {
  AnimationCurve& curve = Curve();
  const std::vector<float>& times = timeList();
  PairedTimes paired;
  size_t allocations = 0;
  for (auto _ : state) {
    const size_t before = GetEngineAllocationCount();
    paired.engine += TimeNanoseconds([&] {
      float sum = 0;
      for (float time : times) sum += curve.Evaluate(time);
      benchmark::DoNotOptimize(sum);
    });
    allocations += GetEngineAllocationCount() - before;
    paired.peer += TimeNanoseconds([&] {
      float sum = 0;
      for (float time : times) sum += EvaluateBySearch(curve, time);
      benchmark::DoNotOptimize(sum);
    });
  }
  paired.Report(state, "search", static_cast<double>(times.size()));
  gAllocations += allocations;
  state.counters["allocations"] = static_cast<double>(allocations);
}
void BM_CurveForwardPaired(benchmark::State& state) { CurveAgainstSearchPaired(state, ForwardTimes); }
void BM_CurveRandomPaired(benchmark::State& state) { CurveAgainstSearchPaired(state, RandomTimes); }
BENCHMARK(BM_CurveForwardPaired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveRandomPaired)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  Curve();
  ForwardTimes();
  RandomTimes();
  int result = RunWithRatios(argc, argv);
  std::printf("Allocations during curve evaluation: %zu\n", gAllocations);
  return result;
}
