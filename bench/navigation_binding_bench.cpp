// 100 paths planned from C# over the sample's walled navigation mesh (two 8 x 8 tiles of 2 m squares
// with a wall), each through NavigationManager.ComputePath and its corners through
// NavigationPath.GetCornersIntoArray into one reused array, against the same 100 paths planned
// natively with PlanPath and CalculatePathCorners into a buffer of the same capacity (goal: within
// 1.2 times). Both are first checked to find the same number of corners.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "foundation/containers/dynamic_array.h"
#include "navigation/core/navigation_query.h"
#include "navigation/navigation_constants.h"
#include "navigation/navigation_manager.h"
#include "navigation/navigation_mesh_asset.h"
#include "navigation/navigation_module.h"
#include "navigation/tests/core/navigation_test_tiles.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr int kPaths = 100;
constexpr int kCornerCapacity = 32;

std::vector<float> gEnds;  // start x, y, z, end x, y, z per path
ManagedMethodRef gPlanPaths;
uint32_t gEndsHandle = kNoScriptObjectHandle;

// The walled mesh loaded as the manager's surface; false when it could not be.
bool LoadWalledMesh(NavigationManager& manager) {
  auto* asset = static_cast<NavigationMeshAsset*>(
      CreateObjectOfType(&NavigationMeshAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (asset == nullptr) return false;
  asset->SetName("walled");
  asset->buildSettings = {{8.0f, 2.0f, 0.5f, 1.0f, 0.4f}};
  const std::vector<NavigationTileBlob> tiles = NavigationWalledTiles();
  if (!ResizeArrayElements(asset->tiles, tiles.size(), kMemoryTagDefault)) return false;
  for (size_t i = 0; i < tiles.size(); ++i) {
    const uint8_t* bytes = tiles[i].data();
    if (!AssignBytes(asset->tiles.data[i].data, bytes, bytes + tiles[i].size(), kMemoryTagDefault)) return false;
  }
  return manager.LoadAsset(asset) != 0;
}

// The loops' static method with the ends' array and a pass count: its long result (the corners).
int64_t CallLoop(int32_t passes) {
  ManagedMethodCall call;
  call.Construct(gPlanPaths.method, false);
  call.AddManagedObject(GetScriptObjectFromHandle(gEndsHandle));
  call.AddInt(passes);
  return InvokeForLong(call);
}

// The binding's filter for the mask -1 without an area table: every area at cost 1.
PolygonFilter EveryArea() {
  PolygonFilter filter{};
  filter.IncludeMask = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < kNavigationAreaCount; ++i) filter.AreaCost[i] = 1.0f;
  return filter;
}

int64_t NativePaths(NavigationManager& manager, NavigationPath& path) {
  Float3 corners[kCornerCapacity];
  const PolygonFilter filter = EveryArea();
  int64_t found = 0;
  for (size_t i = 0; i < gEnds.size(); i += 6) {
    const Float3 start{gEnds[i], gEnds[i + 1], gEnds[i + 2]};
    const Float3 end{gEnds[i + 3], gEnds[i + 4], gEnds[i + 5]};
    manager.PlanPath(path, start, end, filter);
    found += manager.CalculatePathCorners(corners, kCornerCapacity, path);
  }
  return found;
}

void BM_ComputePathAndCornersFromScripts(benchmark::State& state) {
  NavigationManager* manager = GetNavigationManager();
  NavigationPath path;
  const int64_t managedFound = CallLoop(1);
  const int64_t nativeFound = NativePaths(*manager, path);
  state.counters["corners_per_pass"] = static_cast<double>(nativeFound);
  if (managedFound <= 0 || managedFound != nativeFound) {
    state.SkipWithError("the bindings and the manager found different corners");
    return;
  }
  RunPaired(state, "native", kPaths, [&] { benchmark::DoNotOptimize(CallLoop(1)); },
            [&] { benchmark::DoNotOptimize(NativePaths(*manager, path)); });
}
BENCHMARK(BM_ComputePathAndCornersFromScripts)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  ManagedAssembly* loops = nullptr;
  ScriptManager* manager = StartBenchScriptingWithModule(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER,
                                                         &RegisterNavigationBindings, &RegisterNavigationClasses, &loops);
  ManagedClass* klass = loops != nullptr ? FindManagedClass("BindingLoops", "BindingLoops", "NavigationPathLoops") : nullptr;
  gPlanPaths = FindMethodInClass(klass, "PlanPaths", 2, 0);
  ManagedMethodRef makeEnds = FindMethodInClass(klass, "MakeEnds", 1, 0);
  NavigationManager* navigation = GetNavigationManager();
  if (klass == nullptr || gPlanPaths.IsEmpty() || makeEnds.IsEmpty() || navigation == nullptr ||
      !LoadWalledMesh(*navigation)) {
    std::fprintf(stderr, "The script runtime, the navigation mesh or the benchmark's loops could not be set up\n");
    return 1;
  }
  // The ends come from C#; the native plans take the same numbers.
  ManagedMethodCall call;
  call.Construct(makeEnds.method, false);
  call.AddInt(kPaths);
  ManagedObject* exception = nullptr;
  ManagedObject* ends = call.InvokeDefault(&exception);
  if (ends == nullptr || exception != nullptr) return 1;
  gEnds = FloatsOfManagedArray(ends);
  if (gEnds.size() != 6u * kPaths) return 1;
  gEndsHandle = CreateScriptObjectHandle(ends);
  const int result = RunWithRatios(argc, argv);
  ReleaseScriptObjectHandle(gEndsHandle);
  StopBenchScripting(manager);
  return result;
}
