// A controller node on its sub-graph: the graph it builds for two layers on one machine, the layer
// weights of a step, exit points and conditions of transitions, selectors, the timing of states and
// transitions, the flattened memory and its images, and a controller without a definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "animation/controller/controller_memory_flattening.h"
#include "animation/controller/state_info.h"
#include "animation/controller/state_playback.h"
#include "serialization/archives/binary_writer.h"
#include "serialization/archives/relocatable_blob_writer.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/controller/controller_node_test_fixture.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "foundation/tests/report_capture.h"

namespace {

class ControllerNodes : public ControllerNodeFixture {
 protected:
  static StandInMixerNode* Mixer(const ControllerNode* node, uint32_t machine, uint32_t track) {
    return static_cast<StandInMixerNode*>(node->GetLayerNodes(machine)->mixers[track]);
  }
  static AnimationNode* Input(const GraphNode* node, uint32_t i) {
    return static_cast<AnimationNode*>(node->GetInput(i).source);
  }
};

TEST_F(ControllerNodes, TwoLayersOnOneMachineGetOneMixerEachAndOneEvaluationPerStep) {
  sketch.Build(pages, {0, 0}, {0, 1}, 1, 3, 2);
  // State 2 plays a one-dimensional tree of three clips on track 0: the largest tree has 4 nodes.
  SetSketchTrees(sketch.State(0, 2), {SketchTree{{0, 1, 2}, {0, 0.5f, 1}, 7}, LeafTree(2)}, pages);
  sketch.Layer(1)->timingFollowsWeight = 1;
  nodes.clipLengths = {1, 1, 1};
  ControllerNode* node = MakeNode(sketch.root);
  ASSERT_TRUE(node->IsLive());
  EXPECT_EQ(node->GetNodeKind(), kAnimationNodeKindController);
  ASSERT_EQ(node->GetInputCount(), 1u);
  auto* layerMixer = dynamic_cast<StandInLayerMixerNode*>(Input(node, 0));
  ASSERT_NE(layerMixer, nullptr);
  EXPECT_EQ(layerMixer->GetNodeKind(), kAnimationNodeKindControllerOwned);
  ASSERT_EQ(layerMixer->GetInputCount(), 2u);
  ASSERT_EQ(node->GetLayerNodes(0)->count, 2u);
  for (uint32_t k = 0; k < 2; ++k) {
    StandInMixerNode* mixer = Mixer(node, 0, k);
    EXPECT_EQ(Input(layerMixer, k), mixer);
    ASSERT_EQ(mixer->GetInputCount(), 3u);
    EXPECT_EQ((std::vector<float>{mixer->GetInputWeight(0), mixer->GetInputWeight(1), mixer->GetInputWeight(2)}),
              (std::vector<float>{1, 0, 0}));
    EXPECT_NE(dynamic_cast<StandInSnapshotNode*>(Input(mixer, 2)), nullptr);
    for (uint32_t side = 0; side < 2; ++side) {
      auto* state = dynamic_cast<StandInMixerNode*>(Input(mixer, side));
      ASSERT_NE(state, nullptr);
      ASSERT_EQ(state->GetInputCount(), 5u);
      for (uint32_t j = 0; j < 4; ++j) {
        auto* clip = dynamic_cast<StandInClipNode*>(Input(state, j));
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->GetPlayState(), 0);
        EXPECT_EQ(clip->GetNodeKind(), kAnimationNodeKindControllerOwned);
      }
      EXPECT_NE(dynamic_cast<StandInSnapshotNode*>(Input(state, 4)), nullptr);
    }
  }

  // Layer 0 weighs 1 whatever the memory holds; layer 1 its weight times its track's fade.
  float* weights = node->GetMemory()->layerWeights.Get<float>();
  weights[0] = 0.25f;
  weights[1] = 0.5f;
  nodes.treeEvaluations = 0;
  node->Step(0.1f);
  EXPECT_EQ(nodes.treeEvaluations, 2);  // one machine evaluation: one tree per track
  EXPECT_EQ(layerMixer->GetInputWeight(0), 1.0f);
  EXPECT_EQ(layerMixer->GetInputWeight(1), 0.5f);  // fade 1: the track plays
  EXPECT_EQ(node->GetWorkspace()->motionTrackWeights[1], 0.5f);
  sketch.Layer(1)->timingFollowsWeight = 0;
  node->Step(0.1f);
  EXPECT_EQ(node->GetWorkspace()->motionTrackWeights[1], 0.0f);
  EXPECT_EQ(node->GetWorkspace()->motionTrackWeights[0], 1.0f);

  // The same controller again rebuilds nothing.
  const int created = nodes.created;
  node->SetController(&controller);
  EXPECT_EQ(nodes.created, created);
}

TEST_F(ControllerNodes, ExitPointsFireOnTheEvaluationThatCrossesThemWithTheirOvershoot) {
  struct Case {
    float exit;
    float from;
    float to;
    bool fires;
    float overshoot;
  };
  const Case cases[] = {
      {0.95f, 0.9f, 1.1f, true, 0.15f},  // the first window
      {0.05f, 0.9f, 1.1f, true, 0.05f},  // the second window, past the loop
      {1.5f, 1.4f, 1.6f, true, 0.1f},    // beyond 1: only when crossing 1.5 itself
      {1.5f, 2.4f, 2.6f, false, 0},      // never on a later loop
      {1.5f, 1.0f, 1.2f, false, 0},
      {0.5f, 0.6f, 0.8f, false, 0},
  };
  nodes.clipLengths = {1, 1};
  for (const Case& c : cases) {
    sketch.Build(pages, {0}, {0}, 1, 2, 1);
    TransitionDefinition* t = sketch.Transitions(pages, 0, 0, 1);
    t->destination = 1;
    t->hasExitPoint = 1;
    t->exitPoint = c.exit;
    t->duration = 10.0f;
    ControllerNode* node = MakeNode(sketch.root);
    StateMachineMemory* m = NodeMachine(*node, 0);
    m->currentTime = c.from;
    node->Step(c.to - c.from);
    EXPECT_EQ(m->inTransition != 0, c.fires) << c.exit << " " << c.from;
    if (!c.fires) continue;
    EXPECT_NEAR(m->nextTime, c.overshoot, 1e-5f) << c.exit;
    EXPECT_NEAR(m->transitionProgress, c.overshoot / 10.0f, 1e-6f) << c.exit;
    EXPECT_FLOAT_EQ(m->transitionStartTime, c.exit);
    EXPECT_EQ(m->nextState, 1);
  }

  // Neither an exit point nor conditions: never ready.
  sketch.Build(pages, {0}, {0}, 1, 2, 1);
  sketch.Transitions(pages, 0, 0, 1)->destination = 1;
  ControllerNode* node = MakeNode(sketch.root);
  for (int i = 0; i < 40; ++i) node->Step(0.1f);
  EXPECT_EQ(NodeMachine(*node, 0)->inTransition, 0);
  EXPECT_NEAR(NodeMachine(*node, 0)->currentTime, 4.0f, 1e-4f);
}

TEST_F(ControllerNodes, ConditionsTriggersAndSelectors) {
  // Parameters: 1 trigger, 2 bool, 3 float, 4 int, 5 a second trigger.
  const std::vector<ValueBinding> parameters = {{1, kValueKindTrigger, 0}, {2, kValueKindBool, 1},
                                                {3, kValueKindFloat, 0},   {4, kValueKindInt, 0},
                                                {5, kValueKindTrigger, 2}};
  sketch.Build(pages, {0}, {0}, 1, 3, 1);
  sketch.Parameters(pages, parameters, 1, 1, 3);
  TransitionDefinition* t = sketch.Transitions(pages, 0, 0, 1);
  t->destination = 1;
  t->duration = 1.0f;
  SetSketchConditions(t, 1, pages)[0] = ConditionDefinition{1, 1, 0, 0};
  nodes.clipLengths = {1, 1, 1};
  ControllerNode* node = MakeNode(sketch.root);
  AnimatedValueArray* values = NodeParameters(*node);
  node->Step(0.1f);
  EXPECT_EQ(NodeMachine(*node, 0)->inTransition, 0);
  values->Bools()[0] = 1;
  values->Bools()[2] = 1;
  node->Step(0.1f);
  EXPECT_EQ(NodeMachine(*node, 0)->inTransition, 1);
  EXPECT_EQ(values->Bools()[0], 0);  // consumed by the transition that started
  EXPECT_EQ(values->Bools()[2], 1);  // tested by nobody: stays set

  // The condition table, straight.
  const ValueBindingSet* bindings = sketch.root->valueBindings.Get<ValueBindingSet>();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  values->Floats()[0] = 2.0f;
  values->Ints()[0] = 3;
  values->Bools()[1] = 1;
  struct Case {
    ConditionDefinition condition;
    float floatValue;
    bool holds;
  };
  const Case cases[] = {
      {{5, 3, 0, 0}, 2, false},     {{6, 4, 3.0f, 0}, 2, true},   {{7, 4, 3.0f, 0}, 2, false},
      {{3, 2, 0, 0}, 2, false},     {{3, 3, 1.0f, 0}, 2, true},   {{4, 3, 1.0f, 0}, 2, false},
      {{3, 4, 2.5f, 0}, 2, true},   {{3, 3, 1.0f, 0}, nan, false}, {{4, 3, 1.0f, 0}, nan, false},
      {{6, 4, nan, 0}, 2, false},   {{7, 4, nan, 0}, 2, true},    {{3, 4, nan, 0}, 2, false},
      {{1, 2, 0, 0}, 2, true},      {{2, 2, 0, 0}, 2, false},     {{1, 99, 0, 0}, 2, false},
      {{6, 3, 2.0f, 0}, 2, false},  // equality is for ints only
  };
  for (const Case& c : cases) {
    values->Floats()[0] = c.floatValue;
    EXPECT_EQ(EvaluateCondition(c.condition, bindings, values), c.holds)
        << c.condition.mode << " on " << c.condition.parameterId << " " << c.condition.threshold;
  }

  // Destination 30001 passes selector 1 (an entry) to state 2; selector 0 without a passing
  // transition leads to state 0.
  sketch.Build(pages, {0}, {0}, 1, 3, 1);
  sketch.Parameters(pages, parameters, 1, 1, 3);
  StateMachineDefinition* machine = sketch.Machine(0);
  NewRecordArray<SelectorDefinition>(machine->selectorCount, machine->selectors, 2, pages);
  for (uint32_t s = 0; s < 2; ++s) {
    SelectorDefinition* selector = RecordArrayElement<SelectorDefinition>(machine->selectors, s);
    selector->isEntry = s == 1 ? 1 : 0;
    auto* choice = static_cast<SelectorTransitionDefinition*>(pages.Allocate(sizeof(SelectorTransitionDefinition), 4));
    *choice = SelectorTransitionDefinition{2, 0, {}};
    auto* condition = static_cast<ConditionDefinition*>(pages.Allocate(sizeof(ConditionDefinition), 4));
    *condition = ConditionDefinition{1, 2, 0, 0};  // bool 2 set
    choice->conditionCount = s == 0 ? 1 : 0;
    choice->conditions.Set(condition);
    selector->transitionCount = 1;
    selector->transitions.Set(choice);
  }
  TransitionDefinition* toSelector = sketch.Transitions(pages, 0, 0, 1);
  toSelector->destination = kSelectorIndexBase + 1;
  toSelector->hasExitPoint = 1;
  toSelector->exitPoint = 0.5f;
  toSelector->duration = 0.0f;
  TransitionDefinition* back = sketch.Transitions(pages, 0, 2, 1);
  back->destination = kSelectorIndexBase;
  back->hasExitPoint = 1;
  back->exitPoint = 0.5f;
  back->duration = 0.0f;
  ControllerNode* routed = MakeNode(sketch.root);
  StateMachineMemory* m = NodeMachine(*routed, 0);
  routed->Step(0.6f);
  EXPECT_EQ(m->currentState, 2);
  EXPECT_EQ(m->pathFlags, 1u | 2u);
  routed->Step(0.1f);  // the rewiring; state 2 runs from its overshoot 0.1 to 0.2
  routed->Step(1.0f);  // 0.2 -> 1.2 crosses 0.5: selector 0, whose condition is false
  EXPECT_EQ(m->currentState, 0);
  EXPECT_EQ(m->pathFlags, 1u | 4u);
}

TEST_F(ControllerNodes, StateAndTransitionTiming) {
  // A transition of duration 0 completes in its evaluation; the next one rewires the mixers.
  sketch.Build(pages, {0}, {0}, 1, 2, 1);
  TransitionDefinition* t = sketch.Transitions(pages, 0, 0, 1);
  t->destination = 1;
  t->hasExitPoint = 1;
  t->exitPoint = 0.5f;
  t->duration = 0.0f;
  nodes.clipLengths = {1, 1};
  ControllerNode* node = MakeNode(sketch.root);
  StateMachineMemory* m = NodeMachine(*node, 0);
  StandInMixerNode* mixer = Mixer(node, 0, 0);
  AnimationNode* source = Input(mixer, 0);
  AnimationNode* destination = Input(mixer, 1);
  node->Step(0.6f);
  EXPECT_EQ(m->currentState, 1);
  EXPECT_EQ(m->inTransition, 0);
  EXPECT_EQ(m->completionPending, 1);
  EXPECT_EQ(Input(mixer, 0), source);  // not yet rewired
  EXPECT_EQ(mixer->GetInputWeight(1), 1.0f);
  node->Step(0.1f);
  EXPECT_EQ(m->completionPending, 0);
  EXPECT_EQ(Input(mixer, 0), destination);
  EXPECT_EQ(Input(mixer, 1), source);
  EXPECT_EQ(mixer->GetInputWeight(0), 1.0f);
  EXPECT_EQ(mixer->GetInputWeight(1), 0.0f);
  for (uint32_t j = 0; j + 1 < source->GetInputCount(); ++j) EXPECT_EQ(source->GetInputWeight(j), 0.0f);

  // Blended length 0 counts as 1; a speed of 0 gives the unbounded duration and no step.
  nodes.clipLengths = {0, 0};
  sketch.Build(pages, {0}, {0}, 1, 2, 1);
  ControllerNode* zero = MakeNode(sketch.root);
  zero->Step(0.25f);
  EXPECT_FLOAT_EQ(NodeMachine(*zero, 0)->currentDuration, 1.0f);
  EXPECT_FLOAT_EQ(NodeMachine(*zero, 0)->currentTime, 0.25f);
  sketch.Build(pages, {0}, {0}, 1, 2, 1);
  sketch.State(0, 0)->speed = 0.0f;
  ControllerNode* still = MakeNode(sketch.root);
  still->Step(0.25f);
  EXPECT_EQ(NodeMachine(*still, 0)->currentDuration, kUnboundedStateDuration);
  EXPECT_EQ(NodeMachine(*still, 0)->currentTime, 0.0f);

  // Tracks of weights 1 and 0.5, both with trees: length = len0 * 1 * 0.5 + len1 * 0.5.
  nodes.clipLengths = {2, 4};
  sketch.Build(pages, {0, 0}, {0, 1}, 1, 1, 2);
  SetSketchTrees(sketch.State(0, 0), {LeafTree(0), LeafTree(1)}, pages);
  sketch.Layer(1)->timingFollowsWeight = 1;
  sketch.Layer(1)->defaultWeight = 0.5f;
  ControllerNode* tracks = MakeNode(sketch.root);
  tracks->Step(0.3f);
  EXPECT_FLOAT_EQ(NodeMachine(*tracks, 0)->currentDuration, 2 * 1 * 0.5f + 4 * 0.5f);
  EXPECT_FLOAT_EQ(NodeMachine(*tracks, 0)->currentTime, 0.1f);

  // A mirrored state adds half a cycle to each clip's phase and mirrors its clips.
  nodes.clipLengths = {1};
  sketch.Build(pages, {0}, {0}, 1, 1, 1);
  sketch.State(0, 0)->mirror = 1;
  sketch.State(0, 0)->phaseOffset = 0.125f;
  ControllerNode* mirrored = MakeNode(sketch.root);
  mirrored->Step(0.1f);
  auto* clip = static_cast<StandInClipNode*>(Input(Input(Mixer(mirrored, 0, 0), 0), 0));
  EXPECT_FLOAT_EQ(clip->settings.phaseOffset, 0.625f);
  EXPECT_EQ(clip->settings.mirror, 1);
  EXPECT_EQ(MirrorPhaseOffset(0), 0.0f);
}

TEST_F(ControllerNodes, AnInterruptionFreezesTheSourceIntoTheSnapshotAndTheCompletionPutsItBack) {
  sketch.Build(pages, {0}, {0}, 1, 3, 1);
  sketch.Parameters(pages, {{1, kValueKindTrigger, 0}}, 0, 0, 1);
  sketch.Transitions(pages, 0, 0, 2);
  TransitionDefinition* toOne = sketch.Transition(0, 0, 0);
  toOne->destination = 1;
  toOne->hasExitPoint = 1;
  toOne->exitPoint = 0.5f;
  toOne->duration = 1.0f;
  toOne->interruptLists = 1;  // the source state's list may interrupt it
  toOne->interruptInListOrder = 0;
  TransitionDefinition* toTwo = sketch.Transition(0, 0, 1);
  toTwo->destination = 2;
  toTwo->duration = 0.5f;
  SetSketchConditions(toTwo, 1, pages)[0] = ConditionDefinition{1, 1, 0, 0};
  nodes.clipLengths = {1, 1, 1};
  ControllerNode* node = MakeNode(sketch.root);
  StateMachineMemory* m = NodeMachine(*node, 0);
  StandInMixerNode* mixer = Mixer(node, 0, 0);
  AnimationNode* e0 = Input(mixer, 0);
  AnimationNode* e1 = Input(mixer, 1);
  auto* snapshot = static_cast<StandInSnapshotNode*>(Input(mixer, 2));

  node->Step(0.6f);  // 0 -> 0.6 crosses the exit point: overshoot 0.1, progress 0.1
  ASSERT_EQ(m->inTransition, 1);
  EXPECT_NEAR(m->transitionProgress, 0.1f, 1e-6f);
  EXPECT_NEAR(mixer->GetInputWeight(0), 0.9f, 1e-6f);
  EXPECT_NEAR(mixer->GetInputWeight(1), 0.1f, 1e-6f);
  EXPECT_EQ(m->sourceFrozen, 0);

  NodeParameters(*node)->Bools()[0] = 1;
  node->Step(0.1f);
  EXPECT_EQ(node->GetWorkspace()->outputs[0]->interrupted, 1);
  EXPECT_EQ(m->sourceFrozen, 1);
  EXPECT_EQ(m->nextState, 2);
  EXPECT_EQ(m->activeTransition, 1);
  EXPECT_EQ(NodeParameters(*node)->Bools()[0], 0);
  EXPECT_EQ(Input(mixer, 0), snapshot);  // inputs 0 and 2 exchanged
  EXPECT_EQ(Input(mixer, 2), e0);
  EXPECT_EQ(Input(mixer, 1), e1);        // rebound to the new destination
  EXPECT_EQ(snapshot->captures, 1);
  EXPECT_EQ(m->transitionProgress, 0.0f);  // a started transition takes no frame step
  EXPECT_EQ(node->GetMemory()->stateMachineCount, 1u);
  EXPECT_EQ(m->motionTrackFades.Get<float>()[0], 1.0f);  // frozen: kept

  node->Step(0.25f);  // progress 0.25 / 1 / 0.5: the source duration is 1
  EXPECT_NEAR(m->transitionProgress, 0.5f, 1e-6f);
  EXPECT_NEAR(mixer->GetInputWeight(0), 0.5f, 1e-6f);
  EXPECT_NEAR(mixer->GetInputWeight(1), 0.5f, 1e-6f);
  EXPECT_EQ(snapshot->captures, 1);  // only a further interruption captures again
  node->Step(0.25f);
  EXPECT_EQ(m->currentState, 2);
  EXPECT_EQ(m->completionPending, 1);
  node->Step(0.1f);  // the rewiring: destination to 0, the parked source node to 1, snapshot to 2
  EXPECT_EQ(Input(mixer, 0), e1);
  EXPECT_EQ(Input(mixer, 1), e0);
  EXPECT_EQ(Input(mixer, 2), snapshot);
  EXPECT_EQ(m->sourceFrozen, 0);
  EXPECT_EQ(mixer->GetInputWeight(2), 0.0f);

  // A destination without motion on the track fades the layer out while the source keeps weight 1.
  sketch.Build(pages, {0}, {0}, 1, 2, 1);
  SetSketchTrees(sketch.State(0, 1), {SketchTree{}}, pages);
  TransitionDefinition* fading = sketch.Transitions(pages, 0, 0, 1);
  fading->destination = 1;
  fading->hasExitPoint = 1;
  fading->exitPoint = 0.5f;
  fading->duration = 1.0f;
  ControllerNode* fader = MakeNode(sketch.root);
  fader->Step(0.75f);
  EXPECT_NEAR(NodeMachine(*fader, 0)->motionTrackFades.Get<float>()[0], 0.75f, 1e-6f);
  EXPECT_EQ(Mixer(fader, 0, 0)->GetInputWeight(0), 1.0f);
  EXPECT_EQ(Mixer(fader, 0, 0)->GetInputWeight(1), 0.0f);

  // A request starts a transition and suppresses the machine's own tests while it runs.
  sketch.Build(pages, {0}, {0}, 1, 3, 1);
  sketch.Parameters(pages, {{1, kValueKindTrigger, 0}}, 0, 0, 1);
  TransitionDefinition* own = sketch.Transitions(pages, 0, 0, 1);
  own->destination = 1;
  SetSketchConditions(own, 1, pages)[0] = ConditionDefinition{1, 1, 0, 0};
  ControllerNode* requested = MakeNode(sketch.root);
  NodeParameters(*requested)->Bools()[0] = 1;
  LayerStateRequest& request = requested->GetRequests()->layers[0];
  request.targetStateId = 1002;
  request.transitionDuration = 1.0f;
  request.normalizedOffset = 0.25f;
  NodeMachine(*requested, 0)->destinationTimePending = 1;
  requested->Step(0.1f);
  StateMachineMemory* r = NodeMachine(*requested, 0);
  EXPECT_EQ(r->requested, 1);
  EXPECT_EQ(r->nextState, 2);
  EXPECT_EQ(r->activeTransition, -1);
  requested->Step(0.1f);
  EXPECT_EQ(r->nextState, 2);
  EXPECT_EQ(NodeParameters(*requested)->Bools()[0], 1);  // never tested: not consumed
}

TEST_F(ControllerNodes, ClipsAreBoundByLeafOrderAndGetTheStateTimes) {
  StandInMotion walk(2.0f);
  StandInMotion run(4.0f);
  MotionAssetBase* list[] = {&walk, &run};
  const ControllerClipList clips{list, 2};
  nodes.clipLengths = {2, 4};
  sketch.Build(pages, {0}, {0}, 1, 2, 1);
  ControllerNode* node = MakeNode(sketch.root);
  StateMachineOutput output{};
  output.sourceMessageMask = kMessageMaskNone;
  output.destinationMessageMask = kMessageMaskNone;
  output.mixers = const_cast<MotionTrackMixerList*>(node->GetLayerNodes(0));
  StateMachineMemory* m = NodeMachine(*node, 0);
  StateMachineEvalInput input{};
  input.clips = &clips;
  input.speed = 1.0f;
  input.deltaTime = 0.5f;
  input.playPhase = 1;
  const float trackWeights[] = {1.0f};
  input.motionTrackWeights = trackWeights;
  m->nextState = 1;
  BindStateClips(sketch.Machine(0), &input, &output, m, StateSide::kDestination);
  EXPECT_EQ(output.clipsRebound, 1);
  AnimationNode* destination = Input(Mixer(node, 0, 0), 1);
  auto* clip = static_cast<StandInClipNode*>(Input(destination, 0));
  EXPECT_EQ(clip->clip, &run);
  UpdateState(sketch.root->valueBindings.Get<ValueBindingSet>(), sketch.State(0, 1), &input, &output, m,
              node->GetWorkspace()->workspaces[0]->blend, StateSide::kDestination, false);
  EXPECT_FLOAT_EQ(m->nextDuration, 4.0f);
  EXPECT_FLOAT_EQ(m->nextTime, 0.125f);
  EXPECT_FLOAT_EQ(clip->timing.currentClipTime, 0.5f);
  EXPECT_FLOAT_EQ(clip->timing.previousClipTime, 0.0f);
  EXPECT_EQ(clip->messageMask, 25u);  // entering: play phase 1
  EXPECT_EQ(output.destinationMessageMask, 25u);
  SetStateMessageMask(26, m, &output, StateSide::kDestination);
  EXPECT_EQ(clip->messageMask, 26u);
  EXPECT_EQ(static_cast<StandInSnapshotNode*>(Input(destination, 1))->messageMask, kMessageMaskNone);
}

TEST_F(ControllerNodes, FlattenedMemoryIsSharedAndItsImagesKeepTheNodeLive) {
  EXPECT_EQ(FlattenedSize(ControllerMemory{}, false), 28u);
  EXPECT_EQ(FlattenedSize(ControllerMemory{}, true), 40u);
  EXPECT_EQ(FlattenedSize(StateMachineMemory{}, false), 88u);
  EXPECT_EQ(FlattenedSize(AnimatedValueArray{}, false), 48u);
  {
    // Without machines or layers: a count of 0 and a null offset. The root (28 bytes with 4-byte
    // offsets, 40 with 8-byte ones) is followed only by the empty parameter header (48 or 72 bytes).
    ControllerMemory* bare = CreateControllerMemory(NewControllerRecord<ControllerDefinition>(pages), blobs);
    ASSERT_NE(bare, nullptr);
    for (const auto& [platform, bytes] : {std::pair<int32_t, size_t>{kRunningPlatform, 28 + 48}, {19, 40 + 72}}) {
      DynamicArray<uint8_t> out;
      out.tag = 68;
      RelocatableBlobWriter writer;
      writer.Init(&out, 0, platform);
      ASSERT_TRUE(WriteFlattenedControllerMemory(writer, *bare));
      EXPECT_EQ(out.size, bytes);
      uint32_t words[2];
      std::memcpy(words, out.data, sizeof words);
      EXPECT_EQ(words[0], 0u);  // the machine count
      EXPECT_EQ(words[1], 0u);  // a null offset
      out.FreeStorage();
    }
    FreeControllerMemory(bare, blobs);
  }

  sketch.Build(pages, {0, 1}, {0, 0}, 2, 2, 1);
  ControllerNode* node = MakeNode(sketch.root);
  node->Step(0.1f);
  uint32_t size = 0;
  ControllerMemory* flat = FlattenControllerMemory(node->GetMemory(), blobs, &size);
  ASSERT_NE(flat, nullptr);
  // Both machines ran the same steps: their memories are byte-identical and stored once.
  EXPECT_EQ(RecordArrayElement<StateMachineMemory>(flat->stateMachines, 0),
            RecordArrayElement<StateMachineMemory>(flat->stateMachines, 1));
  EXPECT_FLOAT_EQ(RecordArrayElement<StateMachineMemory>(flat->stateMachines, 1)->currentTime, 0.1f);
  blobs.Free(flat);

  // Compacting: one block, the same state, each machine its own record (it is stepped in place).
  node->CompactMemory(node->allocator);
  ASSERT_GT(node->GetMemoryBlockBytes(), size);
  EXPECT_NE(NodeMachine(*node, 0), NodeMachine(*node, 1));
  EXPECT_FLOAT_EQ(NodeMachine(*node, 1)->currentTime, 0.1f);
  node->Step(0.1f);
  EXPECT_FLOAT_EQ(NodeMachine(*node, 0)->currentTime, 0.2f);
  EXPECT_FLOAT_EQ(NodeMachine(*node, 1)->currentTime, 0.2f);

  // An image of a larger memory needs a new block and suspends the automatic update.
  ControllerSketch larger;
  larger.Build(pages, {0, 1, 2}, {0, 0, 0}, 3, 2, 1);
  larger.Parameters(pages, {{3, kValueKindFloat, 0}}, 1, 0, 0);
  TestBlobAllocator other;
  ControllerMemory* source = CreateControllerMemory(larger.root, other);
  ASSERT_NE(source, nullptr);
  RecordArrayElement<StateMachineMemory>(source->stateMachines, 2)->currentTime = 0.75f;
  const ControllerMemory* before = node->GetMemory();
  ASSERT_TRUE(node->LoadMemoryImage(source, node->allocator));
  EXPECT_NE(node->GetMemory(), before);
  EXPECT_GT(node->GetMemoryBlockBytes(), size);
  EXPECT_EQ(node->GetMemory()->componentByte, 1);
  EXPECT_FLOAT_EQ(NodeMachine(*node, 2)->currentTime, 0.75f);
  FreeControllerMemory(source, other);
  EXPECT_EQ(other.live, 0);

  // With an allocator that refuses, compacting and loading keep the memory and the node live.
  sketch.Build(pages, {0}, {0}, 1, 2, 1);
  ControllerNode* kept = MakeNode(sketch.root);
  kept->Step(0.2f);
  TestBlobAllocator refusing;
  refusing.failAt = 0;
  ReportCapture reports;
  const ControllerMemory* tree = kept->GetMemory();
  kept->CompactMemory(refusing);
  EXPECT_EQ(kept->GetMemory(), tree);
  EXPECT_EQ(kept->GetMemoryBlockBytes(), 0u);
  EXPECT_FALSE(kept->LoadMemoryImage(node->GetMemory(), refusing));
  EXPECT_EQ(kept->GetMemory(), tree);
  EXPECT_TRUE(kept->IsLive());
  EXPECT_GE(reports.Count(), 2u);
  kept->Step(0.1f);
  EXPECT_FLOAT_EQ(NodeMachine(*kept, 0)->currentTime, 0.3f);
}

TEST_F(ControllerNodes, AControllerWithoutDefinitionWarnsWithItsNameAsAnArgument) {
  ReportCapture reports;
  controller.SetName("Crowd %s %n");
  ControllerNode* node = MakeNode(nullptr);
  EXPECT_FALSE(node->IsLive());
  EXPECT_EQ(node->GetInputCount(), 0u);
  EXPECT_EQ(node->GetLayerCount(), 0u);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.Reports()[0].line, 371);
  EXPECT_EQ(reports.Reports()[0].flags, 512u);
  EXPECT_NE(reports.Reports()[0].text.find("Crowd %s %n"), std::string::npos);
  node->Step(0.1f);  // not live: nothing to do
}

}  // namespace

namespace {

TEST_F(ControllerNodes, StepsAllocateNothingWhileTransitionsFire) {
  nodes.clipLengths = {1, 2, 1, 2};
  sketch.Build(pages, {0, 0}, {0, 1}, 1, 4, 2);
  sketch.Layer(1)->timingFollowsWeight = 1;
  for (uint32_t s = 0; s < 4; ++s) {
    TransitionDefinition* t = sketch.Transitions(pages, 0, static_cast<int32_t>(s), 1);
    t->destination = (s + 1) % 4;
    t->hasExitPoint = 1;
    t->exitPoint = 0.6f;
    t->duration = s % 2 == 0 ? 0.3f : 0.0f;
    t->interruptLists = 3;
  }
  ControllerNode* node = MakeNode(sketch.root);
  node->Step(0.05f);
  const size_t before = GetEngineAllocationCount();
  int changes = 0;
  int32_t state = NodeMachine(*node, 0)->currentState;
  for (int i = 0; i < 400; ++i) {
    node->Step(0.05f);
    if (NodeMachine(*node, 0)->currentState != state) {
      state = NodeMachine(*node, 0)->currentState;
      ++changes;
    }
  }
  EXPECT_EQ(GetEngineAllocationCount(), before);
  EXPECT_GT(changes, 8);
}

// A step that starts no transition leaves no message on the destination side, also while it skips
// clearing an idle side: after transitions moved the nodes around, and after a rebuild under a
// message the old nodes never held.
TEST_F(ControllerNodes, TheDestinationSideHoldsMessagesOnlyOnTheStepThatStartsATransition) {
  nodes.clipLengths = {1, 2, 1, 2};
  sketch.Build(pages, {0}, {0}, 1, 4, 1);
  for (uint32_t s = 0; s < 4; ++s) {
    TransitionDefinition* t = sketch.Transitions(pages, 0, static_cast<int32_t>(s), 1);
    t->destination = (s + 1) % 4;
    t->hasExitPoint = 1;
    t->exitPoint = 0.6f;
    t->duration = s % 2 == 0 ? 0.3f : 0.0f;  // one fades, one completes on the step it starts
  }
  ControllerNode* node = MakeNode(sketch.root);
  auto destination = [&] { return Input(Mixer(node, 0, 0), 1); };
  auto destinationMessages = [&] {
    int held = 0;
    AnimationNode* side = destination();
    for (uint32_t j = 0; j < side->GetInputCount(); ++j) {
      AnimationNode* child = Input(side, j);
      if (auto* clip = dynamic_cast<StandInClipNode*>(child)) held += clip->messageMask != kMessageMaskNone ? 1 : 0;
      if (auto* snap = dynamic_cast<StandInSnapshotNode*>(child)) held += snap->messageMask != kMessageMaskNone ? 1 : 0;
    }
    return held;
  };

  node->Step(0.05f);
  node->Step(0.05f);
  node->SetControllerAndBuild(&controller);
  static_cast<StandInClipNode*>(Input(destination(), 0))->messageMask = 26;
  node->Step(0.05f);
  EXPECT_EQ(destinationMessages(), 0);

  int starts = 0;
  for (int i = 0; i < 200; ++i) {
    node->Step(0.05f);
    // Stepped directly the play phase is 0: a running destination plays under 28, a started one 25.
    const bool started = node->GetWorkspace()->outputs[0]->destinationMessageMask == 25u;
    starts += started ? 1 : 0;
    if (started) {
      EXPECT_GT(destinationMessages(), 0) << i;
    } else {
      EXPECT_EQ(destinationMessages(), 0) << i;
    }
  }
  EXPECT_GT(starts, 8);
}

}  // namespace

namespace {

TEST_F(ControllerNodes, UpdatesFollowThePlayPhaseTheSuspendedByteAndThePlayState) {
  nodes.clipLengths = {1, 1};
  sketch.Build(pages, {0}, {0}, 1, 2, 1);
  ControllerNode* node = MakeNode(sketch.root);
  AnimationNode* root = AnimationNode::NewIn<AnimationNode>(blobs);
  ASSERT_TRUE(AnimationNode::ConnectNodes(node, root, 0, -1));
  ControllerMemory* memory = node->GetMemory();
  GraphFrameData frame;
  node->Update(&frame, node, false);  // a zero step does not start the controller
  EXPECT_EQ(memory->componentWord, 0u);
  frame.time.seconds = 0.5;
  node->Update(&frame, node, false);
  EXPECT_EQ(memory->componentWord, ControllerNode::kPlayPhaseStarted);
  EXPECT_FLOAT_EQ(NodeMachine(*node, 0)->currentTime, 0.5f);
  EXPECT_EQ(root->needsBind, 1);  // the first step bound clips: the graph's top is told
  node->MarkStarted();
  EXPECT_EQ(memory->componentWord, ControllerNode::kPlayPhaseRunning);

  memory->componentByte = 1;  // suspended: only a forced update steps
  node->Update(&frame, node, false);
  EXPECT_FLOAT_EQ(NodeMachine(*node, 0)->currentTime, 0.5f);
  node->Update(&frame, node, true);
  EXPECT_FLOAT_EQ(NodeMachine(*node, 0)->currentTime, 1.0f);
  memory->componentByte = 0;

  node->PrepareFrame(&frame, node);
  EXPECT_FLOAT_EQ(NodeMachine(*node, 0)->currentTime, 1.5f);
  node->SetPlayState(0);
  node->PrepareFrame(&frame, node);
  EXPECT_FLOAT_EQ(NodeMachine(*node, 0)->currentTime, 1.5f);
  node->SetPlayState(1);
  EXPECT_EQ(Input(Input(Mixer(node, 0, 0), 0), 0)->GetPlayState(), 0);  // the clip nodes stay paused

  EXPECT_EQ(node->SuppliesMotion(), 0);
  controller.storedFlag = 1;
  EXPECT_EQ(node->SuppliesMotion(), 1);
  AnimationNodeList controllers;
  node->GatherControllers(&controllers);
  ASSERT_EQ(controllers.size, 1u);
  EXPECT_EQ(controllers[0], node);
  controllers.FreeStorage();

  // A new definition of the controller is picked up by a refresh.
  ControllerSketch other;
  other.Build(pages, {0, 0}, {0, 1}, 1, 2, 2);
  controller.definition = other.root;
  node->Refresh();
  EXPECT_EQ(node->GetDefinition(), other.root);
  EXPECT_EQ(node->GetLayerCount(), 2u);
  // Cleanup of a bound node drops the controller and its sub-graph.
  node->bound = 1;
  node->Cleanup();
  EXPECT_FALSE(node->IsLive());
  EXPECT_EQ(node->GetController(), nullptr);
  EXPECT_EQ(Input(node, 0), nullptr);
  AnimationNode::DisconnectNodeInput(root, 0);
  root->ReleaseTree(blobs);
}

}  // namespace

namespace {

TEST_F(ControllerNodes, InterruptListsDecideWhichTransitionsMayInterrupt) {
  // Any-state transitions 0 and 1 (both to state 2 on their trigger) and state 0's own to state 1.
  // With the in-order flag, a running any-state transition 1 yields only to any-state transition 0.
  struct Case {
    int32_t interruptLists;
    uint8_t inOrder;
    uint32_t trigger;  // set after transition 1 started
    bool interrupted;
  };
  const Case cases[] = {
      {0, 1, 1, false},  // nothing may interrupt
      {1, 1, 1, true},   // any-state transition 0 comes first in its list
      {1, 1, 2, false},  // transition 2 of the same list comes later
      {1, 0, 2, true},   // without the order every transition of the list may
      {2, 1, 3, false},  // the destination's list (state 2 has none); state 0's list is not tested
  };
  nodes.clipLengths = {1, 1, 1};
  for (const Case& c : cases) {
    sketch.Build(pages, {0}, {0}, 1, 3, 1);
    sketch.Parameters(pages, {{1, kValueKindTrigger, 0}, {2, kValueKindTrigger, 1}, {3, kValueKindTrigger, 2},
                              {4, kValueKindTrigger, 3}},
                      0, 0, 4);
    sketch.Transitions(pages, 0, -1, 3);
    for (uint32_t t = 0; t < 3; ++t) {
      TransitionDefinition* any = sketch.Transition(0, -1, t);
      any->destination = t == 1 ? 2 : 1;
      any->duration = 1.0f;
      any->interruptLists = c.interruptLists;
      any->interruptInListOrder = c.inOrder;
      SetSketchConditions(any, 1, pages)[0] = ConditionDefinition{1, t == 0 ? 1u : (t == 1 ? 4u : 2u), 0, 0};
    }
    TransitionDefinition* own = sketch.Transitions(pages, 0, 0, 1);
    own->destination = 2;
    own->duration = 1.0f;
    SetSketchConditions(own, 1, pages)[0] = ConditionDefinition{1, 3, 0, 0};
    ControllerNode* node = MakeNode(sketch.root);
    StateMachineMemory* m = NodeMachine(*node, 0);
    SetNodeBool(*node, 3, 1);  // starts any-state transition 1
    node->Step(0.1f);
    ASSERT_EQ(m->activeTransition, 1) << c.interruptLists;
    ASSERT_EQ(m->activeTransitionSource, -1);
    SetNodeBool(*node, c.trigger - 1, 1);
    node->Step(0.1f);
    EXPECT_EQ(node->GetWorkspace()->outputs[0]->interrupted != 0, c.interrupted)
        << c.interruptLists << " " << int(c.inOrder) << " " << c.trigger;
    EXPECT_EQ(m->sourceFrozen != 0, c.interrupted);
  }
}

}  // namespace

namespace {

TEST_F(ControllerNodes, StateInfoTakesTheTimesOfTheStatesRole) {
  nodes.clipLengths = {1, 1, 1};
  sketch.Build(pages, {0}, {0}, 1, 3, 1);
  sketch.State(0, 1)->nodeTag = 77;
  sketch.State(0, 1)->nodeFlag = 5;
  ControllerNode* node = MakeNode(sketch.root);
  StateMachineMemory* m = NodeMachine(*node, 0);
  m->currentTime = 0.25f;
  m->currentDuration = 2.0f;
  m->currentSpeed = 1.5f;
  m->nextState = 1;
  m->nextTime = 0.5f;
  m->nextDuration = 3.0f;
  m->nextSpeed = 0.5f;
  m->previousDuration = 4.0f;
  struct Case {
    uint32_t state;
    float time;
    float duration;
    float multiplier;
  };
  for (const Case& c : {Case{0, 0.25f, 2.0f, 1.5f}, Case{1, 0.5f, 3.0f, 0.5f}, Case{2, 1.0f, 4.0f, 0.0f}}) {
    StateInfo info;
    ASSERT_TRUE(FillStateInfo(sketch.Machine(0), m, c.state, &info));
    EXPECT_EQ(info.matchIdA, 1000 + c.state);
    EXPECT_EQ(info.normalizedTime, c.time);
    EXPECT_EQ(info.duration, c.duration);
    EXPECT_EQ(info.speedMultiplier, c.multiplier);
    EXPECT_EQ(info.speed, 1.0f);
  }
  StateInfo info;
  ASSERT_TRUE(FillStateInfo(sketch.Machine(0), m, 1, &info));
  EXPECT_EQ(info.nodeTag, 77u);
  EXPECT_EQ(info.nodeFlag, 1);
  EXPECT_FALSE(FillStateInfo(sketch.Machine(0), m, 3, &info));
}

}  // namespace

namespace {

TEST_F(ControllerNodes, WithoutInstalledNodeClassesNoSubgraphIsBuiltAndNothingSteps) {
  SetControllerSubgraphNodes(nullptr);
  sketch.Build(pages, {0}, {0}, 1, 2, 1);
  ControllerNode* node = MakeNode(sketch.root);
  EXPECT_TRUE(node->IsLive());
  EXPECT_EQ(node->GetInputCount(), 0u);
  EXPECT_EQ(node->GetLayerNodes(0), nullptr);
  node->Step(0.5f);
  GraphFrameData frame;
  frame.time.seconds = 1.0;
  node->Update(&frame, node, true);
  EXPECT_EQ(NodeMachine(*node, 0)->currentTime, 0.0f);
  SetControllerSubgraphNodes(&nodes);
  node->BuildGraph();
  EXPECT_EQ(node->GetInputCount(), 1u);
  node->Step(0.5f);
  EXPECT_FLOAT_EQ(NodeMachine(*node, 0)->currentTime, 0.5f);
}

}  // namespace
