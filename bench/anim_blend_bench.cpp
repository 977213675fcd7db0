// A MixerNode over four ClipNodes playing dense clips of 200 float curves, one evaluation per item,
// against a plain scalar loop that lerps the same four clips' frames and sums them with the same
// weights. The engine's heap allocations during the evaluations are printed (they must be 0: the
// evaluation's scratch comes from the thread's temporary label in the relocatable region, and every
// block of it is returned, which is printed too).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/mixer_node.h"
#include "animation/tests/nodes/clip_node_fixture.h"
#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "serialization/archives/relocatable_region.h"

namespace {

constexpr uint32_t kValues = 200;
constexpr uint32_t kFrames = 31;
constexpr float kRate = 30.0f;
constexpr int kClips = 4;
constexpr float kWeights[kClips] = {0.4f, 0.3f, 0.2f, 0.1f};
constexpr int kRuns = 50;

struct EngineBlend {
  EngineBlend() : graph(kValues, 0) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(-1, 1);
    for (int c = 0; c < kClips; ++c) {
      std::vector<float> frames(kValues * kFrames);
      for (float& v : frames) v = spread(random);
      clips.push_back(std::make_unique<DenseClip>(kValues, frames, kRate, false));
      graph.AddClip(*clips.back());
    }
    graph.constants.wantMotion = 0;
    mixer = AnimationNode::NewIn<MixerNode>(graph.blobs);
    for (int c = 0; c < kClips; ++c) {
      nodes[c] = graph.NewClipNode(*clips[c]);
      AnimationNode::ConnectNodes(nodes[c], mixer, -1, -1);
      mixer->SetInputWeight(c, kWeights[c]);
    }
    AnimationNode::BindTree(mixer, &graph.constants);
  }

  void Evaluate(float time) {
    const size_t before = GetEngineAllocationCount();
    for (ClipNode* node : nodes) node->time = time;
    graph.output.changed = 0;
    ValueMask::Clear(graph.set->written);
    mixer->Evaluate(&graph.constants, &graph.input, &graph.output);
    allocations += GetEngineAllocationCount() - before;
  }

  ClipGraphFixture graph;
  std::vector<std::unique_ptr<DenseClip>> clips;
  AnimationNode* mixer = nullptr;
  ClipNode* nodes[kClips] = {};
  size_t allocations = 0;
};

// The peer: the four clips' frames as plain arrays, lerped at the same time and summed.
struct LoopBlend {
  explicit LoopBlend(const EngineBlend& engine) {
    for (int c = 0; c < kClips; ++c) {
      const float* samples = engine.clips[c]->block.clip->Curves()->sampledCurves.samples.Elements();
      frames[c].assign(samples, samples + kValues * kFrames);
    }
    out.assign(kValues, 0.0f);
  }
  void Evaluate(float time) {
    const float position = time * kRate;
    uint32_t frame = static_cast<uint32_t>(position);
    if (frame > kFrames - 2) frame = kFrames - 2;
    const float t = position - static_cast<float>(frame);
    for (uint32_t i = 0; i < kValues; ++i) out[i] = 0.0f;
    for (int c = 0; c < kClips; ++c) {
      const float* a = frames[c].data() + frame * kValues;
      const float* b = a + kValues;
      const float w = kWeights[c];
      for (uint32_t i = 0; i < kValues; ++i) out[i] += w * (a[i] + (b[i] - a[i]) * t);
    }
  }
  std::vector<float> frames[kClips];
  std::vector<float> out;
};

EngineBlend& Engine() {
  static EngineBlend* blend = new EngineBlend;
  return *blend;
}

void BM_MixerOfFourClipsAgainstScalarLoop(benchmark::State& state) {
  EngineBlend& engine = Engine();
  static LoopBlend* loop = new LoopBlend(engine);
  float engineTime = 0.0f;
  float loopTime = 0.0f;
  const auto next = [](float& t) { t = t + 0.0137f > 0.99f ? 0.0f : t + 0.0137f; };
  RunPaired(
      state, "loop", 1.0,
      [&] {
        next(engineTime);
        engine.Evaluate(engineTime);
      },
      [&] {
        next(loopTime);
        loop->Evaluate(loopTime);
      },
      kRuns);
  benchmark::DoNotOptimize(engine.graph.set->values->Floats()[7]);
  benchmark::DoNotOptimize(loop->out[7]);
}
BENCHMARK(BM_MixerOfFourClipsAgainstScalarLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  GraphStageScheduler::Get();
  Engine();
  const size_t regionBefore = relocatable_region::GetUsedBytes();
  int result = RunWithRatios(argc, argv);
  // Both paths at one time must agree (the loop is the reference of the mix).
  Engine().Evaluate(0.5f);
  LoopBlend check(Engine());
  check.Evaluate(0.5f);
  float largest = 0.0f;
  for (uint32_t i = 0; i < kValues; ++i) {
    largest = std::fmax(largest, std::fabs(check.out[i] - Engine().graph.set->values->Floats()[i]));
  }
  std::printf("Largest difference from the loop: %g\n", largest);
  std::printf("Engine heap allocations during evaluations: %zu\n", Engine().allocations);
  std::printf("Scratch bytes left in the region after the run: %zu\n", relocatable_region::GetUsedBytes() - regionBefore);
  return result;
}
