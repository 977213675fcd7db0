// 1,000 rays cast from C# through the 2D cast binding into one reused array of eight hits, against a
// field of 1,000 unit boxes, against the same rays cast natively with TraceRay into a buffer of the
// same capacity (goal: within 1.3 times). Before the timing, 10^5 casts from C# are checked to
// allocate no managed memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "bench/physics2d_bench_scene.h"
#include "bench/script_bench_setup.h"
#include "objects/interfaces/managed_method_call.h"
#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/queries/physics2d_queries.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr int kFieldBoxes = 1000;
constexpr int kRays = 1000;
constexpr int kHitCapacity = 8;
constexpr float kRayDistance = 60.0f;
constexpr int kAllocationCalls = 100000;

std::vector<float> gRays;  // origin x, origin y, direction x, direction y
ManagedMethodRef gCastRays;
ManagedMethodRef gAllocatedByCasts;
uint32_t gRaysHandle = kNoScriptObjectHandle;

void BuildField() {
  std::mt19937 engine(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < kFieldBoxes; ++i) {
    Entity* entity = NewActiveBenchEntity2D("box");
    GetTransformOfEntity(entity)->SetLocalPosition(Float3{unit(engine) * 200.0f, unit(engine) * 200.0f, 0.0f});
    auto* box = static_cast<BoxCollision2D*>(AddNewComponentOfClass(entity, kClassIdBoxCollision2D));
    box->size = Float2{1.0f, 1.0f};
    box->RebuildShapes(false, nullptr);
  }
}

// A static method of the loops with the rays' array, the distance and a count: its long result.
int64_t CallLoop(const ManagedMethodRef& method, int32_t count) {
  ManagedMethodCall call;
  call.Construct(method.method, false);
  call.AddManagedObject(GetScriptObjectFromHandle(gRaysHandle));
  call.AddValueKind2(kRayDistance);
  call.AddInt(count);
  return InvokeForLong(call);
}

int64_t NativeCasts() {
  CastHit2D hits[kHitCapacity];
  const QueryOptions2D options;
  int64_t found = 0;
  for (size_t i = 0; i < gRays.size(); i += 4) {
    found += TraceRay(Float2{gRays[i], gRays[i + 1]}, Float2{gRays[i + 2], gRays[i + 3]}, kRayDistance, options, hits,
                      kHitCapacity);
  }
  return found;
}

void BM_CastRayIntoArrayFromScripts(benchmark::State& state) {
  const int64_t managedFound = CallLoop(gCastRays, 1);
  const int64_t nativeFound = NativeCasts();
  if (managedFound <= 0 || managedFound != nativeFound) {
    state.SkipWithError("the binding and the query function found different hits");
    return;
  }
  const int64_t allocated = CallLoop(gAllocatedByCasts, kAllocationCalls);
  state.counters["managed_bytes_per_1e5_calls"] = static_cast<double>(allocated);
  if (allocated != 0) {
    state.SkipWithError("the casts allocated managed memory");
    return;
  }
  RunPaired(state, "native", kRays, [&] { benchmark::DoNotOptimize(CallLoop(gCastRays, 1)); },
            [&] { benchmark::DoNotOptimize(NativeCasts()); });
}
BENCHMARK(BM_CastRayIntoArrayFromScripts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  StartPhysics2DModule(nullptr);
  ManagedAssembly* loops = nullptr;
  ScriptManager* manager = StartBenchScriptingWithModule(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER, &BindPhysics2DScripts,
                                                         &RegisterPhysics2DClasses, &loops);
  ManagedClass* klass = loops != nullptr ? FindManagedClass("BindingLoops", "BindingLoops", "Physics2DQueryLoops") : nullptr;
  gCastRays = FindMethodInClass(klass, "CastRays", 3, 0);
  gAllocatedByCasts = FindMethodInClass(klass, "AllocatedByCasts", 3, 0);
  if (klass == nullptr || gCastRays.IsEmpty() || gAllocatedByCasts.IsEmpty()) {
    std::fprintf(stderr, "The script runtime or the benchmark's loops could not be set up\n");
    return 1;
  }
  auto* settings = static_cast<Physics2DSystem*>(
      CreateObjectOfType(&Physics2DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  settings->ResetToDefaults();
  // Rays from inside a box report it in both forms alike; none is wanted here.
  settings->SetCastsReportStartOverlaps(false);
  SetGlobalSlot(kSlotPhysics2DSystem, settings);
  BuildField();
  // The rays come from C#; the native casts take the same numbers.
  ManagedMethodRef makeRays = FindMethodInClass(klass, "MakeRays", 1, 0);
  ManagedMethodCall call;
  call.Construct(makeRays.method, false);
  call.AddInt(kRays);
  ManagedObject* exception = nullptr;
  ManagedObject* rays = makeRays.IsEmpty() ? nullptr : call.InvokeDefault(&exception);
  if (rays == nullptr || exception != nullptr || GetManagedArrayLength(rays) != 4u * kRays) return 1;
  for (uintptr_t i = 0; i < 4u * kRays; ++i) {
    float value;
    std::memcpy(&value, gScriptRuntimeApi.RuntimeArrayElementAddress(rays, sizeof(float), i), sizeof value);
    gRays.push_back(value);
  }
  gRaysHandle = CreateScriptObjectHandle(rays);
  const int result = RunWithRatios(argc, argv);
  ReleaseScriptObjectHandle(gRaysHandle);
  StopBenchScripting(manager);
  StopPhysics2DModule(nullptr);
  return result;
}
