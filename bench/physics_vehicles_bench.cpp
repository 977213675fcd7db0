// Vehicles and characters through the engine against plain Bullet, each pair in one program.
// Vehicles: 32 chassis of 4 wheels on a ground box, 300 steps of the vehicle system's update plus
// the scene step, against the same chassis and wheels as Bullet's raycast vehicle stepped with
// stepSimulation(dt, 0). Characters: 1,000 capsules each moved once per step for 60 steps by the
// layer's controller, against Bullet's kinematic character controller's playerStep on the same
// capsules.
#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <vector>

#include "bench/bench_support.h"
#include "bench/plain_bullet_boxes.h"
#include "objects/core/object_system_lifecycle.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_module.h"
#include "physics/vehicles/grip_curve_tire_model.h"
#include "physics/vehicles/vehicle_module.h"
#include "physics/vehicles/vehicle_system.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_controller.h"
#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/px_scene.h"
#include "platform/physics_sdk/px_vehicle.h"

namespace {

// Times four workloads, two per benchmark: one function builds a scene and runs it through the
// engine's layer, its twin builds the matching scene in a plain Bullet world. Each function sets
// up, times only its step loop, tears everything down and returns the nanoseconds; the benchmark
// bodies add these into PairedTimes as engine and peer. The engine functions share the one scene
// that GetPhysicsScene returns, so each must release its actors before the next one runs. The
// Bullet functions own their world and drop it on return. The start hook passed by main has to run
// before either benchmark.
constexpr int kVehicles = 32;
constexpr int kVehicleSteps = 300;
constexpr int kCharacters = 1000;
constexpr int kCharacterSteps = 60;
constexpr float kDt = 0.02f;
constexpr float kWheelRadius = 0.4f;
// Both sides read this table in the same order, the two front wheels (z 1.5) first. The mounts sit
// 0.3 below the chassis centre while the chassis box reaches only 0.25 down, so a ray cast
// straight down from a mount starts outside the vehicle's own box.
const btVector3 kWheelOffsets[4] = {btVector3(-1, -0.3f, 1.5f), btVector3(1, -0.3f, 1.5f), btVector3(-1, -0.3f, -1.5f),
                                    btVector3(1, -0.3f, -1.5f)};
const GripCurve kCurves[2] = {{0.1f, 1.0f, 0.5f, 0.8f, 1.0f}, {0.2f, 1.0f, 0.5f, 0.75f, 1.0f}};

// Rows of eight, 6 apart in x and 8 in z: vehicle 0 starts at (-24, 1.2, -16) and vehicle 31 at
// (18, 1.2, 8), well inside the ground's half-width of 50. The integer division i / 8 picks the
// row, so it must stay inside the cast.
btVector3 ChassisPosition(int i) { return btVector3(static_cast<float>(i % 8) * 6.0f - 24.0f, 1.2f, static_cast<float>(i / 8) * 8.0f - 16.0f); }

// The true argument makes fetchResults wait for the step to finish, so the whole step falls inside
// the timed loop and the next simulate starts with no step pending.
void StepScene(PxScene& scene) {
  scene.simulate(kDt);
  scene.fetchResults(true);
}

double VehiclesThroughEngine() {
  PxScene* scene = GetPhysicsScene();
  PxPhysics* physics = GetPhysicsSdk();
  std::vector<PxRigidActor*> actors;
  PxRigidStatic* ground = physics->createRigidStatic(PxTransform(PxVec3(0.0f, -0.5f, 0.0f)));
  ground->createShape(PxBoxGeometry(PxVec3(50.0f, 0.5f, 50.0f)), *GetPhysicsDefaultMaterial(),
                      PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
  scene->addActor(*ground);
  actors.push_back(ground);
  std::vector<PxVehicleNoDrive*> vehicles;
  // Sized once for all 128 wheels, because each vehicle is handed the address of its own four
  // entries: vehicle 5 gets entries 20 to 23. Growing the vector later would move them.
  std::vector<PxWheelQueryResult> results(kVehicles * 4);
  for (int v = 0; v < kVehicles; ++v) {
    const btVector3 p = ChassisPosition(v);
    PxRigidDynamic* chassis = physics->createRigidDynamic(PxTransform(PxVec3(p.x(), p.y(), p.z())));
    chassis->createShape(PxBoxGeometry(PxVec3(1.0f, 0.25f, 2.0f)), *GetPhysicsDefaultMaterial(),
                         PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
    chassis->setMass(1000.0f);
    chassis->setMassSpaceInertiaTensor(PxVec3(1400.0f, 1600.0f, 400.0f));
    scene->addActor(*chassis);
    actors.push_back(chassis);
    PxVehicleNoDrive* vehicle = PxVehicleNoDrive::allocate(4);
    // A reference to the vehicle's own data, so every wheel setting below is already in the
    // vehicle when setup is handed sim.
    PxVehicleWheelsSimData& sim = vehicle->wheelsSimData;
    for (uint32_t w = 0; w < 4; ++w) {
      const PxVec3 offset(kWheelOffsets[w].x(), kWheelOffsets[w].y(), kWheelOffsets[w].z());
      sim.enableWheel(w);
      PxVehicleSuspensionData s;
      s.springStrength = 35000.0f;
      s.springDamperRate = 4500.0f;
      sim.setSuspensionData(w, s);
      PxVehicleWheelData data;
      data.radius = kWheelRadius;
      data.moi = 1.6f;
      sim.setWheelData(w, data);
      sim.setWheelCentreOffset(w, offset);
      sim.setSuspForceAppPointOffset(w, offset);
      sim.setTireForceAppPointOffset(w, offset);
      sim.setSceneQueryFilterData(w, PxFilterData(0, 1, 0, 0));
    }
    VehicleSystem::RecomputeSprungMasses(*vehicle, 1000.0f);
    vehicle->setup(physics, chassis, sim);
    vehicle->wheelsDynData.setTireForceShaderFunction(&GripCurveTireModel);
    for (uint32_t w = 0; w < 4; ++w) {
      // The array decays to a pointer to its first curve. It has static storage, so the pointer
      // stays valid however long the wheel data keeps it.
      vehicle->wheelsDynData.setTireForceShaderData(w, kCurves);
      vehicle->setDriveTorque(w, 300.0f);
    }
    VehicleSystem::AddVehicle(vehicle, 4, &results[static_cast<size_t>(v) * 4]);
    vehicles.push_back(vehicle);
  }
  const double ns = TimeNanoseconds([&] {
    for (int step = 0; step < kVehicleSteps; ++step) {
      VehicleSystem::Update(kDt);
      StepScene(*scene);
    }
  });
  // Runs from the last vehicle to the first, so the index passed is that of the last one still
  // registered. The test comes before the decrement, which lets the unsigned counter stop cleanly
  // at 0.
  for (size_t i = vehicles.size(); i-- > 0;) {
    VehicleSystem::RemoveVehicle(vehicles[i], static_cast<int32_t>(i));
    vehicles[i]->free();
  }
  for (PxRigidActor* actor : actors) actor->release();
  return ns;
}

double VehiclesInPlainBullet() {
  // No positions means no boxes: the world holds just the ground, and the chassis are added by
  // hand. Declared first, it is destroyed last, after the shape and raycaster that the code below
  // hooks up to it.
  PlainBulletBoxes scene(std::vector<btVector3>{}, PlainBulletSettings{});
  btDiscreteDynamicsWorld& world = scene.World();
  btBoxShape chassisShape(btVector3(1.0f, 0.25f, 2.0f));
  btRaycastVehicle::btVehicleTuning tuning;
  btDefaultVehicleRaycaster raycaster(&world);
  std::vector<btRigidBody*> bodies;
  std::vector<btRaycastVehicle*> vehicles;
  for (int v = 0; v < kVehicles; ++v) {
    btRigidBody::btRigidBodyConstructionInfo info(1000.0f, nullptr, &chassisShape, btVector3(1400.0f, 1600.0f, 400.0f));
    info.m_startWorldTransform.setIdentity();
    info.m_startWorldTransform.setOrigin(ChassisPosition(v));
    auto* body = new btRigidBody(info);
    // A chassis that fell asleep would stop costing time, so sleeping is turned off for the whole
    // run.
    body->setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(body);
    auto* vehicle = new btRaycastVehicle(tuning, body, &raycaster);
    vehicle->setCoordinateSystem(0, 1, 2);
    for (const btVector3& offset : kWheelOffsets) {
      // Bullet's wheel ray is the rest length plus the radius, 0.3 + 0.4 = 0.7. From a mount at
      // height 1.2 - 0.3 = 0.9 it ends at 0.2, so the chassis drops a little before its wheels
      // touch. The returned reference points into the vehicle's wheel array and is good only until
      // the next addWheel.
      btWheelInfo& wheel = vehicle->addWheel(offset, btVector3(0, -1, 0), btVector3(-1, 0, 0), 0.3f, kWheelRadius, tuning,
                                             offset.z() > 0.0f);
      // Bullet multiplies the suspension force by the chassis mass, so 35 here stands for 35 *
      // 1000 = 35000, the spring strength set on the engine's side.
      wheel.m_suspensionStiffness = 35.0f;
      wheel.m_maxSuspensionTravelCm = 40.0f;
    }
    // The engine's side drives each wheel with a torque of 300; at a radius of 0.4 that is a force
    // of 300 / 0.4 = 750. Bullet keeps the force until it is set again, so once is enough.
    for (int w = 0; w < 4; ++w) vehicle->applyEngineForce(750.0f, w);
    // As an action the vehicle is updated inside stepSimulation, so the timed loop needs no
    // separate vehicle call.
    world.addAction(vehicle);
    bodies.push_back(body);
    vehicles.push_back(vehicle);
  }
  const double ns = TimeNanoseconds([&] {
    // With 0 as the maximum of substeps Bullet takes one step of exactly kDt per call instead of
    // accumulating time into fixed substeps.
    for (int step = 0; step < kVehicleSteps; ++step) world.stepSimulation(kDt, 0, kDt);
  });
  for (size_t i = 0; i < vehicles.size(); ++i) {
    // The vehicle refers to its body, so it leaves the world and is deleted first; each object is
    // removed from the world before its delete.
    world.removeAction(vehicles[i]);
    delete vehicles[i];
    world.removeRigidBody(bodies[i]);
    delete bodies[i];
  }
  return ns;
}

btVector3 CharacterPosition(int i) {
  return btVector3(static_cast<float>(i % 40) * 2.0f - 40.0f, 1.1f, static_cast<float>(i / 40) * 2.0f - 25.0f);
}

double CharactersThroughEngine() {
  PxScene* scene = GetPhysicsScene();
  PxPhysics* physics = GetPhysicsSdk();
  PxRigidStatic* ground = physics->createRigidStatic(PxTransform(PxVec3(0.0f, -0.5f, 0.0f)));
  ground->createShape(PxBoxGeometry(PxVec3(100.0f, 0.5f, 100.0f)), *GetPhysicsDefaultMaterial(),
                      PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
  scene->addActor(*ground);
  PxControllerManager* manager = PxCreateControllerManager(*scene);
  std::vector<PxCapsuleController*> controllers;
  for (int i = 0; i < kCharacters; ++i) {
    PxCapsuleControllerDesc description;
    description.radius = 0.5f;
    description.height = 1.0f;
    description.contactOffset = 0.02f;
    description.stepOffset = 0.3f;
    description.slopeLimit = 0.707f;
    description.material = GetPhysicsDefaultMaterial();
    const btVector3 p = CharacterPosition(i);
    description.position = PxExtendedVec3{p.x(), p.y(), p.z()};
    controllers.push_back(manager->createController(description));
  }
  PxControllerFilters filters;
  const double ns = TimeNanoseconds([&] {
    for (int step = 0; step < kCharacterSteps; ++step) {
      for (PxCapsuleController* controller : controllers) controller->move(PxVec3(0.05f, -0.1f, 0.02f), 0.001f, kDt, filters);
    }
  });
  // The controllers belong to the manager and go with it, so the pointers in the vector are dead
  // after this.
  manager->release();
  ground->release();
  return ns;
}

double CharactersInPlainBullet() {
  PlainBulletBoxes scene(std::vector<btVector3>{}, PlainBulletSettings{});
  btDiscreteDynamicsWorld& world = scene.World();
  btGhostPairCallback ghostCallback;
  // Must be set before the ghosts are added: this callback fills each ghost's list of overlapping
  // objects, and the controller sweeps only against that list. Without it the characters would
  // find no ground.
  world.getBroadphase()->getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
  btCapsuleShape capsule(0.5f, 1.0f);
  std::vector<btPairCachingGhostObject*> ghosts;
  std::vector<btKinematicCharacterController*> characters;
  for (int i = 0; i < kCharacters; ++i) {
    auto* ghost = new btPairCachingGhostObject();
    btTransform start;
    start.setIdentity();
    start.setOrigin(CharacterPosition(i));
    ghost->setWorldTransform(start);
    ghost->setCollisionShape(&capsule);
    ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    auto* character = new btKinematicCharacterController(ghost, &capsule, 0.3f);
    // The cosine of 45 degrees is about 0.707, the slope limit given to the engine's controllers.
    character->setMaxSlope(btRadians(45.0f));
    world.addCollisionObject(ghost, btBroadphaseProxy::CharacterFilter,
                             btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
    ghosts.push_back(ghost);
    characters.push_back(character);
  }
  const double ns = TimeNanoseconds([&] {
    for (int step = 0; step < kCharacterSteps; ++step) {
      for (btKinematicCharacterController* character : characters) {
        // The walk direction is a displacement per step, not a speed, so it matches the x and z of
        // the engine's move. Its y is 0 because playerStep applies its own fall.
        character->setWalkDirection(btVector3(0.05f, 0.0f, 0.02f));
        // Called directly, without registering the controller as an action or stepping the world,
        // so only character movement is timed.
        character->playerStep(&world, kDt);
      }
    }
  });
  for (size_t i = 0; i < characters.size(); ++i) {
    world.removeCollisionObject(ghosts[i]);
    delete characters[i];
    delete ghosts[i];
  }
  return ns;
}

void BM_Vehicles(benchmark::State& state) {
  PairedTimes times;
  for (auto _ : state) {
    times.engine += VehiclesThroughEngine();
    times.peer += VehiclesInPlainBullet();
  }
  times.Report(state, "bullet", kVehicleSteps);
}
BENCHMARK(BM_Vehicles)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CharacterMoves(benchmark::State& state) {
  PairedTimes times;
  for (auto _ : state) {
    times.engine += CharactersThroughEngine();
    times.peer += CharactersInPlainBullet();
  }
  // Counts single moves, 60 * 1000 = 60,000 per pass, where the vehicle benchmark counts steps.
  times.Report(state, "bullet", static_cast<double>(kCharacterSteps) * kCharacters);
}
BENCHMARK(BM_CharacterMoves)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine functions use the scene, SDK and default material without a null check, so they rely
// on this having run.
void StartPhysicsForBench() {
  StartObjectSystem(&RegisterPhysicsClasses);
  StartVehicleModule(nullptr);
}
void StopPhysicsForBench() {
  StopObjectSystem();
  StopVehicleModule(nullptr);
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv, &StartPhysicsForBench, &StopPhysicsForBench); }
