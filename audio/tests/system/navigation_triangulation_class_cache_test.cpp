// The navigation triangulation class cache: built once on first use with its callbacks registered
// once, freed and rebuilt by those callbacks; without a managed runtime the class stays null and
// nothing is reported.
#include <gtest/gtest.h>

#include "audio/system/navigation_triangulation_class_cache.h"
#include "foundation/tests/report_capture.h"
#include "scripting/classes/script_class_caches.h"

namespace {

TEST(NavigationTriangulationClassCacheTest, BuiltOnceFreedAndRebuiltByItsCallbacks) {
  ScriptClassCacheRegistry& registry = GetScriptClassCacheRegistry();
  const uint32_t builds = registry.buildList.count;
  const uint32_t frees = registry.freeList.count;
  ReportCapture reports;
  NavigationTriangulationClassCache* cache = GetNavigationTriangulationClassCache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(cache) % kNavigationClassCacheAlignment, 0u);
  EXPECT_EQ(cache->triangulationClass, nullptr);
  EXPECT_TRUE(reports.reports.empty()) << reports.reports[0].text;
  EXPECT_EQ(GetNavigationTriangulationClasses(), cache);
  EXPECT_EQ(registry.buildList.count, builds + 1);
  EXPECT_EQ(registry.freeList.count, frees + 1);
  // The runtime's unload frees it; its load builds it again. The callbacks stay registered once.
  FreeNavigationTriangulationClassCache();
  BuildNavigationTriangulationClassCache();
  NavigationTriangulationClassCache* rebuilt = GetNavigationTriangulationClassCache();
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(GetNavigationTriangulationClassCache(), rebuilt);
  EXPECT_EQ(registry.buildList.count, builds + 1);
  FreeNavigationTriangulationClassCache();
  FreeNavigationTriangulationClassCache();  // a second free finds nothing
}

}  // namespace
