// The 2D rigid-body component following its transform: 2,000 kinematic bodies with one engine box
// each, every transform moved and turned every frame for 300 frames; the transform's change
// message moves the engine body (SetPose). The peer is Chipmunk 7 (through its public API) moving
// the same number of kinematic bodies, a box shape each, by cpBodySetPosition, cpBodySetAngle and
// cpSpaceReindexShapesForBody after the same transform writes on entities without a body.
#include <benchmark/benchmark.h>
#include <chipmunk/chipmunk.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "bench/chipmunk_peer_scene.h"
#include "bench/physics2d_bench_scene.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/engine/world.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/module/physics2d_system.h"
#include "physics2d/rotation_2d.h"

namespace {

constexpr int kBodies = 2000;
constexpr int kFrames = 300;
constexpr float kHalfSize = 0.5f;

// The pose of body i at frame f: on a circle of its own, turning.
void PoseAt(int i, int frame, Float3& position, Quat& rotation) {
  const float t = 0.01f * static_cast<float>(frame);
  const float cx = static_cast<float>(i % 50) * 3.0f;
  const float cy = static_cast<float>(i / 50) * 3.0f;
  position = Float3{cx + std::cos(t + static_cast<float>(i)), cy + std::sin(t), 0.0f};
  const float angle = t * 0.5f;
  rotation = Quat{0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)};
}

using EngineScene = BenchBodies2D;

EngineScene& Scene() {
  static EngineScene scene = [] {
    EngineScene made;
    PolygonShape2D box;
    box.MakeBox(kHalfSize, kHalfSize);
    BodyShapeDescription2D shape;
    shape.shape = &box;
    for (int i = 0; i < kBodies; ++i) {
      Entity* entity = NewActiveBenchEntity2D("body");
      auto* body = static_cast<RigidBodyComponent2D*>(AddNewComponentOfClass(entity, kClassIdRigidBodyComponent2D));
      body->SetBodyType(kBodyKindKinematic2D);
      body->GetEngineBody()->AddShape(shape, true);
      made.transforms.push_back(GetTransformOfEntity(entity));
      made.bodies.push_back(body);
    }
    return made;
  }();
  return scene;
}

// The peer's transforms: the same writes, on entities without a body.
std::vector<TransformComponent*>& PeerTransforms() {
  static std::vector<TransformComponent*> transforms = [] {
    std::vector<TransformComponent*> made;
    for (int i = 0; i < kBodies; ++i) made.push_back(GetTransformOfEntity(NewActiveBenchEntity2D("body")));
    return made;
  }();
  return transforms;
}

using PeerScene = PeerSpaceBodies;

PeerScene& Peer() {
  static PeerScene scene = [] {
    PeerScene made;
    made.space = cpSpaceNew();
    const cpFloat side = 2.0 * kHalfSize;
    for (int i = 0; i < kBodies; ++i) {
      cpBody* body = cpSpaceAddBody(made.space, cpBodyNewKinematic());
      cpSpaceAddShape(made.space, cpBoxShapeNew(body, side, side, 0.0));
      made.bodies.push_back(body);
    }
    return made;
  }();
  return scene;
}

void EngineFrames(int firstFrame) {
  MoveTransformsThroughFrames(Scene().transforms, kBodies, firstFrame, kFrames, PoseAt);
}

void PeerFrames(int firstFrame) {
  PeerScene& scene = Peer();
  std::vector<TransformComponent*>& transforms = PeerTransforms();
  Float3 position;
  Quat rotation;
  for (int frame = firstFrame; frame < firstFrame + kFrames; ++frame) {
    for (int i = 0; i < kBodies; ++i) {
      PoseAt(i, frame, position, rotation);
      TransformComponent* transform = transforms[static_cast<size_t>(i)];
      transform->SetWorldPositionAndRotation(position, rotation);
      transform->GetWorldPositionAndRotation(&position, &rotation);
      cpBody* body = scene.bodies[static_cast<size_t>(i)];
      cpBodySetPosition(body, cpv(position.x, position.y));
      cpBodySetAngle(body, GetRotationAngle2D(rotation));
      cpSpaceReindexShapesForBody(scene.space, body);
    }
  }
}

void BM_KinematicBodiesFollowTheirTransforms(benchmark::State& state) {
  Scene();
  Peer();
  PeerTransforms();
  // Both sides must end where the last frame put them.
  EngineFrames(0);
  PeerFrames(0);
  Float3 position;
  Quat rotation;
  PoseAt(kBodies - 1, kFrames - 1, position, rotation);
  const Float2 engineEnd = Scene().bodies.back()->GetEngineBody()->transform.position;
  const cpVect peerEnd = cpBodyGetPosition(Peer().bodies.back());
  if (std::fabs(engineEnd.x - position.x) > 1e-4f || std::fabs(peerEnd.x - position.x) > 1e-4) {
    state.SkipWithError("a body did not follow its transform");
    return;
  }
  TimeFramesInTurn(state, kFrames, static_cast<double>(kBodies) * kFrames, EngineFrames, PeerFrames);
}
BENCHMARK(BM_KinematicBodiesFollowTheirTransforms)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunPhysics2DBenchmarks(argc, argv); }
