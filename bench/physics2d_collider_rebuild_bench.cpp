// 2D box colliders on the scene's static body, every one moved every frame: each move rebuilds the
// collider's shape (the old body shape leaves the body and the broad phase, the new one is made from
// the moved corners and inserted). The peer is Chipmunk 7 doing the same per box after the same
// transform writes on entities without a collider: cpSpaceRemoveShape, cpShapeFree, cpPolyShapeNew
// with the moved box's corners and cpSpaceAddShape on the space's static body.
#include <benchmark/benchmark.h>
#include <chipmunk/chipmunk.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "bench/physics2d_bench_scene.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/engine/world.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/module/physics2d_system.h"

namespace {

constexpr int kBoxes = 1000;
constexpr int kFrames = 100;

// Box i at frame f: on a grid cell of its own, sliding and turning a little.
void PoseAt(int i, int frame, Float3& position, Quat& rotation) {
  const float t = 0.01f * static_cast<float>(frame);
  position = Float3{static_cast<float>(i % 40) * 3.0f + std::cos(t + static_cast<float>(i)),
                    static_cast<float>(i / 40) * 3.0f + std::sin(t), 0.0f};
  const float angle = 0.5f * t;
  rotation = Quat{0.0f, 0.0f, std::sin(0.5f * angle), std::cos(0.5f * angle)};
}

struct EngineScene {
  std::vector<TransformComponent*> transforms;
  std::vector<BoxCollision2D*> boxes;
};

EngineScene& Scene() {
  static EngineScene scene = [] {
    EngineScene made;
    for (int i = 0; i < kBoxes; ++i) {
      Entity* entity = NewActiveBenchEntity2D("box");
      made.boxes.push_back(static_cast<BoxCollision2D*>(AddNewComponentOfClass(entity, kClassIdBoxCollision2D)));
      made.transforms.push_back(GetTransformOfEntity(entity));
    }
    return made;
  }();
  return scene;
}

struct PeerScene {
  cpSpace* space = nullptr;
  std::vector<TransformComponent*> transforms;
  std::vector<cpShape*, PeerAllocator<cpShape*>> shapes;
};

// The moved box's corners from its transform, as the collider maps them.
void PeerCorners(const TransformComponent& transform, cpVect corners[4]) {
  const Matrix44 m = transform.GetLocalToWorldMatrix();
  const float local[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  for (int c = 0; c < 4; ++c) {
    corners[c] = cpv(m.m[0] * local[c][0] + m.m[4] * local[c][1] + m.m[12],
                     m.m[1] * local[c][0] + m.m[5] * local[c][1] + m.m[13]);
  }
}

PeerScene& Peer() {
  static PeerScene scene = [] {
    PeerScene made;
    made.space = cpSpaceNew();
    for (int i = 0; i < kBoxes; ++i) {
      TransformComponent* transform = GetTransformOfEntity(NewActiveBenchEntity2D("box"));
      cpVect corners[4];
      PeerCorners(*transform, corners);
      made.shapes.push_back(cpSpaceAddShape(
          made.space, cpPolyShapeNew(cpSpaceGetStaticBody(made.space), 4, corners, cpTransformIdentity, 0.0)));
      made.transforms.push_back(transform);
    }
    return made;
  }();
  return scene;
}

void EngineFrames(int firstFrame) {
  MoveTransformsThroughFrames(Scene().transforms, kBoxes, firstFrame, kFrames, PoseAt);
}

void PeerFrames(int firstFrame) {
  PeerScene& scene = Peer();
  Float3 position;
  Quat rotation;
  cpVect corners[4];
  cpBody* ground = cpSpaceGetStaticBody(scene.space);
  for (int frame = firstFrame; frame < firstFrame + kFrames; ++frame) {
    for (int i = 0; i < kBoxes; ++i) {
      PoseAt(i, frame, position, rotation);
      TransformComponent* transform = scene.transforms[static_cast<size_t>(i)];
      transform->SetWorldPositionAndRotation(position, rotation);
      cpShape*& shape = scene.shapes[static_cast<size_t>(i)];
      cpSpaceRemoveShape(scene.space, shape);
      cpShapeFree(shape);
      PeerCorners(*transform, corners);
      shape = cpSpaceAddShape(scene.space, cpPolyShapeNew(ground, 4, corners, cpTransformIdentity, 0.0));
    }
  }
}

void BM_StaticBoxCollidersRebuildWhenMoved(benchmark::State& state) {
  Scene();
  Peer();
  const uint32_t buildsBefore = Scene().boxes.back()->buildCount;
  EngineFrames(0);
  PeerFrames(0);
  // Every move rebuilt the shape, and the last one stands where the last frame put the box.
  BoxCollision2D* last = Scene().boxes.back();
  Float3 position;
  Quat rotation;
  PoseAt(kBoxes - 1, kFrames - 1, position, rotation);
  if (last->buildCount - buildsBefore != static_cast<uint32_t>(kFrames) || last->bodyShapes.size != 1 ||
      std::fabs(last->GetBounds().center.x - position.x) > 1e-3f ||
      GetSceneGroundBody2D()->shapeCount != kBoxes) {
    state.SkipWithError("a box did not rebuild where it was moved");
    return;
  }
  TimeFramesInTurn(state, kFrames, static_cast<double>(kBoxes) * kFrames, EngineFrames, PeerFrames);
}
BENCHMARK(BM_StaticBoxCollidersRebuildWhenMoved)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunPhysics2DBenchmarks(argc, argv); }
