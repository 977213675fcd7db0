// The navigation triangulation class cache: built once on first use with its callbacks registered
// once, freed and rebuilt by those callbacks; without a managed runtime the class stays null and
// nothing is reported.
#include <gtest/gtest.h>

#include "audio/system/navigation_triangulation_class_cache.h"
#include "foundation/tests/report_capture.h"
#include "scripting/classes/script_class_caches.h"

namespace {

// How often the registry lists hold this cache's callbacks: once after its first use, whichever case
// of the process came first.
uint32_t CountEntries(const CallbackList& list, CallbackFunction function) {
  uint32_t found = 0;
  for (uint32_t i = 0; i < list.count; ++i) found += list.entries[i].function == function ? 1u : 0u;
  return found;
}

TEST(NavigationTriangulationClassCacheTest, BuiltOnceFreedAndRebuiltByItsCallbacks) {
  ScriptClassCacheRegistry& registry = GetScriptClassCacheRegistry();
  const CallbackFunction build = ToCallbackFunction(&BuildNavigationTriangulationClassCache);
  const CallbackFunction free = ToCallbackFunction(&FreeNavigationTriangulationClassCache);
  ReportCapture reports;
  NavigationTriangulationClassCache* cache = GetNavigationTriangulationClassCache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(cache) % kNavigationClassCacheAlignment, 0u);
  EXPECT_EQ(cache->triangulationClass, nullptr);
  EXPECT_TRUE(reports.reports.empty()) << reports.reports[0].text;
  EXPECT_EQ(GetNavigationTriangulationClasses(), cache);
  EXPECT_EQ(CountEntries(registry.buildList, build), 1u);
  EXPECT_EQ(CountEntries(registry.freeList, free), 1u);
  // The runtime's unload frees it; its load builds it again. The callbacks stay registered once.
  FreeNavigationTriangulationClassCache();
  BuildNavigationTriangulationClassCache();
  NavigationTriangulationClassCache* rebuilt = GetNavigationTriangulationClassCache();
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(GetNavigationTriangulationClassCache(), rebuilt);
  EXPECT_EQ(CountEntries(registry.buildList, build), 1u);
  FreeNavigationTriangulationClassCache();
  FreeNavigationTriangulationClassCache();  // a second free finds nothing
}

}  // namespace
