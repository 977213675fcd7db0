// The 2D engine's contact pipeline against Chipmunk 7 (through its public API) on the same scene:
// 10,000 unit boxes in a 100 x 100 grid at spacing 0.9, so that every box overlaps its eight
// neighbours. Each iteration builds the scene (a world or space, a dynamic body and a box shape per
// grid cell), runs one contact update and tears it all down. The engine's update is its pair
// gathering and contact update without a solve; the peer's is one short step without gravity and
// with the one solver iteration the library allows at least, which finds the contacts. Both sides must find the
// same number of touching pairs.
#include <benchmark/benchmark.h>
#include <chipmunk/chipmunk.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "physics2d/engine/world.h"

namespace {

constexpr int kGridSide = 100;
constexpr float kSpacing = 0.9f;
constexpr float kHalfSize = 0.5f;
constexpr int64_t kExpectedTouching =
    2 * kGridSide * (kGridSide - 1) + 2 * (kGridSide - 1) * (kGridSide - 1);  // sides and diagonals

// updateNs, when given, receives the time of the contact update alone.
int64_t EngineScene(double* updateNs = nullptr) {
  auto world = std::make_unique<PhysicsWorld2D>(Float2{0.0f, 0.0f});
  world->SetContactCallbacks(nullptr);
  PolygonShape2D box;
  box.MakeBox(kHalfSize, kHalfSize);
  BodyShapeDescription2D shape;
  shape.shape = &box;
  shape.density = 1.0f;
  std::vector<Body2DCore*> bodies;
  bodies.reserve(kGridSide * kGridSide);
  for (int y = 0; y < kGridSide; ++y) {
    for (int x = 0; x < kGridSide; ++x) {
      BodyDescription2D description;
      description.bodyType = kBodyDynamic;
      description.position = {kSpacing * static_cast<float>(x), kSpacing * static_cast<float>(y)};
      Body2DCore* body = world->CreateBody(description);
      body->AddShape(shape, true);
      bodies.push_back(body);
    }
  }
  const double update = TimeNanoseconds([&] {
    world->contacts.GatherNewPairs();
    world->contacts.UpdateContacts();
  });
  if (updateNs != nullptr) *updateNs += update;
  int64_t touching = 0;
  for (Contact2D* c = world->contacts.contactList; c != nullptr; c = c->nextContact) touching += c->IsTouching();
  for (Body2DCore* body : bodies) world->DestroyBody(body);
  return touching;
}

cpBool CountBegin(cpArbiter*, cpSpace*, cpDataPointer data) {
  ++*static_cast<int64_t*>(data);
  return cpTrue;
}

int64_t PeerScene(double* updateNs = nullptr) {
  cpSpace* space = cpSpaceNew();
  cpSpaceSetGravity(space, cpv(0, 0));
  cpSpaceSetIterations(space, 1);  // the library refuses 0: one pass is its least
  int64_t touching = 0;
  cpCollisionHandler* handler = cpSpaceAddDefaultCollisionHandler(space);
  handler->beginFunc = &CountBegin;
  handler->userData = &touching;
  std::vector<cpBody*, PeerAllocator<cpBody*>> bodies;
  std::vector<cpShape*, PeerAllocator<cpShape*>> shapes;
  bodies.reserve(kGridSide * kGridSide);
  shapes.reserve(kGridSide * kGridSide);
  const cpFloat side = 2.0 * kHalfSize;
  for (int y = 0; y < kGridSide; ++y) {
    for (int x = 0; x < kGridSide; ++x) {
      cpBody* body = cpBodyNew(1.0, cpMomentForBox(1.0, side, side));
      cpBodySetPosition(body, cpv(kSpacing * x, kSpacing * y));
      cpSpaceAddBody(space, body);
      cpShape* shape = cpBoxShapeNew(body, side, side, 0.0);
      cpSpaceAddShape(space, shape);
      bodies.push_back(body);
      shapes.push_back(shape);
    }
  }
  const double update = TimeNanoseconds([&] { cpSpaceStep(space, 1.0 / 1000.0); });
  if (updateNs != nullptr) *updateNs += update;
  for (size_t i = 0; i < bodies.size(); ++i) {
    cpSpaceRemoveShape(space, shapes[i]);
    cpSpaceRemoveBody(space, bodies[i]);
    cpShapeFree(shapes[i]);
    cpBodyFree(bodies[i]);
  }
  cpSpaceFree(space);
  return touching;
}

void BM_ContactsBoxGrid(benchmark::State& state) {
  const int64_t engineTouching = EngineScene();
  const int64_t peerTouching = PeerScene();
  state.counters["touching_pairs"] = static_cast<double>(engineTouching);
  if (engineTouching != kExpectedTouching || peerTouching != kExpectedTouching) {
    state.SkipWithError("the two sides found different touching pairs");
    return;
  }
  PairedTimes times;
  int64_t checksum = 0;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { checksum += EngineScene(); });
    times.peer += TimeNanoseconds([&] { checksum += PeerScene(); });
  }
  benchmark::DoNotOptimize(checksum);
  times.Report(state, "chipmunk", 1.0);
}
BENCHMARK(BM_ContactsBoxGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same scenes, timing only the contact update: the peer's removals above search its arrays
// body by body, which dominates its whole-scene time.
void BM_ContactsBoxGridUpdateOnly(benchmark::State& state) {
  PairedTimes times;
  int64_t checksum = 0;
  for (auto _ : state) {
    checksum += EngineScene(&times.engine);
    checksum += PeerScene(&times.peer);
  }
  benchmark::DoNotOptimize(checksum);
  times.Report(state, "chipmunk", 1.0);
}
BENCHMARK(BM_ContactsBoxGridUpdateOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
