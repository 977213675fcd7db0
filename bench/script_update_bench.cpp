// 10,000 script components whose per-frame method increments a field: one pass of the per-frame
// update list (ms per frame), against a loop that calls the same methods on the same instances with
// the runtime's invoke entry directly, in one program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "foundation/files/file_system.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/updates/ordered_update_registries.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/components/script_component.h"
#include "scripting/game_script_runtime.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"

namespace {

constexpr int kComponents = 10000;
std::vector<Entity*> gEntities;
std::vector<ScriptComponent*> gComponents;
ManagedMethod* gUpdate = nullptr;

// The two in turn in every iteration, so that a change of the machine's load weighs on both alike.
void BM_FrameAgainstInvokeLoopPaired(benchmark::State& state) {
  OrderedListRegistry* registry = GetFrameUpdateRegistry();
  std::vector<ManagedObject*> instances;
  for (ScriptComponent* component : gComponents) instances.push_back(component->GetInstance());
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { registry->RunPass(); });
    times.peer += TimeNanoseconds([&] {
      for (ManagedObject* instance : instances) {
        ManagedObject* exception = nullptr;
        benchmark::DoNotOptimize(gScriptRuntimeApi.RuntimeInvokeMethod(gUpdate, instance, nullptr, &exception));
      }
    });
  }
  times.Report(state, "invoke", kComponents);
}
BENCHMARK(BM_FrameAgainstInvokeLoopPaired)->Unit(benchmark::kMillisecond)->Repetitions(5);

bool Start(ScriptManager*& manager) {
  manager = StartBenchScriptComponents(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER);
  if (manager == nullptr) return false;
  ManagedClass* counter = FindManagedClass("BindingLoops", "BindingLoops", "Counter");
  if (counter == nullptr) return false;
  for (int i = 0; i < kComponents; ++i) {
    Entity* entity = CreateEntityWithComponents(CoreString("counted"), "TransformComponent", nullptr);
    if (entity == nullptr) return false;
    gEntities.push_back(entity);
    auto* component = IsScriptComponentObject(AddComponentWithRequirements(entity, kClassIdScriptComponent, counter, nullptr));
    if (component == nullptr || component->GetInstance() == nullptr) return false;
    gComponents.push_back(component);
  }
  gUpdate = FindManagedMethodInHierarchy(counter, "OnFrameStep", 1).method;
  // The first pass runs each component's first-update pair; the benchmark measures the steady frames.
  GetFrameUpdateRegistry()->RunPass();
  return gUpdate != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  ScriptManager* manager = nullptr;
  if (!Start(manager)) {
    std::fprintf(stderr, "The script runtime, the assemblies or the script components could not be set up\n");
    return 1;
  }
  int result = RunWithRatios(argc, argv);
  for (Entity* entity : gEntities) DestroyEntityHierarchy(entity);
  StopBenchScripting(manager);
  return result;
}
