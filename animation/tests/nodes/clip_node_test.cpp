// Clip nodes: advancing once per scheduler frame, binding to the clip table, evaluating samples,
// defaults and root motion (handed on as deltas), and the weight records of clips with events.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/controller/controller_memory.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/mixer_node.h"
#include "animation/tests/nodes/clip_node_fixture.h"
#include "foundation/tests/report_capture.h"

namespace {

class ClipNodes : public testing::Test {
 protected:
  void SetUp() override { GraphStageScheduler::Get(); }
  void TearDown() override { GraphStageScheduler::DestroyInstance(); }
};

void SetFrame(GraphFrameData& frame, int32_t number, double previous, double current) {
  frame.frameCount = number;
  frame.previousTime.seconds = previous;
  frame.time.seconds = current;
}

TEST_F(ClipNodes, AdvanceMovesTimeOncePerFrameWhilePlaying) {
  TestBlobAllocator blobs;
  ClipNode* node = AnimationNode::NewIn<ClipNode>(blobs);
  EXPECT_EQ(node->GetNodeKind(), kAnimationNodeKindClip);
  node->advanceSpeed = 2.0f;
  GraphFrameData still;
  SetFrame(still, 1, 0.5, 0.5);
  node->Advance(&still);
  EXPECT_EQ(node->playPhase, 0) << "a zero step does not start the clip";
  EXPECT_EQ(node->messageMask, kClipMessageNone);
  GraphFrameData frame;
  SetFrame(frame, 2, 0.5, 0.75);
  node->Advance(&frame);
  node->Advance(&frame);
  EXPECT_FLOAT_EQ(node->GetTime(), 0.5f) << "twice in one frame moves once";
  EXPECT_EQ(node->playPhase, 1);
  EXPECT_EQ(node->messageMask, kClipMessageEntered);
  GraphFrameData next;
  SetFrame(next, 3, 0.75, 1.0);
  node->Advance(&next);
  EXPECT_FLOAT_EQ(node->GetTime(), 1.0f);
  EXPECT_FLOAT_EQ(node->previousTime, 0.5f);
  EXPECT_EQ(node->playPhase, 2);
  EXPECT_EQ(node->messageMask, kClipMessageNone);
  node->SetPlayState(kGraphPlayStatePaused);
  GraphFrameData paused;
  SetFrame(paused, 4, 1.0, 2.0);
  node->Advance(&paused);
  EXPECT_FLOAT_EQ(node->GetTime(), 1.0f);
  node->SetTime(0.25);
  EXPECT_FLOAT_EQ(node->previousTime, 1.0f);
  EXPECT_FLOAT_EQ(node->GetTime(), 0.25f);
  ReportCapture reports;
  node->WarnUnsupported(1, 2);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.Reports()[0].line, 471);
  EXPECT_EQ(reports.Reports()[0].flags, 512u);
  node->ReleaseTree(blobs);
  EXPECT_EQ(blobs.live, 0);
}

TEST_F(ClipNodes, UnboundNodeLeavesTheValuesOrFillsThemWithTheDefaults) {
  ClipGraphFixture f(2, 0);
  ClipNode* node = AnimationNode::NewIn<ClipNode>(f.blobs);
  node->Bind(&f.constants);  // no clip: bound, without data
  EXPECT_EQ(node->bound, 1);
  for (uint8_t unmarked : {1, 0}) {
    node->leaveDefaultsUnmarked = unmarked;
    f.set->values->Floats()[0] = 42.0f;
    ValueMask::Clear(f.set->written);
    f.set->motion->velocity.x = 3;
    f.output.changed = 0;
    node->Evaluate(&f.constants, &f.input, &f.output);
    EXPECT_EQ(f.output.changed, 1);
    EXPECT_EQ(f.set->motion->velocity.x, 0.0f) << "the motion is reset";
    EXPECT_EQ(f.set->values->Floats()[0], unmarked ? 42.0f : -1.0f);
    EXPECT_EQ(f.set->written->Floats()[0], unmarked ? 0 : 1);
  }
  node->ReleaseTree(f.blobs);
}

TEST_F(ClipNodes, BoundNodeSamplesItsClipAndKeepsUndrivenValuesUnmarked) {
  ClipGraphFixture f(1, 1);
  DenseClip clip(1, {0.0f, 10.0f}, 1.0f, false);
  f.AddClip(clip);
  ClipNode* node = f.NewClipNode(clip);
  EXPECT_EQ(node->GetDuration(), 1.0);
  AnimationNode::BindTree(node, &f.constants);
  ASSERT_EQ(node->clipData, clip.block.clip);
  node->SetTime(0.25);
  ResetEvaluationOutput(&f.constants, &f.input, &f.output);
  node->Evaluate(&f.constants, &f.input, &f.output);
  EXPECT_NEAR(f.set->values->Floats()[0], 2.5f, 1e-5f);
  EXPECT_EQ(f.set->written->Floats()[0], 1);
  EXPECT_EQ(f.set->values->Floats()[1], -1.0f) << "the default fills it";
  EXPECT_EQ(f.set->written->Floats()[1], 0);
  EXPECT_EQ(f.set->motion->bakedVerticalWeight, 1.0f) << "no pose and no root node";
  AnimationClipList clips;
  node->GatherClips(&clips);
  ASSERT_EQ(clips.size, 1u);
  EXPECT_EQ(clips[0], &clip.asset);
  clips.FreeStorage();
  // A new runtime data of the clip rebinds the node.
  DenseClip other(1, {5.0f, 5.0f}, 1.0f, false);
  clip.asset.clipBlob = other.block.clip;
  node->Bind(&f.constants);
  EXPECT_EQ(node->clipData, nullptr) << "the table has no entry for the new data";
  clip.asset.clipBlob = clip.block.clip;
  node->Refresh();
  node->Bind(&f.constants);
  EXPECT_EQ(node->clipData, clip.block.clip);
  node->ReleaseTree(f.blobs);
}

// A clip whose value map has no float array while the graph evaluates float values (damaged data
// left the controller's bindings and its values disagreeing) is not bound: reported once, its node
// fills the values with their defaults rather than reading indices that are not there.
TEST_F(ClipNodes, AClipWhoseMapLacksAKindOfValuesStaysUnboundWithAReport) {
  ClipGraphFixture f(1, 1);
  DenseClip clip(1, {0.0f, 10.0f}, 1.0f, false);
  f.AddClip(clip);
  f.table.back().map.floats = nullptr;
  ClipNode* node = f.NewClipNode(clip);
  ReportCapture reports;
  AnimationNode::BindTree(node, &f.constants);
  EXPECT_EQ(node->bound, 1);
  EXPECT_EQ(node->clipData, nullptr);
  ASSERT_EQ(reports.Count(), 1u);
  node->SetTime(0.25);
  node->leaveDefaultsUnmarked = 0;
  f.set->values->Floats()[0] = 42.0f;
  ResetEvaluationOutput(&f.constants, &f.input, &f.output);
  node->Evaluate(&f.constants, &f.input, &f.output);
  EXPECT_EQ(f.set->values->Floats()[0], -1.0f) << "the default, not a sample";
  EXPECT_EQ(f.set->written->Floats()[0], 1);
  node->ReleaseTree(f.blobs);
}

TEST_F(ClipNodes, ClipOfLengthZeroEvaluatesAtNormalisedTimeZero) {
  ClipGraphFixture f(1, 0);
  DenseClip clip(1, {3.0f, 7.0f}, 1.0f, true);
  clip.block.clip->stopTime = 0.0f;
  ClipNode* node = f.BoundClipNode(clip);
  node->SetTime(2.0);
  node->SetTime(5.0);
  f.Run(node, 0.1f);
  EXPECT_EQ(f.set->values->Floats()[0], 3.0f);
  EXPECT_EQ(f.set->motion->velocity.x, 0.0f);
  EXPECT_TRUE(std::isfinite(f.set->motion->currentMotion.position.x));
  node->ReleaseTree(f.blobs);
}

// Two clips moving at 10 and 20 units per second, mixed half and half, give 15 per second once the
// output is complete: clip nodes hand on deltas and the completion turns the blend back.
TEST_F(ClipNodes, RootSpeedOfAMixOfTwoClips) {
  ClipGraphFixture f(1, 0);
  DenseClip slow(1, {0.0f, 10.0f}, 1.0f, true);
  DenseClip fast(1, {0.0f, 20.0f}, 1.0f, true);
  f.AddClip(slow);
  f.AddClip(fast);
  ClipNode* a = f.NewClipNode(slow);
  ClipNode* b = f.NewClipNode(fast);
  AnimationNode* mixer = f.NewMixer({{a, 0.5f}, {b, 0.5f}});
  AnimationNode::BindTree(mixer, &f.constants);
  for (ClipNode* node : {a, b}) {
    node->SetTime(0.25);
    node->SetTime(0.5);
  }
  f.Run(mixer, 0.25f);
  EXPECT_NEAR(f.set->motion->velocity.x, 15.0f, 1e-3f);
  EXPECT_EQ(f.set->motion->deltaTime, 0.25f);
  // One clip alone: its own speed.
  mixer->SetInputWeight(1, 0.0f);
  mixer->SetInputWeight(0, 1.0f);
  f.Run(mixer, 0.25f);
  EXPECT_NEAR(f.set->motion->velocity.x, 10.0f, 1e-3f);
  mixer->ReleaseTree(f.blobs);
}

TEST_F(ClipNodes, WeightRecordsOfClipsWithEventsCarryClipTimes) {
  ClipGraphFixture f(1, 0);
  DenseClip clip(1, {0.0f, 10.0f, 20.0f}, 1.0f, false);  // two seconds
  clip.block.clip->flags[kClipOptionLoopTime] = 1;
  ClipEvent event;
  event.time = 0.5f;
  clip.asset.AddEvent(event);
  ClipNode* node = f.BoundClipNode(clip);
  WeightedClipList list;
  node->GatherClipWeights(0.5f, &list);
  EXPECT_EQ(list.size, 0u) << "not started";
  node->playPhase = 2;
  node->stateInfo.speedMultiplier = 1.0f;
  node->SetTime(1.5);
  node->SetTime(2.5);  // wrapped once
  node->GatherClipWeights(0.0f, &list);
  EXPECT_EQ(list.size, 0u) << "no weight and no message";
  node->GatherClipWeights(0.5f, &list);
  ASSERT_EQ(list.size, 1u);
  EXPECT_EQ(list[0].clip, &clip.asset);
  EXPECT_EQ(list[0].weight, 0.5f);
  EXPECT_NEAR(list[0].previousTime, 1.5f, 1e-5f);
  EXPECT_NEAR(list[0].currentTime, 2.5f, 1e-5f) << "the crossed cycle added";
  list.Clear();
  // Entered: the previous time moves back a little, so that an event at the very start fires.
  node->SetMessageMask(kClipMessageEntered);
  node->GatherClipWeights(0.0f, &list);
  ASSERT_EQ(list.size, 1u);
  EXPECT_LT(list[0].previousTime, 1.5f);
  EXPECT_GT(list[0].previousTime, 1.49f);
  list.Clear();
  // Left while a transition runs from normalised time 0.6 for 0.25 of the clip: the times stop at
  // the transition's end, 1.2 + 0.5 seconds.
  StateMachineMemory memory{};
  memory.transitionStartTime = 0.6f;
  memory.transitionDuration = 0.25f;
  node->stateMemory = &memory;
  node->SetMessageMask(kClipMessageLeft);
  node->GatherClipWeights(0.0f, &list);
  ASSERT_EQ(list.size, 1u);
  EXPECT_NEAR(list[0].currentTime, 1.7f, 1e-5f);
  EXPECT_NEAR(list[0].previousTime, 1.5f, 1e-5f);
  list.Clear();
  memory.fixedDuration = 1;  // 0.25 seconds
  node->GatherClipWeights(0.0f, &list);
  EXPECT_NEAR(list[0].currentTime, 1.45f, 1e-5f);
  EXPECT_NEAR(list[0].previousTime, 1.45f, 1e-5f) << "the previous time is held at the end too";
  list.FreeStorage();
  node->ReleaseTree(f.blobs);
}

// Loop pose spreads the start-to-stop difference over the cycle; an additive input makes the values
// relative to the clip's reference (its start values without reference values).
TEST_F(ClipNodes, LoopPoseAndAdditiveInputsShapeTheValues) {
  ClipGraphFixture f(1, 0);
  DenseClip clip(1, {2.0f, 12.0f}, 1.0f, false);
  ClipNode* node = f.BoundClipNode(clip);
  node->SetTime(0.25);
  const struct {
    uint8_t loopPose, additive;
    float expected;
  } cases[] = {{0, 0, 4.5f}, {1, 0, 4.5f + (2.0f - 12.0f) * 0.25f}, {0, 1, 2.5f}, {1, 1, 2.5f - 2.5f}};
  for (const auto& c : cases) {
    clip.block.clip->flags[kClipOptionLoopTime] = 1;
    clip.block.clip->flags[kClipOptionLoopPose] = c.loopPose;
    f.input.additive = c.additive;
    ResetEvaluationOutput(&f.constants, &f.input, &f.output);
    node->Evaluate(&f.constants, &f.input, &f.output);
    EXPECT_NEAR(f.set->values->Floats()[0], c.expected, 1e-5f) << int(c.loopPose) << int(c.additive);
  }
  f.input.additive = 0;
  node->ReleaseTree(f.blobs);
  EXPECT_EQ(f.blobs.live, f.fixtureBlocks) << "the boundary values are freed";
}

// An additive input's pose is relative to the clip's reference pose: its start values here, as the
// clip has no reference values.
TEST_F(ClipNodes, AnAdditivePoseIsRelativeToTheClipsReferencePose) {
  ClipGraphFixture f(1, 0);
  DenseClip clip(1, {2.0f, 12.0f}, 1.0f, false);
  clip.block.clip->indexTable[kClipChannelFirstBody] = 0;  // curve 0 drives body channel 0 too
  AnimationValueSet* posed = AnimationValueSet::Create(f.bindings, true, true, true, f.blobs);
  ASSERT_NE(posed, nullptr);
  f.output.values = posed;
  f.constants.wantPose = 1;
  ClipNode* node = f.BoundClipNode(clip);
  node->SetTime(0.25);
  for (uint8_t additive : {0, 1}) {
    f.input.additive = additive;
    ResetEvaluationOutput(&f.constants, &f.input, &f.output);
    node->Evaluate(&f.constants, &f.input, &f.output);
    EXPECT_NEAR(posed->pose->bodyChannels[0], additive ? 4.5f - 2.0f : 4.5f, 1e-5f) << int(additive);
  }
  f.input.additive = 0;
  node->ReleaseTree(f.blobs);
  f.output.values = f.set;
  AnimationValueSet::Destroy(posed, f.blobs);
}

// Target matching: the motion at the target time, relative to the current motion.
TEST_F(ClipNodes, TargetMatchingGivesTheTargetRelativeToTheCurrentMotion) {
  ClipGraphFixture f(1, 0);
  DenseClip clip(1, {0.0f, 10.0f}, 1.0f, true);
  ClipNode* node = f.BoundClipNode(clip);
  node->SetTime(0.25);
  f.settings.targetPart = 0;
  f.settings.targetTime = 1.0f;
  f.Run(node, 0.1f);
  EXPECT_NEAR(f.set->motion->currentMotion.position.x, 2.5f, 1e-5f);
  EXPECT_NEAR(f.set->motion->rootTransform.position.x, 7.5f, 1e-5f);
  EXPECT_NEAR(f.set->values->Floats()[0], 2.5f, 1e-5f) << "the values keep the current time";
  node->ReleaseTree(f.blobs);
}

}  // namespace
