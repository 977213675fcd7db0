// Hinge chains through the SDK layer's revolute joints against the same chains built directly with
// btHingeConstraint in a plain Bullet world: 100 chains of 10 unit boxes, the first of each hinged to
// a world point, each next one to the one before, all about Z, swinging under gravity; dt 0.02, 300
// steps. The engine side is the physics system's fixed step (simulate, fetch, the joints' break
// checks); the peer steps its world with stepSimulation(dt, 0). One worker.
#include <benchmark/benchmark.h>

#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>

#include <cmath>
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
#include "platform/physics_sdk/px_joint.h"
#include "platform/physics_sdk/px_physics.h"

namespace {

constexpr int kChains = 100;
constexpr int kLinks = 10;
constexpr int kSteps = 300;
constexpr float kDt = 0.02f;
constexpr float kSpacing = 1.2f;

// Chain c hangs from (x, 30, z) on a 10 x 10 grid; link k's centre lies k + 1 spacings along x.
btVector3 ChainRoot(int chain) {
  return btVector3(static_cast<float>(chain % 10) * 15.0f, 30.0f, static_cast<float>(chain / 10) * 3.0f);
}
btVector3 LinkPosition(int chain, int link) {
  return ChainRoot(chain) + btVector3(kSpacing * static_cast<float>(link + 1), 0.0f, 0.0f);
}

double StepThroughLayer(Physics3DSystem* system) {
  PxScene* scene = GetPhysicsScene();
  PxPhysics* physics = GetPhysicsSdk();
  std::vector<PxRigidActor*> actors;
  std::vector<PxJoint*> joints;
  // The joint frames turn the kit's X axis onto Z.
  const PxQuat toZ(0.0f, -0.70710678f, 0.0f, 0.70710678f);
  const PxVec3 half(kSpacing * 0.5f, 0.0f, 0.0f);
  for (int chain = 0; chain < kChains; ++chain) {
    PxRigidDynamic* previous = nullptr;
    for (int link = 0; link < kLinks; ++link) {
      const btVector3 p = LinkPosition(chain, link);
      PxRigidDynamic* box = physics->createRigidDynamic(PxTransform(PxVec3(p.x(), p.y(), p.z())));
      box->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *GetPhysicsDefaultMaterial(), PxShapeFlag::eSIMULATION_SHAPE);
      scene->addActor(*box);
      actors.push_back(box);
      const btVector3 root = ChainRoot(chain) + btVector3(kSpacing * 0.5f, 0.0f, 0.0f);
      const PxTransform previousFrame =
          previous != nullptr ? PxTransform(half, toZ) : PxTransform(PxVec3(root.x(), root.y(), root.z()), toZ);
      joints.push_back(PxRevoluteJointCreate(*physics, previous, previousFrame, box, PxTransform(PxVec3() - half, toZ)));
      previous = box;
    }
  }
  const double ns = TimeNanoseconds([&] {
    for (int step = 0; step < kSteps; ++step) SimulatePhysicsStep(system, kDt);
  });
  for (PxJoint* joint : joints) joint->release();
  for (PxRigidActor* actor : actors) actor->release();
  return ns;
}

double StepPlainBullet() {
  // The same simulation as the layer's.
  const PlainBulletSettings settings = LayerBodySettings(*GetPhysicsSdk());
  std::vector<btVector3> positions;
  for (int chain = 0; chain < kChains; ++chain) {
    for (int link = 0; link < kLinks; ++link) positions.push_back(LinkPosition(chain, link));
  }
  PlainBulletBoxes scene(positions, settings);
  btDiscreteDynamicsWorld& world = scene.World();
  std::vector<btHingeConstraint*> hinges;
  const btVector3 axis(0.0f, 0.0f, 1.0f);
  const btVector3 half(kSpacing * 0.5f, 0.0f, 0.0f);
  for (int chain = 0; chain < kChains; ++chain) {
    for (int link = 0; link < kLinks; ++link) {
      btRigidBody* box = scene.Boxes()[static_cast<size_t>(chain * kLinks + link)];
      btHingeConstraint* hinge =
          link == 0 ? new btHingeConstraint(*box, -half, axis)
                    : new btHingeConstraint(*scene.Boxes()[static_cast<size_t>(chain * kLinks + link - 1)], *box, half,
                                            -half, axis, axis);
      world.addConstraint(hinge, true);
      hinges.push_back(hinge);
    }
  }
  const double ns = TimeNanoseconds([&] {
    for (int step = 0; step < kSteps; ++step) world.stepSimulation(kDt, 0, kDt);
  });
  for (btHingeConstraint* hinge : hinges) {
    world.removeConstraint(hinge);
    delete hinge;
  }
  return ns;
}

void BM_HingeChains(benchmark::State& state) {
  Physics3DSystem* system = StartPhysicsBenchSystem(state, 1);
  if (system == nullptr) return;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += StepThroughLayer(system);
    times.peer += StepPlainBullet();
  }
  times.Report(state, "bullet", kSteps);
  DestroyObjectNow(system);
  DestroyGlobalJobScheduler();
}
BENCHMARK(BM_HingeChains)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void StartPhysicsForBench() { StartObjectSystem(&RegisterPhysicsClasses); }
void StopPhysicsForBench() { StopObjectSystem(); }

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv, &StartPhysicsForBench, &StopPhysicsForBench); }
