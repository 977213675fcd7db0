// Bound clip values: writing 100 outputs (60 transform channels on 60 transforms, 20 float fields,
// 20 transforms' worth of each channel) through WriteTransformValues and WriteFloatValues, against a
// plain loop of the same quiet setters and stores; and building the clip set of 8 clips with 300
// bindings each (goal: under 2 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "animation/bindings/bound_value_set.h"
#include "animation/tests/bindings/clip_set_fixture.h"
#include "animation/tests/bindings/runtime_hierarchy.h"
#include "bench/bench_support.h"
#include "foundation/math/quaternion.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/geometry/geometry_types.h"
#include "objects/transforms/transform.h"
#include "serialization/archives/blob_allocator.h"

namespace {

// Times two things: writing prepared clip values to transforms and float fields against a
// hand-written loop, and building a binding set from several clips. BoundScene compiles one clip,
// builds its binding set, binds that to a small hierarchy and makes the value array, each step
// feeding the next. In the timed loop Vary fills the value array, then Write or Loop spreads it
// over the same transforms. BuildInput prepares its clips once, and the second benchmark builds
// and releases a set in each iteration.
constexpr MemoryTag kBenchTag = 40;
constexpr int kTransforms = 60;
constexpr int kFloats = 20;
constexpr int kRuns = 20;
constexpr int kBuildClips = 8;
constexpr int kBuildBindings = 300;

TransformComponent* NewNode(const char* name, TransformComponent* parent) {
  return NewRuntimeNode(name, parent, kBenchTag);
}

// Must format names just as BoundScene names its nodes, because the transform keys identify a node
// by this hash of its path below root.
uint32_t NameHash(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "n%d", i);
  return ComputeCrc32String(name);
}

struct BoundScene {
  BoundScene() {
    StartCoreObjectSystemOnce();
    root = NewNode("root", nullptr);
    char name[16];
    std::vector<AnimationBindingKey> keys;
    for (int i = 0; i < kTransforms; ++i) {
      std::snprintf(name, sizeof name, "n%d", i);
      nodes.push_back(NewNode(name, root));
      // Nodes 0 to 19 get position, 20 to 39 rotation and the rest scale, one channel each; Loop
      // repeats the same split.
      const uint32_t channel = i < 20 ? kTransformChannelPosition : i < 40 ? kTransformChannelRotation : kTransformChannelScale;
      keys.push_back(TransformKey(NameHash(i), channel));
    }
    for (int i = 0; i < kFloats; ++i) keys.push_back(FloatKey(1000 + i));
    // The third argument counts single floats: 60 for positions, 80 for rotations, 60 for scales
    // and 20 for the fields, 220 in all.
    if (!MakeCompiledClip(clip, keys, 20 * 3 + 20 * 4 + 20 * 3 + kFloats, {})) std::abort();
    DynamicArray<ClipAsset*> clips;
    clips.ReserveElements(1);
    clips.PushBack(&clip);
    set = BuildClipBindingSetFromClips(clips, allocator);
    clips.FreeStorage();
    if (set == nullptr) std::abort();
    bound = BindControllerValuesToTransforms(*set, *root, nullptr, true, allocator);
    values = BuildValueArray(static_cast<const ValueBindingSet*>(set->core->ownerBlock), allocator);
    if (bound == nullptr || values == nullptr || bound->transformCount != kTransforms) std::abort();
    // The float fields as resolution binds them (kind 5 on a field's address).
    for (int i = 0; i < kFloats; ++i) {
      bound->floatProperties[i] = BoundAnimationProperty{reinterpret_cast<uintptr_t>(&fields[i]), 5, nullptr, nullptr};
    }
    // Who gets which slot, for the plain loop.
    for (uint32_t i = 0; i < bound->transformCount; ++i) {
      // Loop picks the setter by index alone, so it relies on the bound order being positions,
      // then rotations, then scales.
      targets.push_back(static_cast<TransformComponent*>(bound->transformTargets[i].target));
    }
  }

  // New values every run, so that every store changes something.
  void Vary(float step) {
    for (uint32_t i = 0; i < values->positions.count; ++i) values->Positions()[i] = Vector4f{step, 1, 2, 0};
    const Quat q = QuaternionNormalize({0.1f, step, 0.3f, 0.9f});
    for (uint32_t i = 0; i < values->rotations.count; ++i) values->Rotations()[i] = Vector4f{q.x, q.y, q.z, q.w};
    for (uint32_t i = 0; i < values->scales.count; ++i) values->Scales()[i] = Vector4f{1, step, 1, 0};
    for (uint32_t i = 0; i < values->floats.count; ++i) values->Floats()[i] = step + static_cast<float>(i);
  }

  void Write() {
    // The counter is read on both sides of the writes, so Vary's work and the scene's construction
    // stay out of the total.
    const size_t before = GetEngineAllocationCount();
    WriteTransformValues(*bound, *values, nullptr);
    WriteFloatValues(*bound, *values);
    allocations += GetEngineAllocationCount() - before;
  }

  // The same setters and stores, straight from the arrays.
  void Loop() {
    // Each channel has its own packed array and so needs its own cursor: transform 45 is the sixth
    // scale and reads Scales()[5].
    int p = 0;
    int r = 0;
    int s = 0;
    for (int i = 0; i < kTransforms; ++i) {
      TransformComponent* transform = targets[i];
      if (i < 20) {
        const Vector4f& v = values->Positions()[p++];
        transform->SetLocalPositionQuiet(Float4{v.x, v.y, v.z, v.w});
      } else if (i < 40) {
        const Vector4f& v = values->Rotations()[r++];
        transform->SetLocalRotationQuiet(Quat{v.x, v.y, v.z, v.w});
      } else {
        const Vector4f& v = values->Scales()[s++];
        transform->SetLocalScaleQuiet(Float4{v.x, v.y, v.z, v.w});
      }
    }
    const float* floats = values->Floats();
    for (int i = 0; i < kFloats; ++i) {
      if (loopFields[i] != floats[i]) ++loopChanges;
      loopFields[i] = floats[i];
    }
  }

  RegionBlobAllocator allocator{25};
  ClipAsset clip{kMemoryTagDefault, 0};
  TransformComponent* root = nullptr;
  std::vector<TransformComponent*> nodes;
  std::vector<TransformComponent*> targets;
  ClipBindingSet* set = nullptr;
  BoundValueSet* bound = nullptr;
  AnimatedValueArray* values = nullptr;
  // bound->floatProperties holds the addresses of these elements, so the scene must not be copied
  // or moved once it is built.
  float fields[kFloats] = {};
  float loopFields[kFloats] = {};
  int64_t loopChanges = 0;
  size_t allocations = 0;
};

BoundScene& Scene() {
  static BoundScene* scene = new BoundScene;
  return *scene;
}

void BM_WriteBoundValuesAgainstPlainLoop(benchmark::State& state) {
  BoundScene& scene = Scene();
  float step = 0.0f;
  RunPaired(
      state, "loop", kTransforms + kFloats,
      [&] {
        // Both callbacks advance the same step, so neither repeats values the other has just
        // written to the shared transforms. Both also pay for Vary.
        scene.Vary(step += 0.001f);
        scene.Write();
      },
      [&] {
        scene.Vary(step += 0.001f);
        scene.Loop();
      },
      kRuns);
  benchmark::DoNotOptimize(scene.fields[3]);
  benchmark::DoNotOptimize(scene.loopChanges);
}
BENCHMARK(BM_WriteBoundValuesAgainstPlainLoop)->Unit(benchmark::kMicrosecond);

struct BuildInput {
  BuildInput() {
    for (int c = 0; c < kBuildClips; ++c) {
      std::vector<AnimationBindingKey> keys;
      uint32_t outputs = 0;
      for (int b = 0; b < kBuildBindings; ++b) {
        // Shared and own paths, every kind of binding.
        const uint32_t path = NameHash((b * 7 + c * (b % 3)) % 400);
        // The five kinds come up 60 times each in 300 bindings, which makes 60 * (3 + 4 + 3 + 3 +
        // 1) = 840 outputs per clip.
        switch (b % 5) {
          case 0: keys.push_back(TransformKey(path, kTransformChannelPosition)); outputs += 3; break;
          case 1: keys.push_back(TransformKey(path, kTransformChannelRotation)); outputs += 4; break;
          case 2: keys.push_back(TransformKey(path, kTransformChannelScale)); outputs += 3; break;
          case 3: keys.push_back(TransformKey(path, kTransformChannelEuler, 11)); outputs += 3; break;
          default: keys.push_back(FloatKey(path ^ static_cast<uint32_t>(b))); outputs += 1; break;
        }
      }
      clips.push_back(new ClipAsset(kMemoryTagDefault, 0));
      if (!MakeCompiledClip(*clips.back(), keys, outputs, {})) std::abort();
      list.PushBack(clips.back());
    }
  }
  std::vector<ClipAsset*> clips;
  DynamicArray<ClipAsset*> list;
};

void BM_BuildClipSetOfEightClips(benchmark::State& state) {
  static BuildInput* input = new BuildInput;
  RegionBlobAllocator allocator{25};
  double nanoseconds = 0;
  for (auto _ : state) {
    ClipBindingSet* set = nullptr;
    // Just the build is inside this callback; the release below counts toward the benchmark's own
    // time but not toward build_ms.
    nanoseconds += TimeNanoseconds([&] { set = BuildClipBindingSetFromClips(input->list, allocator); });
    if (set == nullptr) std::abort();
    ReleaseClipBindingSet(set, allocator);
  }
  // The sum covers all iterations, so 3e9 ns over 2000 of them comes out as 1.5 ms per build.
  state.counters["build_ms"] = nanoseconds / 1e6 / static_cast<double>(state.iterations());
  state.counters["goal_ms"] = 2.0;
}
BENCHMARK(BM_BuildClipSetOfEightClips)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  // Building the scene here also starts the core object system before BuildInput creates its
  // clips.
  Scene();
  const int result = RunWithRatios(argc, argv);
  std::printf("Allocations during bound value writes: %zu\n", Scene().allocations);
  return result;
}
