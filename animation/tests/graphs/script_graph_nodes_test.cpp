// Nodes with script objects: the class cache (an entry per usable class, inherited methods), which
// operations a script's missing callbacks stop at, a prepare callback run on the main thread, the
// hand-over of a node's handle to a new script object, and graph changes a script asks for during a
// stage, made when the stage has ended.
#include <gtest/gtest.h>

#include <vector>

#include "animation/graphs/graph_script_calls.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/animation_node.h"
#include "animation/nodes/animation_script_classes.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

namespace {

// The test's bindings of the rewiring script: the weight change goes through the script entry, the
// read-back reads the node as it is.
void BindingSetFirstInputWeight(void* record, int32_t version, float weight) {
  // The script passes the two halves of its handle separately, and they are put together again
  // here. Going through the script entry is what lets the change be held back while a stage runs.
  ScriptSetInputWeight({static_cast<GraphNodeHandleRecord*>(record), version}, 0, weight);
}
float BindingGetFirstInputWeight(void* record, int32_t version) {
  // A handle that no longer resolves gives -2, which cannot be mistaken for a weight this test
  // sets.
  GraphNode* node = GraphNodeHandle{static_cast<GraphNodeHandleRecord*>(record), version}.Resolve();
  return node != nullptr ? node->GetInputWeight(0) : -2.0f;
}

// Counts what reaches it from the node it feeds.
class CountingInput : public GraphNode {
 public:
  CountingInput() : GraphNode(ConstructBase{nullptr, kGraphNodeTagNative}) {}
  // Counts first and then lets the base class act, so the node still behaves like a plain one.
  void PropagateDouble(double value) override {
    ++values;
    GraphNode::PropagateDouble(value);
  }
  void SetPlayState(int32_t state) override {
    ++states;
    GraphNode::SetPlayState(state);
  }
  int values = 0;
  int states = 0;
};

// SetOutput refuses a null output, so graphs that only need to be walked get this one, which
// ignores changes.
class NullOutput : public GraphOutputObject {
 public:
  void OnTopologyChanged(GraphFrameData*, GraphNode*, int32_t) override {}
};

// Adds a scheduler and two internal calls to the script manager set-up. Nodes made by the helpers
// are remembered in order of creation, a node before the inputs made for it, and one test relies
// on that order.
class ScriptNodes : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    // The assemblies must be loaded before any script class is looked up by name, which the calls
    // further down already do.
    ListAssemblies();
    LoadAll();
    scheduler = &GraphStageScheduler::Get();
    InvokeStatic("PreparingNode", "Reset");
    // The binding is found by its full managed name, so it has to match the script's declaration.
    // It must be in place before a script of this class is run.
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.RewiringNode::SetFirstInputWeight",
                                             reinterpret_cast<const void*>(&BindingSetFirstInputWeight));
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.RewiringNode::GetFirstInputWeight",
                                             reinterpret_cast<const void*>(&BindingGetFirstInputWeight));
  }
  // The script manager goes last, because destroying nodes can still call into their scripts.
  void TearDown() override {
    for (EvaluationGraph* graph : graphs) graph->Destroy();
    for (GraphNode* node : nodes) {
      if ((node->GetFlags() & kGraphNodeDestroying) == 0) GraphStageScheduler::DestroyNode(node);
    }
    GraphStageScheduler::DestroyInstance();
    ScriptManagerTest::TearDown();
  }
  // A plain GraphNode becomes a script node through the class in its construction arguments; with
  // a null class it has no callbacks to run.
  GraphNode* ScriptNode(const char* className) {
    GraphNode* node = GraphNode::New<GraphNode>(GraphNode::ConstructBase{ScriptClass(className), 0});
    nodes.push_back(node);
    return node;
  }
  // The input is appended, so the first one made for a node becomes its input 0.
  CountingInput* Input(GraphNode* into) {
    CountingInput* input = GraphNode::New<CountingInput>();
    nodes.push_back(input);
    EXPECT_TRUE(GraphNode::Connect(input, into, -1, -1));
    return input;
  }
  // Calls a method without arguments and returns its result as a raw 32-bit word. For a bool only
  // the low byte counts, which is why callers mask such results with 0xff.
  int32_t StaticWord(const char* className, const char* methodName) {
    ManagedMethodRef method = FindMethodByName(ScriptClass(className), methodName);
    ManagedMethodCall call;
    call.Construct(method.method, method.IsInstance());
    ManagedObject* exception = nullptr;
    return static_cast<int32_t>(call.InvokeReturningWord(&exception, 0));
  }

  GraphStageScheduler* scheduler = nullptr;
  std::vector<GraphNode*> nodes;
  std::vector<EvaluationGraph*> graphs;
};

TEST_F(ScriptNodes, AnimationNodesFindTheirManagedClassesAndAcceptOnlyThose) {
  const AnimationRuntimeScriptClasses& classes = GetAnimationRuntimeScriptClassCache();
  const ManagedClass* all[] = {classes.animationNode,  classes.clipNode,       classes.mixerNode,
                               classes.layerMixerNode, classes.controllerNode, classes.motionOffsetNode};
  for (size_t i = 0; i < 6; ++i) {
    ASSERT_NE(all[i], nullptr) << i;
    // Compares each of the 15 pairs once, so two entries that found the same class would be
    // noticed.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(all[i], all[j]);
  }
  // The node lives in this allocator and is not added to nodes, so TearDown leaves it alone and
  // the test releases it itself with the same allocator.
  RegionBlobAllocator allocator{kMemoryTagAnimationNodes};
  AnimationNode* node = AnimationNode::NewIn<AnimationNode>(allocator);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetType(), classes.animationNode);
  EXPECT_TRUE(node->HasType(classes.animationNode));
  EXPECT_FALSE(node->AcceptsScriptClass(ScriptClass("PreparingNode")));
  EXPECT_FALSE(node->AcceptsScriptClass(nullptr));
  // Creating a wrapper applies the same acceptance test: a refused class gives null instead of an
  // object.
  EXPECT_EQ(node->CreateScriptWrapper(ScriptClass("PreparingNode")), nullptr);
  EXPECT_NE(node->CreateScriptWrapper(classes.animationNode), nullptr);
  node->ReleaseTree(allocator);
}

TEST_F(ScriptNodes, TheClassCacheSharesAnEntryAndKnowsClassesWithoutCallbacks) {
  const int16_t preparing = scheduler->LookupScriptClass(ScriptClass("PreparingNode"));
  // Usable classes are numbered from 1 upwards, while -1 marks a class that has none of the
  // callbacks.
  EXPECT_GE(preparing, 1);
  EXPECT_EQ(scheduler->LookupScriptClass(ScriptClass("PreparingNode")), preparing) << "looked up once";
  // A derived class is usable itself: an entry of its own, holding the inherited methods.
  const int16_t derived = scheduler->LookupScriptClass(ScriptClass("DerivedPreparingNode"));
  // The repeated lookup above took no new entry, so the derived class gets the very next number:
  // if the base is 1, this is 2.
  EXPECT_EQ(derived, preparing + 1);
  const ScriptNodeCallbacks* entry = scheduler->GetScriptClassEntry(preparing);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(scheduler->GetScriptClassEntry(derived), nullptr);
  // The derived class does not override the method, so both entries hold the same method of the
  // base class.
  EXPECT_EQ(scheduler->GetScriptClassEntry(derived)->methods[kScriptNodePrepare].method,
            entry->methods[kScriptNodePrepare].method);
  EXPECT_FALSE(entry->methods[kScriptNodePrepare].IsEmpty());
  // One callback is enough for an entry. The ones the class lacks stay empty in it, and each must
  // be tested before it is called.
  EXPECT_TRUE(entry->methods[kScriptNodeProcess].IsEmpty());
  EXPECT_FALSE(entry->methods[kScriptNodePropagate].IsEmpty());
  // A class with none of the callbacks.
  EXPECT_EQ(scheduler->LookupScriptClass(ScriptClass("Unmatched")), -1);
  GraphNode* none = ScriptNode("Unmatched");
  EXPECT_TRUE(none->HasNoScriptCallbacks());
}

TEST_F(ScriptNodes, MissingCallbacksStopTheForwardingThatNodesWithoutScriptsDo) {
  // This node has a script but no callback for values or play states. That is different from
  // having no script at all, as the plain node below shows: it passes both on to its inputs.
  GraphNode* onlyDestroy = ScriptNode("OnlyDestroyNode");
  CountingInput* behindScript = Input(onlyDestroy);
  GraphNode* plain = GraphNode::New<GraphNode>(GraphNode::ConstructBase{nullptr, 0});
  nodes.push_back(plain);
  CountingInput* behindPlain = Input(plain);
  onlyDestroy->PropagateDouble(2.5);
  onlyDestroy->SetPlayState(0);
  plain->PropagateDouble(2.5);
  plain->SetPlayState(0);
  EXPECT_EQ(behindScript->values, 0);
  EXPECT_EQ(behindScript->states, 0);
  EXPECT_EQ(onlyDestroy->GetPlayState(), 0) << "the state is stored even when forwarding stops";
  EXPECT_EQ(behindPlain->values, 1);
  EXPECT_EQ(behindPlain->states, 1);

  // The value reaches a script that takes it, then its inputs.
  GraphNode* preparing = ScriptNode("PreparingNode");
  CountingInput* behindPreparing = Input(preparing);
  // 0.75 is exact as a double and as a float, so it can be compared exactly after the script has
  // narrowed it.
  preparing->PropagateDouble(0.75);
  ManagedMethodRef last = FindMethodByName(ScriptClass("PreparingNode"), "LastValue");
  ManagedMethodCall call;
  call.Construct(last.method, last.IsInstance());
  ManagedObject* exception = nullptr;
  uint32_t bits = call.InvokeReturningWord(&exception, 0);
  float value;
  // The word holds the float's bits. Copying them keeps the value, whereas a cast would convert
  // the bit pattern as if it were a number.
  std::memcpy(&value, &bits, sizeof value);
  EXPECT_EQ(value, 0.75f);
  EXPECT_EQ(behindPreparing->values, 1);

  // Destruction runs callback 5.
  nodes.erase(nodes.begin(), nodes.begin() + 2);  // with its input
  // The node and its input were taken out of nodes first, because TearDown reads the flags of
  // every node still listed and these two will be gone by then.
  GraphStageScheduler::DestroyNode(onlyDestroy);
  // Destruction waits for a stage start, so a stage has to run before the script's count can be
  // read.
  scheduler->RunStage(2);
  EXPECT_EQ(StaticWord("OnlyDestroyNode", "Destroyed"), 1);
}

TEST_F(ScriptNodes, AGraphWithAPreparingScriptNodeRunsItOnTheMainThread) {
  GraphNode* root = ScriptNode("PreparingNode");
  // A script's prepare callback makes the node unsafe for workers, and through it the whole
  // output.
  EXPECT_FALSE(root->IsThreadSafe());
  NullOutput output;
  EvaluationGraph* graph = EvaluationGraph::Create();
  graphs.push_back(graph);
  graph->SetOutput(root, &output, -1, nullptr);
  graph->SetTime(1.5);
  graph->Register();
  // Read after Register, because registering already prepares the nodes. The comparison below then
  // proves that the stage itself ran the callback.
  const int32_t before = StaticWord("PreparingNode", "Prepared");
  scheduler->RunStage(2);
  EXPECT_EQ(scheduler->GetJobList(2).size, 0u);
  EXPECT_EQ(scheduler->GetMainList(2).size, 1u);
  EXPECT_GT(StaticWord("PreparingNode", "Prepared"), before);
  // The script returns a bool, of which only the low byte is defined.
  EXPECT_EQ(StaticWord("PreparingNode", "PreparedOnMainThread") & 0xff, 1);
}

TEST_F(ScriptNodes, AScriptWrapperReceivesTheNodesHandleBeforeItsConstructor) {
  GraphNode* node = ScriptNode("HandleReceivingNode");
  // Must come before the successful wrapper below, since that one gives the node a handle record
  // and the null check would then prove nothing.
  EXPECT_EQ(node->CreateScriptWrapper(ScriptClass("PreparingNode")), nullptr);
  EXPECT_EQ(node->GetHandleRecord(), nullptr) << "a refused class takes no handle";
  ManagedObject* wrapper = node->CreateScriptWrapper(ScriptClass("HandleReceivingNode"));
  ASSERT_NE(wrapper, nullptr);
  ASSERT_NE(node->GetHandleRecord(), nullptr);
  // The flag is set by the script's constructor, so it shows that the handle was written into the
  // object before the constructor ran.
  EXPECT_EQ(static_cast<uint32_t>(StaticWord("HandleReceivingNode", "ConstructedWithHandle")) & 0xff, 1u);
  EXPECT_EQ(StaticWord("HandleReceivingNode", "LastVersion"), node->GetHandle().version);
  ManagedMethodRef last = FindMethodByName(ScriptClass("HandleReceivingNode"), "LastRecord");
  ManagedMethodCall call;
  call.Construct(last.method, last.IsInstance());
  ManagedObject* exception = nullptr;
  ManagedObject* boxed = call.Invoke(&exception, 0);
  ASSERT_NE(boxed, nullptr);
  int64_t record;
  // The 64-bit result comes back boxed in an object, with the value itself lying behind the object
  // header.
  std::memcpy(&record, reinterpret_cast<char*>(boxed) + kManagedBoxedValueOffset, sizeof record);
  EXPECT_EQ(record, reinterpret_cast<int64_t>(node->GetHandleRecord()));

  // The handle kind: the record and the version are its first two fields.
  GraphNode* handleNode = ScriptNode("NodeHandle");
  ManagedObject* handle = handleNode->CreateScriptWrapper(ScriptClass("NodeHandle"));
  ASSERT_NE(handle, nullptr);
  ManagedClass* handleClass = ScriptClass("NodeHandle");
  // The fields are found by name and read at the offsets the runtime reports. Those count from the
  // start of the object, so the boxed value offset used above is not added here.
  ManagedField* recordField = gScriptRuntimeApi.RuntimeClassGetFieldByName(handleClass, "record");
  ManagedField* versionField = gScriptRuntimeApi.RuntimeClassGetFieldByName(handleClass, "version");
  ASSERT_NE(recordField, nullptr);
  ASSERT_NE(versionField, nullptr);
  void* written;
  int32_t version;
  std::memcpy(&written, reinterpret_cast<char*>(handle) + gScriptRuntimeApi.RuntimeFieldGetOffset(recordField), sizeof written);
  std::memcpy(&version, reinterpret_cast<char*>(handle) + gScriptRuntimeApi.RuntimeFieldGetOffset(versionField), sizeof version);
  EXPECT_EQ(written, handleNode->GetHandleRecord());
  EXPECT_EQ(version, handleNode->GetHandle().version);

  // The class and type objects.
  EXPECT_EQ(node->GetScriptClass(), ScriptClass("HandleReceivingNode"));
  // Goes from the class to its type object and back, which must end at the same class.
  EXPECT_EQ(GetClassOfTypeObject(node->GetTypeObject()), ScriptClass("HandleReceivingNode"));
  GraphNode* plain = GraphNode::New<GraphNode>(GraphNode::ConstructBase{nullptr, 0});
  nodes.push_back(plain);
  // Without a script the node reports the common graph node class, but it has no type object.
  // Callers must be ready for that null.
  EXPECT_EQ(plain->GetScriptClass(), GetCommonManagedTypes().graphNodeClass);
  EXPECT_EQ(plain->GetTypeObject(), nullptr);
}

TEST_F(ScriptNodes, AGraphChangeAskedForDuringAStageIsMadeAtItsEnd) {
  GraphNode* root = ScriptNode("RewiringNode");
  // The script calls the bindings with its own copy of the handle, so it must have one before the
  // first walk prepares the node.
  AttachHandleToScriptObject(root->GetScriptObject(), root->GetHandle());
  // Gives the root an input 0, the one whose weight the script changes and reads back.
  CountingInput* input = Input(root);
  NullOutput output;
  EvaluationGraph* graph = EvaluationGraph::Create();
  graphs.push_back(graph);
  graph->SetOutput(root, &output, -1, nullptr);
  graph->Register();  // prepares the nodes outside a stage: the change is made at once
  EXPECT_EQ(root->GetInputWeight(0), 0.5f);
  // The weight is already 0.5 from the first preparation. Without this reset, a change made too
  // early in the stage could not be told from the old value.
  root->SetInputWeight(0, kDefaultInputWeight);
  scheduler->RunStage(2);
  // The script reads the weight back right after asking for 0.5. 100 means that it still saw 1.0,
  // so the request had only been queued.
  EXPECT_EQ(StaticWord("RewiringNode", "WeightDuringStageTimes100"), 100) << "unchanged while the stage ran";
  // The queued change is made before RunStage returns, unlike registrations and removals, which
  // wait for the next stage start.
  EXPECT_EQ(root->GetInputWeight(0), 0.5f);
  EXPECT_EQ(GetDeferredGraphScriptCallCount(), 0u);
  // Outside a stage the change is made at once; a stale handle changes nothing.
  EXPECT_TRUE(ScriptSetInputWeight(root->GetHandle(), 0, 0.25f));
  EXPECT_EQ(root->GetInputWeight(0), 0.25f);
  // The record is right but the version is one ahead, so the handle does not resolve. The call
  // returns false and the weight stays at 0.25.
  EXPECT_FALSE(ScriptSetInputWeight({root->GetHandleRecord(), root->GetHandle().version + 1}, 0, 1.0f));
  EXPECT_EQ(root->GetInputWeight(0), 0.25f);
  (void)input;
}

}  // namespace
