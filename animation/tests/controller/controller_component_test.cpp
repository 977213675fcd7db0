// The controller animation component: its stages and graph clock per update mode, a new component's
// settings, binding refused while values are written, a controller without definition refused, and
// its stored form in every kind (the 40 bytes after the base, the version-2 fixed-step switch, a
// truncated stream).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_component_rig_operations.h"
#include "animation/controller/controller_component_renames.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/rig/humanoid_pose.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/rig/skeleton_node_binding.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/rig/skeleton_test_rigs.h"
#include "render/geometry/renderers/skeleton_binding.h"
#include "foundation/math/quaternion.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "serialization/layouts/common_names.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

// Adds the skeleton asset class to the clip, controller and component classes, because the rig
// tests here create skeleton assets.
void RegisterComponentTestClasses() {
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterControllerOverrideAssetClass();
  RegisterControllerAnimationComponentClass();
  RegisterSkeletonAssetClass();
}

class ControllerComponent : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineGraphDrivenComponentClass());
    ASSERT_TRUE(StartObjectSystem(&RegisterComponentTestClasses));
    // The first Get makes the stage scheduler that the graphs of these tests run under; TearDown
    // destroys that instance again.
    GraphStageScheduler::Get();
    component = New<ControllerAnimationComponent>();
  }
  void TearDown() override {
    // Objects go in the order they were made, so the component, made in SetUp, goes first. The
    // scheduler and the object system outlive them, as destroying an object may still need both.
    for (Object* object : made) DestroyObjectNow(object);
    GraphStageScheduler::DestroyInstance();
    StopObjectSystem();
  }
  template <class T>
  T* New() {
    // The object is registered, so that it can be found by its identifier, and noted in made,
    // which leaves its destruction to TearDown. A test must not destroy it as well.
    auto* object = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    made.push_back(object);
    return object;
  }

  // A skeleton asset named "Arm" over the rig's description, as the component's skeleton.
  SkeletonAsset* GiveSkeleton(const TestRig& rig) {
    auto* asset = New<SkeletonAsset>();
    asset->SetName("Arm");
    // Null tells the caller that the description was refused; the component then keeps its former
    // skeleton. The asset itself is still destroyed by TearDown.
    if (!asset->SetRigDescription(rig.description, nullptr)) return nullptr;
    // The component refers to the skeleton by object identifier, not by pointer.
    component->skeletonAsset = asset->GetObjectId();
    return asset;
  }

  ControllerAnimationComponent* component = nullptr;
  std::vector<Object*> made;
};

TEST_F(ControllerComponent, TheRigChangeMessageHasTheLastIdAndTheOthersKeepTheirNameOrder) {
  const MessageRegistry& registry = GetMessageRegistry();
  const uint32_t count = registry.GetNumberedMessageCount();
  ASSERT_GT(count, 1u);
  // Identifiers start at 0, so the last one is the count less one.
  EXPECT_EQ(RigDescriptionChangedMessage.messageId, static_cast<int32_t>(count - 1));
  EXPECT_EQ(registry.FindMessageId("RigDescriptionChanged"), RigDescriptionChangedMessage.messageId);
  // Every other id is its rank in name order, as it was before the message existed.
  for (uint32_t id = 1; id + 1 < count; ++id) {
    // Compares neighbours up to the one before last: with 5 messages the pairs are 0-1, 1-2 and
    // 2-3, and identifier 4, the rig change, is left out. The strict comparison also rules out two
    // messages with one name.
    EXPECT_LT(std::strcmp(registry.GetMessageName(static_cast<int32_t>(id - 1)),
                          registry.GetMessageName(static_cast<int32_t>(id))),
              0)
        << id;
  }
}

TEST_F(ControllerComponent, StagesAndGraphClockFollowTheUpdateMode) {
  struct Case {
    // The expected values pair up: the write stage comes right after the update stage, and the
    // graph runs in the update stage. Ignoring the time scale changes the clock from 1 to 2 and
    // leaves the stages as they are per frame.
    int32_t mode;
    int32_t updateStage;
    int32_t writeStage;
    int32_t timeSource;
    int32_t graphStage;
  } cases[] = {{kUpdatePerFrame, 3, 4, 1, 3}, {kUpdatePerFixedStep, 0, 1, 1, 0}, {kUpdateIgnoringTimeScale, 3, 4, 2, 3}};
  for (const Case& c : cases) {
    // The same component serves the three modes, so its answers have to come from the mode as it
    // is now and not from one remembered earlier.
    component->updateMode = c.mode;
    DynamicArray<GraphPostStageRequest> requests;
    component->GetPostStageCallbacks(requests);
    ASSERT_EQ(requests.size, 2u);
    // The order of the requests counts: updating first, writing second.
    EXPECT_EQ(requests[0].function, &ControllerAnimationComponent::UpdateStageCallback);
    EXPECT_EQ(requests[0].stage, c.updateStage) << c.mode;
    EXPECT_EQ(requests[1].function, &ControllerAnimationComponent::WriteStageCallback);
    EXPECT_EQ(requests[1].stage, c.writeStage) << c.mode;
    requests.FreeStorage();
    EXPECT_EQ(component->GetUpdateMode(), c.timeSource) << c.mode;
    EXPECT_EQ(component->GetGraphStage(), c.graphStage) << c.mode;
    // A graph made for the component takes its clock and stage.
    GraphNode* node = GraphNode::New<GraphNode>(GraphNode::ConstructBase{nullptr, kGraphNodeTagNative});
    // The graph takes its clock and stage from the component, so each mode gets a graph of its own
    // and destroys it before the next.
    ASSERT_TRUE(component->CreateGraph(node->GetHandle(), nullptr));
    EXPECT_EQ(component->GetGraph()->GetUpdateMode(), c.timeSource);
    EXPECT_EQ(component->GetGraph()->GetStage(), c.graphStage);
    // The component lets go of its graph before the node below it is destroyed.
    component->OnDestroyGraph();
    GraphStageScheduler::DestroyNode(node);
  }
}

TEST_F(ControllerComponent, ANewComponentHasItsDefaultsAndBindsNothingWhileWritingValues) {
  EXPECT_FLOAT_EQ(component->speed, 1.0f);
  EXPECT_FLOAT_EQ(component->alignStartTime, -1.0f);
  EXPECT_EQ(component->alignStateKey, -1);
  EXPECT_EQ(component->scriptFlag, 1);
  EXPECT_EQ(component->fireClipEvents, 1);
  EXPECT_EQ(component->valueBindingOption, 1);
  EXPECT_EQ(component->bindToTransforms, 1);
  EXPECT_EQ(component->applyMotionToEntity, 0);
  EXPECT_EQ(component->cullingMode, kCullingOff);
  EXPECT_EQ(component->updateMode, kUpdatePerFrame);
  EXPECT_EQ(component->busyFlags, 0u);
  // The identity rotation, so a component that has not moved yet adds no turn.
  const Quat& q = component->motionDeltaRotation;
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 1.0f);
  EXPECT_FALSE(component->IsBound());

  // Four settings are moved away from their defaults, so that ResetSettings has something to put
  // back.
  component->cullingMode = 2;
  component->applyMotionToEntity = 1;
  component->updateMode = 2;
  component->bindToTransforms = 0;
  component->ResetSettings();
  EXPECT_EQ(component->cullingMode, 0);
  EXPECT_EQ(component->applyMotionToEntity, 0);
  EXPECT_EQ(component->updateMode, 0);
  EXPECT_EQ(component->bindToTransforms, 1);

  // A bound-looking component keeps its records while busy bit 16 is set.
  static BoundValueSet fake{};
  // IsBound is made to answer true by hand, with a value set that nobody allocated and the rig's
  // bound mark. An Unbind that went ahead would clear these, so still being bound afterwards shows
  // that it was refused.
  component->controllerValues = &fake;
  component->rig.bound = 1;
  component->busyFlags = kBusyWritingValues;
  component->Unbind();
  component->Bind();
  EXPECT_TRUE(component->IsBound());
  // The made-up state is taken away before TearDown destroys the component, which must not try to
  // release a static record.
  component->busyFlags = 0;
  component->controllerValues = nullptr;
  component->rig.bound = 0;
}

TEST_F(ControllerComponent, AnOverrideWithoutDefinitionIsReportedAndTheControllerKept) {
  auto* plain = New<StateMachineAsset>();
  // Written straight into the field, which sets a known controller without going through
  // SetController.
  component->controllerAsset = plain->GetObjectId();
  auto* wrapper = New<ControllerOverrideAsset>();
  // The name carries format characters on purpose. If the report used it as part of its format
  // string, the text would not come out unchanged.
  wrapper->SetName("Wrapper %s %n");
  ReportCapture reports;
  component->SetController(wrapper);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.Reports()[0].line, kControllerDefinitionErrorLine);
  EXPECT_EQ(reports.Reports()[0].flags, kReportError);
  EXPECT_NE(reports.Reports()[0].text.find("Wrapper %s %n"), std::string::npos) << "the name is an argument";
  // The check comes before the change: a refused controller leaves the old one in place.
  EXPECT_EQ(component->controllerAsset, plain->GetObjectId());
  component->SetController(plain);  // the same again: nothing
  EXPECT_EQ(reports.Count(), 1u);
}

// The base part alone, to find where the component's own fields start.
struct BaseOnly {
  // Stores the component's base fields under the component's own type name. What the full form has
  // beyond this length is what the component adds itself.
  ControllerAnimationComponent* component;
  template <class Archive>
  void Transfer(Archive& archive) {
    // The qualified call keeps to the base class's Transfer; a plain call would run the
    // component's own and store its fields too.
    component->GraphDrivenComponent::Transfer(archive);
  }
};

TEST_F(ControllerComponent, TheStoredFormIsFortyBytesAfterTheBase) {
  StoredObject base;
  BaseOnly only{component};
  base.Store(only, kControllerComponentTypeName);
  StoredObject defaults;
  defaults.Store(*component, kControllerComponentTypeName);
  // The 40 bytes are two references of 12 bytes, two 4-byte modes, two switches padded to 4 bytes,
  // and two more switches padded to 4. Changing a field's size or place breaks data already
  // stored.
  ASSERT_EQ(defaults.Size(), base.Size() + 40);
  const std::vector<uint8_t> defaultBytes = defaults.Bytes();
  std::vector<uint8_t> tail(defaultBytes.begin() + base.Size(), defaultBytes.end());
  const std::vector<uint8_t> expected(24 + 8, 0);
  EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 32), expected) << "two empty references, modes 0";
  // The first two switches are 0 with two bytes of padding; bindToTransforms and
  // valueBindingOption are 1, followed by their own padding.
  EXPECT_EQ(std::vector<uint8_t>(tail.begin() + 32, tail.end()), (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 0, 0}));

  // The six values differ from the defaults, so a field that is skipped on writing or reading
  // shows up as its default.
  component->cullingMode = 2;
  component->updateMode = 1;
  component->applyMotionToEntity = 1;
  component->rigOptionByte = 1;
  component->bindToTransforms = 0;
  component->valueBindingOption = 0;
  StoredObject set;
  set.Store(*component, kControllerComponentTypeName);
  const std::vector<uint8_t> setBytes = set.Bytes();
  tail.assign(setBytes.begin() + base.Size(), setBytes.end());
  // Skips the 24 bytes of references, which are still empty. The modes follow in little-endian
  // order as 2 and 1, then the two switches now set and the two now cleared.
  EXPECT_EQ(std::vector<uint8_t>(tail.begin() + 24, tail.end()),
            (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}));

  // Every reader gives the settings back.
  for (int kind = 0; kind < 2; ++kind) {
    // A fresh component for each reader, so that no value can be left over from the other. Kind 0
    // reads by position, kind 1 by field name.
    auto* copy = New<ControllerAnimationComponent>();
    if (kind == 0) set.ReadBinary<BinaryReader>(*copy);
    if (kind == 1) set.ReadNamed(*copy, kControllerComponentTypeName);
    EXPECT_FALSE(set.failed) << kind;
    EXPECT_EQ(copy->cullingMode, 2) << kind;
    EXPECT_EQ(copy->updateMode, 1) << kind;
    EXPECT_EQ(copy->applyMotionToEntity, 1) << kind;
    EXPECT_EQ(copy->rigOptionByte, 1) << kind;
    EXPECT_EQ(copy->bindToTransforms, 0) << kind;
    EXPECT_EQ(copy->valueBindingOption, 0) << kind;
  }

  // A truncated stream reads as zeros where it ends.
  std::vector<uint8_t> truncated = set.Bytes();
  // Cuts right after the two references, so the base part is whole while the modes and the
  // switches are missing.
  truncated.resize(base.Size() + 24);
  set.SetBytes(truncated);
  auto* cut = New<ControllerAnimationComponent>();
  // Set to 5 so that a 0 afterwards must come from the read and not from a field left alone.
  cut->cullingMode = 5;
  cut->updateMode = 5;
  ReportCapture reports;
  set.ReadBinary<BinaryReader>(*cut);
  EXPECT_TRUE(set.failed);
  EXPECT_GE(reports.Count(), 1u) << "the damaged stream is reported";
  EXPECT_EQ(cut->cullingMode, 0);
  EXPECT_EQ(cut->updateMode, 0);
  // The constructor sets this to 1, yet the cut stream leaves 0. Running out of data overwrites a
  // field, unlike a field missing by name, which keeps its value.
  EXPECT_EQ(cut->bindToTransforms, 0);
  EXPECT_EQ(cut->valueBindingOption, 0);
}

// The version-2 form: a fixed-step switch between the switches and the alignment.
struct VersionTwoComponent {
  // Stored as the version of this form; the component's reader goes by it to pick the older
  // layout.
  static constexpr int16_t kTransferVersion = 2;
  ControllerAnimationComponent* component;
  uint8_t fixedStep;
  // False leaves the field out of the stream altogether, which is not the same as storing 0.
  bool withBindToTransforms;
  template <class Archive>
  void Transfer(Archive& archive) {
    component->GraphDrivenComponent::Transfer(archive);
    // The two references are stored under their former names, so a reader finds them only with the
    // renames registered.
    archive.TransferReference(component->skeletonAsset, kControllerComponentFormerSkeletonField, 0,
                              kTypeNameObjectReference);
    archive.TransferReference(component->controllerAsset, kControllerComponentFormerControllerField, 0,
                              kTypeNameObjectReference);
    archive.Transfer(component->cullingMode, "cullingMode");
    archive.Transfer(component->updateMode, "updateMode");
    archive.Transfer(component->applyMotionToEntity, "applyMotionToEntity", 0x800000);
    // The member and its stored name differ; reading by name depends on the stored one.
    archive.Transfer(component->rigOptionByte, "keepMotionVelocities", 0x800000);
    // This switch has no member in the component any more. It lives in the struct and reaches the
    // component on reading as the update mode.
    archive.Transfer(fixedStep, "updateInFixedStep", 0x800000);
    archive.Align();
    if (withBindToTransforms) archive.Transfer(component->bindToTransforms, "bindToTransforms", 0x800000);
    archive.Align();
  }
};

TEST_F(ControllerComponent, VersionTwoFixedStepSwitchReadsAsUpdateMode) {
  struct Case {
    uint8_t fixedStep;
    // The stored mode is there to be overruled: with mode 2 stored, switch 0 still reads as per
    // frame and switch 1 as per fixed step. In this version the switch alone decides.
    int32_t storedMode;
    int32_t expected;
  } cases[] = {{1, 0, kUpdatePerFixedStep}, {0, 2, kUpdatePerFrame}, {1, 2, kUpdatePerFixedStep}};
  for (const Case& c : cases) {
    auto* writer = New<ControllerAnimationComponent>();
    writer->updateMode = c.storedMode;
    // Not stored, because the form below leaves the field out. The reader's 1 therefore cannot
    // have come from the writer.
    writer->bindToTransforms = 0;
    VersionTwoComponent old{writer, c.fixedStep, false};
    StoredObject stored;
    stored.Store(old, kControllerComponentTypeName);
    auto* reader = New<ControllerAnimationComponent>();
    FieldRenameRegistry renames(false);
    // Maps each former field name to its present one for this component type only. The registry is
    // a local handed to the read, so no other test sees these renames.
    renames.Register(kControllerComponentTypeName, kControllerComponentFormerSkeletonField,
                     kControllerComponentSkeletonField);
    renames.Register(kControllerComponentTypeName, kControllerComponentFormerControllerField,
                     kControllerComponentControllerField);
    stored.ReadNamed(*reader, kControllerComponentTypeName, 0, &renames);
    EXPECT_FALSE(stored.failed);
    EXPECT_EQ(reader->updateMode, c.expected) << int(c.fixedStep) << " " << c.storedMode;
    EXPECT_EQ(reader->bindToTransforms, 1) << "absent: the constructor's value stays";
  }
}

TEST_F(ControllerComponent, RigOperationsAnswerNeutrallyUntilTheRigIsBoundAndWithoutAHumanPart) {
  // Nothing bound, no skeleton asset: neutral answers, setters change nothing.
  EXPECT_FALSE(IsSkeletonAssetValid(*component));
  EXPECT_FALSE(IsHumanoid(*component));
  EXPECT_FALSE(HasRootNode(*component));
  // The neutral scale is 1, so that multiplying by it changes nothing; lengths and factors answer
  // 0.
  EXPECT_EQ(GetHumanScale(*component), 1.0f);
  EXPECT_EQ(GetFirstFootLength(*component), 0.0f);
  // With no rig bound there is no settings record to hold the value, so the 3 is dropped and the
  // getter still answers 0.
  SetPivotCorrectionFactor(*component, 3.0f);
  EXPECT_EQ(GetPivotCorrectionFactor(*component), 0.0f);
  SetRootPosition(*component, Float3{1, 2, 3});
  EXPECT_EQ(component->GetRootPosition().x, 0.0f);
  EXPECT_EQ(GetPivotBlend(*component), 0.0f);
  EXPECT_FALSE(HasRootBindings(*component));

  // A generic skeleton: valid, not humanoid; no human bone has a transform.
  TestRig rig(3);
  ASSERT_NE(GiveSkeleton(rig), nullptr);
  EXPECT_TRUE(IsSkeletonAssetValid(*component));
  EXPECT_FALSE(IsHumanoid(*component));
  // This skeleton is valid but has no human part, so the scale stays at its neutral 1.
  EXPECT_EQ(GetHumanScale(*component), 1.0f);
  EXPECT_EQ(GetSecondFootLength(*component), 0.0f);

  // The rig bound (its records made by hand): settings and root state are read and written.
  TestBlobAllocator blobs;
  // These records are made with the test's own allocator and put into the rig by hand, so the test
  // also has to free them.
  component->rig.settings = HumanMotionSettings::Create(blobs);
  component->rig.rootState = RootStateRecord::Create(blobs);
  ASSERT_NE(component->rig.settings, nullptr);
  ASSERT_NE(component->rig.rootState, nullptr);
  // Set last, once the records exist: from here on the accessors use them.
  component->rig.bound = 1;
  EXPECT_EQ(GetBoneTransform(*component, 0), nullptr);
  SetPivotCorrectionFactor(*component, 0.25f);
  EXPECT_EQ(GetPivotCorrectionFactor(*component), 0.25f);
  SetGoalSpeedLimiting(*component, 1);
  EXPECT_EQ(GetGoalSpeedLimiting(*component), 1);
  SetNoSecondPose(*component, 1);
  EXPECT_EQ(GetNoSecondPose(*component), 1);
  // The flag is kept in two places, the rig's settings and the constants given to evaluation. The
  // setter has to update both, or the graph would still work out the second pose.
  EXPECT_EQ(component->evalConstants.singlePose, 1) << "the graph hears of it";
  SetRootPosition(*component, Float3{1, 2, 3});
  EXPECT_EQ(component->GetRootPosition().y, 2.0f);
  // Already of unit length, since 0.36 + 0.64 = 1, so normalising it would not change the values
  // compared below.
  SetRootRotation(*component, Quat{0, 0.6f, 0, 0.8f});
  EXPECT_NEAR(component->GetRootRotation().y, 0.6f, 1e-6f);
  // A fresh root state starts at 0.5, midway. Before binding the same call answered 0, so this
  // value comes from the record.
  EXPECT_EQ(GetPivotBlend(*component), 0.5f);
  // The humanoid pose of a generic rig is absent: origin, identity, 0, and nothing stored.
  SetGoalPosition(*component, 0, Float3{4, 5, 6});
  // The write of 4, 5, 6 had no pose to go to, so the read gives the origin and not the value just
  // set.
  EXPECT_EQ(GetGoalPosition(*component, 0).x, 0.0f);
  EXPECT_EQ(GetGoalRotation(*component, 1).w, 1.0f);
  EXPECT_EQ(GetGoalHintWeight(*component, 2), 0.0f);
  EXPECT_EQ(GetBodyRootRotation(*component).w, 1.0f);
  blobs.Free(component->rig.settings);
  blobs.Free(component->rig.rootState);
  // Empties the rig after its records are freed, so that the component does not reach them again
  // when it is destroyed.
  component->rig = RigEvaluationSet{};
}

TEST_F(ControllerComponent, TheHumanoidPoseAccessorsReachTheSecondPoseOfABoundHumanRig) {
  // A one-node main skeleton with a one-node human skeleton: enough for the pose to exist.
  TestBlobAllocator blobs;
  Skeleton* main = NewSkeleton(1, 0, blobs);
  Skeleton* humanSkeleton = NewSkeleton(1, 0, blobs);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(humanSkeleton, nullptr);
  main->Nodes()[0] = SkeletonNode{-1, -1};
  humanSkeleton->Nodes()[0] = SkeletonNode{-1, -1};
  HumanoidDescription* human = HumanoidDescription::Build(humanSkeleton, NewSkeletonPose(1, blobs), 0, 0, blobs);
  ASSERT_NE(human, nullptr);
  RigDescription* description =
      RigDescription::Build(main, NewSkeletonPose(1, blobs), nullptr, human, nullptr, -1, nullptr, blobs);
  ASSERT_NE(description, nullptr);
  SkeletonWorkspace* workspace = SkeletonWorkspace::Create(description, false, blobs);
  ASSERT_NE(workspace, nullptr);
  // The second human pose exists because the description has a human part. The goal and look-at
  // accessors below work on this pose.
  ASSERT_NE(workspace->secondHumanPose, nullptr);
  component->rig.description = description;
  component->rig.workspace = workspace;
  component->rig.bound = 1;

  // A goal's rotation is stored without its fixed offset and read back with it.
  const Quat given = QuaternionNormalize(Quat{0.1f, 0.7f, -0.2f, 0.6f});
  SetGoalRotation(*component, 2, given);
  // Looks at the stored goal itself. Through the getter the offset would be put back, and a
  // missing offset would go unnoticed.
  const HumanoidGoal& goal = workspace->secondHumanPose->goals[2];
  const double h = std::sqrt(0.5);  // the offset of goal 2: half a right angle about y
  // Multiplies by the conjugate (0, -h, 0, h). The given rotation is about (0.105, 0.738, -0.211,
  // 0.632) after normalising, which makes the stored one about x -0.075, y 0.075, z -0.224 and w
  // 0.969.
  const double w = given.w * h + given.y * h, x = given.x * h + given.z * h, y = given.y * h - given.w * h,
               z = given.z * h - given.x * h;  // given times the offset's conjugate, written out
  // Both factors have unit length, so this is 1 apart from rounding; dividing by it keeps the
  // expected values within the small tolerance.
  const double n = std::sqrt(w * w + x * x + y * y + z * z);
  EXPECT_NEAR(goal.transform.rotation.x, x / n, 1e-6);
  EXPECT_NEAR(goal.transform.rotation.y, y / n, 1e-6);
  EXPECT_NEAR(goal.transform.rotation.z, z / n, 1e-6);
  EXPECT_NEAR(goal.transform.rotation.w, w / n, 1e-6);
  const Quat back = GetGoalRotation(*component, 2);
  EXPECT_NEAR(back.x, given.x, 1e-6f);
  EXPECT_NEAR(back.y, given.y, 1e-6f);
  // Comparing w as well as the axis settles the sign, since a quaternion and its negative describe
  // the same turn.
  EXPECT_NEAR(back.w, given.w, 1e-6f);

  SetGoalPosition(*component, 1, Float3{1, 2, 3});
  SetGoalPositionWeight(*component, 1, 0.5f);
  SetGoalHintWeight(*component, 3, 0.25f);
  SetGoalPosition(*component, 4, Float3{9, 9, 9});  // no goal 4: ignored
  EXPECT_EQ(GetGoalPosition(*component, 1).y, 2.0f);
  EXPECT_EQ(GetGoalPositionWeight(*component, 1), 0.5f);
  EXPECT_EQ(GetGoalHintWeight(*component, 3), 0.25f);
  // Goals run from 0 to 3. The getter refuses index 4 just as the setter did, and answers the
  // origin instead of reading past the array.
  EXPECT_EQ(GetGoalPosition(*component, 4).x, 0.0f);
  SetLookAtWeight(*component, 0.1f);
  SetLookAtBodyWeight(*component, 0.2f);
  SetLookAtHeadWeight(*component, 0.3f);
  SetLookAtEyesWeight(*component, 0.4f);
  // A reference and not a copy, so the checks after SetLookAtWeights see the new values. The lanes
  // hold overall, body, head and eyes weight in the order x, y, z, w.
  const Vector4f& lanes = workspace->secondHumanPose->lookAtWeights;
  EXPECT_EQ(lanes.x, 0.1f);
  EXPECT_EQ(lanes.y, 0.2f);
  EXPECT_EQ(lanes.z, 0.3f);
  EXPECT_EQ(lanes.w, 0.4f);
  // All lanes at once: the clamp as given, the others scaled by the overall weight.
  SetLookAtWeights(*component, 0.5f, 0.2f, 0.4f, 0.8f, 0.3f);
  // The call gives overall 0.5, body 0.2, head 0.4, eyes 0.8 and clamp 0.3. Lane x takes the
  // clamp, and the rest become 0.5 * 0.2 = 0.1, 0.5 * 0.4 = 0.2 and 0.5 * 0.8 = 0.4; the overall
  // weight itself is not kept.
  EXPECT_EQ(lanes.x, 0.3f);
  EXPECT_EQ(lanes.y, 0.1f);
  EXPECT_EQ(lanes.z, 0.2f);
  EXPECT_EQ(lanes.w, 0.4f);
  SetBodyPosition(*component, Float3{0, 1.5f, 0});
  EXPECT_EQ(GetBodyRootPosition(*component).y, 1.5f);
  // A rotation too short to normalise reads as the identity.
  SetBodyRotation(*component, Quat{0, 0, 0, 0});
  EXPECT_EQ(GetBodyRootRotation(*component).w, 1.0f);

  // The component lets go of the rig first. The workspace was created from the description, so it
  // is destroyed before it.
  component->rig = RigEvaluationSet{};
  SkeletonWorkspace::Destroy(workspace, blobs);
  FreeRigDescription(description, blobs);
}

TEST_F(ControllerComponent, BoneHashesMapInOrderAndStopAtTheFirstMissingOne) {
  TestRig rig(3);  // node identifiers 1000, 1001, 1002
  SkeletonAsset* asset = GiveSkeleton(rig);
  ASSERT_NE(asset, nullptr);
  ReportCapture reports;
  // Identifier 1002 is node 2, 77 is no node, and 1001 would be node 1 but comes after the miss
  // and is never looked up.
  const uint32_t hashes[3] = {1002, 77, 1001};
  // Filled with 9, which no lookup here can give, so an entry left alone can be told from a
  // written one.
  uint16_t out[3] = {9, 9, 9};
  // Bound to transforms: refused at once, nothing written.
  ASSERT_EQ(component->bindToTransforms, 1);
  EXPECT_FALSE(MapBoneHashes(component, hashes, 3, out));
  EXPECT_EQ(out[0], 9);
  component->bindToTransforms = 0;
  // No hashes is a success without a report, as nothing was missing.
  EXPECT_TRUE(MapBoneHashes(component, hashes, 0, out));
  EXPECT_EQ(reports.Count(), 0u);
  // The entry found before the miss stays written, so after a false answer the output is partly
  // filled and the caller must not use it as a whole.
  EXPECT_FALSE(MapBoneHashes(component, hashes, 3, out));
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 0xFFFF);
  EXPECT_EQ(out[2], 9) << "the entry after the miss stays";
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].line, 45);
  EXPECT_EQ(reports.reports[0].flags, kReportError);
  // The report names the skeleton asset as its context, not the component that asked.
  EXPECT_EQ(reports.reports[0].contextObjectId, asset->GetObjectId());
  EXPECT_NE(reports.Last().find("Arm"), std::string::npos);
  const uint32_t found[2] = {1000, 1002};
  EXPECT_TRUE(MapBoneHashes(component, found, 2, out));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 2);
  // Without a skeleton asset: refused.
  component->skeletonAsset = 0;
  // Hashes that were found a moment ago now fail for want of a skeleton. This refusal is silent:
  // the count stays at the one report of the missing bone.
  EXPECT_FALSE(MapBoneHashes(component, found, 2, out));
  EXPECT_EQ(reports.Count(), 1u);
}

TEST_F(ControllerComponent, TheInstalledSkeletonServicesAnswerForTheComponent) {
  TestRig rig(3);  // node identifiers 1000, 1001, 1002
  SkeletonAsset* asset = GiveSkeleton(rig);
  ASSERT_NE(asset, nullptr);
  // Installs the services for the whole process, so the test removes them at its end and checks
  // that they are gone.
  InstallSkeletonBindingServices(true);
  SkeletonBindingServices* services = GetSkeletonBindingServices();
  ASSERT_NE(services, nullptr);
  // The address of the component's own job field, not a copy, so a caller waits on the job that is
  // pending at that moment. It is valid only while the component lives.
  EXPECT_EQ(services->GetEvaluationFence(component), &component->pendingJob);
  EXPECT_EQ(services->GetEvaluationFence(nullptr), nullptr);
  EXPECT_EQ(services->FindAnimationController(nullptr), nullptr);
  // Cleared first, because a component bound to transforms refuses to map bone hashes.
  component->bindToTransforms = 0;
  const uint32_t hash = 1001;
  uint16_t node = 0;
  EXPECT_TRUE(services->FindSkeletonNodes(component, &hash, 1, &node));
  // Identifier 1001 is the second of the three nodes. The variable started at 0, so the 1 was
  // written by the call.
  EXPECT_EQ(node, 1);
  InstallSkeletonBindingServices(false);
  EXPECT_EQ(GetSkeletonBindingServices(), nullptr);
}

}  // namespace
