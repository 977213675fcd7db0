// A controller node over the real sub-graph node classes: the clip nodes it makes play the clips of
// its states, the mixers cross-fade a transition and the evaluated values follow it.
#include <gtest/gtest.h>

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
  HeldClip(float value, float seconds) : block(1, {value, value}, 1.0f / seconds) {
    asset = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    asset->clipBlob = block.clip;
  }
  ~HeldClip() {
    asset->clipBlob = nullptr;  // the block is the test's
    DestroyObjectNow(asset);
  }
  DenseClipBlock block;
  ClipAsset* asset = nullptr;
};

class ControllerOverRealNodes : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartObjectSystem(&RegisterClipAssetClasses));
    GraphStageScheduler::Get();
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
  sketch.Build(pages, {0}, {0}, 1, 2, 1);  // state i plays clip i
  TransitionDefinition* t = sketch.Transitions(pages, 0, 0, 1);
  t->destination = 1;
  t->hasExitPoint = 1;
  t->exitPoint = 0.5f;
  t->duration = 0.5f;
  {
    HeldClip a(2.0f, 1.0f);
    HeldClip b(4.0f, 1.0f);
    SketchController controller;
    controller.definition = sketch.root;
    controller.clips.PushBack(a.asset->GetObjectId());
    controller.clips.PushBack(b.asset->GetObjectId());

    ClipGraphFixture f(1, 0);
    ClipValueMap map{};
    map.floats = f.floatMap.data();
    f.table.push_back(GraphClipTableEntry{a.block.clip, f.valueCount, map});
    f.table.push_back(GraphClipTableEntry{b.block.clip, f.valueCount, map});
    f.constants.clipTable = f.table.data();
    f.constants.clipCount = 2;

    auto* node = AnimationNode::NewIn<ControllerNode>(f.blobs);
    node->SetController(&controller);
    ASSERT_TRUE(node->IsLive());
    ASSERT_NE(node->GetLayerMixer(), nullptr);
    EXPECT_NE(dynamic_cast<LayerMixerNode*>(node->GetLayerMixer()), nullptr) << "the installed classes build it";
    StateMachineMemory* machine = NodeMachine(*node, 0);

    const float expected[] = {2.0f, 2.0f, 3.0f, 4.0f};
    for (float value : expected) {
      node->Step(0.25f);
      AnimationNode::BindTree(node, &f.constants);
      f.Run(node, 0.25f);
      EXPECT_NEAR(f.set->values->Floats()[0], value, 1e-4f) << "state time " << machine->currentTime;
    }
    node->Step(0.25f);
    EXPECT_EQ(machine->currentState, 1);
    EXPECT_EQ(machine->inTransition, 0);
    AnimationNode::BindTree(node, &f.constants);
    f.Run(node, 0.25f);
    EXPECT_NEAR(f.set->values->Floats()[0], 4.0f, 1e-4f);
    node->ReleaseTree(f.blobs);
    controller.clips.FreeStorage();
  }
}

TEST_F(ControllerOverRealNodes, ClipSettingsAndTimingReachTheClipNode) {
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
  EXPECT_EQ(node->stateMemory, &memory);
  EXPECT_EQ(node->playPhase, 1);
  EXPECT_EQ(node->reportsChange, 0);
  EXPECT_EQ(node->leaveDefaultsUnmarked, 0);
  EXPECT_FLOAT_EQ(node->stateInfo.normalizedTime, 0.75f);
  EXPECT_FLOAT_EQ(node->stateInfo.speed, -1.0f);
  node->messageMask = kClipMessageEntered;
  EXPECT_EQ(classes.GetMessageMask(clip), kClipMessageEntered);

  AnimationNode* snapshot = classes.NewPoseSnapshot(blobs);
  classes.RequestCapture(snapshot);
  EXPECT_EQ(static_cast<PoseSnapshotNode*>(snapshot)->capturePending, 1);
  classes.RequestCapture(clip);  // not a snapshot: nothing
  auto* layers = static_cast<LayerMixerNode*>(classes.NewLayerMixer(blobs));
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
  user.Detach();
  EXPECT_EQ(controller.GetUsers().entries.size, 0u);

  node->ReleaseTree(blobs);
  controller.clips.FreeStorage();
}

}  // namespace
