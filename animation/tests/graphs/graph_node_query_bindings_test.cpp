// The graph node query bindings over the real runtime: plain nodes a script made, one connected as
// the input of the other, answer their counts and their ports' handles (the empty handle past the
// ends), an input's weight is 0 out of range and is set by the input's own handle, and a default or
// destroyed handle raises InvalidOperationException.
#include <gtest/gtest.h>

#include "animation/graphs/graph_script_calls.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/module/animation_script_bindings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

namespace {

// The connection (a new input of the destination) and destruction as a script's GraphNodeHandle asks for them (those bindings belong
// to a library above this one).
void ConnectForTest(const GraphNodeHandle* source, const GraphNodeHandle* destination) {
  ScriptConnectNodes(*source, *destination, 0, -1);
}
void DestroyForTest(const GraphNodeHandle* handle) { ScriptDestroyNode(*handle); }

class GraphNodeQueryBindings : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    RegisterGraphNodeBindings();
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.GraphNodeQueryScripts::ConnectForTest",
                                             reinterpret_cast<const void*>(&ConnectForTest));
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.GraphNodeQueryScripts::DestroyForTest",
                                             reinterpret_cast<const void*>(&DestroyForTest));
    GraphStageScheduler::Get();
  }
  void TearDown() override {
    RunDeferredGraphScriptCalls();
    GraphStageScheduler::DestroyInstance();
    ScriptManagerTest::TearDown();
  }
};

TEST_F(GraphNodeQueryBindings, PlainNodesAnswerTheirPortsAndAnInputWeightIsSetByTheInputsHandle) {
  EXPECT_EQ(InvokeStaticText("GraphNodeQueryScripts", "Ports"),
            "True True 0 1 1 empty"
            " | 1 1 True True empty empty empty 0 0"
            " | True 0.5"
            " | InvalidOperationException InvalidOperationException: The graph node was destroyed");
}

TEST_F(GraphNodeQueryBindings, ADefaultHandleRaises) {
  EXPECT_EQ(InvokeStaticText("GraphNodeQueryScripts", "DefaultHandle"),
            "InvalidOperationException: The graph node was never created");
}

}  // namespace
