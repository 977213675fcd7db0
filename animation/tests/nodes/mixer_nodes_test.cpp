// Mixer, layer mixer, pose snapshot and motion offset nodes: direct and accumulated mixing with the
// defaults filling the shortfall, layering from a pending mask, replayed captures and the offset
// applied to the motion.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/layer_mixer_node.h"
#include "animation/nodes/mixer_node.h"
#include "animation/nodes/motion_offset_node.h"
#include "animation/nodes/pose_snapshot_node.h"
#include "animation/tests/nodes/clip_node_fixture.h"
#include "foundation/tests/report_capture.h"

namespace {

// Writes value 0 (and marks it) and remembers the output it was handed.
class ProbeNode : public AnimationNode {
 public:
  explicit ProbeNode(float written) : value(written) {}
  // Only slot 0 is written and marked, so a set used with this node needs at least one float, and
  // its other slots show what the mixer does with values no input wrote. The motion is checked
  // because a value set can be made without one.
  void Evaluate(const GraphEvalConstants*, const GraphEvalInput*, GraphEvalOutput* output) override {
    output->values->values->Floats()[0] = value;
    output->values->written->Floats()[0] = 1;
    if (output->values->motion != nullptr) output->values->motion->currentMotion.position.x = value;
    seen = output;
  }
  float value;
  // Null until the first Evaluate, which lets a test prove that an input was skipped. It is
  // compared by address to tell whether a mixer passed on its own output or another one.
  GraphEvalOutput* seen = nullptr;
};

class MixerNodes : public testing::Test {
 protected:
  // Every test body runs between these two calls, so the nodes a test makes have to be released
  // before it returns.
  void SetUp() override { GraphStageScheduler::Get(); }
  void TearDown() override { GraphStageScheduler::DestroyInstance(); }
};

TEST_F(MixerNodes, MixerEvaluatesAWholeInputDirectlyAndFillsAPartialOneWithDefaults) {
  ClipGraphFixture f(1, 1);
  DenseClip clip(1, {0.0f, 10.0f}, 1.0f, false);
  f.AddClip(clip);
  AnimationNode* mixer = AnimationNode::NewIn<MixerNode>(f.blobs);
  ProbeNode* probe = AnimationNode::NewIn<ProbeNode>(f.blobs, 4.0f);
  ClipNode* clipNode = f.NewClipNode(clip);
  // The probe becomes input 0 and the clip input 1. No weight is set for the probe before the
  // first run: a connected input starts at weight 1.
  ASSERT_TRUE(AnimationNode::ConnectNodes(probe, mixer, -1, -1));
  ASSERT_TRUE(AnimationNode::ConnectNodes(clipNode, mixer, -1, -1));
  AnimationNode::BindTree(mixer, &f.constants);
  // Halfway through a one second clip that goes from 0 to 10, so the clip contributes 5 in slot 0.
  clipNode->SetTime(0.5);
  mixer->SetInputWeight(1, 0.0f);
  f.Run(mixer, 0.1f);
  EXPECT_EQ(probe->seen, &f.output) << "weight 1: evaluated into the output itself";
  EXPECT_EQ(f.set->values->Floats()[0], 4.0f);
  mixer->SetInputWeight(0, 0.0f);
  mixer->SetInputWeight(1, 0.5f);
  f.Run(mixer, 0.1f);
  // The weights sum to 0.5, and the default of -1 takes the missing half: 0.5 * 5 + 0.5 * -1 = 2.
  EXPECT_NEAR(f.set->values->Floats()[0], 0.5f * 5.0f + 0.5f * -1.0f, 1e-5f);
  // No input marks slot 1, so the default takes its whole weight and is not scaled by 0.5.
  EXPECT_EQ(f.set->values->Floats()[1], -1.0f);
  // Every weight 0: the output is reset and nothing is marked.
  mixer->SetInputWeight(1, 0.0f);
  // The mask and the velocity are made nonzero first, so the zeros checked below can only come
  // from this evaluation.
  ValueMask::Fill(f.set->written, 1);
  f.set->motion->velocity.x = 9;
  mixer->Evaluate(&f.constants, &f.input, &f.output);
  EXPECT_EQ(f.set->written->Floats()[0], 0);
  EXPECT_EQ(f.set->written->Floats()[1], 0);
  EXPECT_EQ(f.set->motion->velocity.x, 0.0f);
  // Releasing the root also frees the connected probe and clip node, which is why no other release
  // is needed to get back to the fixture's own block count.
  mixer->ReleaseTree(f.blobs);
  EXPECT_EQ(f.blobs.live, f.fixtureBlocks) << "every block of the nodes is freed";
}

TEST_F(MixerNodes, LayerMixerStartsFromAPendingMaskAndInvertsIt) {
  ClipGraphFixture f(1, 1);
  // Both settings must give the same values and marks. They differ only in whether binding creates
  // one set per input or none. The fixture is shared by the two passes, so each pass has to
  // release its own tree.
  for (uint8_t keep : {1, 0}) {
    SCOPED_TRACE(int(keep));
    auto* mixer = AnimationNode::NewIn<LayerMixerNode>(f.blobs);
    // Set before BindTree, because binding is where the input sets are made or left out.
    mixer->keepInputSets = keep;
    ProbeNode* first = AnimationNode::NewIn<ProbeNode>(f.blobs, 2.0f);
    ProbeNode* second = AnimationNode::NewIn<ProbeNode>(f.blobs, 8.0f);
    ASSERT_TRUE(mixer->AddInput(first, -1));
    ASSERT_TRUE(mixer->AddInput(second, -1));
    // Each AddInput brings a layer with its own settings. An index past the last layer gives null,
    // as the check on index 2 shows.
    ASSERT_EQ(mixer->layers.size, 2u);
    EXPECT_EQ(mixer->GetLayerSettings(1)->additive, 0);
    EXPECT_EQ(mixer->GetLayerSettings(2), nullptr);
    mixer->SetInputWeight(1, 0.0f);
    AnimationNode::BindTree(mixer, &f.constants);
    EXPECT_EQ(mixer->inputSets.size, keep ? 2u : 0u);
    // With all marks cleared beforehand, a mark in slot 0 afterwards must come from the layer, and
    // slot 1 shows that the pending state does not leak out as a mark.
    ValueMask::Clear(f.set->written);
    mixer->Evaluate(&f.constants, &f.input, &f.output);
    EXPECT_EQ(f.set->values->Floats()[0], 2.0f);
    EXPECT_EQ(f.set->written->Floats()[0], 1) << "written by the layer";
    EXPECT_EQ(f.set->written->Floats()[1], 0) << "pending, then inverted";
    // A layer of weight 0 is not evaluated at all, rather than evaluated and then blended with no
    // effect.
    EXPECT_EQ(second->seen, nullptr);
    // Half a second layer over the first.
    mixer->SetInputWeight(1, 0.5f);
    mixer->Evaluate(&f.constants, &f.input, &f.output);
    // The second layer goes halfway from the first layer's result to its own value: 2 + (8 - 2) *
    // 0.5 = 5.
    EXPECT_NEAR(f.set->values->Floats()[0], 5.0f, 1e-5f);
    // Cleanup gives back what binding made but keeps the nodes, so the mixer can still be read
    // here and needs the separate release below.
    AnimationNode::CleanupTree(mixer);
    EXPECT_EQ(mixer->inputSets.size, 0u);
    mixer->ReleaseTree(f.blobs);
  }
  EXPECT_EQ(f.blobs.live, f.fixtureBlocks);
}

TEST_F(MixerNodes, LayerMixerWithOneInputMasksItsValues) {
  ClipGraphFixture f(2, 0);
  auto* mixer = AnimationNode::NewIn<LayerMixerNode>(f.blobs);
  ProbeNode* only = AnimationNode::NewIn<ProbeNode>(f.blobs, 3.0f);
  ASSERT_TRUE(mixer->AddInput(only, -1));
  mixer->SetInputWeight(0, 0.0f);  // not used for a single layer
  // The test builds this mask and also frees it itself, before the tree is released.
  ValueMask* layerMask = BuildValueMask(f.bindings, f.blobs);
  // An empty mask lets no value through, so the probe's mark in slot 0 has to be gone after the
  // layer is applied.
  ValueMask::Clear(layerMask);
  mixer->GetLayerSettings(0)->valueMask = layerMask;
  AnimationNode::BindTree(mixer, &f.constants);
  ValueMask::Clear(f.set->written);
  mixer->Evaluate(&f.constants, &f.input, &f.output);
  // A single layer is evaluated straight into the caller's output. The mask then takes away the
  // mark, while the set kept for the input still holds the 3 that the probe wrote.
  EXPECT_EQ(only->seen, &f.output);
  EXPECT_EQ(f.set->written->Floats()[0], 0) << "the layer's mask removes it";
  EXPECT_EQ(mixer->inputSets[0]->values->Floats()[0], 3.0f) << "the kept set holds the result";
  FreeValueMask(layerMask, f.blobs);
  mixer->ReleaseTree(f.blobs);
}

TEST_F(MixerNodes, RefusedInputSetsLeaveTheLayerMixerWithoutSets) {
  ClipGraphFixture f(1, 0);
  auto* mixer = AnimationNode::NewIn<LayerMixerNode>(f.blobs);
  // The refusal comes at a different point in each pass, so sets that are already partly built
  // must be undone too. The allocator is new each time and counts one attempt alone, while the
  // mixer is reused and must come out of every failure empty.
  for (int64_t failAt : {0, 3, 6}) {
    TestBlobAllocator refusing;
    refusing.failAt = failAt;
    ReportCapture reports;
    EXPECT_FALSE(mixer->ResizeInputSets(2, f.bindings, true, false, true, refusing));
    EXPECT_EQ(mixer->inputSets.size, 0u);
    EXPECT_EQ(refusing.live, 0) << "nothing kept";
    EXPECT_GE(reports.Count(), 1u);
  }
  TestBlobAllocator sets;
  EXPECT_TRUE(mixer->ResizeInputSets(2, f.bindings, true, false, true, sets));
  // Asking for the size already there succeeds without leaking a second group of sets: after the
  // resize to 0, nothing of this allocator is live.
  EXPECT_TRUE(mixer->ResizeInputSets(2, f.bindings, true, false, true, sets)) << "already that many";
  EXPECT_TRUE(mixer->ResizeInputSets(0, f.bindings, true, false, true, sets));
  EXPECT_EQ(sets.live, 0);
  mixer->ReleaseTree(f.blobs);
}

TEST_F(MixerNodes, LayerMixerForwardsOnlyPositiveWeightsToItsInputs) {
  TestBlobAllocator blobs;
  auto* mixer = AnimationNode::NewIn<LayerMixerNode>(blobs);
  DenseClip clip(1, {0.0f, 1.0f}, 1.0f, false);
  ClipEvent event;
  clip.asset.AddEvent(event);
  ClipNode* heard = AnimationNode::NewIn<ClipNode>(blobs);
  ClipNode* silent = AnimationNode::NewIn<ClipNode>(blobs);
  for (ClipNode* node : {heard, silent}) {
    node->SetClip(&clip.asset);
    node->clipData = clip.block.clip;  // bound by hand: no clip table here
    node->playPhase = 2;
    node->messageMask = kClipMessageLeft;  // a message would list it even at weight 0
    ASSERT_TRUE(mixer->AddInput(node, -1));
  }
  mixer->SetInputWeight(0, 0.5f);
  mixer->SetInputWeight(1, 0.0f);
  WeightedClipList list;
  // The incoming weight is multiplied by each input's weight: 0.5 * 0.5 = 0.25 for the first clip.
  // The second would get 0.5 * 0 = 0, and the mixer does not pass that on, so its message mask
  // never gets the chance to list it.
  mixer->GatherClipWeights(0.5f, &list);
  ASSERT_EQ(list.size, 1u);
  EXPECT_EQ(list[0].weight, 0.25f);
  list.FreeStorage();
  // The clip data belongs to the local DenseClip and was assigned by hand, so the pointers are
  // cleared before the nodes are released.
  for (ClipNode* node : {heard, silent}) node->clipData = nullptr;
  mixer->ReleaseTree(blobs);
}

TEST_F(MixerNodes, MotionOffsetNodesAreMadeForScriptsUnderTheGraphNodesLabel) {
  const GraphNodeHandle handle = MotionOffsetNode::Create();
  ASSERT_TRUE(handle.IsValid());
  auto* node = dynamic_cast<MotionOffsetNode*>(handle.Resolve());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetPosition().x, 0.0f);
  EXPECT_EQ(node->GetRotation().w, 1.0f);
  // This node came from Create and not from a test allocator, so it goes back through the
  // scheduler. The handle still held by the test must notice that its node is gone.
  GraphStageScheduler::DestroyNode(node);
  EXPECT_FALSE(handle.IsValid());
}

// With a pose wanted (a humanoid rig) and no humanoid mask given, every node takes the full mask;
// the humanoid pose arithmetic reports once that it leaves the poses reset.
TEST_F(MixerNodes, PoseWantingEvaluationsRunThroughEveryNode) {
  ClipGraphFixture f(1, 0);
  AnimationValueSet* poseSet = AnimationValueSet::Create(f.bindings, true, true, false, f.blobs);
  // The fixture's output is pointed at a set that has a pose. It must be pointed back at the
  // fixture's own set before this one is destroyed, or it would be left dangling.
  f.output.values = poseSet;
  f.constants.wantPose = 1;
  DenseClip clip(1, {0.0f, 10.0f}, 1.0f, false);
  f.AddClip(clip);
  ClipNode* a = f.NewClipNode(clip);
  ClipNode* b = f.NewClipNode(clip);
  // Both clips stand at 5, so the mix is 0.5 * 5 + 0.5 * 5 = 5.
  AnimationNode* mixer = f.NewMixer({{a, 0.5f}, {b, 0.5f}});
  auto* layers = AnimationNode::NewIn<LayerMixerNode>(f.blobs);
  auto* snapshot = AnimationNode::NewIn<PoseSnapshotNode>(f.blobs);
  ASSERT_TRUE(layers->AddInput(mixer, -1));
  ASSERT_TRUE(layers->AddInput(snapshot, -1));
  // If the snapshot's unmarked zeros were layered at this weight, the result would be 2.5. Staying
  // at 5 proves that they are ignored.
  layers->SetInputWeight(1, 0.5f);
  AnimationNode::BindTree(layers, &f.constants);
  ReportCapture reports;
  for (ClipNode* node : {a, b}) node->SetTime(0.5);
  f.Run(layers, 0.1f);
  EXPECT_NEAR(poseSet->values->Floats()[0], 5.0f, 1e-5f) << "a snapshot never captured marks nothing to layer";
  EXPECT_EQ(poseSet->pose->root.rotation.w, 1.0f);
  EXPECT_TRUE(std::isfinite(poseSet->motion->velocity.x));
  f.output.values = f.set;
  AnimationValueSet::Destroy(poseSet, f.blobs);
  layers->ReleaseTree(f.blobs);
  EXPECT_EQ(f.blobs.live, f.fixtureBlocks);
}

TEST_F(MixerNodes, PoseSnapshotReplaysTheCapture) {
  ClipGraphFixture f(1, 0);
  auto* snapshot = AnimationNode::NewIn<PoseSnapshotNode>(f.blobs);
  snapshot->Bind(&f.constants);
  ASSERT_NE(snapshot->snapshot, nullptr);
  // A value other than 0, so the 0 read after the evaluation shows that the empty snapshot
  // overwrote it.
  f.set->values->Floats()[0] = 6.0f;
  snapshot->Evaluate(&f.constants, &f.input, &f.output);
  EXPECT_EQ(f.set->values->Floats()[0], 0.0f) << "never captured: a new set's values";
  AnimationValueSet* source = AnimationValueSet::Create(f.bindings, true, false, true, f.blobs);
  source->values->Floats()[0] = 7.5f;
  source->motion->currentMotion.position.y = 2;
  snapshot->capturePending = 1;
  // The capture happens here, from the set passed in, and uses up the pending flag, so one request
  // gives one capture.
  snapshot->PreEvaluate(&f.constants, source);
  EXPECT_EQ(snapshot->capturePending, 0);
  // Changing the source after the capture shows that the snapshot holds a copy: the replay still
  // gives 7.5.
  source->values->Floats()[0] = 1.0f;
  snapshot->Evaluate(&f.constants, &f.input, &f.output);
  EXPECT_EQ(f.set->values->Floats()[0], 7.5f);
  EXPECT_EQ(f.set->motion->currentMotion.position.y, 2.0f);
  AnimationValueSet::Destroy(source, f.blobs);
  AnimationNode::CleanupTree(snapshot);
  EXPECT_EQ(snapshot->snapshot, nullptr);
  snapshot->ReleaseTree(f.blobs);
  EXPECT_EQ(f.blobs.live, f.fixtureBlocks);
}

TEST_F(MixerNodes, MotionOffsetMovesTheMotionOfItsInputs) {
  ClipGraphFixture f(1, 0);
  auto* offset = AnimationNode::NewIn<MotionOffsetNode>(f.blobs);
  ProbeNode* probe = AnimationNode::NewIn<ProbeNode>(f.blobs, 2.0f);
  EXPECT_EQ(offset->GetRotation().w, 1.0f);
  offset->SetPosition(1, 0, 0);
  ResetEvaluationOutput(&f.constants, &f.input, &f.output);
  offset->Evaluate(&f.constants, &f.input, &f.output);
  EXPECT_EQ(f.set->motion->currentMotion.position.x, 1.0f) << "no inputs: only the offset";
  EXPECT_EQ(f.set->motion->currentMotion.rotation.w, 1.0f);
  ASSERT_TRUE(AnimationNode::ConnectNodes(probe, offset, -1, -1));
  const float s = 0.70710678f;
  offset->SetRotation(0, 0, s, s);  // a quarter turn about z
  offset->Evaluate(&f.constants, &f.input, &f.output);
  // The input's motion (2, 0, 0) is turned a quarter about z into (0, 2, 0), and the offset (1, 0,
  // 0) is added after that, giving (1, 2, 0). Adding the offset before the turn would give (0, 3,
  // 0).
  EXPECT_NEAR(f.set->motion->currentMotion.position.x, 1.0f, 1e-6f);
  EXPECT_NEAR(f.set->motion->currentMotion.position.y, 2.0f, 1e-6f);
  EXPECT_NEAR(f.set->motion->currentMotion.rotation.z, s, 1e-6f);
  // A zero rotation reads as identity but is applied as stored.
  offset->SetRotation(0, 0, 0, 0);
  EXPECT_EQ(offset->GetRotation().w, 1.0f);
  offset->Evaluate(&f.constants, &f.input, &f.output);
  // Multiplying by a quaternion of zeros gives zeros, so w is 0 here although the getter reported
  // 1.
  EXPECT_EQ(f.set->motion->currentMotion.rotation.w, 0.0f);
  offset->SetRotation(0, 0, 0, 2);
  // The getter returns a normalized rotation: w = 2 divided by the length 2 is 1.
  EXPECT_EQ(offset->GetRotation().w, 1.0f);
  offset->ReleaseTree(f.blobs);
}

}  // namespace
