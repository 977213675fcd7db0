// What the 2D physics benchmarks that run components share: the module started, the object system
// with the module's classes (so the scene record and its world exist) and settings in slot 16, and
// the active entities with a transform that carry the benchmarks' components.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"

#include "objects/core/object_system_lifecycle.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/module/physics2d_system.h"

inline void StartPhysics2DForBench() {
  StartPhysics2DModule(nullptr);
  StartObjectSystem(&RegisterPhysics2DClasses);
  auto* settings = static_cast<Physics2DSystem*>(
      CreateObjectOfType(&Physics2DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  settings->ResetToDefaults();
  SetGlobalSlot(kSlotPhysics2DSystem, settings);
}

// The main of a 2D benchmark program: the game heaps, the module started, then the benchmarks and
// their ratios.
inline int RunPhysics2DBenchmarks(int argc, char** argv) {
  SetUpGameHeaps();
  StartPhysics2DForBench();
  return RunWithRatios(argc, argv);
}

inline Entity* NewActiveBenchEntity2D(const char* name) {
  return CreateEntityWithFlags(CoreString(name), true, 0, "TransformComponent", nullptr);
}

// The transforms and bodies of a benchmark scene, in creation order.
struct BenchBodies2D {
  std::vector<TransformComponent*> transforms;
  std::vector<RigidBodyComponent2D*> bodies;
  // Each body back at startOf(i), unturned, still and awake (the transform's move carries the body
  // along).
  template <typename StartOf>
  void Reset(StartOf startOf) {
    for (size_t i = 0; i < bodies.size(); ++i) {
      transforms[i]->SetWorldPositionAndRotation(startOf(static_cast<int>(i)), Quat{0.0f, 0.0f, 0.0f, 1.0f});
      Body2DCore* body = bodies[i]->GetEngineBody();
      body->velocity = Float2{0.0f, 0.0f};
      body->spin = 0.0f;
      body->Wake();
    }
  }
};

// The timed loop of a benchmark that replays one scene in both engines: each iteration puts each
// scene back at its start untimed, then times its run; the ratio is reported per step.
template <typename ResetEngine, typename RunEngine, typename ResetPeer, typename RunPeer>
void TimeResetScenes(benchmark::State& state, ResetEngine resetEngine, RunEngine runEngine, ResetPeer resetPeer,
                     RunPeer runPeer, double steps) {
  PairedTimes times;
  for (auto _ : state) {
    resetEngine();
    times.engine += TimeNanoseconds(runEngine);
    resetPeer();
    times.peer += TimeNanoseconds(runPeer);
  }
  times.Report(state, "chipmunk", steps);
}

// Frames [first, first + frames) of a moving scene on the engine's side: transform i of count set to
// poseAt(i, frame, position, rotation) frame by frame; the engine follows its transforms itself.
// Times the engine's and the peer's runs of frames in turn, each iteration the frames after the last
// one's (the first kFrames frames ran before, to settle both), and reports their ratio per item.
template <typename RunEngine, typename RunPeer>
void TimeFramesInTurn(benchmark::State& state, int frames, double items, RunEngine runEngine, RunPeer runPeer) {
  PairedTimes times;
  int first = frames;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { runEngine(first); });
    times.peer += TimeNanoseconds([&] { runPeer(first); });
    first += frames;
  }
  times.Report(state, "chipmunk", items);
}

template <typename PoseAt>
void MoveTransformsThroughFrames(const std::vector<TransformComponent*>& transforms, int count, int first, int frames,
                                 PoseAt poseAt) {
  Float3 position;
  Quat rotation;
  for (int frame = first; frame < first + frames; ++frame) {
    for (int i = 0; i < count; ++i) {
      poseAt(i, frame, position, rotation);
      transforms[static_cast<size_t>(i)]->SetWorldPositionAndRotation(position, rotation);
    }
  }
}
