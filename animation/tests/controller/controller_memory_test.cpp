// The memory of a controller instance: layer weights and parameter values from the definition, one
// state-machine memory per machine in its default state, the running transition looked up, and
// memory that cannot be had.
#include "animation/controller/controller_memory.h"
#include "animation/controller/controller_component_renames.h"
#include "animation/controller/controller_requests.h"
#include "animation/controller/state_definition_builders.h"
#include "animation/controller/state_machine_runtime_records.h"

#include <gtest/gtest.h>

#include "animation/clips/page_allocator.h"
#include "animation/controller/controller_blob_builder.h"
#include "animation/tests/controller/ring_controllers.h"
#include "animation/tests/blob_test_allocator.h"
#include "foundation/tests/report_capture.h"
#include "serialization/layouts/named_field_reader.h"

namespace {

// A ring controller of two machines with a float and a bool parameter.
ControllerDefinition* BuildDefinition(PageAllocator& pages) {
  // Layer 0 and machine 0 keep what the ring builder gives them, while layer 1 and machine 1 are
  // changed below. A test that reads both elements can then tell a value copied from the
  // definition from one that is merely a fixed start value.
  StateRingShape shape;
  shape.machineCount = 2;
  shape.statesPerMachine = 3;
  ControllerDefinition* root = BuildStateRingController(shape, pages);
  if (root == nullptr) return nullptr;
  RecordArrayElement<LayerDefinition>(root->layers, 1)->defaultWeight = 0.25f;
  auto* machine = RecordArrayElement<StateMachineDefinition>(root->stateMachines, 1);
  // State 2 is the last of the three states, so it is a valid default that cannot be mistaken for
  // a zeroed index.
  machine->defaultStateIndex = 2;
  machine->motionTrackCount = 2;
  auto* bindings = root->valueBindings.Get<ValueBindingSet>();
  auto* records = static_cast<ValueBinding*>(pages.Allocate(2 * sizeof(ValueBinding), 4));
  // The last value is the index within the array of that kind, not within the binding list. Both
  // are 0 because the float and the bool are each the first element of their own array.
  records[0] = ValueBinding{1, kValueKindFloat, 0};
  records[1] = ValueBinding{2, kValueKindBool, 0};
  bindings->count = 2;
  if (!bindings->bindings.Set(records)) return nullptr;
  auto* defaults = root->defaultValues.Get<AnimatedValueArray>();
  // NewWordArray sets the count and the offset and returns the elements, so the default is written
  // in place. Bools are single bytes, so their block, count and offset are set by hand below.
  NewWordArray<float>(defaults->floats.count, defaults->floats.data, 1, pages)[0] = 0.75f;
  auto* flag = static_cast<uint8_t*>(pages.Allocate(1, 1));
  *flag = 1;
  defaults->bools.count = 1;
  if (!defaults->bools.data.Set(flag)) return nullptr;
  return root;
}

TEST(ControllerMemory, LayersAndParametersStartAtTheirDefaultsAndMachinesInTheirDefaultState) {
  PageAllocator pages;
  ControllerDefinition* root = BuildDefinition(pages);
  ASSERT_NE(root, nullptr);
  TestBlobAllocator blobs;
  // The definition lives in the page allocator and the memory in the counting one, so blobs.live
  // counts only blocks that belong to the controller memory.
  ControllerMemory* memory = CreateControllerMemory(root, blobs);
  ASSERT_NE(memory, nullptr);
  ASSERT_EQ(memory->layerCount, 2u);
  EXPECT_FLOAT_EQ(memory->layerWeights.Get<float>()[0], 1.0f);
  EXPECT_FLOAT_EQ(memory->layerWeights.Get<float>()[1], 0.25f);
  const auto* values = memory->parameterValues.Get<AnimatedValueArray>();
  ASSERT_NE(values, nullptr);
  EXPECT_FLOAT_EQ(values->Floats()[0], 0.75f);
  EXPECT_EQ(values->Bools()[0], 1);
  ASSERT_EQ(memory->stateMachineCount, 2u);
  const auto* first = RecordArrayElement<StateMachineMemory>(memory->stateMachines, 0);
  const auto* second = RecordArrayElement<StateMachineMemory>(memory->stateMachines, 1);
  EXPECT_EQ(first->currentState, 0);
  EXPECT_EQ(first->motionTrackCount, 1u);
  EXPECT_EQ(second->currentState, 2);
  ASSERT_EQ(second->motionTrackCount, 2u);
  // Track 1 is the last of the two, so this also shows that the fade array is as long as the track
  // count.
  EXPECT_FLOAT_EQ(second->motionTrackFades.Get<float>()[1], 0.0f);
  // An index of -1 means that no transition runs. The source of -1 alone does not say so, because
  // it also stands for the any-state list once an index is set.
  EXPECT_EQ(second->activeTransition, -1);
  EXPECT_EQ(second->activeTransitionSource, -1);
  EXPECT_EQ(second->pathFlags, 1u);
  EXPECT_EQ(GetActiveTransition(RecordArrayElement<StateMachineDefinition>(root->stateMachines, 1), second), nullptr);
  FreeControllerMemory(memory, blobs);
  // One free call on the controller memory must also release the layer weights, the parameter
  // values and the machine memories nested in it.
  EXPECT_EQ(blobs.live, 0);

  // Without machines, layers or parameters: empty arrays with null offsets.
  ControllerDefinition* empty = NewControllerRecord<ControllerDefinition>(pages);
  // A definition with nothing in it is valid input: the record itself is still created, and only
  // its arrays are absent.
  ControllerMemory* bare = CreateControllerMemory(empty, blobs);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->stateMachineCount, 0u);
  EXPECT_TRUE(bare->stateMachines.IsNull());
  EXPECT_TRUE(bare->layerWeights.IsNull());
  FreeControllerMemory(bare, blobs);
  // Freeing null is allowed and must leave the live count unchanged.
  FreeControllerMemory(nullptr, blobs);
  EXPECT_EQ(blobs.live, 0);
}

TEST(ControllerMemory, TheActiveTransitionComesFromTheAnyStateListOrItsSourceState) {
  PageAllocator pages;
  ControllerDefinition* root = BuildRing(pages, 3, 2);
  ASSERT_NE(root, nullptr);
  auto* machine = RecordArrayElement<StateMachineDefinition>(root->stateMachines, 0);
  ASSERT_TRUE(NewRecordArray<TransitionDefinition>(machine->anyStateTransitionCount, machine->anyStateTransitions, 1, pages));
  TestBlobAllocator blobs;
  StateMachineMemory* memory = CreateStateMachineMemory(machine, blobs);
  ASSERT_NE(memory, nullptr);
  // The source is still -1 from creation, so index 0 is looked up in the machine's any-state list.
  memory->activeTransition = 0;
  EXPECT_TRUE(IsAnyStateTransition(memory));
  EXPECT_EQ(GetActiveTransition(machine, memory), RecordArrayElement<TransitionDefinition>(machine->anyStateTransitions, 0));
  // With a source state set, the same index field counts within that state's own transitions:
  // source 2 and index 1 give the second transition of the third state.
  memory->activeTransitionSource = 2;
  memory->activeTransition = 1;
  EXPECT_FALSE(IsAnyStateTransition(memory));
  const auto* state = RecordArrayElement<StateDefinition>(machine->states, 2);
  EXPECT_EQ(GetActiveTransition(machine, memory), RecordArrayElement<TransitionDefinition>(state->transitions, 1));
  // The lookup compares the index with the list's count, so a stale index yields null instead of a
  // pointer past the array.
  memory->activeTransition = 5;  // beyond the list
  EXPECT_EQ(GetActiveTransition(machine, memory), nullptr);
  // This machine memory was created on its own, without a controller memory around it, so it is
  // released directly with its child blocks.
  BlobAllocator::FreeWithChild(memory, blobs);
  EXPECT_EQ(blobs.live, 0);
}

TEST(ControllerRequests, SpeedOneAndAnEmptyRequestPerLayer) {
  PageAllocator pages;
  ControllerDefinition* root = BuildDefinition(pages);
  ASSERT_NE(root, nullptr);
  TestBlobAllocator blobs;
  ControllerRequests* requests = ControllerRequests::Create(root, blobs);
  ASSERT_NE(requests, nullptr);
  EXPECT_FLOAT_EQ(requests->speed, 1.0f);
  ASSERT_NE(requests->layers, nullptr);
  // Layer 1 is the last of two, so checking it shows that the initial values reach the end of the
  // array and not just its first element.
  EXPECT_EQ(requests->layers[1].targetStateId, 0u);
  EXPECT_EQ(requests->layers[1].fixedDuration, 0);
  ControllerRequests* none = ControllerRequests::Create(NewControllerRecord<ControllerDefinition>(pages), blobs);
  ASSERT_NE(none, nullptr);
  // Without layers the pointer stays null, so code that walks the requests has to go by the layer
  // count.
  EXPECT_EQ(none->layers, nullptr);
  ControllerRequests::Destroy(none, blobs);
  ControllerRequests::Destroy(requests, blobs);
  ControllerRequests::Destroy(nullptr, blobs);
  EXPECT_EQ(blobs.live, 0);
  TestBlobAllocator refusing;
  // Refusals are numbered from 0, so 1 lets the requests record through and refuses the block
  // after it. Create then has to give back the record it already holds, which the live count
  // checks.
  refusing.failAt = 1;
  ReportCapture reports;
  EXPECT_EQ(ControllerRequests::Create(root, refusing), nullptr);
  EXPECT_EQ(refusing.live, 0);
  EXPECT_GE(reports.Count(), 1u);
}

TEST(ControllerMemory, ARefusedBlockGivesNoMemoryAndKeepsNothing) {
  PageAllocator pages;
  ControllerDefinition* root = BuildDefinition(pages);
  ASSERT_NE(root, nullptr);
  // Each round refuses a later block, so a failure is tried at successive points of the
  // construction. The loop need not know how many blocks are required: once failAt lies past the
  // last one, nothing is refused and creation has to succeed.
  for (int64_t failAt = 0; failAt < 8; ++failAt) {
    TestBlobAllocator refusing;
    refusing.failAt = failAt;
    ReportCapture reports;
    ControllerMemory* memory = CreateControllerMemory(root, refusing);
    if (refusing.refused != 0) {
      EXPECT_EQ(memory, nullptr) << failAt;
      if (failAt > 0) {
        EXPECT_GE(reports.Count(), 1u) << failAt;  // the record itself is reported by the allocator
      }
    } else {
      ASSERT_NE(memory, nullptr);
      FreeControllerMemory(memory, refusing);
    }
    // This holds on both paths: after a refusal because creation undid its own work, and after
    // success because the memory was freed above.
    EXPECT_EQ(refusing.live, 0) << failAt;
  }
}

TEST(ControllerWorkspace, EveryMachineGetsAnOutputAndBlendRecordsForItsLargestTree) {
  PageAllocator pages;
  ControllerDefinition* root = BuildDefinition(pages);
  ASSERT_NE(root, nullptr);
  // Machine 1: a five-node tree in its second state.
  auto* machine = RecordArrayElement<StateMachineDefinition>(root->stateMachines, 1);
  auto* state = RecordArrayElement<StateDefinition>(machine->states, 1);
  // State 1 is not the machine's default state, which is 2, so the size has to come from a search
  // over the states. Only the count is raised; the node array stays as built.
  RecordArrayElement<BlendTreeDefinition>(state->blendTrees, 0)->nodeCount = 5;
  EXPECT_EQ(LargestBlendTreeSize(machine), 5u);
  TestBlobAllocator blobs;
  ControllerWorkspace* workspace = CreateControllerWorkspace(root, blobs);
  ASSERT_NE(workspace, nullptr);
  ASSERT_EQ(workspace->stateMachineCount, 2u);
  ASSERT_NE(workspace->motionTrackWeights, nullptr);  // two tracks in machine 1
  ASSERT_NE(workspace->consumedTriggers, nullptr);    // one bool parameter
  EXPECT_EQ(workspace->consumedTriggers[0], 0);
  const StateMachineOutput* output = workspace->outputs[1];
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->sourceMessageMask, kMessageMaskNone);
  EXPECT_EQ(output->destinationMessageMask, kMessageMaskNone);
  // The fields are joined with OR, so the result is 0 only if each of the four is 0.
  EXPECT_EQ(output->flags | output->fallbackUsed | output->interrupted | output->clipsRebound, 0);
  const StateMachineWorkspace* second = workspace->workspaces[1];
  EXPECT_EQ(second->largestTreeSize, 5u);
  ASSERT_EQ(second->blend->motionTrackCount, 2u);
  // Both tracks get their own result, scratch and input records, sized for the machine's largest
  // tree whichever track that tree plays on. Entry 4 is the last of five, so its time scale shows
  // that the initial values reach the end of the list.
  for (uint32_t t = 0; t < 2; ++t) {
    EXPECT_EQ(second->blend->results[t]->capacity, 5u);
    EXPECT_EQ(second->blend->results[t]->entries[4].timeScale, 1.0f);
    EXPECT_EQ(second->blend->scratch[t]->nodeCount, 5u);
    EXPECT_EQ(second->blend->inputs[t]->values, nullptr);
  }
  // Sizes are kept per machine: the five-node tree of machine 1 must not enlarge the records of
  // machine 0.
  EXPECT_EQ(workspace->workspaces[0]->largestTreeSize, 1u);
  FreeControllerWorkspace(workspace, blobs);
  FreeControllerWorkspace(nullptr, blobs);
  EXPECT_EQ(blobs.live, 0);

  // Every refused block: no workspace, nothing kept.
  for (int64_t failAt = 0; failAt < 48; ++failAt) {
    // A fresh allocator per round restarts its counting, so failAt names a position within this
    // one construction.
    TestBlobAllocator refusing;
    refusing.failAt = failAt;
    ReportCapture reports;
    ControllerWorkspace* partial = CreateControllerWorkspace(root, refusing);
    if (refusing.refused != 0) {
      EXPECT_EQ(partial, nullptr) << failAt;
      // Here a report is expected for the very first block too, unlike in the controller memory
      // test, which leaves round 0 out.
      EXPECT_GE(reports.Count(), 1u) << failAt;
    } else {
      FreeControllerWorkspace(partial, refusing);
    }
    EXPECT_EQ(refusing.live, 0) << failAt;
  }
}

TEST(ControllerWorkspace, NoMachinesOrTriggersGiveEmptyArrays) {
  TestBlobAllocator blobs;
  // This definition comes from the counting allocator rather than from pages, so it has to be
  // released as well before the live count can return to 0.
  ControllerDefinition* empty = BuildControllerDefinition(0, nullptr, 0, nullptr, nullptr, nullptr, blobs);
  ASSERT_NE(empty, nullptr);
  ControllerWorkspace* workspace = CreateControllerWorkspace(empty, blobs);
  ASSERT_NE(workspace, nullptr);
  EXPECT_EQ(workspace->stateMachineCount, 0u);
  EXPECT_EQ(workspace->workspaces, nullptr);
  EXPECT_EQ(workspace->outputs, nullptr);
  EXPECT_EQ(workspace->motionTrackWeights, nullptr);
  EXPECT_EQ(workspace->consumedTriggers, nullptr);
  FreeControllerWorkspace(workspace, blobs);
  FreeControllerDefinitionArrays(empty, blobs);
  EXPECT_EQ(blobs.live, 0);
}

TEST(ControllerComponentRenames, BothAssetReferencesKeepTheirEarlierNames) {
  // The renames enter the registry through this call, so it has to come before the lookups.
  RegisterComponentFieldRenames();
  const FieldRenameRegistry& renames = GetFieldRenameRegistry();
  const auto* skeleton = renames.Find(kControllerComponentTypeName, kControllerComponentSkeletonField);
  const auto* controller = renames.Find(kControllerComponentTypeName, kControllerComponentControllerField);
  ASSERT_NE(skeleton, nullptr);
  ASSERT_NE(controller, nullptr);
  // The size is checked before element 0 is read, and it also fixes the number of earlier skeleton
  // names at one.
  ASSERT_EQ(skeleton->size, 1u);
  EXPECT_STREQ((*skeleton)[0], kControllerComponentFormerSkeletonField);
  EXPECT_STREQ((*controller)[0], kControllerComponentFormerControllerField);
}

}  // namespace
