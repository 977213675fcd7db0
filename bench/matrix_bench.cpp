// Maths kernels: the 4x4 product (SSE against its scalar reference, and in one paired run against a
// plain triple loop and Eigen's Matrix4f product), strided point transforms over 10^6 points, and
// quaternion-to-Euler conversion.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/rotation.h"

namespace {

// A power of two, so the stride of 7 used for the right-hand index shares no factor with it: (i *
// 7) % 1024 visits each right matrix once per pass, out of step with the left. For example i = 146
// gives 1022 and i = 147 wraps to 5.
constexpr size_t kMatrixCount = 1024;
constexpr size_t kPointCount = 1000000;

// The seed is fixed, so every call returns the same matrices. Arrays filled by two calls are
// therefore equal, and the index stride is what pairs different matrices: only i = 0 and i = 512
// multiply a matrix by its equal.
std::vector<Matrix44> RandomMatrices() {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::vector<Matrix44> matrices(kMatrixCount);
  for (Matrix44& m : matrices) {
    for (float& element : m.m) element = value(random);
  }
  return matrices;
}

// The kernel is a template argument, so each instantiation calls it directly rather than through a
// run-time pointer, and all run the same loop on the same data.
template <void (*Multiply)(const Matrix44&, const Matrix44&, Matrix44&)>
void BM_Multiply44(benchmark::State& state) {
  const std::vector<Matrix44> left = RandomMatrices();
  const std::vector<Matrix44> right = RandomMatrices();
  std::vector<Matrix44> out(kMatrixCount);
  for (auto _ : state) {
    for (size_t i = 0; i < kMatrixCount; ++i) Multiply(left[i], right[(i * 7) % kMatrixCount], out[i]);
    // Exposes the output buffer, and the clobber below makes its contents count as read. Without
    // the pair the compiler could drop stores nobody looks at.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK_TEMPLATE(BM_Multiply44, MultiplyMatrices44);
BENCHMARK_TEMPLATE(BM_Multiply44, MultiplyMatrices44Scalar);

// The textbook product: three nested loops, left to the compiler without vector code.
#if defined(__clang__)
#define PLAIN_LOOP
#else
#define PLAIN_LOOP __attribute__((optimize("no-tree-vectorize")))
#endif
// Elements are stored by column, so row 1 of column 2 is m[9], the sum of a.m[1] * b.m[8], a.m[5]
// * b.m[9], a.m[9] * b.m[10] and a.m[13] * b.m[11]. The output must not be one of the inputs,
// since it is written while they are still being read.
PLAIN_LOOP [[gnu::noinline]] void MultiplyTripleLoop(const Matrix44& a, const Matrix44& b, Matrix44& out) {
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[column * 4 + k];
      out.m[column * 4 + row] = sum;
    }
  }
}

// The engine's product, the triple loop and Eigen's 4x4 product timed in turn over the same 1024
// pairs in each iteration; the counters give ns per product and the engine's time over each peer's
// (x_loop is the speed-up goal's inverse: at most 0.5; x_eigen at most 1.25).
void BM_MultiplyPairedWithPeers(benchmark::State& state) {
  const std::vector<Matrix44> left = RandomMatrices();
  const std::vector<Matrix44> right = RandomMatrices();
  std::vector<Matrix44> out(kMatrixCount);
  // Eigen's fixed-size 4x4 float matrix may need stricter alignment than a plain allocation
  // promises, hence its own allocator.
  std::vector<Eigen::Matrix4f, Eigen::aligned_allocator<Eigen::Matrix4f>> eigenLeft(kMatrixCount),
      eigenRight(kMatrixCount), eigenOut(kMatrixCount);
  for (size_t i = 0; i < kMatrixCount; ++i) {
    // Eigen's default order is by column too, so the 16 floats are taken over without a transpose.
    // The conversion stays outside the timed stretches.
    eigenLeft[i] = Eigen::Map<const Eigen::Matrix4f>(left[i].m);
    eigenRight[i] = Eigen::Map<const Eigen::Matrix4f>(right[i].m);
  }
  PairedTimes loop;
  PairedTimes eigen;
  for (auto _ : state) {
    // Timed once per iteration and added to both pairs, so the two ratios share the same engine
    // time.
    const double engine = TimeNanoseconds([&] {
      for (size_t i = 0; i < kMatrixCount; ++i) MultiplyMatrices44(left[i], right[(i * 7) % kMatrixCount], out[i]);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    });
    loop.engine += engine;
    loop.peer += TimeNanoseconds([&] {
      for (size_t i = 0; i < kMatrixCount; ++i) MultiplyTripleLoop(left[i], right[(i * 7) % kMatrixCount], out[i]);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    });
    eigen.engine += engine;
    eigen.peer += TimeNanoseconds([&] {
      // noalias lets Eigen write straight into the destination without a temporary, which is valid
      // because eigenOut is separate from both operands.
      for (size_t i = 0; i < kMatrixCount; ++i) eigenOut[i].noalias() = eigenLeft[i] * eigenRight[(i * 7) % kMatrixCount];
      benchmark::DoNotOptimize(eigenOut.data());
      benchmark::ClobberMemory();
    });
  }
  loop.Report(state, "loop", kMatrixCount);
  eigen.Report(state, "eigen", kMatrixCount);
}
BENCHMARK(BM_MultiplyPairedWithPeers);

// In place, as callers use it; each product starts from a fresh copy so values stay bounded.
void BM_MultiplyAssign(benchmark::State& state) {
  const std::vector<Matrix44> left = RandomMatrices();
  const std::vector<Matrix44> right = RandomMatrices();
  std::vector<Matrix44> out(kMatrixCount);
  for (auto _ : state) {
    for (size_t i = 0; i < kMatrixCount; ++i) {
      // This copy and the store into out are inside the measured loop, so the figure covers them
      // as well as the product.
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
  // A braced list is evaluated left to right, so x, y and z take the random values in a fixed
  // order and the four transform variants get the same points.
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
  // The argument given at registration is the rotation order's enumerator, so each order is
  // reported as a run of its own.
  const RotationOrder order = static_cast<RotationOrder>(state.range(0));
  for (auto _ : state) {
    float sum = 0.0f;
    // Summing one component gives every conversion a use, and the total is handed to DoNotOptimize
    // once per pass over the 4096 rotations.
    for (const Quat& q : rotations) sum += QuaternionToEuler(q, order).x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * rotations.size());
}
BENCHMARK(BM_QuaternionToEuler)->Arg(kRotationOrderXYZ)->Arg(kRotationOrderZXY);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
