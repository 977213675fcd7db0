// Maths kernels: the 4x4 product (SSE against its scalar reference), strided point transforms over
// 10^6 points, and quaternion-to-Euler conversion.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/rotation.h"

namespace {

constexpr size_t kMatrixCount = 1024;
constexpr size_t kPointCount = 1000000;

std::vector<Matrix44> RandomMatrices() {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::vector<Matrix44> matrices(kMatrixCount);
  for (Matrix44& m : matrices) {
    for (float& element : m.m) element = value(random);
  }
  return matrices;
}

template <void (*Multiply)(const Matrix44&, const Matrix44&, Matrix44&)>
void BM_Multiply44(benchmark::State& state) {
  const std::vector<Matrix44> left = RandomMatrices();
  const std::vector<Matrix44> right = RandomMatrices();
  std::vector<Matrix44> out(kMatrixCount);
  for (auto _ : state) {
    for (size_t i = 0; i < kMatrixCount; ++i) Multiply(left[i], right[(i * 7) % kMatrixCount], out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK_TEMPLATE(BM_Multiply44, MultiplyMatrices44);
BENCHMARK_TEMPLATE(BM_Multiply44, MultiplyMatrices44Scalar);

// In place, as callers use it; each product starts from a fresh copy so values stay bounded.
void BM_MultiplyAssign(benchmark::State& state) {
  const std::vector<Matrix44> left = RandomMatrices();
  const std::vector<Matrix44> right = RandomMatrices();
  std::vector<Matrix44> out(kMatrixCount);
  for (auto _ : state) {
    for (size_t i = 0; i < kMatrixCount; ++i) {
      Matrix44 m = left[i];
      m.MultiplyAssign(right[(i * 7) % kMatrixCount]);
      out[i] = m;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK(BM_MultiplyAssign);

using StridedTransform = void (*)(const Matrix44&, const void*, size_t, void*, size_t, size_t);

template <StridedTransform Transform>
void BM_TransformPoints(benchmark::State& state) {
  std::mt19937 random(4);
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  std::vector<Float3> in(kPointCount), out(kPointCount);
  for (Float3& p : in) p = {value(random), value(random), value(random)};
  const Matrix44 m = RandomMatrices()[0];
  for (auto _ : state) {
    Transform(m, in.data(), sizeof(Float3), out.data(), sizeof(Float3), kPointCount);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK_TEMPLATE(BM_TransformPoints, TransformPointsStrided)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_TransformPoints, TransformPointsStridedScalar)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_TransformPoints, TransformDirectionsStrided)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_TransformPoints, TransformDirectionsStridedScalar)->Unit(benchmark::kMicrosecond);

void BM_QuaternionToEuler(benchmark::State& state) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<Quat> rotations(4096);
  for (Quat& q : rotations) q = QuaternionNormalize({value(random), value(random), value(random), value(random)});
  const RotationOrder order = static_cast<RotationOrder>(state.range(0));
  for (auto _ : state) {
    float sum = 0.0f;
    for (const Quat& q : rotations) sum += QuaternionToEuler(q, order).x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * rotations.size());
}
BENCHMARK(BM_QuaternionToEuler)->Arg(kRotationOrderXYZ)->Arg(kRotationOrderZXY);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
