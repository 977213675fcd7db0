// A binding round trip from managed code: a C# loop of 10^7 calls to the engine object binding that
// takes a wrapper and reads its engine object, against the same loop calling an empty binding of
// the same shape, in one program. The ratio is the cost of the wrapper read and its check. Then
// the generated instance getter with a Float3 out (the whole binding frame) against an empty
// binding of that shape; its loops also count the managed bytes they allocated (goal: 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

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
#include "bench_bindings_bindings.gen.h"

namespace {

constexpr int32_t kCallsPerLoop = 10000000;
ManagedObject* gWrapper = nullptr;
ManagedMethodRef gReadIds;
ManagedMethodRef gCallEmpty;

ManagedObject* gPositionWrapper = nullptr;
ManagedMethodRef gReadPositions;
ManagedMethodRef gCallEmptyPositions;
int64_t gAllocatedBytes = 0;

int32_t EmptyBinding(ManagedObject*) { return 0; }
void EmptyPositionBinding(ManagedObject*, Float3*) {}

// One loop of kCallsPerLoop calls on the wrapper; its boxed result.
ManagedObject* RunLoopOn(const ManagedMethodRef& loop, ManagedObject* wrapper) {
  ManagedMethodCall call;
  call.Construct(loop.method, false);
  call.AddManagedObject(wrapper);
  call.AddInt(kCallsPerLoop);
  ManagedObject* exception = nullptr;
  return call.InvokeDefault(&exception);
}

void RunLoop(const ManagedMethodRef& loop) { benchmark::DoNotOptimize(RunLoopOn(loop, gWrapper)); }

// The loop reading the wrapper and the loop of empty calls in turn in every iteration.
void BM_BindingReadingTheWrapper(benchmark::State& state) {
  RunPaired(state, "empty_binding", kCallsPerLoop, [] { RunLoop(gReadIds); }, [] { RunLoop(gCallEmpty); });
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_BindingReadingTheWrapper)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The generated getter's loop and the empty loop of the same shape; the bytes each allocated are
// kept for the counter.
void RunPositionLoop(const ManagedMethodRef& loop) {
  ManagedObject* boxed = RunLoopOn(loop, gPositionWrapper);
  int64_t bytes = -1;
  if (boxed != nullptr) std::memcpy(&bytes, reinterpret_cast<char*>(boxed) + kManagedObjectHeaderSize, sizeof bytes);
  if (bytes > gAllocatedBytes) gAllocatedBytes = bytes;
}

void BM_GeneratedGetterWithFloat3Out(benchmark::State& state) {
  gAllocatedBytes = 0;
  RunPaired(state, "empty_float3_out_binding", kCallsPerLoop, [] { RunPositionLoop(gReadPositions); },
            [] { RunPositionLoop(gCallEmptyPositions); });
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
  state.counters["managed_bytes_allocated"] = static_cast<double>(gAllocatedBytes);
}
BENCHMARK(BM_GeneratedGetterWithFloat3Out)->Unit(benchmark::kMillisecond)->Repetitions(3);

void AddEmptyBinding() {
  gScriptRuntimeApi.RuntimeAddInternalCall("BindingLoops.Loops::Empty", reinterpret_cast<const void*>(&EmptyBinding));
  gScriptRuntimeApi.RuntimeAddInternalCall("BindingLoops.Loops::EmptyPosition",
                                           reinterpret_cast<const void*>(&EmptyPositionBinding));
  RegisterBindingBenchBindings();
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
  gReadPositions = FindMethodByName(loops, "ReadPositions");
  gCallEmptyPositions = FindMethodByName(loops, "CallEmptyPositions");
  // A wrapper of the benchmark's own class standing for the same entity.
  gPositionWrapper = NewManagedObject(FindManagedClass("BindingLoops", "BindingLoops", "BenchEntity"));
  // Pinned, so the global pointer stays valid while the benchmark runs.
  if (gPositionWrapper != nullptr) {
    CreateScriptObjectHandle(gPositionWrapper);
    SetWrapperNativeObject(gPositionWrapper, entity);
  }
  return gWrapper != nullptr && gPositionWrapper != nullptr && !gReadIds.IsEmpty() && !gCallEmpty.IsEmpty() &&
         !gReadPositions.IsEmpty() && !gCallEmptyPositions.IsEmpty();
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
