// A controller node over the real sub-graph node classes: the clip nodes it makes play the clips of
// its states, the mixers cross-fade a transition and the evaluated values follow it.
#include <gtest/gtest.h>

#include "animation/controller/state_definition_builders.h"
#include "animation/controller/state_graph_access.h"
#include "animation/nodes/clip_node.h"
#include "animation/nodes/controller_subgraph_node_classes.h"
#include "animation/nodes/layer_mixer_node.h"
#include "animation/nodes/pose_snapshot_node.h"
#include "animation/tests/controller/controller_node_fixture.h"
#include "animation/tests/nodes/clip_node_fixture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"

namespace {

// A registered clip asset over a dense block holding one value.
struct HeldClip {
  // Two equal frames make every sample between them the same value, so results depend on the blend
  // weights and not on the exact clip time. The rate is the inverse of the length: 0.5 seconds
  // gives 2 frames per second, and the single interval then lasts 0.5 seconds.
  HeldClip(float value, float seconds) : block(1, {value, value}, 1.0f / seconds) {
    // The asset is registered because the controller refers to clips by object id. This needs the
    // object system that SetUp starts.
    asset = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    asset->clipBlob = block.clip;
  }
  // Clips are locals of a test body, so they are destroyed before TearDown stops the object
  // system.
  ~HeldClip() {
    asset->clipBlob = nullptr;  // the block is the test's
    DestroyObjectNow(asset);
  }
  // The asset only borrows this block, so a HeldClip must not be copied: both copies would destroy
  // the same asset.
  DenseClipBlock block;
  ClipAsset* asset = nullptr;
};

class ControllerOverRealNodes : public testing::Test {
 protected:
  void SetUp() override {
    // Comes first because HeldClip creates its asset through the classes registered here.
    ASSERT_TRUE(StartObjectSystem(&RegisterClipAssetClasses));
    GraphStageScheduler::Get();
    // This table is shared by the whole process. TearDown takes it out again so that it does not
    // leak into other tests, then undoes the other steps in reverse order.
    SetControllerSubgraphNodes(&GetControllerSubgraphNodeClasses());
  }
  void TearDown() override {
    SetControllerSubgraphNodes(nullptr);
    GraphStageScheduler::DestroyInstance();
    StopObjectSystem();
  }
};

TEST_F(ControllerOverRealNodes, ATransitionCrossFadesTheHeldValuesOfTwoClips) {
  PageAllocator pages;
  ControllerSketch sketch;
  // One layer on one machine of two states.
  sketch.Build(pages, {0}, {0}, 1, 2, 1);  // state i plays clip i
  TransitionDefinition* t = sketch.Transitions(pages, 0, 0, 1);
  t->destination = 1;
  t->hasExitPoint = 1;
  // Both clips last one second, so a normalized time and a time in seconds are the same number
  // here: the fade begins at 0.5 and ends at 1.0.
  t->exitPoint = 0.5f;
  t->duration = 0.5f;
  {
    HeldClip a(2.0f, 1.0f);
    HeldClip b(4.0f, 1.0f);
    SketchController controller;
    controller.definition = sketch.root;
    // The position in this list is the clip index that the states use, so a belongs to state 0 and
    // b to state 1.
    controller.clips.PushBack(a.asset->GetObjectId());
    controller.clips.PushBack(b.asset->GetObjectId());

    ClipGraphFixture f(1, 0);
    ClipValueMap map{};
    map.floats = f.floatMap.data();
    // Both entries use the same map, so the two clips write the same float and the mixers have
    // something to blend.
    f.table.push_back(GraphClipTableEntry{a.block.clip, f.valueCount, map});
    f.table.push_back(GraphClipTableEntry{b.block.clip, f.valueCount, map});
    // Taken after both entries are added, since growing the vector may move its storage.
    f.constants.clipTable = f.table.data();
    f.constants.clipCount = 2;

    auto* node = AnimationNode::NewIn<ControllerNode>(f.blobs);
    node->SetController(&controller);
    ASSERT_TRUE(node->IsLive());
    ASSERT_NE(node->GetLayerMixer(), nullptr);
    EXPECT_NE(dynamic_cast<LayerMixerNode*>(node->GetLayerMixer()), nullptr) << "the installed classes build it";
    StateMachineMemory* machine = NodeMachine(*node, 0);

    // The steps end at 0.25, 0.5, 0.75 and 1.0 seconds, where the fade stands at 0, 0, 0.5 and 1.
    // The third value is therefore 2 + (4 - 2) * 0.5 = 3.
    const float expected[] = {2.0f, 2.0f, 3.0f, 4.0f};
    for (float value : expected) {
      // Step advances the machine and sets times and weights, BindTree connects the tree to the
      // clip table, and only then does Run evaluate the new values.
      node->Step(0.25f);
      AnimationNode::BindTree(node, &f.constants);
      f.Run(node, 0.25f);
      EXPECT_NEAR(f.set->values->Floats()[0], value, 1e-4f) << "state time " << machine->currentTime;
    }
    // One more step has to leave the machine settled in state 1, with the value staying at 4 and
    // not jumping as the fade is over.
    node->Step(0.25f);
    EXPECT_EQ(machine->currentState, 1);
    EXPECT_EQ(machine->inTransition, 0);
    AnimationNode::BindTree(node, &f.constants);
    f.Run(node, 0.25f);
    EXPECT_NEAR(f.set->values->Floats()[0], 4.0f, 1e-4f);
    // The node is released by hand, with the allocator it was made in, while the controller and
    // clips it uses still exist.
    node->ReleaseTree(f.blobs);
    controller.clips.FreeStorage();
  }
}

// Every step leaves on the clip nodes of both sides exactly the messages of that step: the playing
// mask on the clips that hold weight, none on the others, whatever an earlier step left (weights
// that dropped to 0 with the parameter, a track the next state has no tree on, a completion that
// moved the nodes), the completion mask on a source that completes and the start mask on a
// destination that starts.
TEST_F(ControllerOverRealNodes, ClipsHoldOnlyTheMessagesOfTheLatestStep) {
  constexpr uint32_t kSpeed = 3;
  PageAllocator pages;
  ControllerSketch sketch;
  sketch.Build(pages, {0, 0}, {0, 1}, 1, 4, 2);
  sketch.Parameters(pages, {{kSpeed, kValueKindFloat, 0}}, 1, 0, 0);
  for (uint32_t s = 0; s < 4; ++s) {
    // Three clips at thresholds 0, 0.5 and 1 on kSpeed. A speed of 0.25 weights clips 0 and 1
    // equally and leaves clip 2 at 0, while a speed of 1 leaves only clip 2.
    const SketchTree tree{{0, 1, 2}, {0.0f, 0.5f, 1.0f}, kSpeed};
    // The second track has a tree only on states 1 and 3, so every transition goes between a state
    // with a tree there and one without.
    SetSketchTrees(sketch.State(0, s), {tree, s % 2 == 0 ? SketchTree{} : tree}, pages);
    TransitionDefinition* t = sketch.Transitions(pages, 0, static_cast<int32_t>(s), 1);
    // The states form a ring, 0 to 1 to 2 to 3 and back, so the run never comes to rest.
    t->destination = (s + 1) % 4;
    t->hasExitPoint = 1;
    t->exitPoint = 0.6f;
    t->duration = s < 2 ? 0.3f : 0.0f;  // two fade, two complete on the step they start
  }
  // The elements are constructed in place. A copy would destroy its asset a second time.
  HeldClip clips[3] = {HeldClip(1.0f, 0.5f), HeldClip(2.0f, 0.75f), HeldClip(3.0f, 1.0f)};
  SketchController controller;
  controller.definition = sketch.root;
  for (const HeldClip& clip : clips) controller.clips.PushBack(clip.asset->GetObjectId());
  TestBlobAllocator blobs;
  auto* node = AnimationNode::NewIn<ControllerNode>(blobs);
  node->SetController(&controller);
  ASSERT_TRUE(node->IsLive());
  const StateMachineMemory* machine = NodeMachine(*node, 0);

  // The speed changes on each step, so clips keep gaining and losing weight. Seven values against
  // four states also vary which speed meets which state.
  const float parameters[] = {0.0f, 0.25f, 1.0f, 0.5f, 0.75f, 0.0f, 0.6f};
  int completions = 0;
  int fades = 0;
  int emptied = 0;
  for (int i = 0; i < 120; ++i) {
    NodeParameters(*node)->Floats()[0] = parameters[i % 7];
    node->Step(0.05f);
    const bool completed = machine->completionPending != 0;
    completions += completed ? 1 : 0;
    // A transition of duration 0 starts and completes in one step, so started and completed can
    // both be true.
    const bool started = node->GetWorkspace()->outputs[0]->destinationMessageMask == 25u;
    // A completed step still counts as fading because the destination's nodes have not moved yet
    // and play on side 1.
    const bool fading = machine->inTransition != 0 || completed;
    fades += fading && !started ? 1 : 0;
    for (uint32_t k = 0; k < 2; ++k) {
      for (uint32_t side = 0; side < 2; ++side) {
        // After a completion the destination's nodes are still on the destination side.
        const StateDefinition* state = sketch.State(
            0, static_cast<uint32_t>(side == 0 || completed ? machine->currentState : machine->nextState));
        AnimationNode* stateNode = InputNodeOf(node->GetLayerNodes(0)->mixers[k], side);
        ASSERT_NE(stateNode, nullptr);
        // The last input is left out, as only the inputs before it have to be clip nodes. Writing
        // j + 1 also keeps the unsigned comparison right when there are no inputs.
        for (uint32_t j = 0; j + 1 < stateNode->GetInputCount(); ++j) {
          auto* clip = dynamic_cast<ClipNode*>(InputNodeOf(stateNode, j));
          ASSERT_NE(clip, nullptr);
          const bool weighted = stateNode->GetInputWeight(j) > 0.0f;
          // Weight alone is not enough: nodes can remain on a track where the state has no tree,
          // and those must stay silent.
          const bool plays = weighted && clip->GetClip() != nullptr && GetStateBlendTree(state, k) != nullptr;
          // Stepped directly the play phase is 0: a playing clip holds 28, a completed source 26, a
          // destination that starts 25, one without a transition nothing.
          uint32_t expected = kClipMessageNone;
          if (side == 0 && completed) {
            // Uses weighted and not plays, because after a completion the state looked up above is
            // already the destination, while side 0 still holds the nodes of the source.
            expected = weighted ? 26u : kClipMessageNone;
          } else if (side == 1 && started) {
            expected = weighted ? 25u : kClipMessageNone;
          } else if (side == 0 || fading) {
            expected = plays ? 28u : kClipMessageNone;
          }
          // Counts source clips that must be silent outside a completion, the case where a message
          // of an earlier step could linger.
          emptied += side == 0 && !completed && expected == kClipMessageNone ? 1 : 0;
          EXPECT_EQ(clip->messageMask, expected) << "step " << i << " side " << side << " track " << k << " clip " << j;
        }
      }
    }
  }
  // These minimums make sure that the 120 steps, 6 seconds in all, really reached completions,
  // fades and silent clips. Otherwise the checks above could pass without testing them.
  EXPECT_GT(completions, 4);
  EXPECT_GT(fades, 8);
  EXPECT_GT(emptied, 20);
  node->ReleaseTree(blobs);
  controller.clips.FreeStorage();
}

TEST_F(ControllerOverRealNodes, ClipSettingsAndTimingReachTheClipNode) {
  // The functions of the table are called directly here, with no controller in between.
  ControllerSubgraphNodeClasses& classes = GetControllerSubgraphNodeClasses();
  TestBlobAllocator blobs;
  AnimationNode* clip = classes.NewClipNode(blobs);
  AnimationNode* mixer = classes.NewMixer(blobs);
  HeldClip held(1.0f, 2.0f);
  classes.SetClip(clip, held.asset);
  EXPECT_EQ(classes.GetClip(clip), held.asset);
  classes.SetClip(mixer, held.asset);  // not a clip node: ignored
  EXPECT_EQ(classes.GetClip(mixer), nullptr);
  EXPECT_EQ(classes.GetMessageMask(mixer), kClipMessageNone);
  classes.SetClipSettings(clip, StateClipSettings{0.5f, 1, 0.25f, {7, 8, 9}, 11, 1});
  StateMachineMemory memory{};
  // The numbers differ from each other so that two swapped fields would show.
  classes.SetClipTiming(clip, StateClipTiming{0, 1.5f, 1.25f, &memory, 1, 0, 0.75f, 2.0f, -1.0f, 3.0f});
  auto* node = static_cast<ClipNode*>(clip);
  EXPECT_FLOAT_EQ(node->speed, 0.5f);
  EXPECT_EQ(node->mirror, 1);
  EXPECT_FLOAT_EQ(node->phaseOffset, 0.25f);
  EXPECT_EQ(node->stateInfo.stateIds[1], 8u);
  EXPECT_EQ(node->stateInfo.tag, 11u);
  EXPECT_EQ(node->stateInfo.flag, 1u);
  EXPECT_FLOAT_EQ(node->time, 1.5f);
  EXPECT_FLOAT_EQ(node->previousTime, 1.25f);
  // The clip node keeps the pointer itself, so the memory has to outlive its use by the node.
  EXPECT_EQ(node->stateMemory, &memory);
  EXPECT_EQ(node->playPhase, 1);
  EXPECT_EQ(node->reportsChange, 0);
  EXPECT_EQ(node->leaveDefaultsUnmarked, 0);
  EXPECT_FLOAT_EQ(node->stateInfo.normalizedTime, 0.75f);
  // This is the speed from the timing. The 0.5 from the settings is a separate field on the node,
  // and neither overwrites the other.
  EXPECT_FLOAT_EQ(node->stateInfo.speed, -1.0f);
  node->messageMask = kClipMessageEntered;
  EXPECT_EQ(classes.GetMessageMask(clip), kClipMessageEntered);

  AnimationNode* snapshot = classes.NewPoseSnapshot(blobs);
  classes.RequestCapture(snapshot);
  EXPECT_EQ(static_cast<PoseSnapshotNode*>(snapshot)->capturePending, 1);
  classes.RequestCapture(clip);  // not a snapshot: nothing
  auto* layers = static_cast<LayerMixerNode*>(classes.NewLayerMixer(blobs));
  // From here on the mixer belongs to the tree of layers, so releasing layers frees it too and it
  // gets no release of its own. The count of live blobs at the end confirms this.
  ASSERT_TRUE(layers->AddInput(mixer, -1));
  classes.SetLayerAdditive(layers, 0, 1);
  classes.SetLayerAdditive(layers, 5, 1);  // beyond the layers: nothing
  EXPECT_EQ(layers->GetLayerSettings(0)->additive, 1);
  EXPECT_EQ(classes.GetLayerInputSet(layers, 3), nullptr);
  layers->ReleaseTree(blobs);
  clip->ReleaseTree(blobs);
  snapshot->ReleaseTree(blobs);
  EXPECT_EQ(blobs.live, 0);
}

TEST_F(ControllerOverRealNodes, ClipsAreGatheredInOrderAndAssetUsersJoinTheController) {
  PageAllocator pages;
  ControllerSketch sketch;
  sketch.Build(pages, {0}, {0}, 1, 2, 1);
  HeldClip a(1.0f, 1.0f);
  HeldClip b(2.0f, 1.0f);
  SketchController controller;
  controller.definition = sketch.root;
  // b goes in before a, so the result shows the order of this list and not the order in which the
  // assets were created.
  controller.clips.PushBack(b.asset->GetObjectId());
  controller.clips.PushBack(0);  // an empty reference gathers as null
  controller.clips.PushBack(a.asset->GetObjectId());

  TestBlobAllocator blobs;
  auto* node = AnimationNode::NewIn<ControllerNode>(blobs);
  AnimationClipList clips;
  clips.tag = kMemoryTagDefault;
  node->GatherClips(&clips);
  EXPECT_EQ(clips.size, 0u) << "a node without a controller gathers nothing";

  node->SetController(&controller);
  ASSERT_TRUE(node->IsLive());
  node->GatherClips(&clips);
  ASSERT_EQ(clips.size, 3u);
  EXPECT_EQ(clips[0], b.asset);
  EXPECT_EQ(clips[1], nullptr);
  EXPECT_EQ(clips[2], a.asset);
  clips.FreeStorage();

  MessageLink user;
  node->AddAssetUser(&user);
  ASSERT_EQ(controller.GetUsers().entries.size, 1u);
  EXPECT_EQ(user.list, &controller.GetUsers());
  node->AddAssetUser(nullptr);  // nothing to link
  EXPECT_EQ(controller.GetUsers().entries.size, 1u);
  // The link is a local that the controller's user list points to, so it has to leave the list
  // before it goes out of scope.
  user.Detach();
  EXPECT_EQ(controller.GetUsers().entries.size, 0u);

  node->ReleaseTree(blobs);
  controller.clips.FreeStorage();
}

}  // namespace
