// The common managed types table against the engine's own managed assembly: every class and method
// the engine looks up there exists, so that no start-up reports a missing class.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

namespace {

// The script manager's fixture with the engine's own assembly in place of the tests' one, which
// holds test classes besides.
class CommonManagedTypes : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    const std::string link = dataFolder + "/managed/GameEngine.dll";
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(ENGINE_MANAGED_FOLDER "/GameEngine.dll", link.c_str()), 0);
    manager->assemblyNames.PushBack(CoreString("GameEngine.dll"));
    ASSERT_EQ(manager->LoadAssemblies(), 0);
  }
};

TEST_F(CommonManagedTypes, EveryEntryOfTheTableIsInTheEngineAssembly) {
  ReportCounter reports;
  int checked = 0;
#define CHECK_COMMON_CLASS(field, reported, space, name)                                               \
  EXPECT_NE(FindManagedClass(kEngineAssemblyName, kCommonTypeNamespaces[space], name), nullptr)        \
      << #field << ": " << kCommonTypeNamespaces[space] << "." << name;                                \
  ++checked;
#define CHECK_COMMON_METHOD(field, reported, space, className, methodName)                            \
  EXPECT_FALSE(                                                                                       \
      FindManagedMethodQuiet(kEngineAssemblyName, kCommonTypeNamespaces[space], className, methodName) \
          .IsEmpty())                                                                                 \
      << #field << ": " << kCommonTypeNamespaces[space] << "." << className << "." << methodName;      \
  ++checked;
  COMMON_MANAGED_TYPES(CHECK_COMMON_CLASS, CHECK_COMMON_METHOD)
#undef CHECK_COMMON_CLASS
#undef CHECK_COMMON_METHOD
  EXPECT_EQ(checked, kCommonManagedTypeCount);
  EXPECT_EQ(reports.Total(), 0);
}

}  // namespace
