// Graph nodes: a new node's ports, connecting and its refusals, growth of the port record across size
// classes, input weights, destruction with the handles it invalidates, and the locks that keep scripts
// from changing a node its owner keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/graphs/graph_node.h"
#include "animation/graphs/graph_script_calls.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/animation_node.h"
#include "foundation/tests/report_capture.h"

namespace {

// Counts its OnDestroy calls, so that a node destroyed twice would show.
class CountedNode : public GraphNode {
 public:
  explicit CountedNode(int* destroyed) : GraphNode(ConstructBase{nullptr, kGraphNodeTagNative}), destroyed_(destroyed) {}
  void OnDestroy() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

class GraphNodes : public testing::Test {
 protected:
  void SetUp() override { GraphStageScheduler::Get(); }
  void TearDown() override {
    for (GraphNode* node : nodes) {
      if ((node->GetFlags() & kGraphNodeDestroying) == 0) GraphStageScheduler::DestroyNode(node);
    }
    GraphStageScheduler::DestroyInstance();
  }
  GraphNode* Node() {
    GraphNode* node = GraphNode::New<CountedNode>(&destroyed);
    nodes.push_back(node);
    return node;
  }
  std::vector<GraphNode*> nodes;
  int destroyed = 0;
};

TEST_F(GraphNodes, NewNodeHasOneFreeOutputNoInputsAndPlays) {
  GraphNode* node = Node();
  ASSERT_EQ(node->GetOutputCount(), 1u);
  EXPECT_EQ(node->GetOutput(0).source, nullptr);
  EXPECT_EQ(node->GetInputCount(), 0u);
  EXPECT_EQ(node->GetPlayState(), 1);
  EXPECT_EQ(node->GetHandleRecord(), nullptr);
  EXPECT_EQ(node->GetPorts()->sizeClass, 0);
  EXPECT_EQ(node->FindInput(nullptr), -1);
  const GraphNodeHandle handle = node->GetHandle();
  EXPECT_TRUE(handle.IsValid());
  EXPECT_EQ(handle.Resolve(), node);
  EXPECT_EQ(handle.version, kGraphHandleVersionPreallocated);
}

TEST_F(GraphNodes, ConnectLinksOneOutputToOneInputAndRefusesASecondTarget) {
  GraphNode* a = Node();
  GraphNode* b = Node();
  GraphNode* c = Node();
  ASSERT_TRUE(GraphNode::Connect(a, b, -1, -1));
  ASSERT_EQ(b->GetInputCount(), 1u);
  EXPECT_EQ(b->GetInput(0).source, a);
  EXPECT_EQ(b->GetInputWeight(0), kDefaultInputWeight);
  EXPECT_EQ(a->GetOutput(0).source, b);
  EXPECT_EQ(b->FindInput(a), 0);

  ReportCapture capture;
  EXPECT_FALSE(GraphNode::Connect(a, c, -1, -1));
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.Last().find("output 0"), std::string::npos) << capture.Last();
  EXPECT_EQ(c->GetInputCount(), 0u);
  EXPECT_EQ(a->GetOutput(0).source, b);

  // A graph output as destination changes nothing.
  EXPECT_TRUE(GraphNode::Connect(c, kGraphOutputMarker, -1, -1));
  EXPECT_EQ(c->GetOutput(0).source, nullptr);
}

// Indices below -1 would index the arrays from before their start: they are refused, and a refused
// input undoes the output half of the connection.
TEST_F(GraphNodes, IndicesOutOfRangeAreRefused) {
  GraphNode* a = Node();
  GraphNode* b = Node();
  ReportCapture capture;
  struct Case {
    int32_t outputPort;
    int32_t inputPort;
    size_t reports;
  };
  const Case cases[] = {{-1, -2, 0}, {-1, 0, 0}, {-1, 5, 0}, {-2, -1, 1}, {1, -1, 1}, {7, -1, 1}};
  for (const Case& test : cases) {
    capture.Clear();
    EXPECT_FALSE(GraphNode::Connect(a, b, test.outputPort, test.inputPort)) << test.outputPort << " " << test.inputPort;
    EXPECT_EQ(capture.Count(), test.reports) << test.outputPort << " " << test.inputPort;
    EXPECT_EQ(a->GetOutput(0).source, nullptr);
    EXPECT_EQ(b->GetInputCount(), 0u);
  }
  capture.Clear();
  GraphNode::DisconnectInput(b, 0);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.Last().find("input 0"), std::string::npos);
}

// A class holds as many inputs as its capacity: the fifth moves the node to a class-1 record with the
// first four unchanged; past the last class the arrays double in place.
TEST_F(GraphNodes, InputsGrowThePortRecordAcrossSizeClasses) {
  GraphNode* node = Node();
  std::vector<GraphNode*> sources;
  for (int i = 0; i < 4; ++i) {
    sources.push_back(Node());
    ASSERT_TRUE(node->ConnectInput(sources.back(), -1));
    node->SetInputWeight(static_cast<uint32_t>(i), 0.25f * static_cast<float>(i));
  }
  const GraphPorts* classZero = node->GetPorts();
  EXPECT_EQ(classZero->sizeClass, 0);
  sources.push_back(Node());
  ASSERT_TRUE(node->ConnectInput(sources.back(), -1));
  EXPECT_EQ(node->GetPorts()->sizeClass, 1);
  EXPECT_EQ(node->GetPorts()->inputs.Capacity(), 8u);
  ASSERT_EQ(node->GetInputCount(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(node->GetInput(i).source, sources[i]);
    EXPECT_EQ(node->GetInputWeight(static_cast<uint32_t>(i)), 0.25f * static_cast<float>(i));
  }
  EXPECT_EQ(node->GetOutputCount(), 1u);
  // The class-0 record went back to its pool: the next node takes it.
  EXPECT_EQ(Node()->GetPorts(), classZero);

  for (int i = 5; i < 64; ++i) ASSERT_TRUE(node->ConnectInput(nullptr, -1));
  EXPECT_EQ(node->GetPorts()->sizeClass, 4);
  const GraphPorts* last = node->GetPorts();
  ASSERT_TRUE(node->ConnectInput(nullptr, -1));
  EXPECT_EQ(node->GetPorts(), last);
  EXPECT_EQ(node->GetPorts()->inputs.Capacity(), 128u);
  EXPECT_EQ(node->GetInput(3).source, sources[3]);
}

TEST_F(GraphNodes, WeightsAreStoredOnlyInRangeAndNotNegative) {
  GraphNode* node = Node();
  ASSERT_TRUE(node->ConnectInput(Node(), -1));
  node->SetInputWeight(0, 0.5f);
  node->SetInputWeight(0, -0.5f);
  EXPECT_EQ(node->GetInputWeight(0), 0.5f);
  node->SetInputWeight(0, 0.0f);
  EXPECT_EQ(node->GetInputWeight(0), 0.0f);
  node->SetInputWeight(0, std::nanf(""));
  EXPECT_TRUE(std::isnan(node->GetInputWeight(0)));
  node->SetInputWeight(1, 0.75f);
  EXPECT_EQ(node->GetInputWeight(1), kOutOfRangeInputWeight);
}

// Destroying a node destroys its input subtrees (a shared input once) and ends every handle of every
// node it destroyed; the memory goes at the next stage start.
TEST_F(GraphNodes, DestructionEndsTheHandlesOfTheWholeSubtree) {
  GraphNode* root = Node();
  GraphNode* left = Node();
  GraphNode* right = Node();
  GraphNode* shared = Node();
  GraphNode* other = Node();
  ASSERT_TRUE(GraphNode::Connect(left, root, -1, -1));
  ASSERT_TRUE(GraphNode::Connect(right, root, -1, -1));
  ASSERT_TRUE(GraphNode::Connect(shared, left, -1, -1));
  ASSERT_TRUE(right->ConnectInput(shared, -1));  // a diamond: shared feeds both sides
  const GraphNodeHandle rootHandle = root->GetHandle();
  const GraphNodeHandle rootCopy = rootHandle;
  const GraphNodeHandle sharedHandle = shared->GetHandle();
  const GraphNodeHandle otherHandle = other->GetHandle();

  EXPECT_TRUE(GraphStageScheduler::DestroyNodeThroughHandle(rootCopy));
  EXPECT_FALSE(rootHandle.IsValid());
  EXPECT_FALSE(rootCopy.IsValid());
  EXPECT_EQ(rootHandle.Resolve(), nullptr);
  EXPECT_FALSE(sharedHandle.IsValid());
  EXPECT_TRUE(otherHandle.IsValid());
  EXPECT_EQ(destroyed, 0);  // deferred to the stage start
  {
    ReportCapture capture;
    EXPECT_FALSE(GraphStageScheduler::DestroyNodeThroughHandle(rootHandle));
    EXPECT_EQ(capture.Count(), 1u);
  }
  std::erase_if(nodes, [&](GraphNode* node) { return node != other; });
  GraphStageScheduler::Get().RunStage(2);
  EXPECT_EQ(destroyed, 4);
  EXPECT_TRUE(otherHandle.IsValid());
}

TEST_F(GraphNodes, DisconnectingAnOwnedInputDestroysItsSubtree) {
  GraphNode* node = Node();
  GraphNode* owned = Node();
  GraphNode* below = Node();
  GraphNode* plain = Node();
  ASSERT_TRUE(GraphNode::Connect(owned, node, -1, -1));
  ASSERT_TRUE(GraphNode::Connect(plain, node, -1, -1));
  ASSERT_TRUE(GraphNode::Connect(below, owned, -1, -1));
  owned->SetOwnedInput(true);
  const GraphNodeHandle belowHandle = below->GetHandle();
  node->SetInputWeight(0, 0.5f);
  GraphNode::DisconnectInput(node, 0);
  GraphNode::DisconnectInput(node, 1);
  EXPECT_EQ(node->GetInput(0).source, nullptr);
  EXPECT_EQ(node->GetInputWeight(0), 0.5f);  // the weight stays
  EXPECT_EQ(plain->GetOutput(0).source, nullptr);
  EXPECT_NE(owned->GetFlags() & kGraphNodeDestroying, 0u);
  EXPECT_EQ(plain->GetFlags() & kGraphNodeDestroying, 0u);
  EXPECT_FALSE(belowHandle.IsValid());
  std::erase_if(nodes, [&](GraphNode* n) { return n == owned || n == below; });
  GraphStageScheduler::Get().RunStage(2);
  EXPECT_EQ(destroyed, 2);
}

// After the pool ran dry it refills each used class by its created count once per frame.
TEST_F(GraphNodes, PortPoolReplenishesAfterRunningDry) {
  GraphPortPool* pool = GraphPortPool::Get();
  ASSERT_NE(pool, nullptr);
  Node();
  Node();
  Node();
  EXPECT_TRUE(pool->RanDry());
  const int32_t created = pool->GetCreated(0);
  EXPECT_EQ(pool->GetInUse(0), 3);
  GraphStageScheduler::Get().AdvanceFrameGraphs();
  EXPECT_FALSE(pool->RanDry());
  EXPECT_EQ(pool->GetCreated(0), 2 * created);
  EXPECT_EQ(pool->GetInUse(0), 3);
  for (int i = 0; i < created; ++i) Node();
  EXPECT_FALSE(pool->RanDry());  // served from the refilled stack
}

// Each lock refuses the script changes it covers, with one error, and leaves the others free: the
// input stays connected, the weight unchanged, the node alive.
TEST_F(GraphNodes, LocksRefuseTheScriptChangesTheyCoverAndNoOthers) {
  struct Case {
    uint32_t locks;
    bool connects, disconnects, weighs, destroys;
  };
  const Case cases[] = {
      {0, true, true, true, true},
      {kGraphNodeLockInputs, false, false, true, true},
      {kGraphNodeLockInputWeights, true, true, false, true},
      {kGraphNodeLockDestroy, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locks);
    GraphNode* node = Node();
    GraphNode* input = Node();
    GraphNode* extra = Node();
    ASSERT_TRUE(GraphNode::Connect(input, node, -1, -1));
    node->SetLockFlags(c.locks);
    const GraphNodeHandle handle = node->GetHandle();
    ReportCapture capture;
    EXPECT_EQ(ScriptSetInputWeight(handle, 0, 0.25f), c.weighs);
    EXPECT_FLOAT_EQ(node->GetInputWeight(0), c.weighs ? 0.25f : kDefaultInputWeight);
    EXPECT_EQ(ScriptConnectNodes(extra->GetHandle(), handle, 0, -1), c.connects);
    EXPECT_EQ(node->GetInputCount(), c.connects ? 2u : 1u);
    EXPECT_EQ(ScriptDisconnectInput(handle, 0), c.disconnects);
    EXPECT_EQ(node->GetInput(0).source, c.disconnects ? nullptr : input);
    EXPECT_EQ(ScriptDestroyNode(handle), c.destroys);
    EXPECT_EQ(handle.IsValid(), !c.destroys);
    const size_t refusals = (c.weighs ? 0 : 1) + (c.connects ? 0 : 1) + (c.disconnects ? 0 : 1) + (c.destroys ? 0 : 1);
    EXPECT_EQ(capture.Count(), refusals);
    for (const CapturedReport& report : capture.reports) EXPECT_NE(report.flags & 1u, 0u) << report.text;
  }
}

// A node placed in an owner's memory (a controller's own node and the nodes it builds) comes locked.
TEST_F(GraphNodes, NodesInAnOwnersMemoryAreLockedAndPlainNodesAreNot) {
  EXPECT_EQ(Node()->GetLockFlags(), 0u);
  RegionBlobAllocator allocator{kMemoryTagGraphNodes};
  AnimationNode* owned = AnimationNode::NewIn<AnimationNode>(allocator);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(owned->GetLockFlags(), kGraphNodeLockAll);
  ReportCapture capture;
  EXPECT_FALSE(ScriptDestroyNode(owned->GetHandle()));
  EXPECT_TRUE(owned->GetHandle().IsValid());
  EXPECT_EQ(capture.Count(), 1u);
  owned->ReleaseTree(allocator);
}

}  // namespace
