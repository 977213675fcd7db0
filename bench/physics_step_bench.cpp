// The physics step through the SDK layer against plain Bullet: 2,000 boxes dropped on a ground box,
// dt 0.02, 300 steps. The engine side is the fixed step of the physics system (simulate as a job of
// the engine's workers while the main thread helps, fetch, write-back); the peer is the same scene
// in a plain btDiscreteDynamicsWorld stepped with stepSimulation(dt, 0), the two stepped in turn.
// With 1, 4 and 8 workers.
// The program first prints whether the Bullet it links can run btDiscreteDynamicsWorldMt on several
// threads: only a thread-safe build of Bullet has a task scheduler beyond the sequential one.
#include <benchmark/benchmark.h>

#include <LinearMath/btThreads.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "bench/physics_bench_system.h"
#include "bench/layer_body_settings.h"
#include "bench/plain_bullet_boxes.h"
#include "foundation/jobs/job_scheduler.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_module.h"
#include "physics/system/physics_step.h"
#include "platform/physics_sdk/px_physics.h"

namespace {

constexpr int kBoxes = 2000;
constexpr int kSteps = 300;
constexpr float kDt = 0.02f;

// Box i's start: a 20 x 20 grid, 5 layers high, a little apart.
btVector3 BoxPosition(int i) {
  return btVector3(static_cast<float>(i % 20) * 1.1f - 11.0f, 1.0f + static_cast<float>(i / 400) * 1.2f,
                   static_cast<float>((i / 20) % 20) * 1.1f - 11.0f);
}

// The boxes of the scene as actors of the layer, released with the set.
struct LayerBoxes {
  std::vector<PxRigidActor*> actors;

  LayerBoxes() {
    PxScene* scene = GetPhysicsScene();
    PxPhysics* physics = GetPhysicsSdk();
    PxRigidStatic* ground = physics->createRigidStatic(PxTransform(PxVec3(0.0f, -0.5f, 0.0f)));
    ground->createShape(PxBoxGeometry(PxVec3(50.0f, 0.5f, 50.0f)), *GetPhysicsDefaultMaterial(),
                        PxShapeFlag::eSIMULATION_SHAPE);
    scene->addActor(*ground);
    actors.push_back(ground);
    for (int i = 0; i < kBoxes; ++i) {
      const btVector3 p = BoxPosition(i);
      PxRigidDynamic* box = physics->createRigidDynamic(PxTransform(PxVec3(p.x(), p.y(), p.z())));
      box->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *GetPhysicsDefaultMaterial(),
                       PxShapeFlag::eSIMULATION_SHAPE);
      scene->addActor(*box);
      actors.push_back(box);
    }
  }
  ~LayerBoxes() {
    for (PxRigidActor* actor : actors) actor->release();
  }
  LayerBoxes(const LayerBoxes&) = delete;
  LayerBoxes& operator=(const LayerBoxes&) = delete;
};

// Both scenes advance in turn, one step each, so that a change of the machine's load over the
// seconds of a run weighs on both sides alike. Each pass starts on a new kit scene, as the program's
// does after a scene load empties it; the layer's pair pools keep what the first pass grew them to,
// so later passes make their pairs without the heap.
void StepBothInTurn(Physics3DSystem* system, PairedTimes& times) {
  ResetPhysicsSceneIfEmpty(system);
  LayerBoxes layer;
  // The same simulation as the layer's.
  const PlainBulletSettings settings = LayerBodySettings(*GetPhysicsSdk());
  std::vector<btVector3> positions;
  for (int i = 0; i < kBoxes; ++i) positions.push_back(BoxPosition(i));
  PlainBulletBoxes plain(positions, settings);
  btDiscreteDynamicsWorld& world = plain.World();
  for (int step = 0; step < kSteps; ++step) {
    times.engine += TimeNanoseconds([&] { SimulatePhysicsStep(system, kDt); });
    times.peer += TimeNanoseconds([&] { world.stepSimulation(kDt, 0, kDt); });
  }
}

void BM_PhysicsStep(benchmark::State& state) {
  Physics3DSystem* system = StartPhysicsBenchSystem(state, static_cast<int32_t>(state.range(0)));
  if (system == nullptr) return;
  PairedTimes times;
  for (auto _ : state) StepBothInTurn(system, times);
  times.Report(state, "bullet", kSteps);
  DestroyObjectNow(system);
  DestroyGlobalJobScheduler();
}
BENCHMARK(BM_PhysicsStep)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void StartPhysicsForBench() { StartObjectSystem(&RegisterPhysicsClasses); }
void StopPhysicsForBench() { StopObjectSystem(); }

// Bullet's multi-threaded world needs a task scheduler of more than one thread; a library built
// without thread safety has none (its mutexes do nothing, so the world must not be split).
void PrintBulletThreading() {
  const std::unique_ptr<btITaskScheduler> scheduler(btCreateDefaultTaskScheduler());
  if (scheduler == nullptr) {
    std::printf("Bullet's multi-threaded world: no task scheduler in this Bullet build (sequential only, %d thread): "
                "btDiscreteDynamicsWorldMt cannot use the workers\n",
                btGetSequentialTaskScheduler()->getMaxNumThreads());
  } else {
    std::printf("Bullet's multi-threaded world: task scheduler '%s' of up to %d threads\n", scheduler->getName(),
                scheduler->getMaxNumThreads());
  }
}

}  // namespace

int main(int argc, char** argv) {
  PrintBulletThreading();
  return RunBenchmarksOnGameHeaps(argc, argv, &StartPhysicsForBench, &StopPhysicsForBench);
}
