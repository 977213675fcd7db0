// The sample scene's controller as the content tool writes it, read back through the object-file
// registry with the game's state-machine classes: one layer over one machine of two states, whose
// names come with it.
#include <gtest/gtest.h>

#include <string>

#include "animation/controller/state_machine_asset.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "foundation/tests/report_capture.h"
#include "objects/geometry/geometry_types.h"
#include "program/tests/sample_scene_file_fixture.h"

namespace {

class SampleController : public SampleSceneFileTest {};

TEST_F(SampleController, TheWrittenSceneHoldsTheControllerWithItsTwoStates) {
  // A fatal failure inside LoadScene only returns from that function; the macro also ends this
  // test, before found is read.
  ASSERT_NO_FATAL_FAILURE(LoadScene(MAKE_SCENE_PATH, "sample-controller", "--sample-controller",
                                    [] { RegisterStateMachineAssetClasses(); }, &StateMachineAsset::typeInfo));
  ASSERT_EQ(found.size, 1u);
  auto* asset = static_cast<StateMachineAsset*>(found[0]);
  EXPECT_STREQ(asset->GetName(), "SampleController");
  const ControllerDefinition* root = asset->GetDefinition(true);
  ASSERT_NE(root, nullptr);
  // The counts are asserted, not just expected, because the element reads that follow index into
  // the arrays they describe.
  ASSERT_EQ(root->layerCount, 1u);
  EXPECT_FLOAT_EQ(RecordArrayElement<LayerDefinition>(root->layers, 0)->defaultWeight, 1.0f);
  ASSERT_EQ(root->stateMachineCount, 1u);
  const auto* machine = RecordArrayElement<StateMachineDefinition>(root->stateMachines, 0);
  ASSERT_EQ(machine->stateCount, 2u);
  // In the order of the machine's states, so the index s picks both a state and its expected name.
  const char* const names[2] = {"Bob", "Turn"};
  for (uint32_t s = 0; s < 2; ++s) {
    const StateDefinition* state = RecordArrayElement<StateDefinition>(machine->states, s);
    // The state holds an id rather than text; the asset's own name table has to resolve it.
    EXPECT_STREQ(asset->FindName(state->matchIdA).CStr(), names[s]);
    ASSERT_EQ(state->transitionCount, 1u);
    const auto* transition = RecordArrayElement<TransitionDefinition>(state->transitions, 0);
    // The two states lead to each other: state 0 goes to 1, and state 1 to 0.
    EXPECT_EQ(transition->destination, 1 - s);
    EXPECT_FLOAT_EQ(transition->exitPoint, 1.0f);
    EXPECT_FLOAT_EQ(transition->duration, 0.25f);
    const auto* tree = RecordArrayElement<BlendTreeDefinition>(state->blendTrees, 0);
    // The first node of each state's first tree plays the clip with the state's own index: Bob
    // clip 0, Turn clip 1.
    EXPECT_EQ(RecordArrayElement<BlendNodeDefinition>(tree->nodes, 0)->clipIndex, static_cast<int32_t>(s));
  }
  EXPECT_EQ(asset->GetClips().size, 2u);
  // One block holds the blob.
  EXPECT_EQ(asset->GetAllocator().BlockCount(), 1u);
  // No report is tolerated here, so each one captured fails the test with its text.
  for (const CapturedReport& report : ReportCapture::Reports()) ADD_FAILURE() << report.text;
}

}  // namespace
