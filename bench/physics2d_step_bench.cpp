// The 2D engine's whole step against Chipmunk 7 (through its public API) on the same scenes: a
// 20-row pyramid of unit boxes (210 bodies) on a static ground, and 1,000 and 4,000 circles and
// boxes dropped in a grid into a static container. 500 steps of 1/50 s each, gravity (0, -10),
// friction 0.6 on every pair, no bounce; the engine runs 8 velocity and 3 position passes, the
// peer its one pass count of 8. Both let resting bodies sleep after 0.5 s below 0.01 units/s.
// Only the steps are timed; the engine's counters add the mean phase times of StepTimings2D per step.
#include <benchmark/benchmark.h>
#include <chipmunk/chipmunk.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "bench/chipmunk_peer_scene.h"
#include "physics2d/engine/world.h"

namespace {

constexpr int kSteps = 500;
constexpr float kStep = 1.0f / 50.0f;
constexpr float kFriction = 0.6f;

struct BodySpot {
  float x;
  float y;
  bool circle;
};

struct Scene {
  std::vector<BodySpot> bodies;
  // Static boxes: centre and half extents.
  struct Wall {
    float x, y, hx, hy;
  };
  std::vector<Wall> walls;
};

Scene Pyramid(int rows) {
  Scene scene;
  scene.walls.push_back({0.0f, -0.5f, 40.0f, 0.5f});
  for (int row = 0; row < rows; ++row) {
    for (int i = 0; i < rows - row; ++i) {
      const float x = (static_cast<float>(i) - 0.5f * static_cast<float>(rows - row - 1)) * 1.05f;
      scene.bodies.push_back({x, 0.52f + 1.02f * static_cast<float>(row), false});
    }
  }
  return scene;
}

Scene Container(int count) {
  Scene scene;
  const int columns = count >= 4000 ? 60 : 30;
  const float half = 0.55f * static_cast<float>(columns) + 1.0f;
  scene.walls.push_back({0.0f, -0.5f, half + 1.0f, 0.5f});
  scene.walls.push_back({-half - 0.5f, 60.0f, 0.5f, 60.0f});
  scene.walls.push_back({half + 0.5f, 60.0f, 0.5f, 60.0f});
  for (int i = 0; i < count; ++i) {
    const int column = i % columns;
    const int row = i / columns;
    const float x = (static_cast<float>(column) - 0.5f * static_cast<float>(columns - 1)) * 1.1f;
    scene.bodies.push_back({x + 0.05f * static_cast<float>(row % 3), 1.0f + 1.1f * static_cast<float>(row), (i % 2) == 0});
  }
  return scene;
}

// Step time in ns; phases, when given, receive the summed StepTimings2D.
double EngineRun(const Scene& scene, StepTimings2D* phases) {
  auto world = std::make_unique<PhysicsWorld2D>(Float2{0.0f, -10.0f});
  BodyShapeDescription2D shape;
  shape.friction = kFriction;
  shape.density = 1.0f;
  for (const Scene::Wall& w : scene.walls) {
    BodyDescription2D description;
    description.position = {w.x, w.y};
    Body2DCore* body = world->CreateBody(description);
    PolygonShape2D box;
    box.MakeBox(w.hx, w.hy);
    shape.shape = &box;
    body->AddShape(shape, true);
  }
  PolygonShape2D box;
  box.MakeBox(0.5f, 0.5f);
  CircleShape2D circle;
  circle.radius = 0.5f;
  for (const BodySpot& spot : scene.bodies) {
    BodyDescription2D description;
    description.bodyType = kBodyDynamic;
    description.position = {spot.x, spot.y};
    Body2DCore* body = world->CreateBody(description);
    shape.shape = spot.circle ? static_cast<const Shape2D*>(&circle) : &box;
    body->AddShape(shape, true);
  }
  const double ns = TimeNanoseconds([&] {
    for (int i = 0; i < kSteps; ++i) {
      world->Advance(kStep, 8, 3);
      if (phases == nullptr) continue;
      const StepTimings2D& t = world->stepTimings;
      phases->step += t.step;
      phases->contactUpdate += t.contactUpdate;
      phases->islandSolve += t.islandSolve;
      phases->solverSetup += t.solverSetup;
      phases->velocityPasses += t.velocityPasses;
      phases->positionPasses += t.positionPasses;
      phases->proxySync += t.proxySync;
      phases->impactPhase += t.impactPhase;
    }
  });
  return ns;
}

double PeerRun(const Scene& scene) {
  cpSpace* space = NewPeerSpace(-10.0, 0.5, 0.01);
  // The peer multiplies the two frictions; the engine takes their geometric mean.
  const cpFloat friction = std::sqrt(static_cast<double>(kFriction));
  std::vector<cpShape*, PeerAllocator<cpShape*>> shapes;
  std::vector<cpBody*, PeerAllocator<cpBody*>> bodies;
  cpBody* ground = cpSpaceGetStaticBody(space);
  for (const Scene::Wall& w : scene.walls) {
    cpShape* s = cpBoxShapeNew2(ground, cpBBNew(w.x - w.hx, w.y - w.hy, w.x + w.hx, w.y + w.hy), 0.01);
    cpShapeSetFriction(s, friction);
    cpSpaceAddShape(space, s);
    shapes.push_back(s);
  }
  const cpFloat circleMass = 3.14159265358979 * 0.25;
  for (const BodySpot& spot : scene.bodies) {
    cpBody* body = spot.circle ? cpBodyNew(circleMass, cpMomentForCircle(circleMass, 0, 0.5, cpvzero))
                               : cpBodyNew(1.0, cpMomentForBox(1.0, 1.0, 1.0));
    cpBodySetPosition(body, cpv(spot.x, spot.y));
    cpSpaceAddBody(space, body);
    cpShape* s = spot.circle ? cpCircleShapeNew(body, 0.5, cpvzero) : cpBoxShapeNew(body, 1.0, 1.0, 0.01);
    cpShapeSetFriction(s, friction);
    cpSpaceAddShape(space, s);
    bodies.push_back(body);
    shapes.push_back(s);
  }
  const double ns = TimeNanoseconds([&] {
    for (int i = 0; i < kSteps; ++i) cpSpaceStep(space, kStep);
  });
  FreePeerSpace(space, shapes, bodies);
  return ns;
}

void RunScene(benchmark::State& state, const Scene& scene) {
  PairedTimes times;
  StepTimings2D phases{};
  for (auto _ : state) {
    times.engine += EngineRun(scene, &phases);
    times.peer += PeerRun(scene);
  }
  times.Report(state, "chipmunk", static_cast<double>(kSteps));
  // Mean phase times per step, in the step timer's milliseconds.
  const double steps = static_cast<double>(kSteps) * static_cast<double>(state.iterations());
  state.counters["ms_step"] = phases.step / steps;
  state.counters["ms_contacts"] = phases.contactUpdate / steps;
  state.counters["ms_islands"] = phases.islandSolve / steps;
  state.counters["ms_setup"] = phases.solverSetup / steps;
  state.counters["ms_velocity"] = phases.velocityPasses / steps;
  state.counters["ms_position"] = phases.positionPasses / steps;
  state.counters["ms_proxies"] = phases.proxySync / steps;
  state.counters["ms_impacts"] = phases.impactPhase / steps;
}

void BM_StepPyramid210(benchmark::State& state) { RunScene(state, Pyramid(20)); }
BENCHMARK(BM_StepPyramid210)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_StepContainer1000(benchmark::State& state) { RunScene(state, Container(1000)); }
BENCHMARK(BM_StepContainer1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_StepContainer4000(benchmark::State& state) { RunScene(state, Container(4000)); }
BENCHMARK(BM_StepContainer4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
