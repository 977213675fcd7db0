// States and machines built from plain arguments, the id and tree queries, and builds that cannot
// get their memory.
#include "animation/controller/state_definition_builders.h"

#include <gtest/gtest.h>

#include "animation/tests/blob_test_allocator.h"
#include "foundation/tests/report_capture.h"

namespace {

// Builds states, machines and a controller from plain arguments over an allocator that counts its
// live blocks, then checks the stored arrays and the queries on them. The builders store pointers
// to records the caller made: freeing a state leaves its trees and transitions alone, and freeing
// a machine leaves its states. Each test therefore frees containers and records separately and
// expects a live count of 0. The second test makes the allocator refuse one chosen block and
// checks that the blocks granted before it are given back.
TEST(StateDefinitionBuilders, TreesOfSomeTracksGetIndicesAndOneSlotEach) {
  TestBlobAllocator blobs;
  BlendTreeDefinition* a = NewControllerRecord<BlendTreeDefinition>(blobs);
  BlendTreeDefinition* b = NewControllerRecord<BlendTreeDefinition>(blobs);
  TransitionDefinition* leave = NewControllerRecord<TransitionDefinition>(blobs);
  // The null in the middle is a track without a tree. It gets index -1 and takes no slot, so the
  // later tree moves up to slot 1 and the indices read 0, -1, 1.
  BlendTreeDefinition* const trees[3] = {a, nullptr, b};
  TransitionDefinition* const transitions[2] = {leave, nullptr};
  StateDefinitionParameters parameters;
  parameters.trees = trees;
  parameters.motionTrackCount = 3;
  parameters.transitions = transitions;
  parameters.transitionCount = 2;
  parameters.speed = 2.0f;
  parameters.mirror = 1;
  parameters.matchIdA = 5;
  parameters.matchIdC = 9;
  parameters.nodeFlag = 1;
  parameters.allocator = &blobs;
  StateDefinition* state = BuildStateDefinition(parameters);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->motionTrackCount, 3u);
  const int32_t* indices = state->blendTreeIndices.Get<int32_t>();
  EXPECT_EQ(indices[0], 0);
  EXPECT_EQ(indices[1], -1);
  EXPECT_EQ(indices[2], 1);
  ASSERT_EQ(state->blendTreeCount, 2u);
  EXPECT_EQ(RecordArrayElement<BlendTreeDefinition>(state->blendTrees, 0), a);
  EXPECT_EQ(RecordArrayElement<BlendTreeDefinition>(state->blendTrees, 1), b);
  // Track 2 goes through index 1 to b. Track 1 has index -1 and track 3 is past the last track,
  // and both give null.
  EXPECT_EQ(GetStateBlendTree(state, 2), b);
  EXPECT_EQ(GetStateBlendTree(state, 1), nullptr);
  EXPECT_EQ(GetStateBlendTree(state, 3), nullptr);
  ASSERT_EQ(state->transitionCount, 2u);
  EXPECT_EQ(RecordArrayElement<TransitionDefinition>(state->transitions, 0), leave);
  // Unlike a null tree, a null transition keeps its place, so the count stays 2.
  EXPECT_EQ(RecordArrayElement<TransitionDefinition>(state->transitions, 1), nullptr);
  EXPECT_FLOAT_EQ(state->speed, 2.0f);
  EXPECT_EQ(state->outputFlag, 1);
  EXPECT_EQ(state->completeWithDefaults, 1);
  EXPECT_EQ(state->mirror, 1);
  EXPECT_EQ(state->nodeFlag, 1);

  // A machine of that state and a second one without ids.
  StateDefinitionParameters plain;
  plain.allocator = &blobs;
  StateDefinition* other = BuildStateDefinition(plain);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->blendTreeIndices.IsNull());
  EXPECT_TRUE(other->blendTrees.IsNull());
  StateDefinition* const states[2] = {state, other};
  StateMachineDefinition* machine =
      BuildStateMachineDefinition(states, 2, 1, nullptr, 0, nullptr, 0, 3, blobs);
  ASSERT_NE(machine, nullptr);
  EXPECT_EQ(machine->stateCount, 2u);
  EXPECT_EQ(machine->defaultStateIndex, 1u);
  EXPECT_EQ(machine->motionTrackCount, 3u);
  EXPECT_TRUE(machine->anyStateTransitions.IsNull());
  // A state is found by any of its ids: 9 is its matchIdC and 5 its matchIdA. The first match
  // wins, so id 0 gives state 0 although state 1 has zero ids too.
  EXPECT_EQ(FindStateById(machine, 9), 0);
  EXPECT_EQ(FindStateById(machine, 5), 0);
  EXPECT_EQ(FindStateById(machine, 0), 0);  // the first state's second id is 0
  EXPECT_EQ(FindStateById(machine, 7), -1);
  EXPECT_EQ(FindStateById(nullptr, 0), -1);

  // A controller of one layer over that machine.
  LayerDefinition* layer = NewLayerDefinition(0, 2, blobs);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->motionTrackIndex, 2u);
  EXPECT_EQ(layer->ikMessageEnabled, 1);
  EXPECT_TRUE(layer->skeletonMask.IsNull());
  StateMachineDefinition* const machines[1] = {machine};
  ControllerDefinition* controller = BuildControllerDefinition(1, &layer, 1, machines, nullptr, nullptr, blobs);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(RecordArrayElement<LayerDefinition>(controller->layers, 0), layer);
  EXPECT_EQ(RecordArrayElement<StateMachineDefinition>(controller->stateMachines, 0), machine);
  EXPECT_TRUE(controller->valueBindings.IsNull());

  // Freed from the outside in. The controller's release leaves its layer and machine usable, so
  // both are freed after it, and the trees and the transition go last.
  FreeControllerDefinitionArrays(controller, blobs);
  blobs.Free(layer);
  FreeStateMachineDefinition(machine, blobs);
  FreeStateDefinition(other, blobs);
  FreeStateDefinition(state, blobs);
  for (void* record : {static_cast<void*>(a), static_cast<void*>(b), static_cast<void*>(leave)}) blobs.Free(record);
  EXPECT_EQ(blobs.live, 0);
}

TEST(StateDefinitionBuilders, ARefusedBlockBuildsNothingAndKeepsNothing) {
  TestBlobAllocator source;
  BlendTreeDefinition* tree = NewControllerRecord<BlendTreeDefinition>(source);
  TransitionDefinition* transition = NewControllerRecord<TransitionDefinition>(source);
  // One tree serves both tracks, which is allowed because the state does not own it.
  BlendTreeDefinition* const trees[2] = {tree, tree};
  TransitionDefinition* const transitions[1] = {transition};
  // Each round refuses a later block, so every step of the build that allocates gets its turn to
  // fail.
  for (int64_t failAt = 0; failAt < 4; ++failAt) {
    TestBlobAllocator refusing;
    refusing.failAt = failAt;
    StateDefinitionParameters parameters;
    parameters.trees = trees;
    parameters.motionTrackCount = 2;
    parameters.transitions = transitions;
    parameters.transitionCount = 1;
    parameters.allocator = &refusing;
    ReportCapture reports;
    StateDefinition* state = BuildStateDefinition(parameters);
    // The allocator's own count decides which outcome to expect, so the loop also holds when a
    // build needs fewer blocks than failAt.
    if (refusing.refused != 0) {
      EXPECT_EQ(state, nullptr) << failAt;
      EXPECT_EQ(refusing.live, 0) << failAt;
    } else {
      ASSERT_NE(state, nullptr);
      StateDefinition* const states[1] = {state};
      StateMachineDefinition* machine = BuildStateMachineDefinition(states, 1, 0, nullptr, 0, nullptr, 0, 2, refusing);
      FreeStateMachineDefinition(machine, refusing);
      FreeStateDefinition(state, refusing);
      EXPECT_EQ(refusing.live, 0);
    }
  }
  TestBlobAllocator refusing;
  // The first block is granted and the second refused, so the machine builder has something to
  // give back.
  refusing.failAt = 1;
  StateDefinitionParameters plain;
  // The state comes from the other allocator, so the refusal hits the machine alone and the state
  // can still be freed afterwards.
  plain.allocator = &source;
  StateDefinition* state = BuildStateDefinition(plain);
  StateDefinition* const states[1] = {state};
  ReportCapture reports;
  EXPECT_EQ(BuildStateMachineDefinition(states, 1, 0, nullptr, 0, nullptr, 0, 0, refusing), nullptr);
  EXPECT_EQ(refusing.live, 0);
  EXPECT_GE(reports.Count(), 1u);
  FreeStateDefinition(state, source);
  source.Free(tree);
  source.Free(transition);
  EXPECT_EQ(source.live, 0);
}

}  // namespace
