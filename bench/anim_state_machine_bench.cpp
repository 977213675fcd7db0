// ControllerNode::Step of 1,000 controller nodes (two layers on one state machine of 8 states, each
// state a one-dimensional tree of 3 clips on both motion tracks, transitions firing at their exit
// points) against a plain loop over 1,000 hand-written two-state machines that test one float
// condition and lerp a fade, in the same program; ns per node. The sub-graph is made of the real node
// classes (layer mixers, mixers, snapshots, clip nodes) over registered clip assets, as the animation
// module installs them. The allocation count of the steps is printed (it must be 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/nodes/controller_subgraph_node_classes.h"
#include "animation/tests/clip_runtime_fixture.h"
#include "animation/tests/controller/controller_node_fixture.h"
#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"

namespace {

constexpr int kNodes = 1000;
constexpr uint32_t kStates = 8;
constexpr float kStep = 1.0f / 60.0f;
constexpr uint32_t kSpeedParameter = 7;

// A registered clip asset of one held value lasting the given seconds.
struct HeldClip {
  explicit HeldClip(float seconds) : block(1, {0.0f, 1.0f}, 1.0f / seconds) {
    asset = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    asset->clipBlob = block.clip;
  }
  DenseClipBlock block;
  ClipAsset* asset = nullptr;
};

bool StartObjects() {
  StartObjectSystem(&RegisterClipAssetClasses);
  return true;
}

struct EngineCrowd {
  bool objectsStarted = StartObjects();
  RegionBlobAllocator blobs{25};
  PageAllocator pages;
  HeldClip clips[3] = {HeldClip(1.0f), HeldClip(1.5f), HeldClip(2.0f)};
  SketchController controller;
  ControllerSketch sketch;
  std::vector<ControllerNode*> controllers;
  size_t allocations = 0;

  EngineCrowd() {
    GraphStageScheduler::Get();
    SetControllerSubgraphNodes(&GetControllerSubgraphNodeClasses());
    for (const HeldClip& clip : clips) controller.clips.PushBack(clip.asset->GetObjectId());
    sketch.Build(pages, {0, 0}, {0, 1}, 1, kStates, 2);
    sketch.Parameters(pages, {{kSpeedParameter, kValueKindFloat, 0}}, 1, 0, 0);
    sketch.Layer(1)->timingFollowsWeight = 1;
    sketch.Layer(1)->defaultWeight = 0.5f;
    for (uint32_t s = 0; s < kStates; ++s) {
      const SketchTree tree{{0, 1, 2}, {0.0f, 0.5f, 1.0f}, kSpeedParameter};
      SetSketchTrees(sketch.State(0, s), {tree, tree}, pages);
      TransitionDefinition* t = sketch.Transitions(pages, 0, static_cast<int32_t>(s), 1);
      t->destination = (s + 1) % kStates;
      t->hasExitPoint = 1;
      t->exitPoint = 0.6f;
      t->duration = 0.25f;
    }
    controller.definition = sketch.root;
    for (int i = 0; i < kNodes; ++i) {
      auto* node = AnimationNode::NewIn<ControllerNode>(blobs);
      node->SetController(&controller);
      NodeParameters(*node)->Floats()[0] = 0.001f * static_cast<float>(i);
      node->Step(kStep * static_cast<float>(i % 97));  // spread the machines over their states
      controllers.push_back(node);
    }
  }
  void StepAll() {
    const size_t before = GetEngineAllocationCount();
    for (ControllerNode* node : controllers) node->Step(kStep);
    allocations += GetEngineAllocationCount() - before;
  }
};

EngineCrowd& Crowd() {
  static EngineCrowd* crowd = new EngineCrowd();
  return *crowd;
}

// The peer: a machine of two states that leaves its state when its time passes a threshold and
// fades over a fixed duration.
struct TwoStateMachine {
  int state = 0;
  float time = 0.0f;
  float exit = 0.6f;
  float fade = 0.0f;
  float fadeDuration = 0.25f;
  bool fading = false;
  float weight = 1.0f;
};

void StepPlain(std::vector<TwoStateMachine>& machines, float step) {
  for (TwoStateMachine& m : machines) {
    m.time += step;
    if (!m.fading && m.time > m.exit) {
      m.fading = true;
      m.fade = 0.0f;
    }
    if (m.fading) {
      m.fade += step / m.fadeDuration;
      if (m.fade >= 1.0f) {
        m.fading = false;
        m.state = 1 - m.state;
        m.time = 0.0f;
        m.fade = 1.0f;
      }
    }
    m.weight = 1.0f + (0.0f - 1.0f) * m.fade;
  }
}

void BM_ControllerStep(benchmark::State& state) {
  EngineCrowd& crowd = Crowd();
  for (auto _ : state) {
    crowd.StepAll();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_ControllerStep)->Unit(benchmark::kMicrosecond);

void BM_PlainTwoStateLoop(benchmark::State& state) {
  std::vector<TwoStateMachine> machines(kNodes);
  for (int i = 0; i < kNodes; ++i) machines[i].time = 0.001f * static_cast<float>(i);
  for (auto _ : state) {
    StepPlain(machines, kStep);
    benchmark::DoNotOptimize(machines.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_PlainTwoStateLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  Crowd();
  int result = RunWithRatios(argc, argv, {{"BM_ControllerStep", "BM_PlainTwoStateLoop"}});
  std::printf("Allocations during controller steps: %zu\n", Crowd().allocations);
  return result;
}
