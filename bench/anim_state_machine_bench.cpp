// ControllerNode::Step of 1,000 controller nodes (two layers on one state machine of 8 states, each
// state a one-dimensional tree of 3 clips on both motion tracks, transitions firing at their exit
// points) against a plain loop over the same 1,000 characters that weights and times the same clips
// and tests the same exit points without the node graph, in the same program; ns per node. The
// sub-graph is made of the real node classes (layer mixers, mixers, snapshots, clip nodes) over
// registered clip assets, as the animation module installs them. The allocation count of the steps is printed (it must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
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

// The peer: the same 1,000 characters as plain records, without the node graph. Each frame it
// weights the same three clips on both tracks from the same parameter (the one-dimensional tree),
// times every clip of the state (and of the destination while a transition runs, which starts
// where the source's time passed the exit point, as the engine's does), tests the same exit point
// on the looping state time, advances the same fade, weights the two sides of both tracks and the
// second layer by its weight and the share of its track that plays. Each clip it plays gets what a
// step writes into a clip node: its settings (for the clips of weight) and the state's timing.
constexpr float kClipLengths[3] = {1.0f, 1.5f, 2.0f};
constexpr float kThresholds[3] = {0.0f, 0.5f, 1.0f};
constexpr float kExitPoint = 0.6f;
constexpr float kFade = 0.25f;
constexpr float kTrackWeights[2] = {1.0f, 0.5f};

// What a step writes into a clip node: its weight and times, the settings its state and tree give
// it, and the state's timing.
struct PlainClip {
  float weight = 0.0f;
  float time = 0.0f;
  float previousTime = 0.0f;
  float timeScale = 0.0f;
  uint8_t mirror = 0;
  float phaseOffset = 0.0f;
  uint32_t stateIds[3] = {};
  uint32_t extraWord = 0;
  uint32_t thirdFlag = 0;
  float stateTime = 0.0f;
  float stateDuration = 0.0f;
  float stateSpeed = 0.0f;
  float speedMultiplier = 0.0f;
  const void* memory = nullptr;
  uint32_t playPhase = 0;
  uint8_t firstFlag = 0;
  uint8_t secondFlag = 0;
  uint32_t messageMask = 0;
};
struct PlainSide {
  uint32_t state = 0;
  float time = 0.0f;
  float duration = 0.0f;
  PlainClip clips[2][3];
};
struct PlainCharacter {
  float parameter = 0.0f;
  bool inTransition = false;
  float progress = 0.0f;
  PlainSide sides[2];
  float sideWeights[2][2] = {{1.0f, 0.0f}, {1.0f, 0.0f}};
  float layerWeight = 0.0f;
};

// The one-dimensional tree: the two clips whose thresholds hold the parameter share the weight.
void WeightTree(float parameter, float* weights) {
  weights[0] = weights[1] = weights[2] = 0.0f;
  if (parameter <= kThresholds[0]) {
    weights[0] = 1.0f;
    return;
  }
  for (int k = 0; k < 2; ++k) {
    if (parameter <= kThresholds[k + 1]) {
      const float t = (parameter - kThresholds[k]) / (kThresholds[k + 1] - kThresholds[k]);
      weights[k] = 1.0f - t;
      weights[k + 1] = t;
      return;
    }
  }
  weights[2] = 1.0f;
}

// Weights and times the clips of one side; returns the state time before the step. A side that
// starts this step begins startSeconds into its state.
float PlayPlainSide(PlainSide& side, float parameter, float step, const float* startSeconds = nullptr) {
  float length = 0.0f;
  float occlusion = 1.0f - kTrackWeights[1];
  for (int track = 0; track < 2; ++track) {
    float weights[3];
    WeightTree(parameter, weights);
    float blended = 0.0f;
    for (int k = 0; k < 3; ++k) {
      side.clips[track][k].weight = weights[k];
      blended += weights[k] * kClipLengths[k];
    }
    length += blended * kTrackWeights[track] * (track == 0 ? occlusion : 1.0f);
  }
  if (length == 0.0f) length = 1.0f;
  side.duration = length;
  const float previous = startSeconds != nullptr ? *startSeconds / length - step / length : side.time;
  const float now = startSeconds != nullptr ? *startSeconds / length : previous + step / length;
  for (int track = 0; track < 2; ++track) {
    for (int k = 0; k < 3; ++k) {
      PlainClip& clip = side.clips[track][k];
      if (clip.weight > 0.0f) {
        clip.timeScale = 1.0f;
        clip.mirror = 0;
        clip.phaseOffset = 0.0f;
        for (uint32_t& id : clip.stateIds) id = side.state;
        clip.extraWord = 0;
        clip.thirdFlag = 0;
      }
      clip.previousTime = kClipLengths[k] * previous;
      clip.time = kClipLengths[k] * now;
      clip.stateTime = now;
      clip.stateDuration = length;
      clip.stateSpeed = 1.0f;
      clip.speedMultiplier = 1.0f;
      clip.memory = &side;
      clip.playPhase = 2;
      clip.firstFlag = 1;
      clip.secondFlag = 1;
      clip.messageMask = clip.weight > 0.0f ? 28u : 0u;
    }
  }
  side.time = now;
  return previous;
}

// The exit-point test on a looping state time; the overshoot past the exit point when it fires.
bool PassesExitPoint(float previous, float current, float* overshoot) {
  const float p = std::trunc(previous);
  const float c = std::trunc(current);
  if (kExitPoint > previous - p && current - p >= kExitPoint) {
    *overshoot = (current - p) - kExitPoint;
    return true;
  }
  if (c != p && kExitPoint > previous - c && current - c >= kExitPoint) {
    *overshoot = (current - c) - kExitPoint;
    return true;
  }
  return false;
}

inline void StepCharacter(PlainCharacter& c, float step) {
  {
    PlainSide& source = c.sides[0];
    PlainSide& destination = c.sides[1];
    const float previous = PlayPlainSide(source, c.parameter, step);
    float delta = step / source.duration;
    float overshoot = 0.0f;
    bool started = false;
    // The second layer's track plays while its side holds weight.
    float playing = 0.0f;
    for (const PlainClip& clip : source.clips[1]) playing = clip.weight > 0.0f ? 1.0f : playing;
    c.layerWeight = kTrackWeights[1] * playing;
    if (!c.inTransition && PassesExitPoint(previous, source.time, &overshoot)) {
      c.inTransition = true;
      c.progress = 0.0f;
      destination.state = (source.state + 1) % kStates;
      delta = overshoot;
      started = true;
    }
    if (!c.inTransition) {
      for (auto& w : c.sideWeights) w[0] = 1.0f, w[1] = 0.0f;
      return;
    }
    const float startSeconds = overshoot * source.duration;
    PlayPlainSide(destination, c.parameter, step, started ? &startSeconds : nullptr);
    c.progress += delta / kFade;
    const float t = c.progress > 1.0f ? 1.0f : c.progress;
    for (auto& w : c.sideWeights) w[0] = 1.0f - t, w[1] = t;
    if (c.progress >= 1.0f) {
      source = destination;
      c.inTransition = false;
    }
  }
}

void StepPlain(std::vector<PlainCharacter>& characters, float step) {
  for (PlainCharacter& c : characters) StepCharacter(c, step);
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

void BM_PlainCharacterLoop(benchmark::State& state) {
  std::vector<PlainCharacter> characters(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    characters[i].parameter = 0.001f * static_cast<float>(i);
    StepCharacter(characters[i], kStep * static_cast<float>(i % 97));  // spread as the engine's are
  }
  for (auto _ : state) {
    StepPlain(characters, kStep);
    benchmark::DoNotOptimize(characters.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_PlainCharacterLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  Crowd();
  int result = RunWithRatios(argc, argv, {{"BM_ControllerStep", "BM_PlainCharacterLoop"}});
  std::printf("Allocations during controller steps: %zu\n", Crowd().allocations);
  return result;
}
