// Scene queries through the physics system against plain Bullet: 100,000 closest-hit rays on 10,000
// static boxes (a 100 x 100 grid), CastRay against btCollisionWorld::rayTest with a closest-hit
// callback on the same boxes. And CastRayAll along a row with about 50 hits per ray: after the first
// call it must allocate nothing (every engine allocation is counted, labels 35 and 1 among them).
#include <benchmark/benchmark.h>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_module.h"
#include "platform/physics_sdk/px_physics.h"

namespace {

constexpr int kGrid = 100;  // kGrid x kGrid boxes
constexpr float kSpacing = 2.0f;
constexpr int kRays = 100000;
constexpr uint32_t kEveryLayer = 0xFFFFFFFFu;

// Index i runs along x first, then z: box 205 is column 5 of row 2, centred at (10, 0, 4). Both
// sides place their boxes through this function, so the grids cannot drift apart.
btVector3 BoxCentre(int i) {
  return btVector3(static_cast<float>(i % kGrid) * kSpacing, 0.0f, static_cast<float>(i / kGrid) * kSpacing);
}

// Rays from above the grid, slightly tilted, each ending below it.
struct Ray {
  Float3 origin;
  Float3 direction;
};
// Origins lie 10 above the box centres. Before normalising, the tilt is at most 0.2 per unit of
// descent, so a ray drifts at most 2 units, one grid spacing, along each axis by the height of the
// centres. Boxes 1 wide at spacing 2 leave gaps, so some rays miss.
std::vector<Ray> MakeRays() {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> across(0.0f, kSpacing * static_cast<float>(kGrid - 1));
  std::uniform_real_distribution<float> tilt(-0.2f, 0.2f);
  std::vector<Ray> rays;
  rays.reserve(kRays);
  for (int i = 0; i < kRays; ++i) {
    Float3 direction{tilt(random), -1.0f, tilt(random)};
    const float length = direction.Magnitude();
    // With a unit direction the cast length is a true distance: 100 units descend at least 96, far
    // past the boxes' undersides at -0.5.
    rays.push_back(Ray{Float3{across(random), 10.0f, across(random)}, direction * (1.0f / length)});
  }
  return rays;
}

// The engine's side: the boxes as static actors of the physics scene.
class LayerBoxes {
 public:
  // Needs the physics system to exist already, since the SDK, scene and default material come from
  // global getters; both benchmarks call MakeSystem first.
  LayerBoxes() {
    PxPhysics* physics = GetPhysicsSdk();
    PxScene* scene = GetPhysicsScene();
    for (int i = 0; i < kGrid * kGrid; ++i) {
      const btVector3 c = BoxCentre(i);
      PxRigidStatic* actor = physics->createRigidStatic(PxTransform(PxVec3(c.x(), c.y(), c.z())));
      // The query flag is what makes a shape visible to ray casts; a shape with the simulation
      // flag alone would not be hit.
      actor->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *GetPhysicsDefaultMaterial(),
                         PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
      scene->addActor(*actor);
      actors_.push_back(actor);
    }
  }
  ~LayerBoxes() {
    for (PxRigidActor* actor : actors_) actor->release();
  }
  LayerBoxes(const LayerBoxes&) = delete;
  LayerBoxes& operator=(const LayerBoxes&) = delete;

 private:
  std::vector<PxRigidActor*> actors_;
};

// The peer: the same boxes in a plain collision world.
class PlainBoxes {
 public:
  PlainBoxes() : dispatcher_(&configuration_), world_(&dispatcher_, &broadphase_, &configuration_), shape_(btVector3(0.5f, 0.5f, 0.5f)) {
    objects_.reserve(kGrid * kGrid);
    for (int i = 0; i < kGrid * kGrid; ++i) {
      auto object = std::make_unique<btCollisionObject>();
      object->setCollisionShape(&shape_);
      btTransform pose;
      pose.setIdentity();
      pose.setOrigin(BoxCentre(i));
      object->setWorldTransform(pose);
      // The mask leaves out the static group, so the boxes form no pairs among themselves. Rays
      // still find them, because a ray callback belongs to the default group, which the mask
      // keeps.
      world_.addCollisionObject(object.get(), btBroadphaseProxy::StaticFilter,
                                btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
      // The world holds raw pointers to the objects; owning each through a unique_ptr keeps its
      // address fixed when it moves into the vector.
      objects_.push_back(std::move(object));
    }
    // Nothing moves after this, so one refresh of the bounds serves all the timed rays.
    world_.updateAabbs();
  }
  ~PlainBoxes() {
    // The objects are taken out by hand because objects_, declared last, is destroyed before
    // world_, whose destructor would otherwise still reach for them.
    for (auto& object : objects_) world_.removeCollisionObject(object.get());
  }
  PlainBoxes(const PlainBoxes&) = delete;
  PlainBoxes& operator=(const PlainBoxes&) = delete;
  btCollisionWorld& World() { return world_; }

 private:
  // Declaration order matters: the world is built from pointers to the three members above it, so
  // they must be constructed before it and destroyed after it.
  btDefaultCollisionConfiguration configuration_;
  btCollisionDispatcher dispatcher_;
  btDbvtBroadphase broadphase_;
  btCollisionWorld world_;
  btBoxShape shape_;
  std::vector<std::unique_ptr<btCollisionObject>> objects_;
};

// No job scheduler is started, as these benchmarks cast rays and never step the simulation.
Physics3DSystem* MakeSystem() {
  auto* system = static_cast<Physics3DSystem*>(
      CreateObjectOfType(&Physics3DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  SetGlobalSlot(kSlotPhysics3DSystem, system);
  return system;
}

void BM_CastRay(benchmark::State& state) {
  Physics3DSystem* system = MakeSystem();
  const std::vector<Ray> rays = MakeRays();
  int64_t engineHits = 0;
  int64_t peerHits = 0;
  {
    // The inner block ends the life of the boxes before the system is destroyed, so the actors are
    // released while it still exists.
    LayerBoxes layer;
    PlainBoxes plain;
    RunPaired(
        state, "bullet_rayTest", kRays,
        [&] {
          for (const Ray& ray : rays) {
            SceneQueryHit hit;
            engineHits += system->CastRay(ray.origin, ray.direction, 100.0f, hit, kEveryLayer, 0) ? 1 : 0;
          }
        },
        [&] {
          for (const Ray& ray : rays) {
            const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
            // Bullet takes two end points where CastRay takes a direction and a length; the factor
            // 100 matches the engine's maximum distance, so both sides search the same segment.
            const btVector3 to = from + btVector3(ray.direction.x, ray.direction.y, ray.direction.z) * 100.0f;
            btCollisionWorld::ClosestRayResultCallback closest(from, to);
            plain.World().rayTest(from, to, closest);
            peerHits += closest.hasHit() ? 1 : 0;
          }
        });
  }
  // Dividing by the iterations keeps the figure independent of the run's length; comparing the two
  // counters shows whether both sides met the same boxes.
  state.counters["engine_hits"] = static_cast<double>(engineHits) / static_cast<double>(state.iterations());
  state.counters["peer_hits"] = static_cast<double>(peerHits) / static_cast<double>(state.iterations());
  DestroyObjectNow(system);
}
BENCHMARK(BM_CastRay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CastRayAllWithoutAllocation(benchmark::State& state) {
  Physics3DSystem* system = MakeSystem();
  {
    LayerBoxes layer;
    // Along the first row: through about 50 boxes.
    const Float3 origin{-1.0f, 0.0f, 0.0f};
    const Float3 along{1.0f, 0.0f, 0.0f};
    // The ray runs from x = -1 to x = 99 through the box centres at 0, 2, ... 98, which makes 50
    // hits; the next box starts at 99.5, just out of reach.
    const float length = 50.0f * kSpacing;
    // This first call lets the result storage grow to its full size before the count is read, so
    // the loop measures repeated calls only.
    size_t hits = system->CastRayAll(origin, along, length, kEveryLayer, 0).size;
    // Every engine allocation is counted, those of labels 35 and 1 among them.
    const size_t before = GetEngineAllocationCount();
    for (auto _ : state) {
      hits = system->CastRayAll(origin, along, length, kEveryLayer, 0).size;
      benchmark::DoNotOptimize(hits);
    }
    const size_t allocations = GetEngineAllocationCount() - before;
    state.counters["hits_per_ray"] = static_cast<double>(hits);
    state.counters["allocations"] = static_cast<double>(allocations);
    // A single allocation in any iteration turns the whole benchmark into an error instead of only
    // showing in a counter.
    if (allocations != 0) state.SkipWithError("CastRayAll allocated after its first call");
  }
  DestroyObjectNow(system);
}
BENCHMARK(BM_CastRayAllWithoutAllocation)->Unit(benchmark::kMicrosecond);

void StartPhysicsForBench() { StartObjectSystem(&RegisterPhysicsClasses); }
void StopPhysicsForBench() { StopObjectSystem(); }

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv, &StartPhysicsForBench, &StopPhysicsForBench); }
