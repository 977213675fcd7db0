// The graph-driven component: one registered graph however often it is made, a stale root refused,
// the stage-2 processing pass holding every component's output, time without a graph, and its stored
// form (the base class's fields, named as one sub-record).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/graphs/graph_driven_component.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "serialization/tests/stored_object.h"

namespace {

class CountingNode : public GraphNode {
 public:
  CountingNode() : GraphNode(ConstructBase{nullptr, kGraphNodeTagNative}) {}
  void ProcessFrame(int32_t, GraphFrameData*, void* output, int32_t) override { outputs.push_back(output); }
  std::vector<void*> outputs;
};

constexpr ClassId kClassIdTestDriven = 9101;
// Supplies just enough to be instantiated. Its fixed unscaled mode is what CreateGraph should pass
// on to the graph, which the first test reads back.
class TestDriven : public GraphDrivenComponent {
 public:
  using GraphDrivenComponent::GraphDrivenComponent;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  int32_t GetUpdateMode() const override { return kGraphUpdateUnscaled; }
  void OnTopologyChanged(GraphFrameData*, GraphNode*, int32_t) override {}
  static TypeInfo typeInfo;
};
TypeInfo TestDriven::typeInfo{};

// Names GraphDrivenComponent's type info as the parent, so SetUp defines that class before
// starting the object system with this callback.
void RegisterClasses() {
  RegisterType(MakeTypeRegistration<TestDriven>(kClassIdTestDriven, "TestDriven", &GraphDrivenComponent::typeInfo,
                                                &TestDriven::typeInfo));
}

class GraphDriven : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineGraphDrivenComponentClass());
    ASSERT_TRUE(StartObjectSystem(&RegisterClasses));
    scheduler = &GraphStageScheduler::Get();
  }
  // The order matters: graphs go before their components, and nodes are destroyed through the
  // scheduler, so its instance must outlive them. The object system stops last.
  void TearDown() override {
    for (TestDriven* component : components) {
      component->OnDestroyGraph();
      DestroyObjectNow(component);
    }
    for (GraphNode* node : nodes) GraphStageScheduler::DestroyNode(node);
    GraphStageScheduler::DestroyInstance();
    StopObjectSystem();
  }
  TestDriven* NewComponent() {
    auto* component = static_cast<TestDriven*>(
        CreateObjectOfType(&TestDriven::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    components.push_back(component);
    return component;
  }
  // The node belongs to the fixture, which destroys it in TearDown; a test must not destroy it as
  // well.
  CountingNode* Node() {
    CountingNode* node = GraphNode::New<CountingNode>();
    nodes.push_back(node);
    return node;
  }
  // Adds up both stage 2 lists, so a graph counts whichever list it was put in.
  size_t RegisteredGraphs() const { return scheduler->GetMainList(2).size + scheduler->GetJobList(2).size; }

  GraphStageScheduler* scheduler = nullptr;
  std::vector<TestDriven*> components;
  std::vector<GraphNode*> nodes;
};

TEST_F(GraphDriven, TheClassIsAbstractAndTimeNeedsAGraph) {
  EXPECT_EQ(CreateObjectOfType(&GraphDrivenComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked), nullptr);
  TestDriven* component = NewComponent();
  ASSERT_NE(component, nullptr);
  EXPECT_TRUE(IsA(component, &EnableableComponent::typeInfo));
  // With no graph there is nowhere to keep the 3, so the time reads 0; the same call sticks once a
  // graph exists.
  component->SetTime(3);
  EXPECT_EQ(component->GetTime(), 0);
  ASSERT_TRUE(component->CreateGraph(Node()->GetHandle(), nullptr));
  component->SetTime(3);
  EXPECT_EQ(component->GetTime(), 3);
  EXPECT_EQ(component->GetGraph()->GetUpdateMode(), kGraphUpdateUnscaled);
}

TEST_F(GraphDriven, CreatingTwiceLeavesOneRegisteredGraphAndAStaleRootIsRefused) {
  TestDriven* component = NewComponent();
  CountingNode* root = Node();
  ASSERT_TRUE(component->CreateGraph(root->GetHandle(), nullptr));
  EvaluationGraph* first = component->GetGraph();
  // The same root serves again: replacing the graph does not end the root's handle.
  ASSERT_TRUE(component->CreateGraph(root->GetHandle(), nullptr));
  EXPECT_NE(component->GetGraph(), first);
  scheduler->RunStage(2);  // drains the first graph's destruction
  EXPECT_EQ(RegisteredGraphs(), 1u);

  // Made directly rather than through Node(), because the test destroys it itself and TearDown
  // would otherwise destroy it a second time.
  CountingNode* gone = GraphNode::New<CountingNode>();
  GraphNodeHandle stale = gone->GetHandle();
  GraphStageScheduler::DestroyNode(gone);
  ReportCapture reports;
  EvaluationGraph* kept = component->GetGraph();
  EXPECT_FALSE(component->CreateGraph(stale, nullptr));
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(component->GetGraph(), kept) << "a refused graph leaves the old one";
}

TEST_F(GraphDriven, OneProcessingCallHoldsEveryOutput) {
  TestDriven* a = NewComponent();
  TestDriven* b = NewComponent();
  CountingNode* rootA = Node();
  CountingNode* rootB = Node();
  CountingNode* input = Node();
  // The input sits below rootA only, so it should be processed for a's output and never for b's.
  ASSERT_TRUE(GraphNode::Connect(input, rootA, -1, -1));
  ASSERT_TRUE(a->CreateGraph(rootA->GetHandle(), nullptr));
  ASSERT_TRUE(b->CreateGraph(rootB->GetHandle(), nullptr));
  scheduler->RunStage(2);
  ASSERT_EQ(scheduler->GetPostCallbacks(2).size, 1u);
  EXPECT_EQ(scheduler->GetPostCallbacks(2)[0].function, &ProcessOutputsCallback);
  // Two graphs but one callback entry: both components' outputs are gathered under the shared
  // function.
  EXPECT_EQ(scheduler->GetPostCallbacks(2)[0].outputs.size, 2u);
  // The cast comes before the conversion to void* because a base subobject may lie at another
  // address than the component. One entry also proves a single visit.
  EXPECT_EQ(rootA->outputs, (std::vector<void*>{static_cast<GraphOutputObject*>(a)}));
  EXPECT_EQ(input->outputs, (std::vector<void*>{static_cast<GraphOutputObject*>(a)}));
  EXPECT_EQ(rootB->outputs, (std::vector<void*>{static_cast<GraphOutputObject*>(b)}));
}

// The switchable component's own form, as the base class stores it.
struct BaseFieldsOnly {
  TestDriven* component;
  template <class Archive>
  void Transfer(Archive& archive) {
    // The qualified call picks the base class's own field list, without the sub-record the
    // component wraps around it.
    component->EnableableComponent::Transfer(archive);
  }
};

TEST_F(GraphDriven, TheStoredFormIsTheBaseClassFieldsInOneNamedSubRecord) {
  TestDriven* component = NewComponent();
  // A new component is enabled, so storing false makes a reader that changes nothing show up
  // below.
  component->SetEnabled(false);
  StoredObject stored;
  stored.Store(*component, "TestDriven");
  StoredObject base;
  BaseFieldsOnly only{component};
  base.Store(only, "EnableableComponent");
  // The sub-record appears in the layout tree only; it adds no bytes to the data.
  EXPECT_EQ(stored.Bytes(), base.Bytes());
  EXPECT_EQ(stored.Size() % 4, 0u);

  LayoutTreeIterator root = stored.tree.Root();
  LayoutTreeIterator record = root.FirstChild();
  ASSERT_FALSE(record.IsNull());
  EXPECT_STREQ(record.FieldName(), kGraphDrivenBaseFieldName);
  EXPECT_STREQ(record.TypeName(), "EnableableComponent");
  EXPECT_TRUE(record.NextSibling().IsNull()) << "nothing of its own";
  bool enabledInside = false;
  for (LayoutTreeIterator field = record.FirstChild(); !field.IsNull(); field = field.NextSibling()) {
    enabledInside = enabledInside || std::string(field.FieldName()) == "enabled";
  }
  EXPECT_TRUE(enabledInside);

  TestDriven* named = NewComponent();
  ASSERT_TRUE(named->GetEnabled());
  stored.ReadNamed(*named, "TestDriven");
  EXPECT_FALSE(stored.failed);
  EXPECT_FALSE(named->GetEnabled());
  // A fresh, still enabled component, so the named read's result cannot hide a failed binary read.
  TestDriven* binary = NewComponent();
  stored.ReadBinary<BinaryReader>(*binary);
  EXPECT_FALSE(stored.failed);
  EXPECT_FALSE(binary->GetEnabled());
}

}  // namespace
