// The graph-driven component bindings over the real runtime, on a controller component (the
// concrete graph-driven component): without a graph the time reads 0 and is not kept, a default
// handle raises InvalidOperationException, a graph played from a node's handle keeps the time set
// on it, and the update mode a script sets reaches the graph (mode 3 takes it out of the
// schedule) while a mode that does not exist is reported and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/graphs/graph_driven_component.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/module/animation_script_bindings.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

std::vector<GraphNodeHandle> gKept;
void KeepHandle(GraphNodeHandle* handle) { gKept.push_back(*handle); }

void RegisterComponentClasses() {
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterControllerOverrideAssetClass();
  RegisterControllerAnimationComponentClass();
}

class GraphDrivenComponentBindings : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineGraphDrivenComponentClass());
    ScriptManagerTest::furtherClasses = &RegisterComponentClasses;
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    RegisterGraphNodeBindings();
    RegisterGraphDrivenComponentBindings();
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.GraphDrivenComponentScripts::KeepHandle",
                                             reinterpret_cast<const void*>(&KeepHandle));
    GraphStageScheduler::Get();
    component = static_cast<ControllerAnimationComponent*>(CreateObjectOfType(
        &ControllerAnimationComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  }
  void TearDown() override {
    component->OnDestroyGraph();
    DestroyObjectNow(component);
    for (const GraphNodeHandle& kept : gKept) {
      if (GraphNode* made = kept.Resolve()) GraphStageScheduler::DestroyNode(made);
    }
    gKept.clear();
    GraphStageScheduler::DestroyInstance();
    ScriptManagerTest::TearDown();
    ScriptManagerTest::furtherClasses = nullptr;
  }

  ControllerAnimationComponent* component = nullptr;
};

bool IsScheduled(const EvaluationGraph* graph) {
  for (EvaluationGraph* scheduled : GraphStageScheduler::Get().GetFrameGraphs()) {
    if (scheduled == graph) return true;
  }
  return false;
}

TEST_F(GraphDrivenComponentBindings, AGraphPlayedFromAHandleKeepsItsTimeAndTheModeAScriptSets) {
  ReportCapture reports;
  ManagedObject* script = GetOrCreateScriptObject(component);
  CoreString out;
  ManagedStringToCoreString(out, InvokeStaticWith("GraphDrivenComponentScripts", "Play", script, nullptr, {}));
  // Before the graph: time 0 (the set time is not kept) and the controller's own choice, scaled
  // frame time (1).
  EXPECT_EQ(std::string(out.CStr()),
            "0 1 0 InvalidOperationException:The graph node handle names no node invalid "
            "InvalidOperationException:The graph node handle names no node 2.5");
  EvaluationGraph* graph = component->GetGraph();
  ASSERT_NE(graph, nullptr);
  EXPECT_TRUE(IsScheduled(graph));
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();

  ManagedStringToCoreString(out, InvokeStaticWith("GraphDrivenComponentScripts", "Manual", script, nullptr, {}));
  EXPECT_EQ(std::string(out.CStr()), "3");
  EXPECT_EQ(graph->GetUpdateMode(), kGraphUpdateManual);
  EXPECT_FALSE(IsScheduled(graph));
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("Graph update mode 9 does not exist"), std::string::npos) << reports.Last();
}

}  // namespace
