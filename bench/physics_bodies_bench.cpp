// Rigid bodies through the whole engine against plain Bullet: 2,000 boxes (entities with a rigid
// body and a box collider) dropped on a ground box, dt 0.02, 300 steps of SimulatePhysicsStep
// (simulate, fetch, constraints and the write-back into the transforms). The peer is a plain
// btDiscreteDynamicsWorld of the same boxes stepped with stepSimulation(dt, 0), followed by a loop
// writing each box's pose into the same transforms with SetWorldPositionAndRotation. The peer runs
// the same simulation: the engine's solver count, sleep speeds and angular damping.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_support.h"
#include "bench/physics_bench_system.h"
#include "bench/plain_bullet_boxes.h"
#include "foundation/jobs/job_scheduler.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/colliders/primitive_colliders.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_module.h"
#include "physics/system/physics_step.h"

namespace {

constexpr int kBoxes = 2000;
constexpr int kSteps = 300;
constexpr float kDt = 0.02f;
// The speed both sleep thresholds take for the kit's default sleep energy.
const float kSleepSpeed = std::sqrt(2.0f * kDefaultSleepThreshold);

// Box i's start: a 20 x 20 grid, 5 layers high, a little apart.
Float3 BoxPosition(int i) {
  return {static_cast<float>(i % 20) * 1.1f - 11.0f, 1.0f + static_cast<float>(i / 400) * 1.2f,
          static_cast<float>((i / 20) % 20) * 1.1f - 11.0f};
}

Entity* NewEntity() {
  auto* entity = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  entity->ResetToDefaults();
  entity->SetActiveSelfInHierarchy(true);
  auto* transform = static_cast<TransformComponent*>(
      CreateObjectOfType(FindTypeById(kClassIdTransformComponent), 0, kMemoryTagDefault, kCreateRegisterLocked));
  transform->ResetToDefaults();
  transform->CompleteSetup(kSetupCreatedAtRunTime);
  entity->AddComponentInternal(transform);
  entity->CompleteSetup(kSetupCreatedAtRunTime);
  return entity;
}

void PlaceBoxes(const std::vector<TransformComponent*>& transforms) {
  for (int i = 0; i < kBoxes; ++i) transforms[i]->SetWorldPositionAndRotation(BoxPosition(i), Quat{0, 0, 0, 1});
}

double StepPlainBullet(const std::vector<TransformComponent*>& transforms) {
  // The same simulation as the engine's: its solver count and its bodies' sleep speeds.
  std::vector<btVector3> positions;
  for (int i = 0; i < kBoxes; ++i) {
    const Float3 p = BoxPosition(i);
    positions.emplace_back(p.x, p.y, p.z);
  }
  PlainBulletSettings settings;
  settings.positionIterations = kDefaultPositionIterations;
  settings.sleepSpeed = kSleepSpeed;
  settings.angularDamping = 1.0f - std::exp(-kDefaultAngularDamping);
  settings.boxInertia = btVector3(1.0f, 1.0f, 1.0f) / 6.0f;
  PlainBulletBoxes scene(positions, settings);
  btDiscreteDynamicsWorld& world = scene.World();
  const std::vector<btRigidBody*>& boxes = scene.Boxes();
  const double ns = TimeNanoseconds([&] {
    for (int step = 0; step < kSteps; ++step) {
      world.stepSimulation(kDt, 0, kDt);
      for (int i = 0; i < kBoxes; ++i) {
        if (!boxes[i]->isActive()) continue;
        const btTransform& pose = boxes[i]->getWorldTransform();
        const btQuaternion q = pose.getRotation();
        transforms[i]->SetWorldPositionAndRotation(
            Float3{static_cast<float>(pose.getOrigin().x()), static_cast<float>(pose.getOrigin().y()),
                   static_cast<float>(pose.getOrigin().z())},
            Quat{static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()),
                 static_cast<float>(q.w())});
      }
    }
  });
  return ns;
}

double StepThroughEngine(Physics3DSystem* system, const std::vector<Entity*>& entities, Entity* groundEntity) {
  auto* ground = static_cast<BoxCollision*>(AddNewComponentOfClass(groundEntity, kClassIdBoxCollision));
  ground->SetSize(Float3{100.0f, 1.0f, 100.0f});
  ground->SetCenter(Float3{0.0f, -0.5f, 0.0f});
  std::vector<Component*> added;
  for (Entity* entity : entities) {
    added.push_back(AddNewComponentOfClass(entity, kClassIdRigidBodyComponent));
    added.push_back(AddNewComponentOfClass(entity, kClassIdBoxCollision));
  }
  const double ns = TimeNanoseconds([&] {
    for (int step = 0; step < kSteps; ++step) SimulatePhysicsStep(system, kDt);
  });
  // The components go again: colliders first, then the bodies, then the ground.
  for (size_t i = added.size(); i-- > 0;) {
    Entity* owner = added[i]->GetOwner();
    owner->RemoveComponentAt(static_cast<size_t>(owner->FindComponentIndex(added[i])));
    DestroyObjectNow(added[i]);
  }
  groundEntity->RemoveComponentAt(static_cast<size_t>(groundEntity->FindComponentIndex(ground)));
  DestroyObjectNow(ground);
  return ns;
}

void BM_PhysicsBodies(benchmark::State& state) {
  Physics3DSystem* system = StartPhysicsBenchSystem(state, static_cast<int32_t>(state.range(0)));
  if (system == nullptr) return;
  std::vector<Entity*> entities;
  std::vector<TransformComponent*> transforms;
  for (int i = 0; i < kBoxes; ++i) {
    entities.push_back(NewEntity());
    transforms.push_back(GetTransformOfEntity(entities.back()));
  }
  Entity* groundEntity = NewEntity();
  PairedTimes times;
  for (auto _ : state) {
    PlaceBoxes(transforms);
    times.peer += StepPlainBullet(transforms);
    PlaceBoxes(transforms);
    times.engine += StepThroughEngine(system, entities, groundEntity);
  }
  times.Report(state, "bullet", kSteps);
  DestroyGlobalJobScheduler();
}
BENCHMARK(BM_PhysicsBodies)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void StartPhysicsForBench() { StartObjectSystem(&RegisterPhysicsClasses); }
void StopPhysicsForBench() { StopObjectSystem(); }

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv, &StartPhysicsForBench, &StopPhysicsForBench); }
