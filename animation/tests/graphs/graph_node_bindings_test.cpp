// The graph node bindings over the real runtime: a default handle given to a checking binding
// raises InvalidOperationException, a motion offset node keeps the rotation a script gives it and
// answers it normalised, the handle record is 16 bytes, a destroyed node's handle raises, and plain
// nodes answer their ports.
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
// The locks as a node's owner sets them.
void LockForTest(const GraphNodeHandle* handle, int32_t locks) {
  if (GraphNode* node = handle->Resolve()) node->SetLockFlags(static_cast<uint32_t>(locks));
}
// The connection the same way (a new input of the destination).
void ConnectForTest(const GraphNodeHandle* source, const GraphNodeHandle* destination) {
  ScriptConnectNodes(*source, *destination, 0, -1);
}

class GraphNodeBindings : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    RegisterGraphNodeBindings();
    RegisterAnimationRuntimeBindings12();
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.GraphNodeBindingScripts::DestroyForTest",
                                             reinterpret_cast<const void*>(&DestroyForTest));
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.GraphNodeQueryScripts::ConnectForTest",
                                             reinterpret_cast<const void*>(&ConnectForTest));
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.GraphNodeQueryScripts::LockForTest",
                                             reinterpret_cast<const void*>(&LockForTest));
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

TEST_F(GraphNodeBindings, ADefaultHandleRaisesAndTheOffsetRotationComesBackNormalised) {
  EXPECT_EQ(InvokeStaticText("GraphNodeBindingScripts", "DefaultHandle"),
            "InvalidOperationException: The graph node was never created");
  EXPECT_EQ(InvokeStaticText("GraphNodeBindingScripts", "Rotation"),
            "0 0 0 1 | 1 2 3 | 16 | InvalidOperationException: The graph node was destroyed");
}

// Plain nodes a script made, one connected as the input of the other, answer their counts and their
// ports' handles (the empty handle past the ends); an input's weight is 0 out of range and is set
// by the input's own handle; destroying the upper node takes the lower one with it.
TEST_F(GraphNodeBindings, PlainNodesAnswerTheirPortsAndAnInputWeightIsSetByTheInputsHandle) {
  EXPECT_EQ(InvokeStaticText("GraphNodeQueryScripts", "Ports"),
            "True True 0 1 1 empty"
            " | 1 1 True True empty empty empty 0 0"
            " | True 0.5"
            " | InvalidOperationException InvalidOperationException: The graph node was destroyed");
  EXPECT_EQ(InvokeStaticText("GraphNodeQueryScripts", "DefaultHandle"),
            "InvalidOperationException: The graph node was never created");
}

// A clip node a script made without a clip starts with no clip, an advance factor of 1, change
// reports on and motion not counted from the start; it keeps what the script sets; a plain node's
// handle is refused.
// Each lock shows as the one answer it covers; a default handle is refused by both new rows.
TEST_F(GraphNodeBindings, EachLockShowsInItsOwnAnswer) {
  EXPECT_EQ(InvokeStaticText("GraphNodeQueryScripts", "Locks"),
            "True True True | False True True | True False True | True True False"
            " | InvalidOperationException InvalidOperationException");
}

TEST_F(GraphNodeBindings, AClipNodeKeepsItsSettingsAndAnotherNodeIsNoClipNode) {
  EXPECT_EQ(InvokeStaticText("GraphNodeQueryScripts", "ClipNodes"),
            "none 1 True False | 0.5 False True | InvalidOperationException: The graph node is not a clip node");
}

}  // namespace
