// Start-up and shutdown of the real runtime, in a process of its own.
#include <gtest/gtest.h>

#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

TEST(ScriptRuntimeLifecycle, StartsCallsManagedCodeAndStops) {
  ASSERT_TRUE(StartTestRuntime());
  EXPECT_TRUE(IsScriptRuntimeStarted());
  EXPECT_NE(gScriptRuntimeApi.RuntimeThreadCurrent(), nullptr);
  EXPECT_NE(gScriptRuntimeApi.RuntimeDomainGetRoot(), nullptr);
  ASSERT_NE(GetScriptRuntimeFolders(), nullptr);
  EXPECT_STREQ(GetScriptRuntimeFolders()->fullAssemblyFolders.data[0].CStr(), ENGINE_MANAGED_FOLDER);

  ManagedMethodCall call = StaticCall("Calls", "AddOne");
  call.AddInt(41);
  ManagedObject* exception = nullptr;
  EXPECT_EQ(call.InvokeReturningWord(&exception, 0), 42u);

  ShutdownScriptRuntime();
  EXPECT_FALSE(IsScriptRuntimeStarted());
  EXPECT_EQ(GetScriptRuntimeFolders(), nullptr);
  UnloadScriptRuntime();
  EXPECT_FALSE(IsScriptRuntimeLoaded());
  EXPECT_EQ(gScriptRuntimeApi.RuntimeInvokeMethod, nullptr);
  EXPECT_EQ(gScriptRuntimeApi.RuntimeFree, nullptr);

  // The runtime cannot start twice in one process: the second start-up fails and unloads.
  EXPECT_FALSE(StartTestRuntime());
  EXPECT_FALSE(IsScriptRuntimeLoaded());
  EXPECT_FALSE(IsScriptRuntimeStarted());
}

}  // namespace
