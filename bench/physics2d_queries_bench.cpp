// The 2D queries against Chipmunk 7 on the same scenes: rays through a field of 1,000 box colliders
// (every hit, as cpSpaceSegmentQuery with radius 0 reports them), circle sweeps through the same
// field (cpSpaceSegmentQuery with the circle's radius, its segment queries being swept circles), box
// overlaps (cpSpaceBBQuery, then cpShapesCollide of the query box against each candidate) and
// particle batch casts of 10,000 particles against 100 boxes (one cpSpaceSegmentQueryFirst per
// particle with its radius).
#include <benchmark/benchmark.h>
#include <chipmunk/chipmunk.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "bench/physics2d_bench_scene.h"
#include "objects/transforms/transform.h"
#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/module/physics2d_system.h"
#include "physics2d/queries/physics2d_queries.h"

namespace {

constexpr int kFieldBoxes = 1000;
constexpr int kParticleBoxes = 100;
constexpr int kQueries = 1000;
constexpr int kParticles = 10000;

struct Random {
  explicit Random(uint32_t seed) : engine(seed) {}
  float Next() { return unit(engine); }
  std::mt19937 engine;
  std::uniform_real_distribution<float> unit{0.0f, 1.0f};
};

// The engine's and the peer's runs in turn, after a check that the engine finds at least nine
// tenths of what the peer does; each run returns what it found.
template <class Engine, class Peer>
void RunPaired(benchmark::State& state, Engine&& engineRun, Peer&& peerRun, double items) {
  const int64_t engineFound = engineRun(), peerFound = peerRun();
  if (engineFound == 0 || engineFound < peerFound * 9 / 10) {
    state.SkipWithError("the engine found too little");
    return;
  }
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { benchmark::DoNotOptimize(engineRun()); });
    times.peer += TimeNanoseconds([&] { benchmark::DoNotOptimize(peerRun()); });
  }
  times.Report(state, "chipmunk", items);
}

struct BoxPlace {
  float x, y, size;
};

// One scene of boxes, both as colliders at z 0 and as Chipmunk static boxes.
struct Scene {
  cpSpace* space = nullptr;
  std::vector<BoxPlace> boxes;
};

void AddBoxes(Scene& scene, const std::vector<BoxPlace>& boxes) {
  for (const BoxPlace& place : boxes) {
    Entity* entity = NewActiveBenchEntity2D("box");
    GetTransformOfEntity(entity)->SetLocalPosition(Float3{place.x, place.y, 0.0f});
    auto* box = static_cast<BoxCollision2D*>(AddNewComponentOfClass(entity, kClassIdBoxCollision2D));
    box->size = Float2{place.size, place.size};
    box->RebuildShapes(false, nullptr);
    const double h = 0.5 * place.size;
    cpSpaceAddShape(scene.space, cpBoxShapeNew2(cpSpaceGetStaticBody(scene.space),
                                                cpBBNew(place.x - h, place.y - h, place.x + h, place.y + h), 0.0));
    scene.boxes.push_back(place);
  }
}

// The field: 1,000 unit boxes over 200 x 200; the particle scene: 100 boxes of 2 on a grid far off.
Scene& World() {
  static Scene scene = [] {
    Scene made;
    made.space = cpSpaceNew();
    Random random(7);
    std::vector<BoxPlace> field;
    for (int i = 0; i < kFieldBoxes; ++i) field.push_back({random.Next() * 200.0f, random.Next() * 200.0f, 1.0f});
    std::vector<BoxPlace> grid;
    for (int i = 0; i < kParticleBoxes; ++i) {
      grid.push_back({1000.0f + 6.0f * static_cast<float>(i % 10), 6.0f * static_cast<float>(i / 10), 2.0f});
    }
    AddBoxes(made, field);
    AddBoxes(made, grid);
    return made;
  }();
  return scene;
}

struct Ray {
  Float2 origin, direction;
  float distance;
};

std::vector<Ray> Rays() {
  Random random(11);
  std::vector<Ray> rays;
  for (int i = 0; i < kQueries; ++i) {
    const float angle = random.Next() * 6.2831853f;
    rays.push_back({{random.Next() * 200.0f, random.Next() * 200.0f}, {std::cos(angle), std::sin(angle)}, 60.0f});
  }
  return rays;
}

void CountHit(cpShape*, cpVect, cpVect, cpFloat, void* data) { ++*static_cast<int64_t*>(data); }

int64_t EngineRays(const std::vector<Ray>& rays, float radius, DynamicArray<CastHit2D>& hits) {
  int64_t total = 0;
  for (const Ray& ray : rays) {
    total += radius > 0.0f ? SweepCircleAll(ray.origin, radius, ray.direction, ray.distance, {}, hits)
                           : TraceRayAll(ray.origin, ray.direction, ray.distance, {}, hits);
  }
  return total;
}

int64_t PeerRays(const std::vector<Ray>& rays, double radius) {
  int64_t total = 0;
  cpSpace* space = World().space;
  for (const Ray& ray : rays) {
    const cpVect a = cpv(ray.origin.x, ray.origin.y);
    const cpVect b = cpv(ray.origin.x + ray.direction.x * ray.distance, ray.origin.y + ray.direction.y * ray.distance);
    cpSpaceSegmentQuery(space, a, b, radius, CP_SHAPE_FILTER_ALL, &CountHit, &total);
  }
  return total;
}

void RunCasts(benchmark::State& state, float radius) {
  World();
  // The peer's segment queries report no shape around their start, so neither do these casts.
  GetPhysics2DSystem()->SetCastsReportStartOverlaps(false);
  const std::vector<Ray> rays = Rays();
  DynamicArray<CastHit2D> hits;
  hits.tag = kMemoryTagDefault;
  RunPaired(
      state, [&] { return EngineRays(rays, radius, hits); }, [&] { return PeerRays(rays, radius); }, kQueries);
  hits.FreeStorage();
}

void BM_RaysThroughAField(benchmark::State& state) { RunCasts(state, 0.0f); }
BENCHMARK(BM_RaysThroughAField)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CircleSweepsThroughAField(benchmark::State& state) { RunCasts(state, 0.5f); }
BENCHMARK(BM_CircleSweepsThroughAField)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Overlap {
  Float2 centre;
  float angleDegrees;
};

constexpr float kOverlapSize = 4.0f;

struct PeerQueryBox {
  cpBody* body;
  cpShape* shape;
  int64_t found;
};

void CollideCandidate(cpShape* shape, void* data) {
  auto* query = static_cast<PeerQueryBox*>(data);
  if (cpShapesCollide(query->shape, shape).count > 0) ++query->found;
}

void BM_BoxOverlapsInAField(benchmark::State& state) {
  World();
  Random random(13);
  std::vector<Overlap> overlaps;
  for (int i = 0; i < kQueries; ++i) overlaps.push_back({{random.Next() * 200.0f, random.Next() * 200.0f}, 30.0f});
  DynamicArray<CollisionComponent2D*> found;
  found.tag = kMemoryTagDefault;
  PeerQueryBox peer{cpBodyNewKinematic(), nullptr, 0};
  peer.shape = cpBoxShapeNew(peer.body, kOverlapSize, kOverlapSize, 0.0);
  auto engineRun = [&] {
    int64_t total = 0;
    for (const Overlap& o : overlaps) {
      total += FindCollidersInBoxAll(o.centre, {kOverlapSize, kOverlapSize}, o.angleDegrees, {}, found);
    }
    return total;
  };
  auto peerRun = [&] {
    peer.found = 0;
    for (const Overlap& o : overlaps) {
      const double angle = o.angleDegrees * 3.14159265358979 / 180.0;
      const cpBB box = cpShapeUpdate(peer.shape, cpTransformRigid(cpv(o.centre.x, o.centre.y), angle));
      cpSpaceBBQuery(World().space, box, CP_SHAPE_FILTER_ALL, &CollideCandidate, &peer);
    }
    return peer.found;
  };
  RunPaired(state, engineRun, peerRun, kQueries);
  cpShapeFree(peer.shape);
  cpBodyFree(peer.body);
  found.FreeStorage();
}
BENCHMARK(BM_BoxOverlapsInAField)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleBatchCasts(benchmark::State& state) {
  World();
  // The peer's first hit includes a particle starting in a box, and so do these casts.
  GetPhysics2DSystem()->SetCastsReportStartOverlaps(true);
  Random random(17);
  std::vector<ParticleGroup> groups(kParticles / 4);
  for (int p = 0; p < kParticles; ++p) {
    ParticleGroup& group = groups[static_cast<size_t>(p / 4)];
    const int lane = p % 4;
    group.index[lane] = p;
    group.x[lane] = 997.0f + random.Next() * 62.0f;
    group.y[lane] = -3.0f + random.Next() * 62.0f;
    group.z[lane] = 0.0f;
    group.nextX[lane] = group.x[lane] + (random.Next() - 0.5f) * 2.0f;
    group.nextY[lane] = group.y[lane] + (random.Next() - 0.5f) * 2.0f;
    group.radius[lane] = 0.05f;
  }
  const ParticleBlock<ParticleGroup> blocks{groups.data(), static_cast<uint32_t>(groups.size())};
  DynamicArray<ParticleCollisionRecord> records;
  records.tag = kMemoryTagDefault;
  auto engineRun = [&] {
    records.Clear();
    CastParticleBatches2D(blocks, kParticles, records, ~0u);
    return static_cast<int64_t>(records.size);
  };
  auto peerRun = [&] {
    int64_t hits = 0;
    cpSegmentQueryInfo info;
    for (const ParticleGroup& group : groups) {
      for (int lane = 0; lane < 4; ++lane) {
        const cpVect a = cpv(group.x[lane], group.y[lane]);
        const cpVect b = cpv(group.nextX[lane], group.nextY[lane]);
        if (cpSpaceSegmentQueryFirst(World().space, a, b, group.radius[lane], CP_SHAPE_FILTER_ALL, &info)) ++hits;
      }
    }
    return hits;
  };
  RunPaired(state, engineRun, peerRun, kParticles);
  records.FreeStorage();
}
BENCHMARK(BM_ParticleBatchCasts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunPhysics2DBenchmarks(argc, argv); }
