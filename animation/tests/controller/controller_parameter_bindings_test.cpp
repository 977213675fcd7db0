// A controller animation component's parameter, layer and state bindings over the real runtime: a
// script writes and reads parameters by name and by id (the same parameter), the float setter leaves
// an integer parameter alone without a word, a curve-driven parameter keeps its value and says so,
// layer and state reads answer their defaults, the clip lists fill the caller's list in place, a
// component without a graph answers the fallbacks, a null component raises, and a controller node's
// own parameters reached by its handle report their failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_component_script_operations.h"
#include "animation/controller/state_graph_access.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/controller/controller_node_fixture.h"
#include "animation/module/animation_script_bindings.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/geometry/geometry_types.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

GraphNodeHandle gNodeHandle;
void TestHandle(GraphNodeHandle* out) { *out = gNodeHandle; }
// The nodes a script made, destroyed by the test.
std::vector<GraphNodeHandle> gKeptHandles;
void KeepHandle(GraphNodeHandle* handle) { gKeptHandles.push_back(*handle); }

void RegisterParameterBindingClasses() {
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterControllerOverrideAssetClass();
  RegisterControllerAnimationComponentClass();
}

class ControllerParameterBindings : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineGraphDrivenComponentClass());
    ScriptManagerTest::furtherClasses = &RegisterParameterBindingClasses;
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    RegisterAnimationRuntimeBindings1();
    RegisterGraphNodeBindings();
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.ControllerNodeScripts::TestHandle",
                                             reinterpret_cast<const void*>(&TestHandle));
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.ControllerNodeScripts::KeepHandle",
                                             reinterpret_cast<const void*>(&KeepHandle));
    GraphStageScheduler::Get();
    SetControllerSubgraphNodes(&nodes);
    nodes.clipLengths = {1, 1, 1};
    component = NewLooseControllerComponent();
  }
  void TearDown() override {
    DestroyLooseControllerComponent(component);
    if (node != nullptr) node->ReleaseTree(blobs);
    for (const GraphNodeHandle& kept : gKeptHandles) {
      if (GraphNode* made = kept.Resolve()) GraphStageScheduler::DestroyNode(made);
    }
    gKeptHandles.clear();
    SetControllerSubgraphNodes(nullptr);
    GraphStageScheduler::DestroyInstance();
    EXPECT_EQ(blobs.live, 0);
    ScriptManagerTest::TearDown();
    ScriptManagerTest::furtherClasses = nullptr;
  }
  // Two layers over one machine of three states, with a float, an integer, a trigger and a float
  // a clip curve drives.
  void MakeLive() {
    sketch.Build(pages, {0, 0}, {0, 1}, 1, 3, 2);
    sketch.Parameters(pages,
                      {{ComputeCrc32String("Speed"), kValueKindFloat, 0},
                       {ComputeCrc32String("Count"), kValueKindInt, 0},
                       {ComputeCrc32String("Jump"), kValueKindTrigger, 0},
                       {ComputeCrc32String("Driven"), kValueKindFloat, 1}},
                      2, 1, 1);
    curveMap[3] = 0;
    table.indexCount = 4;
    table.indices = curveMap;
    clipSet.core = &table;
    controller.clipBindings = &clipSet;
    controller.definition = sketch.root;
    node = AnimationNode::NewIn<ControllerNode>(blobs);
    node->SetController(&controller);
    component->source = node->GetHandle();
  }
  // A new clip as the current state's first clip at 0.5 in layer 0, whose blend gives the current
  // state 0.75: listed with weight 0.375. Null when the state has no node.
  ClipAsset* PutClipInCurrentState() {
    AnimationNode* mixer = node->GetLayerNodes(0)->mixers[0];
    AnimationNode* current = InputNodeOf(mixer, 0);
    if (current == nullptr) return nullptr;
    auto* walk = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    nodes.SetClip(InputNodeOf(current, 0), walk);
    current->SetInputWeight(0, 0.5f);
    mixer->SetInputWeight(0, 0.75f);
    return walk;
  }
  std::string Run(const char* method) {
    CoreString out;
    ManagedStringToCoreString(out, InvokeStaticWith("ControllerParameterScripts", method,
                                                    GetOrCreateScriptObject(component), nullptr, {}));
    return out.CStr();
  }

  TestBlobAllocator blobs;
  PageAllocator pages;
  StandInSubgraphNodes nodes;
  SketchController controller;
  ControllerSketch sketch;
  int32_t curveMap[4] = {-1, -1, -1, -1};
  ClipBindingTable table{};
  ClipBindingSet clipSet{};
  ControllerNode* node = nullptr;
  ControllerAnimationComponent* component = nullptr;
};

TEST_F(ControllerParameterBindings, NamesHashAsTheirUtf8TextAndNothingHashesToZero) {
  // 0xCEE7D1F2 as a signed id.
  EXPECT_EQ(InvokeStaticText("ControllerParameterScripts", "Hashes"), "-823668238 0 0");
  EXPECT_EQ(ComputeCrc32String("Speed"), 0xCEE7D1F2u);
}

TEST_F(ControllerParameterBindings, NameAndIdAddressOneParameterAndRefusalsAreSilent) {
  MakeLive();
  ReportCapture reports;
  // By name then by id and back; the integer keeps -3 under the float setter and reads 0 as a
  // float; the driven float keeps 0 and is curve-driven, Speed is not; the trigger sets and
  // resets; damping over one second with a one-second time moves half-way; unknown reads 0. The
  // descriptions give the kinds in order (this controller keeps no names: empty, shown as '?').
  EXPECT_EQ(Run("Parameters"), "1.5 2.5 -3 0 0 True False True False 3.5 0 4 ?:1 ?:3 ?:9 ?:1");
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
}

TEST_F(ControllerParameterBindings, LayersAndStatesAnswerTheirDefaultsOutsideATransition) {
  MakeLive();
  // Layer 1 takes the weight, layer 9 changes nothing; bad layers other than 0 weigh 0; the next
  // state and the transition are all zero outside a transition.
  const std::string seen = Run("Layers");
  EXPECT_EQ(seen.substr(0, seen.find(" current")), "2 0.25 0 0 False next zero True");
  EXPECT_NE(seen.find("transition 0 0 0"), std::string::npos) << seen;
}

TEST_F(ControllerParameterBindings, ClipInformationFillsTheCallersListInPlace) {
  MakeLive();
  ClipAsset* walk = PutClipInCurrentState();
  ASSERT_NE(walk, nullptr);
  const std::string id = std::to_string(walk->GetObjectId());
  EXPECT_EQ(Run("FillClips"), "True 1 True 8 " + id + ":0.375 | 1 " + id + ":0.375 next 0 counts 1 0");
  DestroyObjectNow(walk);
}

TEST_F(ControllerParameterBindings, ANodesOwnParametersReportTheirFailures) {
  MakeLive();
  gNodeHandle = node->GetHandle();
  ReportCapture reports;
  EXPECT_EQ(InvokeStaticText("ControllerNodeScripts", "Parameters"), "3 True 2");
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("Parameter 'Count' has another type"), std::string::npos) << reports.Last();
  gNodeHandle = GraphNodeHandle{};
}

TEST_F(ControllerParameterBindings, WithoutAGraphEveryReadFallsBack) {
  ReportCapture reports;
  // The unset layer weight is -1; no layer is found and none is named.
  EXPECT_EQ(Run("WithoutGraph"), "0 0 -1 -1 '' False");
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
  EXPECT_EQ(InvokeStaticText("ControllerParameterScripts", "NullComponent"), "NullReferenceException");
}


TEST_F(ControllerParameterBindings, ANodesLayersStatesClipsAndParametersAnswerThroughItsHandle) {
  MakeLive();
  ClipAsset* walk = PutClipInCurrentState();
  ASSERT_NE(walk, nullptr);
  gNodeHandle = node->GetHandle();
  ReportCapture reports;
  const std::string id = std::to_string(walk->GetObjectId());
  // Weights: the set layer, a bad layer other than 0, a bad negative layer; then the transition
  // reads, the clip lists and counts (next, then current), the four parameter kinds, an unknown id and layer name.
  const std::string seen = InvokeStaticText("ControllerNodeScripts", "States");
  EXPECT_EQ(seen.substr(0, seen.find(" parameters")),
            "0.25 0 0 False True 0 0 0 1 clips 1 " + id + ":0.375 1 " + id);
  EXPECT_EQ(seen.substr(seen.find(" parameters")), " parameters 4 1 3 9 1 '' -1");
  gNodeHandle = GraphNodeHandle{};
  DestroyObjectNow(walk);
}

TEST_F(ControllerParameterBindings, AScriptMadeNodeWithoutControllerAnswersNothingAndBadHandlesRaise) {
  ReportCapture reports;
  EXPECT_EQ(InvokeStaticText("ControllerNodeScripts", "Made"),
            "True 0 0 True 1 '' InvalidOperationException InvalidOperationException");
  ASSERT_EQ(gKeptHandles.size(), 2u);
  EXPECT_NE(dynamic_cast<ControllerNode*>(gKeptHandles[0].Resolve()), nullptr);
}

}  // namespace
