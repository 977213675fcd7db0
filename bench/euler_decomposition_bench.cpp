// 10^6 random unit quaternions decomposed in all six rotation orders by DecomposeRotation, against
// Eigen's eulerAngles (quaternion to matrix to angles) and the transform's double-precision
// QuaternionToEulerAngles in the same program; the largest error against a double-precision
// reference away from gimbal lock (printed after the run); and ExtractRange of a 1,000-key curve
// against std::copy of the same keys.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "curves/curve_conversions.h"
#include "animation/rig/rotation_decomposition.h"
#include "bench/bench_support.h"
#include "objects/transforms/transform_euler_angles.h"

namespace {

constexpr size_t kQuaternions = 1000000;
constexpr int kOrders = 6;
// Per order, the axes from the last applied to the first: Eigen's eulerAngles(a0, a1, a2) gives
// the angles of R = R_a0 R_a1 R_a2.
constexpr int kEigenAxes[kOrders][3] = {{2, 1, 0}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {0, 1, 2}};

const std::vector<Vector4f>& Quaternions() {
  static const std::vector<Vector4f> quaternions = [] {
    std::mt19937 random(2026);
    std::normal_distribution<double> normal;
    std::vector<Vector4f> out(kQuaternions);
    for (Vector4f& q : out) {
      double c[4];
      double length = 0;
      for (double& v : c) {
        v = normal(random);
        length += v * v;
      }
      length = std::sqrt(length);
      q = Vector4f{float(c[0] / length), float(c[1] / length), float(c[2] / length), float(c[3] / length)};
    }
    return out;
  }();
  return quaternions;
}

void BM_DecomposeRotation(benchmark::State& state) {
  const std::vector<Vector4f>& quaternions = Quaternions();
  for (auto _ : state) {
    for (int order = 0; order < kOrders; ++order) {
      for (const Vector4f& q : quaternions) benchmark::DoNotOptimize(DecomposeRotation(Load(q), order));
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOrders * kQuaternions);
}

void BM_EigenEulerAngles(benchmark::State& state) {
  const std::vector<Vector4f>& quaternions = Quaternions();
  for (auto _ : state) {
    for (int order = 0; order < kOrders; ++order) {
      const int* axes = kEigenAxes[order];
      for (const Vector4f& q : quaternions) {
        const Eigen::Quaternionf e(q.w, q.x, q.y, q.z);
        benchmark::DoNotOptimize(e.toRotationMatrix().eulerAngles(axes[0], axes[1], axes[2]));
      }
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOrders * kQuaternions);
}

void BM_QuaternionToEulerAngles(benchmark::State& state) {
  const std::vector<Vector4f>& quaternions = Quaternions();
  for (auto _ : state) {
    for (int order = 0; order < kOrders; ++order) {
      for (const Vector4f& q : quaternions) {
        Float4 angles;
        QuaternionToEulerAngles(order, &angles, Quat{q.x, q.y, q.z, q.w});
        benchmark::DoNotOptimize(angles);
      }
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOrders * kQuaternions);
}

BENCHMARK(BM_DecomposeRotation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenEulerAngles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuaternionToEulerAngles)->Unit(benchmark::kMillisecond);

// The double-precision angles of a float quaternion from its rotation matrix, each order's table
// of arc tangents and the arc sine of its middle term; the middle term in *s.
void ReferenceAngles(const Vector4f& f, int order, double angles[3], double* s) {
  const double x = f.x, y = f.y, z = f.z, w = f.w;
  const double r00 = w * w + x * x - y * y - z * z, r01 = 2 * (x * y - w * z), r02 = 2 * (x * z + w * y);
  const double r10 = 2 * (x * y + w * z), r11 = w * w - x * x + y * y - z * z, r12 = 2 * (y * z - w * x);
  const double r20 = 2 * (x * z - w * y), r21 = 2 * (y * z + w * x), r22 = w * w - x * x - y * y + z * z;
  switch (order) {
    case 0:
      *s = r20, angles[0] = std::atan2(r21, r22), angles[1] = -std::asin(r20), angles[2] = std::atan2(r10, r00);
      break;
    case 1:
      *s = r10, angles[0] = std::atan2(-r12, r11), angles[1] = std::atan2(-r20, r00), angles[2] = std::asin(r10);
      break;
    case 2:
      *s = r01, angles[0] = std::atan2(r21, r11), angles[1] = std::atan2(r02, r00), angles[2] = -std::asin(r01);
      break;
    case 3:
      *s = r21, angles[0] = std::asin(r21), angles[1] = std::atan2(-r20, r22), angles[2] = std::atan2(-r01, r11);
      break;
    case 4:
      *s = r12, angles[0] = -std::asin(r12), angles[1] = std::atan2(r02, r22), angles[2] = std::atan2(r10, r11);
      break;
    default:
      *s = r02, angles[0] = std::atan2(-r12, r22), angles[1] = std::asin(r02), angles[2] = std::atan2(-r01, r00);
      break;
  }
}

// The largest angle error over the random quaternions whose middle angle is at most `limit` degrees.
double WorstError(double limitDegrees) {
  const double limit = std::sin(limitDegrees * M_PI / 180);
  double worst = 0;
  for (int order = 0; order < kOrders; ++order) {
    for (const Vector4f& q : Quaternions()) {
      double reference[3];
      double s = 0;
      ReferenceAngles(q, order, reference, &s);
      if (std::fabs(s) > limit) continue;
      const Vector4f found = ToVector(DecomposeRotation(Load(q), order));
      const double result[3] = {found.x, found.y, found.z};
      for (int axis = 0; axis < 3; ++axis) {
        double difference = std::fabs(result[axis] - reference[axis]);
        difference = std::min(difference, std::fabs(difference - 2 * M_PI));
        worst = std::max(worst, difference);
      }
    }
  }
  return worst;
}

// A 1,000-key curve with uneven values and slopes.
AnimationCurve& LongCurve() {
  static AnimationCurve curve = [] {
    AnimationCurve made;
    for (int i = 0; i < 1000; ++i) {
      const float t = float(i) * 0.1f;
      made.AddKey(CurveKey{t, std::sin(t), std::cos(t), std::cos(t) * 0.9f});
    }
    return made;
  }();
  return curve;
}

void BM_ExtractRange(benchmark::State& state) {
  const AnimationCurve& source = LongCurve();
  AnimationCurve destination;
  for (auto _ : state) {
    // Interpolated end keys and all the keys between them.
    benchmark::DoNotOptimize(AnimationCurve::ExtractRange(source, destination, 0.05f, 99.85f));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.keys.size * sizeof(CurveKey)));
}

void BM_CopyKeys(benchmark::State& state) {
  const AnimationCurve& source = LongCurve();
  std::vector<CurveKey> destination(source.keys.size);
  for (auto _ : state) {
    std::copy(source.keys.data, source.keys.data + source.keys.size, destination.data());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.keys.size * sizeof(CurveKey)));
}

BENCHMARK(BM_ExtractRange);
BENCHMARK(BM_CopyKeys);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  const int result = RunWithRatios(argc, argv,
                                   {{"BM_DecomposeRotation", "BM_EigenEulerAngles"},
                                    {"BM_DecomposeRotation", "BM_QuaternionToEulerAngles"},
                                    {"BM_ExtractRange", "BM_CopyKeys"}});
  for (double limit : {60.0, 75.0, 85.0}) {
    std::printf("DecomposeRotation largest error against double precision, middle angle up to %g degrees: %.3g rad\n",
                limit, WorstError(limit));
  }
  return result;
}
