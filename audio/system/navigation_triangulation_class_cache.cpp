/*
 * Keeps one heap record with a managed class pointer behind a file-level pointer. The getter
 * builds the record on a miss, then hands the build and free functions to the script class cache
 * registry. gCache comes and goes with each free and build, while gRegistered stays set once
 * registration is done.
 */
#include "audio/system/navigation_triangulation_class_cache.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/script_runtime_api.h"

namespace {

NavigationTriangulationClassCache* gCache = nullptr;
bool gRegistered = false;

}  // namespace

// Overwrites gCache without looking at it, so an earlier record must be freed before the next
// build.
void BuildNavigationTriangulationClassCache() {
  auto* cache = static_cast<NavigationTriangulationClassCache*>(
      AllocateAligned(sizeof(NavigationTriangulationClassCache), kMemoryTagNavigationClassCache,
                      kNavigationClassCacheAlignment, __FILE__, __LINE__));
  // gCache stays null here, so the next getter call tries again.
  if (cache == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the navigation triangulation class cache");
    return;
  }
  gCache = cache;
  // Without a managed runtime there is no class to find.
  cache->triangulationClass =
      IsScriptRuntimeLoaded()
          ? FindManagedClass(kEngineAssemblyName, kEngineManagedNamespace, kNavigationTriangulationClassName)
          : nullptr;
}

void FreeNavigationTriangulationClassCache() {
  if (gCache != nullptr) FreeTagged(gCache, kMemoryTagNavigationClassCache);
  gCache = nullptr;
}

NavigationTriangulationClassCache* GetNavigationTriangulationClassCache() {
  if (gCache != nullptr) return gCache;
  BuildNavigationTriangulationClassCache();
  // Registers only after a successful build. The flag outlives a free, so a rebuild through the
  // getter adds no second registration.
  if (gCache != nullptr && !gRegistered) {
    gRegistered = true;
    RegisterScriptClassCache(&BuildNavigationTriangulationClassCache, &FreeNavigationTriangulationClassCache);
  }
  return gCache;
}

NavigationTriangulationClassCache* GetNavigationTriangulationClasses() { return GetNavigationTriangulationClassCache(); }
