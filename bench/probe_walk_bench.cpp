// The probe walk of 10,000 coherently moving objects on a grid of 10,164 probes, each object
// starting from its cell of the frame before, against a brute-force scan that evaluates every
// inner cell's weights until one holds the point. Both are timed per query in the same iterations;
// the walk's mean steps per query is reported as a counter.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "render/lighting/probes/probe_cell_builder.h"
#include "render/lighting/probes/probe_tetrahedralization.h"

namespace {

constexpr int32_t kObjects = 10000;
constexpr int32_t kScannedObjects = 64;  // the scan is slow: a sample of the objects per frame
constexpr int32_t kGrid[3] = {22, 22, 21};

struct MovingObject {
  Float3 position;
  Float3 velocity;
  int32_t cell;
};

struct Fixture {
  ProbeSetRecord record;
  int32_t innerCells = 0;
  std::vector<MovingObject, PeerAllocator<MovingObject>> objects;

  Fixture() {
    BuildProbeGrid(record, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, kGrid[0], kGrid[1], kGrid[2]);
    innerCells = 6 * (kGrid[0] - 1) * (kGrid[1] - 1) * (kGrid[2] - 1);
    std::mt19937 random(107);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t i = 0; i < kObjects; ++i) {
      const Float3 p{0.5f + unit(random) * (kGrid[0] - 2), 0.5f + unit(random) * (kGrid[1] - 2),
                     0.5f + unit(random) * (kGrid[2] - 2)};
      const Float3 v{unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f};
      objects.push_back({p, v * 0.1f, 0});
    }
  }

  // One frame of movement: a tenth of a grid step at most, bouncing inside the probes.
  void Move() {
    for (MovingObject& object : objects) {
      float* p = &object.position.x;
      float* v = &object.velocity.x;
      for (int axis = 0; axis < 3; ++axis) {
        p[axis] += v[axis];
        if (p[axis] < 0.1f || p[axis] > kGrid[axis] - 1.1f) v[axis] = -v[axis];
      }
    }
  }
};

Fixture& Data() {
  static Fixture* fixture = new Fixture();
  return *fixture;
}

int32_t ScanCells(const ProbeSetRecord& record, int32_t cells, const Float3& q) {
  const ProbeTetrahedron* cell = record.tetrahedralization.tetrahedra.data;
  const Float3* positions = record.positions.data;
  for (int32_t i = 0; i < cells; ++i) {
    const Float3 d = q - positions[cell[i].probes[3]];
    const Matrix3x4& m = cell[i].matrix;
    const float w0 = m.Get(0, 0) * d.x + m.Get(0, 1) * d.y + m.Get(0, 2) * d.z;
    const float w1 = m.Get(1, 0) * d.x + m.Get(1, 1) * d.y + m.Get(1, 2) * d.z;
    const float w2 = m.Get(2, 0) * d.x + m.Get(2, 1) * d.y + m.Get(2, 2) * d.z;
    if (w0 >= 0.0f && w1 >= 0.0f && w2 >= 0.0f && 1.0f - w0 - w1 - w2 >= 0.0f) return i;
  }
  return -1;
}

void BM_FindCellFromCachedCell(benchmark::State& state) {
  Fixture& data = Data();
  double walkNs = 0, scanNs = 0, steps = 0, queries = 0;
  for (auto _ : state) {
    data.Move();
    walkNs += TimeNanoseconds([&] {
      for (MovingObject& object : data.objects) {
        float weights[4];
        float hull;
        steps += ProbeTetrahedralization::FindCell(data.record, object.position, &object.cell, weights, &hull);
        benchmark::DoNotOptimize(weights);
      }
    });
    queries += kObjects;
    scanNs += TimeNanoseconds([&] {
      for (int32_t i = 0; i < kScannedObjects; ++i) {
        benchmark::DoNotOptimize(ScanCells(data.record, data.innerCells, data.objects[i].position));
      }
    });
  }
  PairedTimes times;
  // Per query on both sides (the scan times a sample of the objects), per frame below.
  times.engine = walkNs / kObjects;
  times.peer = scanNs / kScannedObjects;
  times.Report(state, "cell_scan", 1.0);
  state.counters["steps_per_query"] = queries > 0 ? steps / queries : 0;
}

BENCHMARK(BM_FindCellFromCachedCell)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksOnGameHeaps(argc, argv, [] { Data(); });
}
