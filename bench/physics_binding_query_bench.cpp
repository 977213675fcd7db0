// The 3D query bindings from managed code: a C# loop of RaycastNonAlloc calls onto 1,000 box
// colliders (a 40 x 25 grid), each ray hitting one box, against Physics3DSystem::CastRayInto called
// natively with the same rays into a native array, in one program with the managed runtime and the
// physics module's bindings (goal: within 1.3x). The managed loop also reports the managed bytes it
// allocated (goal: 0 over 10^5 calls); RaycastAll, which makes a new array per call, is timed
// beside it against the same native peer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "objects/transforms/transform.h"
#include "physics/colliders/primitive_colliders.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_module.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 25;
constexpr int kRayCount = 1000;
constexpr float kSpacing = 2.0f;
constexpr int kCallsPerLoop = 100000;

Physics3DSystem* gSystem = nullptr;
std::vector<Entity*> gBoxes;
ManagedMethodRef gCastNonAlloc;
ManagedMethodRef gCastAll;
int64_t gAllocatedBytes = 0;

// The managed loops' formula.
Float3 Origin(int i) {
  const int cell = i % kRayCount;
  return Float3{static_cast<float>(cell % kColumns) * kSpacing + 0.1f, 10.0f,
                static_cast<float>(cell / kColumns) * kSpacing - 0.1f};
}

void RunManagedLoop(const ManagedMethodRef& loop) {
  ManagedMethodCall call;
  call.Construct(loop.method, false);
  call.AddInt(kCallsPerLoop);
  ManagedObject* exception = nullptr;
  ManagedObject* boxed = call.InvokeDefault(&exception);
  int64_t bytes = -1;
  if (boxed != nullptr) std::memcpy(&bytes, reinterpret_cast<char*>(boxed) + kManagedObjectHeaderSize, sizeof bytes);
  if (bytes > gAllocatedBytes) gAllocatedBytes = bytes;
}

void RunNativeLoop() {
  SceneQueryHit hits[4];
  const Float3 down{0.0f, -1.0f, 0.0f};
  uint32_t found = 0;
  for (int i = 0; i < kCallsPerLoop; ++i) found += gSystem->CastRayInto(Origin(i), down, hits, 4, 20.0f, 0xFFFFFFFFu, 0);
  benchmark::DoNotOptimize(found);
}

void BM_RaycastNonAllocFromManagedCode(benchmark::State& state) {
  gAllocatedBytes = 0;
  RunPaired(state, "native_cast_ray_into", kCallsPerLoop, [] { RunManagedLoop(gCastNonAlloc); }, [] { RunNativeLoop(); });
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
  state.counters["managed_bytes_allocated"] = static_cast<double>(gAllocatedBytes);
}
BENCHMARK(BM_RaycastNonAllocFromManagedCode)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_RaycastAllFromManagedCode(benchmark::State& state) {
  gAllocatedBytes = 0;
  RunPaired(state, "native_cast_ray_into", kCallsPerLoop, [] { RunManagedLoop(gCastAll); }, [] { RunNativeLoop(); });
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
  state.counters["managed_bytes_allocated"] = static_cast<double>(gAllocatedBytes);
}
BENCHMARK(BM_RaycastAllFromManagedCode)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BindPhysics() { BindPhysicsScripts(nullptr); }

bool Start(ScriptManager*& manager) {
  manager = StartBenchScripting(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER, &BindPhysics, &RegisterPhysicsClasses);
  if (manager == nullptr) return false;
  if (LoadAssemblyFromFile(nullptr, 0, BENCH_MANAGED_FOLDER "/BindingLoops.dll") == nullptr) return false;
  gSystem = static_cast<Physics3DSystem*>(
      CreateObjectOfType(&Physics3DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (gSystem == nullptr) return false;
  SetGlobalSlot(kSlotPhysics3DSystem, gSystem);
  for (int i = 0; i < kColumns * kRows; ++i) {
    Entity* entity = CreateEntityWithFlags(CoreString("Bench box"), true, 0, "TransformComponent", nullptr);
    if (entity == nullptr) return false;
    GetTransformOfEntity(entity)->SetWorldPosition(
        Float3{static_cast<float>(i % kColumns) * kSpacing, 0.0f, static_cast<float>(i / kColumns) * kSpacing});
    if (AddNewComponentOfClass(entity, kClassIdBoxCollision) == nullptr) return false;
    gBoxes.push_back(entity);
  }
  ManagedClass* loops = FindManagedClass("BindingLoops", "BindingLoops", "PhysicsQueryLoops");
  gCastNonAlloc = FindMethodByName(loops, "CastNonAlloc");
  gCastAll = FindMethodByName(loops, "CastAll");
  return !gCastNonAlloc.IsEmpty() && !gCastAll.IsEmpty();
}

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  ScriptManager* manager = nullptr;
  if (!Start(manager)) {
    std::fprintf(stderr, "The script runtime, the physics system or the benchmark's loops could not be set up\n");
    return 1;
  }
  // Every ray hits its box: the loops measure the per-hit conversion, not empty casts.
  SceneQueryHit hit;
  for (int i = 0; i < kRayCount; ++i) {
    if (!gSystem->CastRay(Origin(i), Float3{0.0f, -1.0f, 0.0f}, 20.0f, hit, 0xFFFFFFFFu, 0)) {
      std::fprintf(stderr, "Ray %d misses its box\n", i);
      return 1;
    }
  }
  const int result = RunWithRatios(argc, argv);
  for (Entity* entity : gBoxes) DestroyEntityHierarchy(entity);
  SetGlobalSlot(kSlotPhysics3DSystem, nullptr);
  DestroyObjectNow(gSystem);
  StopBenchScripting(manager);
  return result;
}
