// The 2D module's whole fixed step: 1,000 unit boxes with rigid bodies and transforms, in a grid of
// 50 columns, falling onto a ground collider for 300 steps of 1/50 s (the world advanced with the
// settings' 8 and 3 passes, every awake body's pose written back to its transform). The peer is
// Chipmunk 7 (through its public API) on the same scene: cpSpaceStep with 8 iterations, then a
// plain loop that reads each awake body's position and angle and writes that pose into a transform
// of its own (SetWorldPositionAndRotationWithoutNotify, the z turn replaced as the engine does).
// Both let resting bodies sleep by the engine's defaults. Every iteration starts both scenes again
// from the grid, at rest; only the steps are timed.
#include <benchmark/benchmark.h>
#include <chipmunk/chipmunk.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "bench/chipmunk_peer_scene.h"
#include "bench/physics2d_bench_scene.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/engine/world.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/rotation_2d.h"

namespace {

constexpr int kBoxes = 1000;
constexpr int kColumns = 50;
constexpr int kSteps = 300;
constexpr float kStep = 0.02f;
constexpr float kGroundHalfWidth = 60.0f;

Float3 StartOf(int i) {
  return Float3{(static_cast<float>(i % kColumns) - 0.5f * kColumns) * 1.5f, 1.0f + 1.5f * static_cast<float>(i / kColumns),
                0.0f};
}

using EngineScene = BenchBodies2D;

EngineScene& Scene() {
  static EngineScene scene = [] {
    EngineScene made;
    Entity* ground = NewActiveBenchEntity2D("box");
    GetTransformOfEntity(ground)->SetWorldPosition(Float3{0.0f, -0.5f, 0.0f});
    auto* groundBox = static_cast<BoxCollision2D*>(AddNewComponentOfClass(ground, kClassIdBoxCollision2D));
    groundBox->size = Float2{2.0f * kGroundHalfWidth, 1.0f};
    groundBox->RebuildShapes(false, nullptr);
    for (int i = 0; i < kBoxes; ++i) {
      Entity* entity = NewActiveBenchEntity2D("box");
      GetTransformOfEntity(entity)->SetWorldPosition(StartOf(i));
      made.bodies.push_back(
          static_cast<RigidBodyComponent2D*>(AddNewComponentOfClass(entity, kClassIdRigidBodyComponent2D)));
      AddNewComponentOfClass(entity, kClassIdBoxCollision2D);
      made.transforms.push_back(GetTransformOfEntity(entity));
    }
    return made;
  }();
  return scene;
}

void ResetEngineScene() { Scene().Reset(&StartOf); }

struct PeerScene : PeerSpaceBodies {
  std::vector<TransformComponent*> transforms;
};

PeerScene& Peer() {
  static PeerScene scene = [] {
    PeerScene made;
    made.space = NewPeerSpace(DefaultGravityY, kDefaultSleepDelay, kDefaultSleepSpeedLimit);
    // The peer multiplies the two frictions; the engine takes their geometric mean.
    const cpFloat friction = std::sqrt(static_cast<double>(DefaultFriction));
    cpShape* ground = cpSpaceAddShape(
        made.space, cpBoxShapeNew2(cpSpaceGetStaticBody(made.space), cpBBNew(-kGroundHalfWidth, -1.0, kGroundHalfWidth, 0.0), 0.0));
    cpShapeSetFriction(ground, friction);
    for (int i = 0; i < kBoxes; ++i) {
      cpBody* body = cpSpaceAddBody(made.space, cpBodyNew(1.0, cpMomentForBox(1.0, 1.0, 1.0)));
      cpShape* box = cpSpaceAddShape(made.space, cpBoxShapeNew(body, 1.0, 1.0, 0.0));
      cpShapeSetFriction(box, friction);
      made.bodies.push_back(body);
      made.transforms.push_back(GetTransformOfEntity(NewActiveBenchEntity2D("box")));
    }
    return made;
  }();
  return scene;
}

void ResetPeerScene() {
  PeerScene& scene = Peer();
  ResetPeerBodies(scene.bodies, &StartOf);
  for (int i = 0; i < kBoxes; ++i)
    scene.transforms[static_cast<size_t>(i)]->SetWorldPositionAndRotationWithoutNotify(StartOf(i), Quat{0.0f, 0.0f, 0.0f, 1.0f});
}

void EngineSteps() {
  Physics2DModule* module = GetPhysics2DModule();
  for (int step = 0; step < kSteps; ++step) module->RunFixedStep();
}

void PeerSteps() {
  PeerScene& scene = Peer();
  for (int step = 0; step < kSteps; ++step) {
    cpSpaceStep(scene.space, kStep);
    for (int i = 0; i < kBoxes; ++i) {
      cpBody* body = scene.bodies[static_cast<size_t>(i)];
      if (cpBodyIsSleeping(body)) continue;
      TransformComponent* transform = scene.transforms[static_cast<size_t>(i)];
      Float3 position;
      Quat rotation;
      transform->GetWorldPositionAndRotation(&position, &rotation);
      const cpVect at = cpBodyGetPosition(body);
      position.x = static_cast<float>(at.x);
      position.y = static_cast<float>(at.y);
      transform->SetWorldPositionAndRotationWithoutNotify(
          position, ReplaceZRotation(rotation, static_cast<float>(cpBodyGetAngle(body))));
    }
  }
}

// The boxes' mean heights once both scenes ran their steps.
bool BothLanded(double& engineMean, double& peerMean) {
  engineMean = peerMean = 0.0;
  for (int i = 0; i < kBoxes; ++i) {
    engineMean += Scene().transforms[static_cast<size_t>(i)]->GetWorldPosition().y;
    peerMean += Peer().transforms[static_cast<size_t>(i)]->GetWorldPosition().y;
  }
  engineMean /= kBoxes;
  peerMean /= kBoxes;
  double startMean = 0.0;
  for (int i = 0; i < kBoxes; ++i) startMean += StartOf(i).y;
  startMean /= kBoxes;
  // Both fell and stayed above the ground (a standing column of 20 unit boxes has its mean centre
  // near 10; the peer's columns lean and fall over more often, so its mean lies lower).
  return engineMean < startMean - 2.0 && peerMean < startMean - 2.0 && engineMean > 0.5 && peerMean > 0.5;
}

void BM_FixedStepWithPoseWriteBack(benchmark::State& state) {
  Scene();
  Peer();
  ResetEngineScene();
  ResetPeerScene();
  EngineSteps();
  PeerSteps();
  double engineMean = 0.0, peerMean = 0.0;
  if (!BothLanded(engineMean, peerMean)) {
    state.SkipWithError("the two scenes did not fall alike");
    return;
  }
  state.counters["engine_mean_y"] = engineMean;
  state.counters["peer_mean_y"] = peerMean;
  TimeResetScenes(state, ResetEngineScene, EngineSteps, ResetPeerScene, PeerSteps, static_cast<double>(kSteps));
}
BENCHMARK(BM_FixedStepWithPoseWriteBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunPhysics2DBenchmarks(argc, argv); }
