// A clip player's sampling: 32 playing records of one layer, each driving the same 200 bindings (50
// transforms with position, rotation and scale, and 50 float fields), mixed by SampleAndApply,
// against a plain loop that evaluates the same curves, forms the same weighted sums and calls the
// same setters. The player allocates nothing while it samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "animation/bindings/binding_resolution.h"
#include "animation/clips/clip_player.h"
#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

// Builds a root entity with a clip player, a field component and child transforms, gives the
// player clips that all drive the same targets, and times its mixing against a hand-written
// version. Binding has to be finished before either side runs, because Loop walks the player's own
// bindings and each state's curve table. Sample and Loop both set a time on the states and then
// write to the same transforms and fields. Main builds the scene ahead of the benchmark and prints
// the allocations counted during sampling.
constexpr MemoryTag kBenchTag = 40;
constexpr int kRecords = 32;
constexpr int kTransforms = 50;
constexpr int kFloats = 50;
constexpr int kRuns = 10;
// Float curves name their component by this id, so the registration and the classId set on the
// curves have to agree on it.
constexpr ClassId kClassIdBenchFields = 363;

// A component with the float fields the clips animate.
class BenchFields : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  float values[kFloats] = {};
  static TypeInfo typeInfo;
};
TypeInfo BenchFields::typeInfo;

template <class Archive>
void BenchFields::Transfer(Archive& archive) {
  Component::Transfer(archive);
  // Built once for each archive type and kept, so later transfers make no strings. The float
  // curves use the same names, f0 to f49, as their attribute; a change of format here has to be
  // made there too.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> made;
    for (int i = 0; i < kFloats; ++i) made.push_back("f" + std::to_string(i));
    return made;
  }();
  for (int i = 0; i < kFloats; ++i) archive.Transfer(values[i], names[i].c_str());
}
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(BenchFields)

void RegisterBenchClasses() {
  RegisterClipAssetClasses();
  RegisterClipPlayerClass();
  RegisterType(MakeTypeRegistration<BenchFields>(kClassIdBenchFields, "BenchFields", &Component::typeInfo,
                                                 &BenchFields::typeInfo));
}

// The cast is not checked: T has to be the class that type describes. Defaults go in here, before
// callers set their own values.
template <class T>
T* NewObject(const TypeInfo* type) {
  auto* object = static_cast<T*>(CreateObjectOfType(type, 0, kBenchTag, kCreateRegisterLocked));
  object->ResetToDefaults();
  return object;
}

// Leaves the entity's own CompleteSetup to the caller, so that root can get its other components
// first.
Entity* NewEntity(const char* name, Entity* parent) {
  auto* entity = NewObject<Entity>(&Entity::typeInfo);
  entity->SetName(name);
  entity->SetActiveSelfInHierarchy(true);
  auto* transform = NewObject<TransformComponent>(&TransformComponent::typeInfo);
  transform->CompleteSetup(kSetupCreatedAtRunTime);
  entity->AddComponentInternal(transform);
  if (parent != nullptr) transform->SetParent(GetTransformOfEntity(parent), 0);
  return entity;
}

struct SamplingScene {
  SamplingScene() {
    if (!StartObjectSystem(&RegisterBenchClasses)) std::abort();
    StartBindingResolution();
    root = NewEntity("root", nullptr);
    fields = NewObject<BenchFields>(&BenchFields::typeInfo);
    root->AddComponentInternal(fields);
    player = NewObject<ClipPlayerComponent>(&ClipPlayerComponent::typeInfo);
    player->playAutomatically = 0;
    root->AddComponentInternal(player);
    root->CompleteSetup(kSetupCreatedAtRunTime);
    char name[16];
    for (int t = 0; t < kTransforms; ++t) {
      std::snprintf(name, sizeof name, "n%d", t);
      Entity* child = NewEntity(name, root);
      child->CompleteSetup(kSetupCreatedAtRunTime);
      transforms.push_back(GetTransformOfEntity(child));
    }
    for (int r = 0; r < kRecords; ++r) {
      auto* clip = NewObject<ClipAsset>(&ClipAsset::typeInfo);
      clip->SetLegacy(true);
      std::snprintf(name, sizeof name, "c%d", r);
      clip->SetName(name);
      clip->wrapMode = kClipWrapModeLoop;
      const float s = 0.01f * static_cast<float>(r + 1);
      for (int t = 0; t < kTransforms; ++t) {
        std::snprintf(name, sizeof name, "n%d", t);
        Vector3CurveRecord* position = clip->positionCurves.PushBack(Vector3CurveRecord());
        position->path = name;
        // x runs straight from 0 to s, because the slopes equal s over one second, while y eases
        // from 0 to 1 with flat ends.
        position->curve.AddKey({0, Float3{0, 0, 0}, Float3{s, 0, 0}, Float3{s, 0, 0}});
        position->curve.AddKey({1, Float3{s, 1, 0}, Float3{s, 0, 0}, Float3{s, 0, 0}});
        QuaternionCurveRecord* rotation = clip->rotationCurves.PushBack(QuaternionCurveRecord());
        rotation->path = name;
        QuaternionCurveKey key{};
        key.value = Quat{0, 0, 0, 1};
        rotation->curve.AddKey(key);
        key.time = 1;
        // A turn about z by 2 * s radians, since a quaternion holds the half angle: 0.64 radians
        // for the last clip, where s is 0.32.
        key.value = Quat{0, std::sin(s), 0, std::cos(s)};
        rotation->curve.AddKey(key);
        Vector3CurveRecord* scale = clip->scaleCurves.PushBack(Vector3CurveRecord());
        scale->path = name;
        scale->curve.AddKey({0, Float3{1, 1, 1}, Float3{}, Float3{}});
        scale->curve.AddKey({1, Float3{1 + s, 1, 1}, Float3{}, Float3{}});
      }
      for (int f = 0; f < kFloats; ++f) {
        FloatCurveRecord* value = clip->floatCurves.PushBack(FloatCurveRecord());
        value->classId = kClassIdBenchFields;
        value->attribute = ("f" + std::to_string(f)).c_str();
        value->curve.AddKey({0, 0, s, s});
        value->curve.AddKey({1, s, s, s});
      }
      // The curves were added directly to the clip's arrays, so the clip is told of the change
      // before the player uses it.
      clip->NotifyCurvesChanged();
      clips.push_back(clip);
      player->clips.PushBack(clip->GetObjectId());
    }
    player->BuildStates();
    for (int r = 0; r < kRecords; ++r) {
      ClipState* state = player->GetStateAt(r);
      state->SetEnabled(true);
      // The weights run from 0.05 to 0.36 and add up to 6.56 rather than 1, so the mix has to
      // normalise them.
      state->weight = 0.05f + 0.01f * static_cast<float>(r);
    }
    player->Sample();  // binds
    // All 32 clips name the same targets, so their curves must merge into 3 * 50 + 50 = 200
    // bindings.
    if (player->bindings.size != static_cast<size_t>(3 * kTransforms + kFloats)) std::abort();
    records.assign(player->states.begin(), player->states.end());
  }

  void SetTimes(float t) {
    for (ClipState* state : records) state->wrappedTime = t;
  }

  void Sample(float t) {
    SetTimes(t);
    // Counting starts after SetTimes, and the constructor's first Sample bypasses this method, so
    // what binding allocates is not included.
    const size_t before = GetEngineAllocationCount();
    player->SampleAndApply();
    allocations += GetEngineAllocationCount() - before;
  }

  // The same evaluations, sums and setters, without the player.
  void Loop(float t) {
    SetTimes(t);
    double total = 0;
    for (ClipState* state : records) total += state->weight;
    float weights[kRecords];
    // Divides in double and narrows afterwards: with a total of 6.56, weight 0.05 becomes about
    // 0.0076 and 0.36 about 0.055.
    for (int r = 0; r < kRecords; ++r) weights[r] = static_cast<float>(records[r]->weight / total);
    for (int b = 0; b < 3 * kTransforms + kFloats; ++b) {
      const ClipPlayerBinding& binding = player->bindings[b];
      auto* transform = static_cast<TransformComponent*>(binding.component);
      if (binding.kind == kClipBindingPosition || binding.kind == kClipBindingScale) {
        Float3 sum{0, 0, 0};
        for (int r = 0; r < kRecords; ++r) {
          // Entry b of a record's curveTable belongs to binding b, and the binding's kind decides
          // which curve type it is cast to.
          auto* curve = const_cast<Vector3Curve*>(static_cast<const Vector3Curve*>(records[r]->curveTable[b]));
          const Float3 v = curve->EvaluateClamped(t);
          sum = {sum.x + weights[r] * v.x, sum.y + weights[r] * v.y, sum.z + weights[r] * v.z};
        }
        if (binding.kind == kClipBindingPosition) {
          transform->SetLocalPositionQuiet({sum.x, sum.y, sum.z, 0});
        } else {
          transform->SetLocalScaleQuiet({sum.x, sum.y, sum.z, 0});
        }
      } else if (binding.kind == kClipBindingRotation) {
        Quat acc{0, 0, 0, 0};
        for (int r = 0; r < kRecords; ++r) {
          auto* curve = const_cast<QuaternionCurve*>(static_cast<const QuaternionCurve*>(records[r]->curveTable[b]));
          const Quat q = curve->EvaluateClamped(t);
          const float dot = acc.x * q.x + acc.y * q.y + acc.z * q.z + acc.w * q.w;
          // q and -q are the same rotation, so a value pointing away from the sum is added
          // negated; otherwise the two would partly cancel. For the first record acc is still
          // zero, the dot is 0 and the weight keeps its sign.
          const float w = dot < 0 ? -weights[r] : weights[r];
          acc = {acc.x + w * q.x, acc.y + w * q.y, acc.z + w * q.z, acc.w + w * q.w};
        }
        // Stays above zero: the weights are positive and the sign choice rules out a negative dot,
        // so adding a unit quaternion never shortens acc.
        const float length = std::sqrt(acc.x * acc.x + acc.y * acc.y + acc.z * acc.z + acc.w * acc.w);
        transform->SetLocalRotationQuiet({acc.x / length, acc.y / length, acc.z / length, acc.w / length});
      } else {
        float sum = 0;
        for (int r = 0; r < kRecords; ++r) {
          auto* curve = const_cast<AnimationCurve*>(static_cast<const AnimationCurve*>(records[r]->curveTable[b]));
          sum += weights[r] * curve->EvaluateClamped(t);
        }
        *reinterpret_cast<float*>(binding.target) = sum;
      }
    }
    // The setters above are the quiet ones, so the change is announced here, once all values are
    // in place.
    for (TransformComponent* transform : player->animatedTransforms) transform->NotifyChanged(player->transformChangeMask);
  }

  Entity* root = nullptr;
  BenchFields* fields = nullptr;
  ClipPlayerComponent* player = nullptr;
  std::vector<TransformComponent*> transforms;
  std::vector<ClipAsset*> clips;
  std::vector<ClipState*> records;
  size_t allocations = 0;
};

SamplingScene& Scene() {
  static SamplingScene* scene = new SamplingScene;
  return *scene;
}

void BM_SampleAndApplyAgainstPlainLoop(benchmark::State& state) {
  SamplingScene& scene = Scene();
  float t = 0;
  RunPaired(
      state, "loop", kRecords * (3 * kTransforms + kFloats),
      [&] { scene.Sample(t = t < 0.99f ? t + 0.001f : 0.0f); },
      [&] { scene.Loop(t = t < 0.99f ? t + 0.001f : 0.0f); }, kRuns);
  benchmark::DoNotOptimize(scene.fields->values[7]);
}
BENCHMARK(BM_SampleAndApplyAgainstPlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  Scene();
  const int result = RunWithRatios(argc, argv);
  std::printf("Allocations during SampleAndApply: %zu\n", Scene().allocations);
  return result;
}
