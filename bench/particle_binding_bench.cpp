// The particle bindings from C#: GetParticles of 10,000 live particles (1.2 MB of records) into one
// reused managed array against a memcpy of the same bytes (goal: within 1.5 times), and 10^7 calls
// of a binding that completes the pending particle updates when none is pending against the same
// loop of an empty binding (goal: within 2 times); and 10^6 calls of a module setter with nothing
// pending (goal: within 2 times) against the same C# loop calling a plain binding that makes the same
// stores natively on a system it already holds: WaitForParticleUpdate, the store and the
// script-modified mark. A loop of native stores alone pays no call from managed code at all, which
// costs several times the store, so it is kept as a second pair that shows that crossing.
// Prints the engine-to-peer time ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/frame_clock.h"
#include "app/modules/module_registry.h"
#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_module_registration.h"
#include "particles/modules/speed_limit_module.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr int32_t kParticles = 10000;
constexpr int32_t kReadPasses = 10;
constexpr int32_t kWaitCalls = 10000000;
constexpr int32_t kSetterCalls = 1000000;

ParticleEffectComponent* gSystem = nullptr;
uint32_t gSystemHandle = kNoScriptObjectHandle;
uint32_t gRecordsHandle = kNoScriptObjectHandle;
ManagedMethodRef gReadParticles;
ManagedMethodRef gCallWaiting;
ManagedMethodRef gCallEmpty;
ManagedMethodRef gSetModuleField;
std::vector<ScriptParticle, PeerAllocator<ScriptParticle>> gSource(kParticles);
std::vector<ScriptParticle, PeerAllocator<ScriptParticle>> gTarget(kParticles);

ManagedMethodRef gStoreModuleField;

int32_t EmptyBinding(ManagedObject*) { return 0; }

void StoreDampenBinding(ManagedObject*, float value) {
  WaitForParticleUpdate(true);
  gSystem->ModuleRecord<SpeedLimitModule>(kParticleSlotSpeedLimit).overspeedDamping = value;
  gSystem->MarkScriptModified();
}

// A static loop of the particle loops on the system (and the records when given): its result as a
// 64-bit number (int results widened), -1 when it raised.
int64_t CallLoop(const ManagedMethodRef& method, int32_t count, bool withRecords, bool longResult) {
  ManagedMethodCall call;
  call.Construct(method.method, false);
  call.AddManagedObject(GetScriptObjectFromHandle(gSystemHandle));
  if (withRecords) call.AddManagedObject(GetScriptObjectFromHandle(gRecordsHandle));
  call.AddInt(count);
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.InvokeDefault(&exception);
  if (exception != nullptr || result == nullptr) return -1;
  const char* payload = reinterpret_cast<const char*>(result) + kManagedObjectHeaderSize;
  if (longResult) {
    int64_t value;
    std::memcpy(&value, payload, sizeof value);
    return value;
  }
  int32_t value;
  std::memcpy(&value, payload, sizeof value);
  return value;
}

void BM_GetParticlesFromScripts(benchmark::State& state) {
  if (CallLoop(gReadParticles, 1, true, true) != kParticles) {
    state.SkipWithError("the binding did not read every particle");
    return;
  }
  RunPaired(
      state, "memcpy", static_cast<double>(kReadPasses) * kParticles * sizeof(ScriptParticle),
      [] { benchmark::DoNotOptimize(CallLoop(gReadParticles, kReadPasses, true, true)); },
      [] {
        for (int32_t pass = 0; pass < kReadPasses; ++pass) {
          std::memcpy(gTarget.data(), gSource.data(), gSource.size() * sizeof(ScriptParticle));
          benchmark::ClobberMemory();
        }
      });
}
BENCHMARK(BM_GetParticlesFromScripts)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_WaitingBindingWithNothingPending(benchmark::State& state) {
  RunPaired(
      state, "empty_binding", kWaitCalls,
      [] { benchmark::DoNotOptimize(CallLoop(gCallWaiting, kWaitCalls, false, false)); },
      [] { benchmark::DoNotOptimize(CallLoop(gCallEmpty, kWaitCalls, false, false)); });
  state.SetItemsProcessed(state.iterations() * kWaitCalls);
}
BENCHMARK(BM_WaitingBindingWithNothingPending)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_ModuleSetterWithNothingPending(benchmark::State& state) {
  RunPaired(
      state, "plain_binding", kSetterCalls,
      [] { benchmark::DoNotOptimize(CallLoop(gSetModuleField, kSetterCalls, false, false)); },
      [] { benchmark::DoNotOptimize(CallLoop(gStoreModuleField, kSetterCalls, false, false)); });
  state.SetItemsProcessed(state.iterations() * kSetterCalls);
}
BENCHMARK(BM_ModuleSetterWithNothingPending)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_ModuleSetterAgainstNativeStores(benchmark::State& state) {
  RunPaired(
      state, "native_store", kSetterCalls,
      [] { benchmark::DoNotOptimize(CallLoop(gSetModuleField, kSetterCalls, false, false)); },
      [] {
        for (int32_t i = 0; i < kSetterCalls; ++i) {
          WaitForParticleUpdate(true);
          gSystem->ModuleRecord<SpeedLimitModule>(kParticleSlotSpeedLimit).overspeedDamping =
              static_cast<float>(i) * 0.5f;
          gSystem->MarkScriptModified();
          benchmark::ClobberMemory();
        }
      });
  state.SetItemsProcessed(state.iterations() * kSetterCalls);
}
BENCHMARK(BM_ModuleSetterAgainstNativeStores)->Unit(benchmark::kMillisecond)->Repetitions(3);

void AddBindings() {
  DefineScriptAssetClasses();
  DefineScriptComponentClass();
  gScriptRuntimeApi.RuntimeAddInternalCall("BindingLoops.Loops::Empty", reinterpret_cast<const void*>(&EmptyBinding));
  gScriptRuntimeApi.RuntimeAddInternalCall("BindingLoops.ParticleBindingLoops::StoreDampen",
                                           reinterpret_cast<const void*>(&StoreDampenBinding));
  // The particle module's bindings, as the runtime's start-up registers them in the game.
  SetModuleBindingRegistrar([](const char* name, const void* function) {
    gScriptRuntimeApi.RuntimeAddInternalCall(name, function);
  });
  ReleaseParticleScriptClasses(nullptr);
  SetModuleBindingRegistrar(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  ScriptManager* manager =
      StartBenchScripting(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER, &AddBindings, &RegisterParticleClasses);
  ManagedAssembly* loops =
      manager != nullptr ? LoadAssemblyFromFile(nullptr, 0, BENCH_MANAGED_FOLDER "/BindingLoops.dll") : nullptr;
  ManagedClass* klass = loops != nullptr ? FindManagedClass("BindingLoops", "BindingLoops", "ParticleBindingLoops") : nullptr;
  ManagedClass* recordClass = manager != nullptr ? FindManagedClass(kEngineAssemblyName, "GameEngine", "ParticleRecord") : nullptr;
  gReadParticles = FindMethodInClass(klass, "ReadParticles", 3, 0);
  gCallWaiting = FindMethodInClass(klass, "CallWaiting", 2, 0);
  gCallEmpty = FindMethodInClass(klass, "CallEmpty", 2, 0);
  gSetModuleField = FindMethodInClass(klass, "SetModuleField", 2, 0);
  gStoreModuleField = FindMethodInClass(klass, "StoreModuleField", 2, 0);
  if (klass == nullptr || recordClass == nullptr || gReadParticles.IsEmpty() || gCallWaiting.IsEmpty() ||
      gCallEmpty.IsEmpty() || gSetModuleField.IsEmpty() || gStoreModuleField.IsEmpty()) {
    std::fprintf(stderr, "The script runtime or the benchmark's loops could not be set up\n");
    return 1;
  }
  auto* clock = new FrameClock(kMemoryTagDefault, 0);
  SetGlobalSlot(kSlotFrameClock, clock);
  SetGlobalModeFlag(false);
  Entity* entity = CreateEntityWithComponents(CoreString("p"), "TransformComponent", "ParticleEffectComponent", nullptr);
  SetGlobalModeFlag(true);
  gSystem = static_cast<ParticleEffectComponent*>(FindComponentOfType(entity, &ParticleEffectComponent::typeInfo));
  gSystem->GetStartValues()->particleLimit = kParticles;
  gSystem->Emit(kParticles);
  if (gSystem->GetBuffer()->Count() != kParticles) {
    std::fprintf(stderr, "The system holds %d particles, not %d\n", gSystem->GetBuffer()->Count(), kParticles);
    return 1;
  }
  gSystem->GetBuffer()->GetParticles(gSource.data(), kParticles, 0);
  gSystemHandle = CreateScriptObjectHandle(GetOrCreateScriptObject(gSystem));
  gRecordsHandle = CreateScriptObjectHandle(NewManagedArray(recordClass, sizeof(ScriptParticle), kParticles));
  const int result = RunWithRatios(argc, argv);
  ReleaseScriptObjectHandle(gRecordsHandle);
  ReleaseScriptObjectHandle(gSystemHandle);
  StopBenchScripting(manager);
  return result;
}
