// Class and method look-ups by name, the method cache and the class caches, on the test assembly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/interfaces/engine_event_lists.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/managed_method_cache.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

// Checks how classes and methods are found by name, first directly, then through the method cache,
// and last through the class caches that modules register. The look-up tests compare quiet
// searches with reporting ones by counting reports, and use the declaring class of a method to
// tell which level of a hierarchy answered. The cache tests clear the shared method cache first,
// because their expected sizes depend on starting empty. The last test registers callbacks that
// log their calls, then builds, frees and rebuilds to check the order.
constexpr const char* kTests = "TestScripts";

// Names the class that declares the method, which tells a method found on the class from one found
// on a base.
const char* OwnerName(ManagedMethodRef ref) {
  return gScriptRuntimeApi.RuntimeClassGetName(gScriptRuntimeApi.RuntimeMethodGetClass(ref.method));
}

TEST(ManagedClassLookup, NestedNamesResolveLevelByLevel) {
  // Stands before the look-ups, so the zero total further down covers the successful and the
  // failed quiet searches alike.
  ReportCounter reports;
  ManagedClass* deep = FindManagedClass(kTests, kTests, "Outer/Inner/Deep");
  ASSERT_NE(deep, nullptr);
  EXPECT_STREQ(gScriptRuntimeApi.RuntimeClassGetName(deep), "Deep");
  ManagedClass* inner = gScriptRuntimeApi.RuntimeClassGetNestingClass(deep);
  ASSERT_NE(inner, nullptr);
  EXPECT_STREQ(gScriptRuntimeApi.RuntimeClassGetName(inner), "Inner");
  EXPECT_EQ(gScriptRuntimeApi.RuntimeClassGetNestingClass(inner), TestClass("Outer"));
  // Besides names that do not exist, these paths have an empty part at the front, in the middle or
  // at the end. A trailing slash fails even when everything before it resolves.
  for (const char* name : {"Outer/Missing", "/Outer", "Outer/", "Outer/Inner/Deep/", "Missing/Inner", "Outer//Inner"}) {
    EXPECT_EQ(FindManagedClass(kTests, kTests, name), nullptr) << name;
  }
  // The path itself is good, so the namespace is what makes this one fail.
  EXPECT_EQ(FindManagedClass(kTests, "OtherNamespace", "Outer/Inner"), nullptr);
  EXPECT_EQ(reports.Total(), 0);
  EXPECT_EQ(FindManagedClassOrReport(kTests, kTests, "Outer/Missing"), nullptr);
  ASSERT_EQ(reports.Total(), 1);
  EXPECT_EQ(reports.reports[0].flags, kReportError);
  EXPECT_NE(reports.reports[0].text.find("Outer/Missing"), std::string::npos);
  // A successful search through the reporting variant adds no report, so the total stays at 1.
  EXPECT_EQ(FindManagedClassOrReport(kTests, kTests, "Outer/Inner"), inner);
  EXPECT_EQ(reports.Total(), 1);
}

TEST(ManagedClassLookup, MethodSearchesAlongTheBases) {
  // The classes used here form a chain: Lookups, then LookupBase, then LookupRoot.
  ManagedClass* lookups = TestClass("Lookups");
  ManagedClass* middle = TestClass("LookupBase");
  ASSERT_NE(lookups, nullptr);
  // The overload with a parameter on the class is passed over for the parameterless one below it.
  ManagedMethodRef named = FindManagedMethodInHierarchy(lookups, "Named", kMethodSearchNoParameters);
  ASSERT_FALSE(named.IsEmpty());
  EXPECT_STREQ(OwnerName(named), "LookupBase");
  // Without the flag the nearest declaration wins, whatever parameters it takes.
  EXPECT_STREQ(OwnerName(FindManagedMethodInHierarchy(lookups, "Named", 0)), "Lookups");
  EXPECT_TRUE(FindManagedMethodInHierarchy(lookups, "OnlyOnMiddle", kMethodSearchThisClassOnly).IsEmpty());
  EXPECT_TRUE(FindManagedMethodInHierarchy(nullptr, "Named", 0).IsEmpty());
  // Up to a base: the stop class is not searched.
  EXPECT_TRUE(FindManagedMethodUpToBase("OnlyOnMiddle", lookups, middle).IsEmpty());
  // With LookupRoot as the stop, LookupBase is still inside the searched range.
  EXPECT_STREQ(OwnerName(FindManagedMethodUpToBase("OnlyOnMiddle", lookups, TestClass("LookupRoot"))), "LookupBase");
  // A null stop lets the search run through the whole chain.
  EXPECT_STREQ(OwnerName(FindManagedMethodUpToBase("OnlyOnRoot", lookups, nullptr)), "LookupRoot");
  EXPECT_TRUE(FindManagedMethodUpToBase("Missing", lookups, nullptr).IsEmpty());

  ReportCounter reports;
  EXPECT_STREQ(OwnerName(FindManagedMethodQuiet(kTests, kTests, "Lookups", "OnlyOnRoot")), "LookupRoot");
  EXPECT_TRUE(FindManagedMethodQuiet(kTests, kTests, "Lookups", "Missing").IsEmpty());
  EXPECT_TRUE(FindManagedMethodQuiet(kTests, kTests, "NoClass", "Named").IsEmpty());
  EXPECT_EQ(reports.Total(), 0);
  // The same miss as in the quiet variant, but this function reports it as one error.
  EXPECT_TRUE(FindManagedMethod(kTests, kTests, "Lookups", "Missing").IsEmpty());
  EXPECT_EQ(reports.Count(kReportError), 1);
  EXPECT_FALSE(FindMethodByQualifiedName(kTests, kTests, "Lookups", "StaticOnly").IsEmpty());
  EXPECT_TRUE(FindMethodByName(nullptr, "Named").IsEmpty());
}

TEST(ManagedClassLookup, FirstUsableClassSkipsDelegatesAndArrays) {
  ManagedClass* callback = TestClass("Callback");
  ManagedClass* delegateBase = gScriptRuntimeApi.RuntimeClassGetParent(callback);
  // Callback is a delegate, so the walk moves up its bases until it meets a class that is neither
  // a delegate nor an array.
  ManagedClass* usable = FindFirstUsableClass(callback, nullptr);
  ASSERT_NE(usable, nullptr);
  EXPECT_FALSE(IsDelegateClass(usable));
  EXPECT_FALSE(IsArrayClass(usable));
  // The second argument ends the walk: with the direct parent given, that parent is returned.
  EXPECT_EQ(FindFirstUsableClass(callback, delegateBase), delegateBase);
  ManagedClass* lookups = TestClass("Lookups");
  EXPECT_EQ(FindFirstUsableClass(lookups, nullptr), lookups);
  ManagedClass* array = gScriptRuntimeApi.RuntimeEntry088(lookups, 1);
  // The array class is passed over and its parent, System.Array, is the first usable one.
  EXPECT_EQ(FindFirstUsableClass(array, nullptr), CoreClass("System", "Array"));
  EXPECT_EQ(FindFirstUsableClass(nullptr, nullptr), nullptr);
}

TEST(ManagedMethodCache, AnswersFromTheCacheUntilTheScriptManagerListRuns) {
  ManagedClass* lookups = TestClass("Lookups");
  // The cache outlives a single test, so entries from earlier ones would spoil the sizes expected
  // below.
  ClearManagedMethodCache();
  ManagedMethodRef named = FindManagedMethodCached(lookups, "Named");
  ASSERT_FALSE(named.IsEmpty());
  EXPECT_TRUE(named.IsInstance());
  EXPECT_EQ(FindManagedMethodCached(lookups, "Named").method, named.method);
  // Only instance methods are found; a miss is cached like a hit.
  EXPECT_TRUE(FindManagedMethodCached(lookups, "StaticOnly").IsEmpty());
  EXPECT_TRUE(FindManagedMethodCached(lookups, "Missing").IsEmpty());
  EXPECT_TRUE(FindManagedMethodCached(lookups, "Missing").IsEmpty());
  // Five look-ups have run, but they leave three entries: Named, StaticOnly and Missing. The
  // repeats add nothing.
  EXPECT_EQ(GetManagedMethodCacheSize(), 3u);
  // The list that runs after every assembly load empties the cache.
  GetEngineEventList(kEventListScriptManager).InvokeAllWith<void>();
  EXPECT_EQ(GetManagedMethodCacheSize(), 0u);
  EXPECT_TRUE(FindManagedMethodCached(lookups, "Missing").IsEmpty());
  EXPECT_EQ(GetManagedMethodCacheSize(), 1u);
  EXPECT_TRUE(FindManagedMethodCached(nullptr, "Named").IsEmpty());
}

TEST(ManagedMethodCache, ANameWithTheSameHashIsNotTakenForTheCachedOne) {
  ManagedClass* lookups = TestClass("Lookups");
  ClearManagedMethodCache();
  ManagedMethodRef declared = FindManagedMethodCached(lookups, "Collide136928");
  ASSERT_FALSE(declared.IsEmpty());
  // The two names share a hash, so an entry may be used only after its name has been compared as
  // well. Without that, this look-up would return the declared method.
  EXPECT_TRUE(FindManagedMethodCached(lookups, "Collide146315").IsEmpty());
  EXPECT_EQ(FindManagedMethodCached(lookups, "Collide136928").method, declared.method);
  // In the other order the missing name holds the entry and the declared one is still found.
  ClearManagedMethodCache();
  EXPECT_TRUE(FindManagedMethodCached(lookups, "Collide146315").IsEmpty());
  EXPECT_EQ(FindManagedMethodCached(lookups, "Collide136928").method, declared.method);
  // Both names fall on the same key, so two look-ups leave one entry.
  EXPECT_EQ(GetManagedMethodCacheSize(), 1u);
}

// Collects the callbacks' calls in the order they are made, so a single comparison covers both
// number and order.
std::vector<std::string> gCacheCalls;
void BuildFirst() { gCacheCalls.push_back("build first"); }
void FreeFirst() { gCacheCalls.push_back("free first"); }
void BuildSecond() { gCacheCalls.push_back("build second"); }
void FreeSecond() { gCacheCalls.push_back("free second"); }

TEST(ScriptClassCaches, ModuleCachesAndTheCoreRecord) {
  ScriptManager manager(kMemoryTagScriptManagerTables, 0);
  // Registered before the first build, so both pairs take part in it.
  RegisterScriptClassCache(BuildFirst, FreeFirst);
  RegisterScriptClassCache(BuildSecond, FreeSecond);
  ReportCounter reports;
  CoreScriptClasses classes{};
  BuildCommonScriptClasses(classes);
  // The lists keep their entries (the bridge's own caches among them) through frees and builds.
  ScriptClassCacheRegistry& registry = GetScriptClassCacheRegistry();
  // The lists hold other entries as well, so the counts are taken as a baseline to compare with at
  // the end.
  const uint32_t builds = registry.buildList.count;
  const uint32_t frees = registry.freeList.count;
  FreeScriptClassCaches(classes);
  BuildCommonScriptClasses(classes);
  // Builds and frees both run in the order of registration; freeing is not reversed. The six
  // entries are the first build, the free and the second build.
  EXPECT_EQ(gCacheCalls, (std::vector<std::string>{"build first", "build second", "free first", "free second",
                                                    "build first", "build second"}));
  EXPECT_EQ(reports.Total(), 0);  // every core class and method exists
  EXPECT_EQ(classes.objectClass, CoreClass("System", "Object"));
  EXPECT_EQ(classes.int32Class, CoreClass("System", "Int32"));
  EXPECT_EQ(classes.booleanClass, CoreClass("System", "Boolean"));
  EXPECT_EQ(classes.singleClass, CoreClass("System", "Single"));
  EXPECT_EQ(classes.doubleClass, CoreClass("System", "Double"));
  EXPECT_EQ(classes.enumeratorClass, CoreClass("System.Collections", "IEnumerator"));
  // The same class as objectClass, kept under a second field.
  EXPECT_EQ(classes.builtinClass, CoreClass("System", "Object"));
  EXPECT_EQ(classes.singleArrayClass, gScriptRuntimeApi.RuntimeEntry088(classes.singleClass, 1));
  EXPECT_FALSE(classes.enumeratorStepMethod.IsEmpty());
  EXPECT_STREQ(gScriptRuntimeApi.RuntimeMethodGetName(classes.enumeratorCurrentMethod.method), "get_Current");
  FreeScriptClassCaches(classes);
  // Freeing also resets the record itself: class pointers become null and method references empty.
  EXPECT_EQ(classes.objectClass, nullptr);
  EXPECT_TRUE(classes.enumeratorStepMethod.IsEmpty());
  EXPECT_EQ(registry.buildList.count, builds);
  EXPECT_EQ(registry.freeList.count, frees);
  // The registry outlasts this test. Left in place, these callbacks would run again on later
  // builds and frees in the same process.
  registry.buildList.Remove(BuildFirst);
  registry.buildList.Remove(BuildSecond);
  registry.freeList.Remove(FreeFirst);
  registry.freeList.Remove(FreeSecond);
}

}  // namespace
