// The evaluation protocol of animation nodes: the reset and completed output of a root, the
// input-changed byte through adding and connecting, forwarding through inputs (pass-through nodes
// looked through), and subtrees released into their parent's allocator.
#include <gtest/gtest.h>

#include <vector>

#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/animation_node.h"
#include "animation/tests/blob_test_allocator.h"
#include "foundation/tests/report_capture.h"

namespace {

// Writes float value 0 and a motion delta, and records what reaches it.
class WritingNode : public AnimationNode {
 public:
  // Writes and marks float 0 only, so the position has to come out as its default. The motion
  // numbers are deltas; their w parts, 7 and 9, differ from the rest so that scaling w by mistake
  // would show.
  void Evaluate(const GraphEvalConstants*, const GraphEvalInput*, GraphEvalOutput* output) override {
    output->values->values->Floats()[0] = 3.5f;
    output->values->written->Floats()[0] = 1;
    if (output->values->motion != nullptr) {
      output->values->motion->velocity = Vector4f{1, 2, 4, 7};
      output->values->motion->angularVelocity = Vector4f{0.5f, -1, 2, 9};
    }
    ++evaluations;
  }
  void GatherClipWeights(float weight, WeightedClipList*) override { weights.push_back(weight); }
  uint8_t SuppliesMotion() const override { return 1; }
  int evaluations = 0;
  std::vector<float> weights;
};

// A node the evaluation looks through.
class PassThroughNode : public GraphNode {
 public:
  // The class adds no Evaluate of its own, so a root has nothing to run here and must go on to
  // this node's input.
  PassThroughNode() : GraphNode(ConstructBase{nullptr, 1}) {}
};

class AnimationNodes : public testing::Test {
 protected:
  void SetUp() override {
    // Called for its effect: the scheduler instance exists before the first node is made, and
    // TearDown destroys it after the nodes are gone.
    GraphStageScheduler::Get();
    bindings = MakeValueBindingSet(kValueKindNone, 2, blobs);
    // Both bindings have index 0, since the index counts within a kind: one leads to Floats()[0],
    // the other to Positions()[0].
    bindings->Bindings()[0] = ValueBinding{1, kValueKindFloat, 0};
    bindings->Bindings()[1] = ValueBinding{2, kValueKindPosition, 0};
    defaults = BuildValueArray(bindings, blobs);
    defaults->Floats()[0] = -1.25f;
    defaults->Positions()[0] = Vector4f{5, 6, 7, 0};
    set = AnimationValueSet::Create(bindings, true, false, true, blobs);
    constants.bindings = bindings;
    constants.defaults = defaults;
    constants.wantMotion = 1;
    settings.timeStep = 0.5f;
    settings.keepVelocities = 0;
    input.settings = &settings;
    output.values = set;
  }
  void TearDown() override {
    AnimationValueSet::Destroy(set, blobs);
    FreeValueArray(defaults, blobs);
    FreeValueBindingSet(bindings, blobs);
    // A test that forgets to release a tree built in blobs fails here, because its nodes still
    // count as live.
    EXPECT_EQ(blobs.live, 0);
    GraphStageScheduler::DestroyInstance();
  }
  // One evaluation as the owner of a root runs it. The reset must come before the root and the
  // finish after it: between them they put defaults where nothing was written, and the finish
  // turns motion deltas into velocities.
  void Run(AnimationNode* root) {
    // Values left from an earlier evaluation must not survive.
    set->values->Floats()[0] = 99;
    set->values->Positions()[0] = Vector4f{99, 99, 99, 99};
    ResetEvaluationOutput(&constants, &input, &output);
    root->Evaluate(&constants, &input, &output);
    FinishEvaluationOutput(&constants, &input, &output);
  }

  TestBlobAllocator blobs;
  ValueBindingSet* bindings = nullptr;
  AnimatedValueArray* defaults = nullptr;
  AnimationValueSet* set = nullptr;
  GraphEvalConstants constants{};
  HumanMotionSettings settings{};
  GraphEvalInput input{};
  GraphEvalOutput output{};
};

TEST_F(AnimationNodes, ARootWithoutInputsGivesTheResetOutputWithDefaults) {
  AnimationNode* root = AnimationNode::NewIn<AnimationNode>(blobs);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetNodeKind(), 0);
  EXPECT_EQ(root->GetConstructionTag(), 0);
  EXPECT_EQ(root->GetPlayState(), 1);
  // Run overwrites the values but not the motion, so a leftover velocity is planted here; it must
  // come out as 0.
  set->motion->velocity = Vector4f{3, 3, 3, 3};
  Run(root);
  EXPECT_EQ(set->values->Floats()[0], -1.25f);
  EXPECT_EQ(set->values->Positions()[0].y, 6.0f);
  EXPECT_EQ(set->motion->deltaTime, 0.5f);
  EXPECT_EQ(set->motion->velocity.x, 0.0f);
  root->ReleaseTree(blobs);
}

TEST_F(AnimationNodes, TheFinishTurnsMotionDeltasIntoVelocities) {
  AnimationNode* root = AnimationNode::NewIn<AnimationNode>(blobs);
  WritingNode* leaf = AnimationNode::NewIn<WritingNode>(blobs);
  ASSERT_TRUE(AnimationNode::ConnectNodes(leaf, root, -1, -1));
  struct Case {
    float step;
    uint8_t keep;
    Vector4f velocity;
    Vector4f angular;
  };
  const Case cases[] = {
      {0.5f, 0, {2, 4, 8, 7}, {1, -2, 4, 9}},  // divided by the step, w kept
      {0.0f, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},   // a step of exactly 0
      {0.0f, 1, {1, 2, 4, 7}, {0.5f, -1, 2, 9}},  // kept velocities pass unchanged
  };
  for (const Case& c : cases) {
    // With step 0.5 the delta 1 becomes velocity 2 and -1 becomes -2. With step 0 a division would
    // give infinities, so the whole vector is 0, w included. Keeping velocities takes precedence
    // over both: the deltas pass through whatever the step.
    settings.timeStep = c.step;
    settings.keepVelocities = c.keep;
    Run(root);
    EXPECT_EQ(set->values->Floats()[0], 3.5f);
    EXPECT_EQ(set->values->Positions()[0].x, 5.0f);  // unwritten: the default
    const Vector4f v = set->motion->velocity;
    const Vector4f a = set->motion->angularVelocity;
    EXPECT_EQ((std::vector<float>{v.x, v.y, v.z, v.w}),
              (std::vector<float>{c.velocity.x, c.velocity.y, c.velocity.z, c.velocity.w}))
        << c.step << " " << int(c.keep);
    EXPECT_EQ((std::vector<float>{a.x, a.y, a.z, a.w}), (std::vector<float>{c.angular.x, c.angular.y, c.angular.z, c.angular.w}));
    EXPECT_EQ(set->motion->deltaTime, c.step);
  }
  EXPECT_EQ(leaf->evaluations, 3);
  root->ReleaseTree(blobs);
}

TEST_F(AnimationNodes, AddedInputsMarkTheNodeAndConnectingClearsBothEnds) {
  AnimationNode* a = AnimationNode::NewIn<AnimationNode>(blobs);
  AnimationNode* b = AnimationNode::NewIn<AnimationNode>(blobs);
  AnimationNode* c = AnimationNode::NewIn<AnimationNode>(blobs);
  // A failed SetInput (index beyond the inputs) still marks the node.
  EXPECT_FALSE(AnimationNode::AddInput(a, b, 5));
  EXPECT_EQ(a->GetInputChanged(), 1);
  EXPECT_EQ(a->GetInputCount(), 0u);
  // b is marked by hand and a still carries the mark from the failed AddInput, so the connection
  // has a set byte to clear at both ends.
  b->SetInputChanged(1);
  ASSERT_TRUE(AnimationNode::ConnectNodes(b, a, -1, -1));
  EXPECT_EQ(a->GetInputChanged(), 0);
  EXPECT_EQ(b->GetInputChanged(), 0);
  ASSERT_TRUE(AnimationNode::ConnectNodes(c, b, -1, -1));
  EXPECT_FALSE(a->HasChangedInputs());
  // Two levels down: c's own byte set, a and b clear.
  EXPECT_TRUE(AnimationNode::AddInput(c, nullptr, -1));
  EXPECT_EQ(c->GetInputCount(), 1u);
  EXPECT_EQ(c->GetInputWeight(0), 1.0f);
  // HasChangedInputs searches down the chain a, b, c, whereas GetInputChanged reads one node's own
  // byte. PreEvaluate on a must therefore clear the byte in c as well, two levels down.
  EXPECT_TRUE(a->HasChangedInputs());
  a->PreEvaluate(&constants, nullptr);
  EXPECT_FALSE(a->HasChangedInputs());
  // Replacing an input keeps its weight; the reserved marker is never replaced.
  c->SetInputWeight(0, 0.25f);
  EXPECT_TRUE(AnimationNode::AddInput(c, nullptr, 0));
  EXPECT_EQ(c->GetInputWeight(0), 0.25f);
  AnimationNode::DisconnectNodeInput(c, 0);
  EXPECT_EQ(c->GetInputChanged(), 0);
  AnimationNode* marked = AnimationNode::NewIn<AnimationNode>(blobs);
  ASSERT_TRUE(GraphNode::SetInput(marked, kGraphOutputMarker, -1));
  EXPECT_FALSE(GraphNode::SetInput(marked, a, 0));
  EXPECT_EQ(marked->GetInput(0).source, kGraphOutputMarker);
  // a was refused as an input, so marked and a are separate trees and each needs its own release;
  // releasing a also takes b and c.
  marked->ReleaseTree(blobs);
  a->ReleaseTree(blobs);
}

TEST_F(AnimationNodes, ForwardingSkipsEmptyInputsAndLooksThroughPassThroughNodes) {
  AnimationNode* root = AnimationNode::NewIn<AnimationNode>(blobs);
  WritingNode* direct = AnimationNode::NewIn<WritingNode>(blobs);
  WritingNode* behind = AnimationNode::NewIn<WritingNode>(blobs);
  PassThroughNode* pass = GraphNode::New<PassThroughNode>();
  ASSERT_TRUE(AnimationNode::AddInput(root, nullptr, -1));
  ASSERT_TRUE(AnimationNode::ConnectNodes(direct, root, -1, -1));
  ASSERT_TRUE(AnimationNode::ConnectNodes(behind, pass, -1, -1));
  ASSERT_TRUE(AnimationNode::ConnectNodes(pass, root, -1, -1));
  // Input 0 is the empty one, so index 1 is direct and index 2 is pass.
  root->SetInputWeight(1, 0.5f);
  root->SetInputWeight(2, 0.0f);
  EXPECT_EQ(root->GetInputNode(0), nullptr);
  EXPECT_EQ(root->GetInputNode(2), behind);
  WeightedClipList weights;
  root->GatherClipWeights(0.8f, &weights);
  // This is 0.8 times 0.5. Halving a float of this size is exact, so the equality needs no
  // tolerance.
  EXPECT_EQ(direct->weights, std::vector<float>{0.4f});
  EXPECT_EQ(behind->weights, std::vector<float>{0.0f});  // products of 0 are forwarded too
  EXPECT_EQ(root->SuppliesMotion(), 1);
  Run(root);
  EXPECT_EQ(direct->evaluations, 1);
  // Evaluated although its weight is 0: the base node runs its inputs whatever they weigh.
  EXPECT_EQ(behind->evaluations, 1);
  AnimationNode::BindTree(root, &constants);
  EXPECT_EQ(root->bound, 1);
  EXPECT_EQ(behind->bound, 1);
  AnimationNode::CleanupTree(root);
  EXPECT_EQ(behind->bound, 0);
  EXPECT_EQ(root->bound, 0);
  // The pass-through node is the scheduler's; the animation nodes go into the parent's allocator.
  AnimationNode::DisconnectNodeInput(root, 2);
  behind->ReleaseTree(blobs);
  // pass is emptied before it is destroyed, so its destruction does not meet the node released
  // just above.
  GraphNode::SetInput(pass, nullptr, 0);
  GraphStageScheduler::DestroyNode(pass);
  root->ReleaseTree(blobs);
}

TEST_F(AnimationNodes, ReleasingAChainFreesEveryNodeThroughTheGivenAllocatorAndEndsItsHandles) {
  // A separate allocator holds nothing but the three nodes, so its counts are free of the
  // fixture's own records.
  TestBlobAllocator parent;
  AnimationNode* a = AnimationNode::NewIn<AnimationNode>(parent);
  AnimationNode* b = AnimationNode::NewIn<AnimationNode>(parent);
  AnimationNode* c = AnimationNode::NewIn<AnimationNode>(parent);
  ASSERT_TRUE(AnimationNode::ConnectNodes(c, b, -1, -1));
  ASSERT_TRUE(AnimationNode::ConnectNodes(b, a, -1, -1));
  const GraphNodeHandle handle = c->GetHandle();
  EXPECT_EQ(handle.Resolve(), c);
  EXPECT_EQ(parent.live, 3);
  // Releasing the head alone takes live from 3 to 0. The handle to c, the deepest node, must then
  // report the loss without following its old pointer.
  a->ReleaseTree(parent);
  EXPECT_EQ(parent.live, 0);
  EXPECT_EQ(parent.allocations, 3);
  EXPECT_FALSE(handle.IsValid());

  TestBlobAllocator refusing;
  // Allocation number 0, the very first, fails, and NewIn passes that on as null instead of
  // constructing a node.
  refusing.failAt = 0;
  EXPECT_EQ(AnimationNode::NewIn<AnimationNode>(refusing), nullptr);
}

}  // namespace
