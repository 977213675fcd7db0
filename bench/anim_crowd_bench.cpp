// A crowd of 1,000 controller animation components, each on an entity with a generic rig of 60 child
// transforms, playing a 2-layer controller of 8 states (one clip per state moving all 60 nodes,
// transitions at their exit points): both passes of a frame through the stage scheduler, on a job
// scheduler of 8 workers against the same work run serially on the main thread (a scheduler without
// workers) in the same program; ms per frame. The share of the parallel frame the main thread spends
// waiting for job groups is reported as the counter "waiting_share".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "animation/bindings/binding_resolution.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/nodes/controller_subgraph_node_classes.h"
#include "animation/tests/controller/controller_node_fixture.h"
#include "animation/tests/controller/sampled_clip_fixture.h"
#include "bench/bench_support.h"
#include "foundation/hashes/crc32.h"
#include "foundation/jobs/job_scheduler.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

namespace {

constexpr int kComponents = 1000;
constexpr int kRigNodes = 60;
constexpr uint32_t kStates = 8;
constexpr float kStep = 1.0f / 60.0f;

void RegisterCrowdClasses() {
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterControllerAnimationComponentClass();
}

Entity* NewEntity(const char* name, Entity* parent) {
  auto* entity = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  entity->ResetToDefaults();
  entity->SetName(name);
  entity->SetActiveSelfInHierarchy(true);
  auto* transform = static_cast<TransformComponent*>(
      CreateObjectOfType(&TransformComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  transform->ResetToDefaults();
  transform->CompleteSetup(kSetupCreatedAtRunTime);
  entity->AddComponentInternal(transform);
  if (parent != nullptr) transform->SetParent(GetTransformOfEntity(parent), 0);
  return entity;
}

uint32_t PathHash(const std::string& path) {
  return BitwiseComplement(Crc32Update(ReturnAllOnes(), path.data(), path.size()));
}

struct Crowd {
  std::vector<ControllerAnimationComponent*> components;
  StateMachineAsset* controller = nullptr;

  Crowd() {
    DefineGraphDrivenComponentClass();
    StartObjectSystem(&RegisterCrowdClasses);
    StartBindingResolution();
    GraphStageScheduler::Get();
    SetControllerSubgraphNodes(&GetControllerSubgraphNodeClasses());
    // Eight clips, each moving every node of the rig along its own direction over 1 s.
    std::vector<AnimationBindingKey> keys;
    for (int n = 0; n < kRigNodes; ++n) keys.push_back(PositionKey(PathHash("b" + std::to_string(n))));
    controller = static_cast<StateMachineAsset*>(
        CreateObjectOfType(&StateMachineAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    for (uint32_t c = 0; c < kStates; ++c) {
      std::vector<float> frames;
      for (int f = 0; f < 31; ++f) {
        for (int n = 0; n < kRigNodes; ++n) {
          frames.push_back(0.01f * f * (c + 1));
          frames.push_back(0.02f * n);
          frames.push_back(-0.01f * f);
        }
      }
      controller->Clips().PushBack(NewSampledClip(keys, 3 * kRigNodes, frames, 30.0f)->GetObjectId());
    }
    ControllerSketch sketch;
    sketch.Build(controller->GetAllocator(), {0, 0}, {0, 1}, 1, kStates, 2);
    sketch.Layer(1)->defaultWeight = 0.5f;
    for (uint32_t s = 0; s < kStates; ++s) {
      SetSketchTrees(sketch.State(0, s), {LeafTree(static_cast<int32_t>(s)), LeafTree(static_cast<int32_t>((s + 3) % kStates))},
                     controller->GetAllocator());
      TransitionDefinition* t = sketch.Transitions(controller->GetAllocator(), 0, static_cast<int32_t>(s), 1);
      t->destination = (s + 1) % kStates;
      t->hasExitPoint = 1;
      t->exitPoint = 0.6f;
      t->duration = 0.25f;
    }
    controller->SetDefinition(sketch.root, 0);
    controller->SetStoredFlag(0);
    controller->BuildClipBindings();
    for (int i = 0; i < kComponents; ++i) {
      Entity* root = NewEntity("crowd", nullptr);
      for (int n = 0; n < kRigNodes; ++n) NewEntity(("b" + std::to_string(n)).c_str(), root);
      auto* component = static_cast<ControllerAnimationComponent*>(CreateObjectOfType(
          &ControllerAnimationComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
      component->controllerAsset = controller->GetObjectId();
      root->AddComponentInternal(component);
      root->CompleteSetup(kSetupCreatedAtRunTime);
      components.push_back(component);
    }
  }

  // One frame: every graph advances, then the update and the write stage run.
  void Frame() {
    for (ControllerAnimationComponent* component : components) component->GetGraph()->AdvanceTime(kStep);
    GraphStageScheduler& scheduler = GraphStageScheduler::Get();
    scheduler.RunStage(kControllerUpdateStage);
    scheduler.RunStage(kControllerWriteStage);
  }
};

Crowd& TheCrowd() {
  static Crowd* crowd = new Crowd();
  return *crowd;
}

double FrameMilliseconds(Crowd& crowd) {
  const auto start = std::chrono::steady_clock::now();
  crowd.Frame();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void UseScheduler(int workers) {
  DestroyGlobalJobScheduler();
  CreateGlobalJobScheduler("JobScheduler", "Job.Worker", workers);
}

void BM_CrowdParallel(benchmark::State& state) {
  UseScheduler(8);
  Crowd& crowd = TheCrowd();
  crowd.Frame();
  double total = 0.0;
  double waiting = 0.0;
  for (auto _ : state) {
    const double before = ControllerAnimationComponent::GetGroupWaitMilliseconds();
    const double ms = FrameMilliseconds(crowd);
    total += ms;
    waiting += ControllerAnimationComponent::GetGroupWaitMilliseconds() - before;
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["waiting_share"] = total > 0.0 ? waiting / total : 0.0;
  state.counters["workers"] = GetJobWorkerCount();
}
BENCHMARK(BM_CrowdParallel)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CrowdSerial(benchmark::State& state) {
  UseScheduler(0);
  Crowd& crowd = TheCrowd();
  crowd.Frame();
  for (auto _ : state) state.SetIterationTime(FrameMilliseconds(crowd) / 1000.0);
  UseScheduler(8);
}
BENCHMARK(BM_CrowdSerial)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  if (!StartGlobalJobScheduler()) return 1;
  TheCrowd();
  const int result = RunWithRatios(argc, argv, {{"BM_CrowdParallel", "BM_CrowdSerial"}});
  // The work is real: every component bound, and its first rig node moved by the clips.
  int bound = 0;
  for (ControllerAnimationComponent* component : TheCrowd().components) bound += component->IsBound() ? 1 : 0;
  const TransformComponent* first = GetTransformOfEntity(TheCrowd().components[0]->GetOwner())->GetChild(0);
  std::printf("bound components: %d of %d, first node x %.3f\n", bound, kComponents, first->GetLocalPosition().x);
  DestroyGlobalJobScheduler();
  return result;
}
