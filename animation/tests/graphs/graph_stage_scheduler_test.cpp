// The graph stage scheduler: the topology hash and when outputs hear of a change, which list an
// output is walked from, deferred registration, unregistration and destruction around a running
// stage, update modes, shared post-stage callbacks, time steps and the frame hooks it installs.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "animation/graphs/graph_stage_scheduler.h"
#include "app/frame/frame_hooks.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "foundation/tests/report_capture.h"

namespace {

// Builds small graphs of test nodes, runs scheduler stages by hand and compares the outcome with
// exact expectations. The fixture makes the nodes and graphs, each test registers its graphs, and
// RunStage then walks their outputs. What a walk did shows in two places: the preparation counts
// of the nodes and the changes recorded by the outputs. Registering, removing and destroying touch
// the lists that a stage reads, so many tests look at those lists before and after a stage start.
class PlainNode : public GraphNode {
 public:
  explicit PlainNode(bool threadSafe = true)
      : GraphNode(ConstructBase{nullptr, kGraphNodeTagNative}), threadSafe_(threadSafe) {}
  // The answer is fixed per node, and a single false anywhere below an output's root moves that
  // output to the main list.
  bool IsThreadSafe() const override { return threadSafe_; }
  void PrepareFrame(GraphFrameData*, GraphNode*) override { prepared.fetch_add(1); }
  // Atomic because a thread-safe node may be prepared on a job worker.
  std::atomic<int> prepared{0};

 private:
  bool threadSafe_;
};

// Records the topology changes it hears of; may run a piece of work inside the stage.
class RecordingOutput : public GraphOutputObject {
 public:
  // An empty list means that the output asks for no post-stage callback. Tests fill it before they
  // attach the output to a graph.
  void GetPostStageCallbacks(DynamicArray<GraphPostStageRequest>& requests) override {
    for (const GraphPostStageRequest& request : wanted) requests.PushBack(request);
  }
  // The flags are copied during the call, which shows that the topology bit is already set when
  // the output is told.
  void OnTopologyChanged(GraphFrameData* frame, GraphNode*, int32_t) override {
    changes.fetch_add(1);
    flagsSeen = frame->changedFlags.load();
    if (inside) inside(this);
  }
  std::vector<GraphPostStageRequest> wanted;
  std::atomic<int> changes{0};
  int32_t flagsSeen = 0;
  // A plain function pointer, so a lambda stored here cannot capture. What it needs travels in the
  // output itself, as toRegister does.
  void (*inside)(RecordingOutput*) = nullptr;
  EvaluationGraph* toRegister = nullptr;
};

class GraphScheduler : public testing::Test {
 protected:
  void SetUp() override { scheduler = &GraphStageScheduler::Get(); }
  // Graphs go before the nodes they walk, and the scheduler goes last because it carries out both
  // kinds of destruction.
  void TearDown() override {
    for (EvaluationGraph* graph : graphs) graph->Destroy();
    for (GraphNode* node : nodes) {
      // A node already marked as being destroyed is skipped, so that it is not handed over twice.
      if ((node->GetFlags() & kGraphNodeDestroying) == 0) GraphStageScheduler::DestroyNode(node);
    }
    GraphStageScheduler::DestroyInstance();
  }
  PlainNode* Node(bool threadSafe = true) {
    PlainNode* node = GraphNode::New<PlainNode>(threadSafe);
    nodes.push_back(node);
    return node;
  }
  // The stage is set here, before a test can register the graph, because a registered graph
  // ignores SetStage. Registration is left to the test.
  EvaluationGraph* Graph(GraphNode* root, GraphOutputObject* output, int32_t stage = 2) {
    EvaluationGraph* graph = EvaluationGraph::Create();
    graph->SetStage(stage);
    graph->SetOutput(root, output, -1, nullptr);
    graphs.push_back(graph);
    return graph;
  }

  GraphStageScheduler* scheduler = nullptr;
  std::vector<GraphNode*> nodes;
  std::vector<EvaluationGraph*> graphs;
};

// What one walked node adds to the hash. k is the node's input position at its parent plus one, so
// the first input is rotated by 1 and the second by 2. The terms are joined with XOR, where order
// does not count; the rotation is what makes swapping two inputs visible.
uint64_t Term(const GraphNode* node, int k) {
  return std::rotl(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node)) * 0x106689D45497FDB5ull, k);
}

TEST_F(GraphScheduler, TopologyHashAndItsChanges) {
  PlainNode* root = Node();
  PlainNode* s1 = Node();
  PlainNode* s2 = Node();
  PlainNode* t = Node();
  ASSERT_TRUE(GraphNode::Connect(s1, root, -1, -1));
  ASSERT_TRUE(GraphNode::Connect(s2, root, -1, -1));
  ASSERT_TRUE(GraphNode::Connect(t, s1, -1, -1));
  RecordingOutput output;
  EvaluationGraph* graph = Graph(root, &output);
  ASSERT_EQ(graph->topologyHashes.size, 1u);
  // s1 is input 0 of root and gives k = 1, s2 is input 1 and gives k = 2, and t is input 0 of s1
  // and gives k = 1 again. The root adds no term.
  EXPECT_EQ(graph->topologyHashes[0], Term(s1, 1) ^ Term(s2, 2) ^ Term(t, 1));
  // Attaching the output already walks the graph once, before registration, and that walk also
  // stores the first hash.
  EXPECT_EQ(root->prepared.load(), 1);
  EXPECT_EQ(t->prepared.load(), 1);
  graph->Register();

  // The hash equals the one stored when the output was attached, so the first run reports nothing.
  scheduler->RunStage(2);
  EXPECT_EQ(output.changes.load(), 0);
  // Weights are not part of the hash. As long as they stay above 0, changing them is no topology
  // change.
  root->SetInputWeight(1, 0.5f);
  scheduler->RunStage(2);
  root->SetInputWeight(1, 0.7f);
  scheduler->RunStage(2);
  EXPECT_EQ(output.changes.load(), 0);
  // A new source is heard of once, in the next run of the stage, with bit 0 set until the next step.
  PlainNode* fresh = Node();
  ASSERT_TRUE(GraphNode::Connect(fresh, s2, -1, -1));
  // The graph belongs to stage 2, so a run of stage 1 does not walk it and the new source stays
  // unnoticed.
  scheduler->RunStage(1);
  EXPECT_EQ(output.changes.load(), 0);
  scheduler->RunStage(2);
  EXPECT_EQ(output.changes.load(), 1);
  EXPECT_EQ(output.flagsSeen & kGraphTopologyChanged, kGraphTopologyChanged);
  // The previous run stored the new hash, so this one finds no difference, yet the flag stays up
  // because only a time step clears it.
  scheduler->RunStage(2);
  EXPECT_EQ(output.changes.load(), 1);
  EXPECT_EQ(graph->frameData.changedFlags.load() & kGraphTopologyChanged, kGraphTopologyChanged);
  // A step of zero seconds is still a step and clears the flags.
  graph->AdvanceTime(0.0f);
  EXPECT_EQ(graph->frameData.changedFlags.load(), 0);

  // A weight of 0 takes a source that is not playing out of the walk (with its inputs); a playing one
  // stays walked.
  s2->SetPlayState(0);
  // Both conditions are needed: s2 has stopped and its weight is 0. The terms of s2 and of fresh
  // below it leave the hash, which is the second change.
  root->SetInputWeight(1, 0.0f);
  scheduler->RunStage(2);
  EXPECT_EQ(output.changes.load(), 2);
  const int walked = s1->prepared.load();
  // s1 still plays, so its term and that of t stay in the hash and no third change is reported.
  root->SetInputWeight(0, 0.0f);
  scheduler->RunStage(2);
  EXPECT_EQ(output.changes.load(), 2);
  EXPECT_EQ(s1->prepared.load(), walked);  // walked but not prepared: its effective weight is 0
}

TEST_F(GraphScheduler, OutputsOfThreadSafeGraphsGoToTheJobList) {
  RecordingOutput safeOutput;
  RecordingOutput mainOutput;
  PlainNode* unsafeRoot = Node();
  // The root itself is thread-safe; its one unsafe input decides for the whole output.
  ASSERT_TRUE(GraphNode::Connect(Node(false), unsafeRoot, -1, -1));
  Graph(Node(), &safeOutput)->Register();
  Graph(unsafeRoot, &mainOutput)->Register();
  ASSERT_EQ(scheduler->GetJobList(2).size, 1u);
  EXPECT_EQ(scheduler->GetJobList(2)[0].output, &safeOutput);
  ASSERT_EQ(scheduler->GetMainList(2).size, 1u);
  EXPECT_EQ(scheduler->GetMainList(2)[0].output, &mainOutput);
}

// Changes asked for inside a stage wait for the next stage start.
TEST_F(GraphScheduler, ChangesInsideAStageWaitForTheNextStageStart) {
  // The unsafe node puts the output on the main list, so the work in inside runs on the thread
  // that called RunStage.
  PlainNode* root = Node(false);
  RecordingOutput output;
  EvaluationGraph* graph = Graph(root, &output);
  graph->Register();
  RecordingOutput lateOutput;
  EvaluationGraph* late = Graph(Node(), &lateOutput);
  output.toRegister = late;
  // Both requests are made while the stage runs, and both lists must still look as they did
  // before: one graph, one output entry.
  output.inside = [](RecordingOutput* self) {
    self->toRegister->Register();
    EXPECT_EQ(GraphStageScheduler::Get().GetFrameGraphs().size, 1u);
    GraphStageScheduler::Get().RemoveOutputObject(self);
    EXPECT_EQ(GraphStageScheduler::Get().GetMainList(2).size + GraphStageScheduler::Get().GetJobList(2).size, 1u);
  };
  // Connecting after registration changes the hash, which is what makes the next run call
  // OnTopologyChanged and with it inside.
  ASSERT_TRUE(GraphNode::Connect(Node(), root, -1, -1));
  scheduler->RunStage(2);
  ASSERT_EQ(output.changes.load(), 1);
  EXPECT_EQ(scheduler->GetFrameGraphs().size, 1u);
  // The start of any stage applies the waiting changes, even one that no graph here belongs to.
  // late comes in, and the first graph drops out because its only output was removed.
  scheduler->RunStage(5);
  ASSERT_EQ(scheduler->GetFrameGraphs().size, 1u);
  EXPECT_EQ(scheduler->GetFrameGraphs()[0], late);
  EXPECT_EQ(scheduler->GetJobList(2)[0].output, &lateOutput);

  // Outside a stage the output object's removal is immediate; destruction always waits.
  scheduler->RemoveOutputObject(&lateOutput);
  // A graph whose last output is removed leaves the frame list with it.
  EXPECT_EQ(scheduler->GetFrameGraphs().size, 0u);
  late->Register();  // registered already: nothing
  EXPECT_EQ(scheduler->GetFrameGraphs().size, 0u);
}

TEST_F(GraphScheduler, DestroyedGraphStaysValidUntilTheNextStageStarts) {
  RecordingOutput output;
  EvaluationGraph* graph = Graph(Node(), &output);
  graph->Register();
  // Forgotten here so that TearDown does not destroy the graph a second time.
  graphs.clear();
  graph->Destroy();
  EXPECT_TRUE(graph->IsDestroyed());
  EXPECT_EQ(scheduler->GetFrameGraphs().size, 1u);
  // The start of this stage carries out the destruction, although the graph belongs to stage 2.
  // The pointer must not be used after it.
  scheduler->RunStage(3);
  EXPECT_EQ(scheduler->GetFrameGraphs().size, 0u);
  EXPECT_EQ(scheduler->GetJobList(2).size, 0u);
}

TEST_F(GraphScheduler, ManualGraphsAreNeverRegisteredNorAdvanced) {
  RecordingOutput output;
  EvaluationGraph* manual = Graph(Node(), &output);
  manual->SetUpdateMode(kGraphUpdateManual);
  manual->Register();
  // A manual graph counts as registered but stands in no list, so neither the stages nor the frame
  // step reach it.
  EXPECT_TRUE(manual->IsRegistered());
  EXPECT_EQ(scheduler->GetFrameGraphs().size, 0u);
  EvaluationGraph* graph = Graph(Node(), &output);
  graph->Register();
  EXPECT_EQ(scheduler->GetJobList(2).size, 1u);
  // Switching a registered graph to manual takes it and its output out of the lists at once when
  // no stage is running.
  graph->SetUpdateMode(kGraphUpdateManual);
  EXPECT_EQ(scheduler->GetFrameGraphs().size, 0u);
  EXPECT_EQ(scheduler->GetJobList(2).size, 0u);
  scheduler->AdvanceFrameGraphs();
  EXPECT_EQ(manual->frameData.frameCount, 0);
}

// A stage-0 graph advances in the fixed step only; others once per frame.
TEST_F(GraphScheduler, StageZeroGraphsAdvanceInTheFixedStep) {
  RecordingOutput output;
  EvaluationGraph* fixed = Graph(Node(), &output, 0);
  EvaluationGraph* frame = Graph(Node(), &output, 2);
  fixed->Register();
  frame->Register();
  fixed->SetStage(4);  // registered: no effect
  EXPECT_EQ(fixed->GetStage(), 0);
  ASSERT_EQ(scheduler->GetFixedGraphs().size, 1u);
  scheduler->AdvanceFrameGraphs();
  EXPECT_EQ(frame->frameData.frameCount, 1);
  EXPECT_EQ(fixed->frameData.frameCount, 0);
  scheduler->AdvanceFixedGraphs();
  scheduler->AdvanceFixedGraphs();
  EXPECT_EQ(fixed->frameData.frameCount, 2);
  EXPECT_EQ(frame->frameData.frameCount, 1);

  // 0.25 + 0.5 = 0.75 is exact in binary, so plain equality works. The previous time is the one
  // before the last step, 0.25. The sum also relies on the AdvanceFrameGraphs call above having
  // added no seconds.
  frame->AdvanceTime(0.25f);
  frame->AdvanceTime(0.5f);
  EXPECT_EQ(frame->GetTime(), 0.75);
  EXPECT_EQ(frame->frameData.previousTime.seconds, 0.25);
  EXPECT_EQ(frame->frameData.time.tickCount, 0);
  frame->SetTime(2.0);
  EXPECT_EQ(frame->GetTime(), 2.0);
}

TEST_F(GraphScheduler, OutputsAskingForOneCallbackShareItsEntry) {
  // Static because the callback is a plain function pointer and cannot capture; cleared because it
  // keeps its contents if the test is repeated in one process.
  static std::vector<size_t> calls;
  calls.clear();
  const GraphPostStageFunction function = [](DynamicArray<GraphOutputEntry>* outputs) { calls.push_back(outputs->size); };
  RecordingOutput first;
  RecordingOutput second;
  // The 4 is the stage after which the callback runs. It is independent of the graphs' own stage,
  // which is 2 here.
  first.wanted = {{function, 4}};
  second.wanted = {{function, 4}};
  Graph(Node(), &first)->Register();
  EvaluationGraph* graph = Graph(Node(), &second);
  graph->Register();
  ASSERT_EQ(scheduler->GetPostCallbacks(4).size, 1u);
  scheduler->RunStage(4);
  // One call that receives both outputs, not one call per output.
  EXPECT_EQ(calls, std::vector<size_t>{2});
  graph->SetUpdateMode(kGraphUpdateManual);
  scheduler->RunStage(4);
  // The manual graph's output has left the shared entry, so the second call sees only one: 2, then
  // 1.
  EXPECT_EQ(calls, (std::vector<size_t>{2, 1}));
}

TEST_F(GraphScheduler, SetOutputRefusesANullRootOrOutput) {
  RecordingOutput output;
  EvaluationGraph* graph = Graph(Node(), &output);
  // Created after the valid SetOutput call, so it counts just the two refusals below.
  ReportCapture capture;
  graph->SetOutput(nullptr, &output, 0, nullptr);
  graph->SetOutput(Node(), nullptr, 0, nullptr);
  EXPECT_EQ(capture.Count(), 2u);
  EXPECT_EQ(graph->GetOutputCount(), 1u);
}

// The set-up fills the nine frame slots and the tear-down empties them; slot 51 runs stage 2.
TEST_F(GraphScheduler, FrameHooksRunTheStages) {
  for (int32_t slot : {30, 33, 36, 41, 51, 54, 56, 64, 78}) EXPECT_NE(GetFrameHook(slot), nullptr) << slot;
  PlainNode* root = Node();
  RecordingOutput output;
  Graph(root, &output)->Register();
  ASSERT_TRUE(GraphNode::Connect(Node(), root, -1, -1));
  GetFrameHook(51)();
  EXPECT_EQ(output.changes.load(), 1);
  // Called by hand to look at the slots afterwards. The two lists are then emptied because the
  // framework calls TearDown again, and the destroyed graphs and nodes must not be touched there.
  TearDown();
  graphs.clear();
  nodes.clear();
  for (int32_t slot : {30, 33, 36, 41, 51, 54, 56, 64, 78}) EXPECT_EQ(GetFrameHook(slot), nullptr) << slot;
}

// The walk, the topology test and the notification allocate nothing once the lists are built.
TEST_F(GraphScheduler, AStageRunAllocatesNothing) {
  RecordingOutput safeOutput;
  RecordingOutput mainOutput;
  PlainNode* safeRoot = Node();
  // One output on each list, so that both ways of walking are measured.
  PlainNode* mainRoot = Node(false);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(GraphNode::Connect(Node(), safeRoot, -1, -1));
    ASSERT_TRUE(GraphNode::Connect(Node(), mainRoot, -1, -1));
  }
  // The spares are made before the count is taken, since creating a node may allocate.
  PlainNode* spareSafe = Node();
  PlainNode* spareMain = Node();
  Graph(safeRoot, &safeOutput)->Register();
  Graph(mainRoot, &mainOutput)->Register();
  scheduler->RunStage(2);  // the stage's queues are empty from here on
  const size_t before = GetEngineAllocationCount();
  scheduler->RunStage(2);
  // The spare takes over an input that already exists, so no input array has to grow, while the
  // hash still changes.
  ASSERT_TRUE(safeRoot->ConnectInput(spareSafe, 1));
  ASSERT_TRUE(mainRoot->ConnectInput(spareMain, 2));
  scheduler->RunStage(2);
  EXPECT_EQ(GetEngineAllocationCount(), before);
  EXPECT_EQ(safeOutput.changes.load(), 1);
  EXPECT_EQ(mainOutput.changes.load(), 1);
}

}  // namespace
