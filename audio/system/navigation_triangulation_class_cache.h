// The managed class the navigation binding returns a mesh triangulation as, looked up once on first
// use and kept across the managed runtime's reloads: dropped before the assemblies are unloaded and
// looked up again after they are loaded. Main thread only.
#pragma once

#include <cstddef>

#include "foundation/memory/memory_manager.h"
#include "platform/script_runtime/script_runtime_entries.h"

constexpr MemoryTag kMemoryTagNavigationClassCache = 76;
constexpr size_t kNavigationClassCacheAlignment = 16;
// The managed class (in the engine's assembly and namespace).
constexpr const char* kNavigationTriangulationClassName = "NavigationTriangulation";

struct NavigationTriangulationClassCache {
  ManagedClass* triangulationClass;
};

// The cache, built on first use (which also registers the build and free callbacks, once); null
// only when its record could not be allocated (reported). A class that is not found leaves
// triangulationClass null without a report.
NavigationTriangulationClassCache* GetNavigationTriangulationClassCache();
// The entry point the navigation binding calls; the same cache.
NavigationTriangulationClassCache* GetNavigationTriangulationClasses();
// The runtime's callbacks: a fresh record with the class looked up; the record freed and the
// pointer cleared.
void BuildNavigationTriangulationClassCache();
void FreeNavigationTriangulationClassCache();
