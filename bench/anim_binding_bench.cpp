// A controller component's float parameter written from C# 10^6 times by its 5-character name
// against the same writes by the name's id, in one program: the name form hashes the managed text
// in place on every call, and should stay within 1.5x of the id form.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_blob_builder.h"
#include "animation/controller/controller_component_script_operations.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/graphs/graph_driven_component.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/module/animation_script_bindings.h"
#include "animation/nodes/controller_subgraph_node_classes.h"
#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr int32_t kCallsPerLoop = 1000000;
// Filled in by main before the benchmarks run, because the two loops handed to RunPaired capture
// nothing and take no arguments.
ManagedObject* gComponentWrapper = nullptr;
ManagedMethodRef gByName;
ManagedMethodRef gById;

// The repeat count goes to the managed method as an argument, so entering managed code is paid
// once per million writes: a microsecond of call overhead would add only a picosecond to each
// write. The component must be added before the count, to match the order of the method's
// parameters.
void RunLoop(const ManagedMethodRef& loop) {
  ManagedMethodCall call;
  call.Construct(loop.method, false);
  call.AddManagedObject(gComponentWrapper);
  call.AddInt(kCallsPerLoop);
  ManagedObject* exception = nullptr;
  benchmark::DoNotOptimize(call.InvokeDefault(&exception));
}

void BM_ControllerSetFloatByName(benchmark::State& state) {
  RunPaired(state, "set_float_by_id", kCallsPerLoop, [] { RunLoop(gByName); }, [] { RunLoop(gById); });
  // Items are single writes, not loops: 5 iterations count as 5,000,000.
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_ControllerSetFloatByName)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Handed to StartBenchScripting as a callback. MakeComponent creates its objects through the type
// information of these classes, so they must be registered before it runs.
void RegisterControllerClasses() {
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterControllerAnimationComponentClass();
}

// A one-layer controller of two states with the float parameter "Speed", played by a component on
// an entity as one made at run time.
ControllerAnimationComponent* MakeComponent(StateMachineAsset*& asset) {
  // Returned through the reference as well, because the component stores only the asset's object
  // id and main has to destroy the asset itself.
  asset = static_cast<StateMachineAsset*>(
      CreateObjectOfType(&StateMachineAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  static const char* const kParameters[] = {"Speed"};
  StateRingShape shape;
  // No clips are needed: the benchmark writes a parameter and never plays the states.
  shape.clipCount = 0;
  shape.floatParameterNames = kParameters;
  shape.floatParameterCount = 1;
  // The definition is built in the asset's own allocator, so it must not be used after the asset
  // is destroyed.
  ControllerDefinition* root = BuildStateRingController(shape, asset->GetAllocator());
  if (root == nullptr) return nullptr;
  asset->SetDefinition(root, 0);
  asset->SetStoredFlag(0);
  asset->BuildClipBindings();
  Entity* entity = CreateEntityWithFlags(CoreString("Bench controller"), true, 0, "TransformComponent", nullptr);
  if (entity == nullptr) return nullptr;
  auto* component = static_cast<ControllerAnimationComponent*>(CreateObjectOfType(
      &ControllerAnimationComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  // The controller is named before the component joins the entity and before CompleteSetup, so
  // setup already finds the id in place.
  component->controllerAsset = asset->GetObjectId();
  entity->AddComponentInternal(component);
  entity->CompleteSetup(kSetupCreatedAtRunTime);
  return component;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, since everything after it may allocate from the engine's heaps.
  SetUpGameHeaps();
  ScriptManager* manager = StartBenchScripting(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER,
                                               [] { DefineGraphDrivenComponentClass(); }, &RegisterControllerClasses);
  ManagedAssembly* loops = manager != nullptr
                               ? LoadAssemblyFromFile(nullptr, 0, BENCH_MANAGED_FOLDER "/BindingLoops.dll")
                               : nullptr;
  if (manager == nullptr || loops == nullptr) {
    std::fprintf(stderr, "The script runtime or the benchmark's assemblies could not be set up\n");
    return 1;
  }
  RegisterAnimationRuntimeBindings1();
  GraphStageScheduler::Get();
  // Set before the controller is made, and cleared again after the objects are destroyed.
  SetControllerSubgraphNodes(&GetControllerSubgraphNodeClasses());
  StateMachineAsset* asset = nullptr;
  ControllerAnimationComponent* component = MakeComponent(asset);
  float check = 0.0f;
  // Writes 2.0 by the name's CRC and reads it back, so that the timed loops are known to have a
  // real parameter to write; a missing one would have them time a failed lookup. The exact
  // comparison works because 2.0 has an exact float value. The null test must stay first, as the
  // later terms dereference component.
  if (component == nullptr || SetFloat(*component, ComputeCrc32String("Speed"), 2.0f) != kParameterDone ||
      GetFloat(*component, ComputeCrc32String("Speed"), &check, false) != kParameterDone || check != 2.0f) {
    std::fprintf(stderr, "The benchmark's controller component has no float parameter 'Speed'\n");
    return 1;
  }
  gComponentWrapper = GetOrCreateScriptObject(component);
  ManagedClass* controllerLoops = FindManagedClass("BindingLoops", "BindingLoops", "ControllerLoops");
  gByName = FindMethodByName(controllerLoops, "SetByName");
  gById = FindMethodByName(controllerLoops, "SetById");
  // Checked before the run because RunLoop uses the wrapper and the method without testing them.
  if (gComponentWrapper == nullptr || gByName.IsEmpty() || gById.IsEmpty()) {
    std::fprintf(stderr, "The benchmark's loops were not found\n");
    return 1;
  }
  // The result is kept so that the teardown can run before the program returns it.
  const int result = RunWithRatios(argc, argv);
  // Users go before what they use: the entity with its component, then the controller asset, then
  // the node classes and the scheduler, and the script runtime last. The owner is reached through
  // component, so this must be the last use of that pointer.
  DestroyEntityHierarchy(component->GetOwner());
  DestroyObjectNow(asset);
  SetControllerSubgraphNodes(nullptr);
  GraphStageScheduler::DestroyInstance();
  StopBenchScripting(manager);
  return result;
}
