// The controller component's mode and switch bindings over the real runtime: its own update mode
// beside the graph update mode a graph-driven component answers, its visibility mode, the stored and
// run-time switches, the bound rig's motion settings, what an evaluation leaves, and the bone
// transforms flattened and restored through a script; a list node made by a script and a clip's
// looping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "animation/controller/controller_component_rig_operations.h"
#include "animation/nodes/clip_node.h"
#include "animation/nodes/list_node.h"
#include "animation/rig/hashed_name_table.h"
#include "animation/tests/controller/controller_script_fixture.h"
#include "animation/tests/rig/skeleton_test_rigs.h"
#include "foundation/hashes/crc32.h"
#include "foundation/tests/report_capture.h"
#include "objects/transforms/transform.h"

namespace {

// Each test calls one static script method on the fixture's bound component or another object,
// compares the single line of text it returns, and then reads the native fields to see that the
// script's writes arrived.
class ControllerSwitchBindings : public ControllerScriptTest {
 protected:
  // A null object reaches the script as a null argument, which suits methods that make their own
  // nodes.
  std::string Run(const char* method, Object* object) { return RunOn("ControllerSwitchScripts", method, object); }
  // The checks are EXPECT because ASSERT macros return without a value and so cannot stand in a
  // function that returns a pointer.
  Entity* Child(const char* name, Entity* parent) {
    Entity* child = CreateEntityWithFlags(CoreString(name), true, 0, "TransformComponent", nullptr);
    EXPECT_NE(child, nullptr);
    EXPECT_TRUE(GetTransformOfEntity(child)->SetParent(GetTransformOfEntity(parent), 0));
    return child;
  }
};

// The script both reads and writes the modes, so the fields checked after the run hold the values
// it set last: fixed step, and culling that skips writes.
TEST_F(ControllerSwitchBindings, TheControllersUpdateModeIsItsOwnBesideTheGraphMode) {
  ReportCapture reports;
  // Per frame reads graph mode 1 (scaled); ignoring the time scale reads the unscaled graph mode.
  EXPECT_EQ(Run("Modes", component), "0 1 2 2 1");
  EXPECT_EQ(component->updateMode, kUpdatePerFixedStep);
  EXPECT_EQ(component->GetGraphStage(), kControllerGraphStageFixed);
  EXPECT_EQ(component->cullingMode, kCullingSkipWrites);
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
}

TEST_F(ControllerSwitchBindings, EverySwitchReadsWhatWasStored) {
  ReportCapture reports;
  // The text before the bar and the text after it are two readings of the switches. The five
  // fields checked below, 1 1 0 0 0, show the same pattern as the second reading.
  EXPECT_EQ(Run("Switches", component), "False False True True True True | True True False False False");
  EXPECT_EQ(component->applyMotionToEntity, 1);
  EXPECT_EQ(component->rigOptionByte, 1);
  EXPECT_EQ(component->valueBindingOption, 0);
  EXPECT_EQ(component->scriptFlag, 0);
  EXPECT_EQ(component->fireClipEvents, 0);
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
}

TEST_F(ControllerSwitchBindings, TheBoundRigsMotionSettingsAreChangedAndAnUnboundOneAnswersNothing) {
  // The script reads the settings, changes them and reads them again, one reading on each side of
  // the bar.
  EXPECT_EQ(Run("Memory", component), "False False 1 | True True 0.25");
  EXPECT_TRUE(component->evalConstants.singlePose != 0) << "no second pose reaches the graph";
  component->SetController(nullptr);
  ASSERT_FALSE(component->IsBound());
  // The same script on the unbound component finds no rig to change, so its writes leave no trace
  // and both halves read False and 0.
  EXPECT_EQ(Run("Memory", component), "False False 0 | False False 0");
}

TEST_F(ControllerSwitchBindings, AnEvaluationWhoseMotionNobodyHandlesSendsNoOverride) {
  ReportCapture reports;
  // Set to 1 beforehand, so the 0 expected below proves that the evaluation cleared the flag and
  // not merely that it started out clear.
  component->sentMotionOverride = 1;
  // Without a skeleton the entity's own transform plays the root.
  const std::string seen = Run("Outputs", component);
  // The pivot blend and the vertical weight as the evaluation left them.
  char expected[64];
  // Built after the run, because both numbers are what the evaluation left in the component. The
  // %g form has to match the way the script prints floats, and the last word is the name of the
  // fixture's entity.
  std::snprintf(expected, sizeof(expected), "False %g %g body", GetPivotBlend(*component),
                GetMotionVerticalWeight(*component));
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(component->sentMotionOverride, 0);
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
}

TEST_F(ControllerSwitchBindings, AScriptFlattensAndRestoresTheBoneTransforms) {
  // Entities and rig differ on purpose at the end of the chain: Marker has no node in the rig, and
  // the rig's Hand has no entity.
  Entity* upper = Child("Upper", entity);
  Entity* lower = Child("Lower", upper);
  Entity* marker = Child("Marker", lower);
  // The ids are taken before the script runs, since flattening destroys some of these entities and
  // their pointers must not be used afterwards. A lookup by id then tells which ones survived.
  const GlobalObjectId markerId = marker->GetObjectId();
  const GlobalObjectId lowerId = lower->GetObjectId();
  const GlobalObjectId upperId = upper->GetObjectId();
  TestRig rig{4};
  HashedNameTable names;
  const char* const paths[4] = {"", "Upper", "Upper/Lower", "Upper/Lower/Hand"};
  for (uint32_t i = 0; i < 4; ++i) {
    // A node's identifier is the hash of its whole path from the root, not of its last name, and
    // the same paths go into the name table handed over with the rig.
    rig.description->GetSkeleton()->Identifiers()[i] = Crc32(paths[i], std::strlen(paths[i]));
    HashedNameTable::AddPath(names, paths[i]);
  }
  auto* asset = static_cast<SkeletonAsset*>(
      CreateObjectOfType(&SkeletonAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  // Handed to the teardown before the next assertion can leave the test, so the asset is destroyed
  // on that way out too.
  made.push_back(asset);
  ASSERT_TRUE(asset->SetRigDescription(rig.description, &names));
  component->skeletonAsset = asset->GetObjectId();

  // Flattened once (a second time and a null entity do nothing), restored once.
  EXPECT_EQ(Run("Hierarchy", component), "True False False True True");
  EXPECT_EQ(FindRegisteredObjectById(markerId), nullptr) << "a bare transform nobody exposed went";
  ASSERT_NE(FindRegisteredObjectById(lowerId), nullptr) << "exposed by its last name";
  EXPECT_EQ(FindRegisteredObjectById(upperId), nullptr) << "a bare transform that only parented bones went";
  TransformComponent* root = GetTransformOfEntity(entity);
  // Comparing pointers shows that Lower is the same transform put back, while the Upper on its
  // path must be a new one, because the entity first created under that name is gone.
  EXPECT_EQ(root->FindChildByPath("Upper/Lower", false), GetTransformOfEntity(lower)) << "restored under its node's parent";
  EXPECT_NE(root->FindChildByPath("Upper/Lower/Hand", false), nullptr)
      << "a node without a transform got one";
}

TEST_F(ControllerSwitchBindings, AScriptMakesAListNodeAndAsksWhetherAClipLoops) {
  EXPECT_EQ(Run("List", nullptr), "True True True");
  // The handle is resolved and cast with dynamic_cast, so the test fails if Create gives a node of
  // another class.
  const GraphNodeHandle handle = ListNode::Create();
  ASSERT_TRUE(handle.IsValid());
  auto* node = dynamic_cast<ListNode*>(handle.Resolve());
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->IsSwitchedOn());
  EXPECT_EQ(node->GetEntries().size, 0u);
  ASSERT_TRUE(node->AddEntry(7));
  EXPECT_EQ(node->GetEntries()[0], 7);
  // Nodes are not objects and cannot go into the made list, so each test destroys its own through
  // the scheduler.
  GraphStageScheduler::DestroyNode(node);

  ClipAsset* clip = NewHoldingClip(1.0f, made);
  // The wrap mode is written straight into the clip before each run, so both answers must come
  // from the clip's present value.
  clip->wrapMode = 0;
  EXPECT_EQ(Run("Looping", clip), "False");
  clip->wrapMode = kClipWrapModeLoop;
  EXPECT_EQ(Run("Looping", clip), "True");
}

TEST_F(ControllerSwitchBindings, AScriptAddsAndSetsAClipsEventsInTimeOrder) {
  ClipAsset* clip = NewHoldingClip(1.0f, made);
  // Of two events at 0.5, second stands before first. An array with a null at index 1 is refused
  // as a whole: the list reads a, b, c both before and after the message. The last number is the
  // count once the list is emptied, which the native size confirms.
  EXPECT_EQ(Run("Events", clip),
            "early@0.25 second@0.5 first@0.5 | a@0.25 b@0.25 c@0.75 | The clip event at index 1 is null | "
            "a@0.25 b@0.25 c@0.75 | null refused | 0");
  EXPECT_EQ(clip->events.size, 0u);
}

TEST_F(ControllerSwitchBindings, AClipPlayerGivesItsDefaultClipAndKeepsEachSyncedLayerOnce) {
  // The player gets an entity of its own, which the test destroys itself at the end, because the
  // teardown knows only the fixture's entity and the made list.
  Entity* played = CreateEntityWithFlags(CoreString("played"), true, 0, "TransformComponent", nullptr);
  ASSERT_NE(played, nullptr);
  auto* player = static_cast<ClipPlayerComponent*>(
      CreateObjectOfType(&ClipPlayerComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  player->ResetToDefaults();
  played->AddComponentInternal(player);
  // With no default clip the script answers -1. The same run also fills the synced layers, which
  // must end up as 1 and 2 with no repeats.
  EXPECT_EQ(Run("Player", player), "-1");
  ASSERT_EQ(player->syncedLayers.size, 2u);
  EXPECT_EQ(player->syncedLayers[0], 1);
  EXPECT_EQ(player->syncedLayers[1], 2);
  ClipAsset* clip = NewHoldingClip(1.0f, made);
  player->SetDefaultClip(clip->GetObjectId());
  EXPECT_EQ(Run("Player", player), std::to_string(clip->GetObjectId()));
  DestroyEntityHierarchy(played);
}

TEST_F(ControllerSwitchBindings, AScriptMakesANodeOwnItsInputsAndADefaultHandleIsRefused) {
  const std::string seen = Run("Controls", nullptr);
  // The last word of the text is the address of a handle record as a decimal number. It changes
  // from run to run, so it is cut off before the fixed part is compared.
  const size_t last = seen.rfind(' ');
  ASSERT_NE(last, std::string::npos) << seen;
  // A plain node keeps the time it is given; a clip node's is its clip time.
  EXPECT_EQ(seen.substr(0, last), "True 1 2 1.5 0.25 refused");
  // The script leaves its node alive, and the record's owner is the way back to it from native
  // code, both to check the flag and to destroy it.
  auto* record = reinterpret_cast<GraphNodeHandleRecord*>(static_cast<uintptr_t>(std::stoll(seen.substr(last + 1))));
  ASSERT_NE(record, nullptr);
  GraphNode* node = record->owner;
  ASSERT_NE(node, nullptr);
  EXPECT_NE(node->GetFlags() & kGraphNodeOwnedInput, 0u);
  GraphStageScheduler::DestroyNode(node);
  ClipNode* clipNode = GraphNode::New<ClipNode>();
  ASSERT_NE(clipNode, nullptr);
  // Called through the base class, as code that knows only a graph node would do. The time goes in
  // as a double and is read back as a float; 0.75 is exact in both, so plain equality holds.
  static_cast<GraphNode*>(clipNode)->SetNodeTime(0.75);
  EXPECT_EQ(clipNode->GetTime(), 0.75f);
  GraphStageScheduler::DestroyNode(clipNode);
}

TEST_F(ControllerSwitchBindings, AScriptMakesNodesForItsObjectsAndFindsThemThroughTheirHandles) {
  ReportCapture reports;
  // Refused handles come back as exception text inside the script's own answer, and the report
  // count below must stay at 0.
  EXPECT_EQ(Run("ScriptObjects", nullptr),
            "True True True refused True null record |"
            " The graph node handle's record is no handle record refused"
            " The graph node handle's record is no handle record refused");
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
}

TEST_F(ControllerSwitchBindings, AScriptListsTheClipsOfTheComponentsController) {
  // The component keeps its controller as an object id, so the asset is looked up first. The
  // expected text is built from its clip ids, in the controller's order, because ids are not fixed
  // values.
  auto* controller = static_cast<StateMachineAsset*>(FindRegisteredObjectById(component->controllerAsset));
  ASSERT_NE(controller, nullptr);
  ASSERT_EQ(controller->Clips().size, 2u);
  EXPECT_EQ(Run("ControllerClips", component),
            std::to_string(controller->Clips()[0]) + " " + std::to_string(controller->Clips()[1]));
}

}  // namespace
