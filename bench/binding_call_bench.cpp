// A binding round trip from managed code: a C# loop of 10^7 calls to the engine object binding that
// takes a wrapper and reads its engine object, against the same loop calling an empty binding of
// the same shape, in one program. The ratio is the cost of the wrapper read and its check.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "foundation/files/file_system.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/game_script_runtime.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr int32_t kCallsPerLoop = 10000000;
ManagedObject* gWrapper = nullptr;
ManagedMethodRef gReadIds;
ManagedMethodRef gCallEmpty;

int32_t EmptyBinding(ManagedObject*) { return 0; }

void RunLoop(const ManagedMethodRef& loop) {
  ManagedMethodCall call;
  call.Construct(loop.method, false);
  call.AddManagedObject(gWrapper);
  call.AddInt(kCallsPerLoop);
  ManagedObject* exception = nullptr;
  benchmark::DoNotOptimize(call.InvokeReturningWord(&exception, 0));
}

// The loop reading the wrapper and the loop of empty calls in turn in every iteration.
void BM_BindingReadingTheWrapper(benchmark::State& state) {
  RunPaired(state, "empty_binding", kCallsPerLoop, [] { RunLoop(gReadIds); }, [] { RunLoop(gCallEmpty); });
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_BindingReadingTheWrapper)->Unit(benchmark::kMillisecond)->Repetitions(3);

void AddEmptyBinding() {
  gScriptRuntimeApi.RuntimeAddInternalCall("BindingLoops.Loops::Empty", reinterpret_cast<const void*>(&EmptyBinding));
}

// The runtime, the object system with the script manager, the engine assembly and one entity's wrapper.
bool Start(ScriptManager*& manager, Object*& entity) {
  manager = StartBenchScripting(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER, &AddEmptyBinding);
  if (manager == nullptr) return false;
  entity = CreateObjectOfType(FindTypeById(kClassIdEntity), 0, kMemoryTagDefault, kCreateRegisterLocked);
  gWrapper = GetOrCreateScriptObject(entity);
  ManagedClass* loops = FindManagedClass("BindingLoops", "BindingLoops", "Loops");
  gReadIds = FindMethodByName(loops, "ReadIds");
  gCallEmpty = FindMethodByName(loops, "CallEmpty");
  return gWrapper != nullptr && !gReadIds.IsEmpty() && !gCallEmpty.IsEmpty();
}

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  ScriptManager* manager = nullptr;
  Object* entity = nullptr;
  if (!Start(manager, entity)) {
    std::fprintf(stderr, "The script runtime, the engine assembly or the wrapper could not be set up\n");
    return 1;
  }
  int result = RunWithRatios(argc, argv);
  DestroyObjectNow(entity);
  StopBenchScripting(manager);
  return result;
}
