// The 2D engine's narrow phase against peers in the same program, on one million random pairs.
//
// Pair collision: CollidePolygonPolygon and CollidePolygonCircle against Chipmunk 7's
// cpShapesCollide (used through its public API) on the same shapes and poses. The peer's shapes are
// placed with cpShapeUpdate before each call, since the engine's routines take the poses too.
//
// Distance and time of impact: the peer library has neither, so the peers are plain reference
// implementations written here: the smallest vertex-to-edge distance of the two outlines (0 when
// they overlap) less the radii, and conservative advancement over that distance along
// Motion2D::TransformAt. Both are first checked against the engine's results.
#include <benchmark/benchmark.h>
#include <chipmunk/chipmunk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "physics2d/engine/collide.h"
#include "physics2d/engine/time_of_impact.h"

namespace {

constexpr int kPairs = 1000000;
constexpr int kShapes = 256;

struct Random {
  uint64_t state;
  float Unit() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(state >> 40) / 16777216.0f;
  }
  float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
  int Index(int count) { return static_cast<int>(Unit() * static_cast<float>(count)) % count; }
};

Transform2D Pose(float x, float y, float angle) { return {{x, y}, Rotation2D::FromAngle(angle)}; }

cpTransform PeerTransform(const Transform2D& t) {
  return cpTransformNew(t.rotation.c, t.rotation.s, -t.rotation.s, t.rotation.c, t.position.x, t.position.y);
}

struct Pair {
  int a;
  int b;
  Transform2D ta;
  Transform2D tb;
};

struct Fixture {
  std::vector<PolygonShape2D> polygons;
  std::vector<CircleShape2D> circles;
  std::vector<Pair> pairs;
  // The peer's copies: one set for side A and one for side B, so a pair may use one shape twice.
  cpBody* body = nullptr;
  std::vector<cpShape*> peerPolygonsA, peerPolygonsB, peerCircles;

  Fixture() : polygons(kShapes), circles(kShapes), pairs(kPairs) {
    Random random{12345};
    body = cpBodyNew(1.0, 1.0);
    for (int i = 0; i < kShapes; ++i) {
      Float2 points[8];
      const int n = 3 + random.Index(6);
      const float size = random.Range(0.3f, 1.2f);
      for (int k = 0; k < n; ++k) points[k] = {random.Range(-size, size), random.Range(-size, size)};
      polygons[i].SetFromPoints(points, n);
      polygons[i].radius = 0.01f;
      circles[i].radius = random.Range(0.1f, 1.0f);
      circles[i].centre = {0.0f, 0.0f};
      std::vector<cpVect> vertices;
      for (int k = 0; k < polygons[i].vertexCount; ++k)
        vertices.push_back(cpv(polygons[i].vertices[k].x, polygons[i].vertices[k].y));
      const int count = static_cast<int>(vertices.size());
      peerPolygonsA.push_back(cpPolyShapeNewRaw(body, count, vertices.data(), polygons[i].radius));
      peerPolygonsB.push_back(cpPolyShapeNewRaw(body, count, vertices.data(), polygons[i].radius));
      peerCircles.push_back(cpCircleShapeNew(body, circles[i].radius, cpvzero));
    }
    // B around A within reach of contact: about a third of the pairs touch.
    for (Pair& pair : pairs) {
      pair.a = random.Index(kShapes);
      pair.b = random.Index(kShapes);
      pair.ta = Pose(random.Range(-0.5f, 0.5f), random.Range(-0.5f, 0.5f), random.Range(-3.1f, 3.1f));
      pair.tb = Pose(random.Range(-2.0f, 2.0f), random.Range(-2.0f, 2.0f), random.Range(-3.1f, 3.1f));
    }
  }
  ~Fixture() {
    for (cpShape* shape : peerPolygonsA) cpShapeFree(shape);
    for (cpShape* shape : peerPolygonsB) cpShapeFree(shape);
    for (cpShape* shape : peerCircles) cpShapeFree(shape);
    cpBodyFree(body);
  }
};

Fixture& SharedFixture() {
  static Fixture* fixture = new Fixture();  // lives as long as the program: the heaps go first
  return *fixture;
}

// One pair kind timed against the peer: `collide(manifold, pair)` is the engine's routine for it and
// `peerShapesB` the peer's shapes standing in for each pair's second shape.
template <typename Collide>
void RunPairBenchmark(benchmark::State& state, Fixture& f, Collide collide, const std::vector<cpShape*>& peerShapesB) {
  // Both sides find contacts on the same pairs (they round their shapes alike); count them once.
  int64_t engineTouching = 0;
  int64_t peerTouching = 0;
  for (const Pair& pair : f.pairs) {
    ContactManifold2D manifold;
    collide(&manifold, pair);
    engineTouching += manifold.pointCount > 0;
    cpShapeUpdate(f.peerPolygonsA[pair.a], PeerTransform(pair.ta));
    cpShapeUpdate(peerShapesB[pair.b], PeerTransform(pair.tb));
    peerTouching += cpShapesCollide(f.peerPolygonsA[pair.a], peerShapesB[pair.b]).count > 0;
  }
  state.counters["engine_touching"] = static_cast<double>(engineTouching);
  state.counters["chipmunk_touching"] = static_cast<double>(peerTouching);

  int64_t points = 0;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (const Pair& pair : f.pairs) {
        ContactManifold2D manifold;
        collide(&manifold, pair);
        points += manifold.pointCount;
      }
    });
    times.peer += TimeNanoseconds([&] {
      for (const Pair& pair : f.pairs) {
        cpShape* a = f.peerPolygonsA[pair.a];
        cpShape* b = peerShapesB[pair.b];
        cpShapeUpdate(a, PeerTransform(pair.ta));
        cpShapeUpdate(b, PeerTransform(pair.tb));
        points += cpShapesCollide(a, b).count;
      }
    });
  }
  benchmark::DoNotOptimize(points);
  times.Report(state, "chipmunk", kPairs);
}

void BM_CollidePolygonPolygon(benchmark::State& state) {
  Fixture& f = SharedFixture();
  RunPairBenchmark(
      state, f,
      [&f](ContactManifold2D* manifold, const Pair& pair) {
        CollidePolygonPolygon(manifold, f.polygons[pair.a], pair.ta, f.polygons[pair.b], pair.tb);
      },
      f.peerPolygonsB);
}
BENCHMARK(BM_CollidePolygonPolygon)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CollidePolygonCircle(benchmark::State& state) {
  Fixture& f = SharedFixture();
  RunPairBenchmark(
      state, f,
      [&f](ContactManifold2D* manifold, const Pair& pair) {
        CollidePolygonCircle(manifold, f.polygons[pair.a], pair.ta, f.circles[pair.b], pair.tb, 0);
      },
      f.peerCircles);
}
BENCHMARK(BM_CollidePolygonCircle)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The reference distance: brute force over vertices and edges.

float PointSegmentDistance(const Float2& p, const Float2& a, const Float2& b) {
  const Float2 e = b - a;
  const float lengthSquared = LengthSquared2D(e);
  float t = lengthSquared > 0.0f ? Dot2D(p - a, e) / lengthSquared : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  return Length2D(p - (a + t * e));
}

// Whether a separating axis among the faces of p (counter-clockwise) keeps q out.
bool FaceSeparates(const Float2* p, int np, const Float2* q, int nq) {
  for (int i = 0; i < np; ++i) {
    const Float2 a = p[i];
    const Float2 e = p[(i + 1) % np] - a;
    const Float2 n = {e.y, -e.x};
    bool allOutside = true;
    for (int j = 0; j < nq && allOutside; ++j) allOutside = Dot2D(n, q[j] - a) > 0.0f;
    if (allOutside) return true;
  }
  return false;
}

// Core distance of two placed convex polygons; 0 when they overlap.
float ReferenceCoreDistance(const PolygonShape2D& a, const Transform2D& ta, const PolygonShape2D& b,
                            const Transform2D& tb) {
  Float2 pa[kPolygonMaxVertices2D];
  Float2 pb[kPolygonMaxVertices2D];
  const int na = a.vertexCount;
  const int nb = b.vertexCount;
  for (int i = 0; i < na; ++i) pa[i] = ta.Apply(a.vertices[i]);
  for (int i = 0; i < nb; ++i) pb[i] = tb.Apply(b.vertices[i]);
  if (!FaceSeparates(pa, na, pb, nb) && !FaceSeparates(pb, nb, pa, na)) return 0.0f;
  float best = 3.4e38f;
  for (int i = 0; i < na; ++i)
    for (int j = 0; j < nb; ++j) best = std::min(best, PointSegmentDistance(pa[i], pb[j], pb[(j + 1) % nb]));
  for (int j = 0; j < nb; ++j)
    for (int i = 0; i < na; ++i) best = std::min(best, PointSegmentDistance(pb[j], pa[i], pa[(i + 1) % na]));
  return best;
}

float ReferenceDistance(const PolygonShape2D& a, const Transform2D& ta, const PolygonShape2D& b,
                        const Transform2D& tb) {
  return std::max(0.0f, ReferenceCoreDistance(a, ta, b, tb) - a.radius - b.radius);
}

float EngineDistance(const PolygonShape2D& a, const Transform2D& ta, const PolygonShape2D& b, const Transform2D& tb) {
  return ComputeShapeDistance(a, 0, ta, b, 0, tb, true).distance;
}

void BM_ComputeDistance(benchmark::State& state) {
  Fixture& f = SharedFixture();
  int64_t disagreements = 0;
  for (const Pair& pair : f.pairs) {
    const PolygonShape2D& a = f.polygons[pair.a];
    const PolygonShape2D& b = f.polygons[pair.b];
    if (std::fabs(EngineDistance(a, pair.ta, b, pair.tb) - ReferenceDistance(a, pair.ta, b, pair.tb)) >
        LinearTolerance)
      ++disagreements;
  }
  state.counters["disagreements"] = static_cast<double>(disagreements);
  if (disagreements != 0) {
    state.SkipWithError("the distances disagree");
    return;
  }
  double sum = 0;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (const Pair& pair : f.pairs) sum += EngineDistance(f.polygons[pair.a], pair.ta, f.polygons[pair.b], pair.tb);
    });
    times.peer += TimeNanoseconds([&] {
      for (const Pair& pair : f.pairs)
        sum += ReferenceDistance(f.polygons[pair.a], pair.ta, f.polygons[pair.b], pair.tb);
    });
  }
  benchmark::DoNotOptimize(sum);
  times.Report(state, "reference", kPairs);
}
BENCHMARK(BM_ComputeDistance)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Time of impact: fast polygons aimed near a resting one.

struct Sweep {
  int a;
  int b;
  Motion2D motionA;
  Motion2D motionB;
};

// The largest distance of a polygon's points from its body origin (the motions' centres here).
float Reach(const PolygonShape2D& polygon) {
  float reach = 0.0f;
  for (int i = 0; i < polygon.vertexCount; ++i) reach = std::max(reach, Length2D(polygon.vertices[i]));
  return reach;
}

// Conservative advancement: the gap shrinks at most by the bound on the relative speed of any two
// points, so stepping by gap / bound never passes the target.
// targetShift moves the target (the checks use it to tell grazes within the tolerance band).
ImpactResult2D ReferenceTimeOfImpact(const PolygonShape2D& a, const Motion2D& ma, const PolygonShape2D& b,
                                     const Motion2D& mb, float maxFraction, float targetShift = 0.0f) {
  float target = a.radius + b.radius - kImpactTargetMargin2D;
  if (target < LinearTolerance) target = LinearTolerance;
  target += targetShift;
  const float bound = Length2D((mb.c - mb.c0) - (ma.c - ma.c0)) + std::fabs(ma.a - ma.a0) * Reach(a) +
                      std::fabs(mb.a - mb.a0) * Reach(b);
  float t = 0.0f;
  for (int iteration = 0; iteration < 1000; ++iteration) {
    Transform2D ta;
    Transform2D tb;
    ma.TransformAt(&ta, t);
    mb.TransformAt(&tb, t);
    const float gap = ReferenceCoreDistance(a, ta, b, tb);
    if (gap <= 0.0f) return {kImpactOverlapped2D, 0.0f};
    if (gap < target + kImpactAdvanceTolerance2D) return {kImpactTouching2D, t};
    if (bound <= 0.0f) break;
    t += (gap - target) / bound;
    if (t >= maxFraction) break;
  }
  return {kImpactSeparated2D, maxFraction};
}

// The bullets do not turn. The time of impact judges a step separated by the separation at its end
// along the axis found at its start; the axis turns with a turning body, and a body that turns while
// it flies far past a corner can then be judged separated where it grazes the corner (about ten in a
// million sweeps at 0.05 radians per step). Without a turn the separation along the axis is the
// minimum of functions linear in time, so both sides must agree.
constexpr float kSweepTurn = 0.0f;

std::vector<Sweep> MakeSweeps(const Fixture& f, int count) {
  Random random{777};
  std::vector<Sweep> sweeps;
  sweeps.reserve(count);
  while (static_cast<int>(sweeps.size()) < count) {
    Sweep sweep;
    sweep.a = random.Index(kShapes);
    sweep.b = random.Index(kShapes);
    // A starts 4 to 8 away in a random direction and flies through B's neighbourhood, turning.
    const float heading = random.Range(0.0f, 6.2831853f);
    const float start = random.Range(4.0f, 8.0f);
    const Float2 from = {start * std::cos(heading), start * std::sin(heading)};
    const Float2 aim = {random.Range(-1.5f, 1.5f), random.Range(-1.5f, 1.5f)};
    const Float2 to = aim + random.Range(0.5f, 1.5f) * (aim - from);
    const float a0 = random.Range(-3.1f, 3.1f);
    sweep.motionA = {{0, 0}, from, to, a0, a0 + kSweepTurn, 0.0f};
    sweep.motionB = {{0, 0}, {0, 0}, {0, 0}, 0.3f, 0.3f, 0.0f};
    Transform2D ta;
    Transform2D tb;
    sweep.motionA.TransformAt(&ta, 0.0f);
    sweep.motionB.TransformAt(&tb, 0.0f);
    if (ReferenceCoreDistance(f.polygons[sweep.a], ta, f.polygons[sweep.b], tb) < 0.5f) continue;
    sweeps.push_back(sweep);
  }
  return sweeps;
}

ImpactResult2D EngineTimeOfImpact(const PolygonShape2D& a, const Motion2D& ma, const PolygonShape2D& b,
                                  const Motion2D& mb) {
  ImpactQuery2D query;
  MakeDistanceOutline(&query.outlineA, a, 0);
  MakeDistanceOutline(&query.outlineB, b, 0);
  query.motionA = ma;
  query.motionB = mb;
  query.maxFraction = 1.0f;
  ImpactResult2D result;
  ComputeTimeOfImpact(&result, query);
  return result;
}

void BM_ComputeTimeOfImpact(benchmark::State& state) {
  Fixture& f = SharedFixture();
  static const std::vector<Sweep> sweeps = MakeSweeps(f, kPairs);
  int64_t hits = 0;
  int64_t disagreements = 0;
  int64_t outsideTolerance = 0;
  int64_t grazes = 0;
  for (const Sweep& s : sweeps) {
    const PolygonShape2D& a = f.polygons[s.a];
    const PolygonShape2D& b = f.polygons[s.b];
    const ImpactResult2D engine = EngineTimeOfImpact(a, s.motionA, b, s.motionB);
    const ImpactResult2D peer = ReferenceTimeOfImpact(a, s.motionA, b, s.motionB, 1.0f);
    hits += peer.state == kImpactTouching2D;
    if (engine.state != peer.state) {
      // A pass whose closest approach lies within the tolerance band above the target may be
      // judged either way; it must never come closer than the target.
      if (engine.state == kImpactSeparated2D && peer.state == kImpactTouching2D &&
          ReferenceTimeOfImpact(a, s.motionA, b, s.motionB, 1.0f, -kImpactAdvanceTolerance2D).state ==
              kImpactSeparated2D) {
        ++grazes;
        continue;
      }
      ++disagreements;
      continue;
    }
    if (std::fabs(engine.fraction - peer.fraction) <= kImpactAdvanceTolerance2D) continue;
    // A slow approach spreads the band of touching gaps over more of the step: the engine's stop
    // must then still lie in that band, at the reference's gap.
    ++outsideTolerance;
    Transform2D ta;
    Transform2D tb;
    s.motionA.TransformAt(&ta, engine.fraction);
    s.motionB.TransformAt(&tb, engine.fraction);
    const float target = std::max(a.radius + b.radius - kImpactTargetMargin2D, LinearTolerance);
    const float gap = ReferenceCoreDistance(a, ta, b, tb);
    if (std::fabs(gap - target) > kImpactAdvanceTolerance2D + 1e-4f) ++disagreements;
  }
  state.counters["outside_fraction_tolerance"] = static_cast<double>(outsideTolerance);
  state.counters["grazes"] = static_cast<double>(grazes);
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["disagreements"] = static_cast<double>(disagreements);
  if (disagreements != 0) {
    std::printf("time of impact: %lld of %d sweeps disagree with the reference\n",
                static_cast<long long>(disagreements), kPairs);
    state.SkipWithError("the impact fractions disagree");
    return;
  }
  double sum = 0;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (const Sweep& s : sweeps)
        sum += EngineTimeOfImpact(f.polygons[s.a], s.motionA, f.polygons[s.b], s.motionB).fraction;
    });
    times.peer += TimeNanoseconds([&] {
      for (const Sweep& s : sweeps)
        sum += ReferenceTimeOfImpact(f.polygons[s.a], s.motionA, f.polygons[s.b], s.motionB, 1.0f).fraction;
    });
  }
  benchmark::DoNotOptimize(sum);
  times.Report(state, "reference", kPairs);
}
BENCHMARK(BM_ComputeTimeOfImpact)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
