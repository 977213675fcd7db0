// The graph node bindings over the real runtime: a default handle given to a checking binding
// raises InvalidOperationException, a motion offset node keeps the rotation a script gives it and
// answers it normalised, the handle record is 16 bytes, and a destroyed node's handle raises.
#include <gtest/gtest.h>

#include <string>

#include "animation/graphs/graph_script_calls.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/module/animation_script_bindings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

namespace {

// The node's destruction as a script's GraphNodeHandle.Destroy asks for it (that binding belongs to
// a library above this one).
void DestroyForTest(const GraphNodeHandle* handle) { ScriptDestroyNode(*handle); }

class GraphNodeBindings : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    RegisterGraphNodeBindings();
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.GraphNodeBindingScripts::DestroyForTest",
                                             reinterpret_cast<const void*>(&DestroyForTest));
    GraphStageScheduler::Get();
  }
  void TearDown() override {
    RunDeferredGraphScriptCalls();
    GraphStageScheduler::DestroyInstance();
    ScriptManagerTest::TearDown();
  }
};

TEST_F(GraphNodeBindings, ADefaultHandleRaisesAndTheOffsetRotationComesBackNormalised) {
  EXPECT_EQ(InvokeStaticText("GraphNodeBindingScripts", "DefaultHandle"),
            "InvalidOperationException: The graph node was never created");
  EXPECT_EQ(InvokeStaticText("GraphNodeBindingScripts", "Rotation"),
            "0 0 0 1 | 1 2 3 | 16 | InvalidOperationException: The graph node was destroyed");
}

}  // namespace
