// The controller animation component on an entity, driven by the stage scheduler: a transition
// between two states moves the entity's position, the update step of the unscaled mode, root motion
// left or kept, and clip events switched off.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/bindings/binding_resolution.h"
#include "animation/bindings/rig_value_bindings.h"
#include "animation/bindings/clip_binding_set.h"
#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/controller_parameters.h"
#include "animation/controller/state_info.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/nodes/controller_node.h"
#include "animation/nodes/controller_subgraph_node_classes.h"
#include "animation/nodes/clip_node.h"
#include "animation/nodes/layer_mixer_node.h"
#include "animation/values/root_motion_output.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/tests/bindings/runtime_hierarchy.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/controller/controller_node_fixture.h"
#include "animation/tests/controller/sampled_clip_fixture.h"
#include "animation/tests/controller/two_state_controller.h"
#include "app/frame_clock.h"
#include "foundation/hashes/crc32.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"

namespace {

constexpr ClassId kClassIdMotionCatcher = 9131;

// Receives the motion message and, when told to, consumes the motion.
class MotionCatcher : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // The payload value holds the record's address as an integer. Setting handled therefore changes
  // the sender's own record, which is how it learns that the motion was consumed. Every message is
  // counted, consumed or not.
  static void OnMotion(Object* receiver, int32_t, const MessagePayload& payload) {
    auto* catcher = static_cast<MotionCatcher*>(receiver);
    ++catcher->received;
    if (catcher->consume) reinterpret_cast<RootMotionRecord*>(payload.value)->handled = 1;
  }
  static void Initialize() {
    GetMessageRegistry().RegisterHandler(&typeInfo, RootMotionMessage, &OnMotion, nullptr);
  }
  // The type query, the registration and the message handler all refer to this one object, so a
  // handler registered for it is found for each MotionCatcher.
  static TypeInfo typeInfo;
  int received = 0;
  bool consume = false;
};
TypeInfo MotionCatcher::typeInfo{};

void RegisterPassTestClasses() {
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterControllerOverrideAssetClass();
  RegisterControllerAnimationComponentClass();
  RegisterSkeletonAssetClass();
  TypeRegistration registration = MakeTypeRegistration<MotionCatcher>(kClassIdMotionCatcher, "MotionCatcher",
                                                                      &Component::typeInfo, &MotionCatcher::typeInfo);
  // Set before the registration is handed to RegisterType. Without this hook the motion handler
  // would not be registered and received would stay 0.
  registration.initializeClass = &MotionCatcher::Initialize;
  RegisterType(registration);
}

// Builds an entity with a transform by hand, without a scene. Tests add a controller component and
// drive it with Frame; assets gathered in made outlive the components that refer to them and are
// destroyed in TearDown.
class ControllerComponentPasses : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineGraphDrivenComponentClass());
    ASSERT_TRUE(StartObjectSystem(&RegisterPassTestClasses));
    StartBindingResolution();
    clock = new FrameClock(kMemoryTagDefault, 0);
    // Differs from the graph steps used in the tests (0.1, 0.125, 0.25), so a time step of 0.5 can
    // only have come from the clock.
    clock->unscaledDelta = 0.5;
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
    scheduler = &GraphStageScheduler::Get();
    SetControllerSubgraphNodes(&GetControllerSubgraphNodeClasses());
    entity = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    entity->ResetToDefaults();
    entity->SetActiveSelfInHierarchy(true);
    transform = static_cast<TransformComponent*>(
        CreateObjectOfType(&TransformComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    transform->ResetToDefaults();
    transform->CompleteSetup(kSetupCreatedAtRunTime);
    entity->AddComponentInternal(transform);
  }
  void TearDown() override {
    SetControllerSubgraphNodes(nullptr);
    SetGlobalModeFlag(true);
    // Each component before its entity, the last first.
    while (entity->GetComponentCount() != 0) {
      Component* component = entity->GetComponentAt(entity->GetComponentCount() - 1);
      // Shrinking the list drops exactly the last component, the one just fetched. It leaves the
      // entity's list before it is destroyed, so the entity never lists a dead component.
      entity->GetComponentSlots().size -= 1;
      DestroyObjectNow(component);
    }
    DestroyObjectNow(entity);
    // Controllers, clips and skeletons go after the components that used them, but before the
    // object system stops.
    for (Object* object : made) DestroyObjectNow(object);
    GraphStageScheduler::DestroyInstance();
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    delete clock;
    StopBindingResolution();
    StopObjectSystem();
  }

  // The new clip is also entered in made, so callers must not destroy it themselves.
  ClipAsset* HoldingClip(float y) { return NewHoldingClip(y, made); }
  StateMachineAsset* TwoStateController() { return NewTwoStateController(made); }
  ControllerAnimationComponent* AddController(ControllerAssetBase* asset) {
    return AddControllerComponent(entity, asset);
  }

  // One frame: the graph advances, the scheduler walks stage 3 (the controller steps) and runs the
  // update pass, then stage 4 with the write pass.
  void Frame(ControllerAnimationComponent* component, float step) {
    // A failed ASSERT leaves only this helper, not the calling test, whose later checks still run.
    ASSERT_NE(component->GetGraph(), nullptr);
    component->GetGraph()->AdvanceTime(step);
    scheduler->RunStage(kControllerUpdateStage);
    scheduler->RunStage(kControllerWriteStage);
  }

  FrameClock* clock = nullptr;
  GraphStageScheduler* scheduler = nullptr;
  Entity* entity = nullptr;
  TransformComponent* transform = nullptr;
  std::vector<Object*> made;
};

TEST_F(ControllerComponentPasses, ATransitionMovesTheEntityBetweenTheHeldPositions) {
  ControllerAnimationComponent* component = AddController(TwoStateController());
  ASSERT_TRUE(component->IsBound());
  ASSERT_NE(component->GetOwnNode(), nullptr);
  // After 0.25 and 0.5 s the first state's 2 still stands. At 0.75 s the blend is half way, (2 +
  // 4) / 2 = 3, and at 1.0 s the second state's 4 is reached.
  const float expected[] = {2.0f, 2.0f, 3.0f, 4.0f};
  for (float y : expected) {
    Frame(component, 0.25f);
    EXPECT_NEAR(transform->GetLocalPosition().y, y, 1e-4f)
        << "step " << component->rig.settings->timeStep << " state time "
        << NodeMachine(*component->GetOwnNode(), 0)->currentTime << " value "
        << (component->rig.workspace->values->positions.count != 0 ? component->rig.workspace->values->Positions()[0].y : -1.0f)
        << " root slot " << component->controllerValues->rootPositionSlot;
  }
  // The value is already 4 after the fourth frame. One more frame is run before the machine is
  // asked, and it must then have settled in state 1 with the transition closed and the value
  // unchanged.
  Frame(component, 0.25f);
  const StateMachineMemory* machine = NodeMachine(*component->GetOwnNode(), 0);
  EXPECT_EQ(machine->currentState, 1);
  EXPECT_EQ(machine->inTransition, 0);
  EXPECT_NEAR(transform->GetLocalPosition().y, 4.0f, 1e-4f);
}

TEST_F(ControllerComponentPasses, RecordedFramesReplayOnlyByTheSeekLeftover) {
  ControllerAnimationComponent* component = AddController(TwoStateController());
  ASSERT_TRUE(component->history.Start(0));
  component->historyMode = 2;
  Frame(component, 0.25f);
  Frame(component, 0.25f);
  ASSERT_EQ(component->history.GetSnapshotCount(), 2u);
  // Snapshot times start at 0 although the state has already moved: the snapshot at 0 holds state
  // time 0.25 and the one at 0.25 holds 0.5. Keep this shift of one step in mind when reading the
  // seek below.
  EXPECT_FLOAT_EQ(component->history.GetStopTime(), 0.25f) << "the first snapshot is at 0, then one per frame";
  Frame(component, 0.25f);
  EXPECT_NEAR(NodeMachine(*component->GetOwnNode(), 0)->currentTime, 0.75f, 1e-5f);

  // Playback: the seek restores the second snapshot (state time 0.5) and leaves 0.05 s for the next
  // update; the controller no longer advances with the graph.
  component->historyMode = 1;
  component->ReplaySeek(0.3f);
  EXPECT_FLOAT_EQ(component->replayTime, 0.3f);
  EXPECT_NEAR(component->pendingDeltaTime, 0.05f, 1e-6f);
  EXPECT_NE(component->rig.compactRootStateSize, 0u) << "the root state became one block";
  EXPECT_NEAR(NodeMachine(*component->GetOwnNode(), 0)->currentTime, 0.5f, 1e-5f);
  // Three frames were recorded, at 0, 0.25 and 0.5. The count is taken before the playback frames
  // so that any extra recording would show.
  const size_t recorded = component->history.GetSnapshotCount();
  Frame(component, 0.25f);
  // Only the leftover is spent: 0.5 + 0.05 = 0.55, although the graph moved on by 0.25. The
  // leftover is then 0, so the next frame adds nothing.
  EXPECT_NEAR(NodeMachine(*component->GetOwnNode(), 0)->currentTime, 0.55f, 1e-5f);
  EXPECT_EQ(component->pendingDeltaTime, 0.0f);
  Frame(component, 0.25f);
  EXPECT_NEAR(NodeMachine(*component->GetOwnNode(), 0)->currentTime, 0.55f, 1e-5f);
  EXPECT_EQ(component->history.GetSnapshotCount(), recorded) << "playback records nothing";
  component->historyMode = 0;
}

TEST_F(ControllerComponentPasses, SixtyRecordedFramesReplayTheSnapshotAndSuspendTheNode) {
  ControllerAnimationComponent* component = AddController(TwoStateController());
  component->StartHistoryCapture(0);
  // The mode is 2 while recording, 1 during playback and 0 when neither runs.
  ASSERT_EQ(component->GetHistoryMode(), 2);
  for (int frame = 0; frame < 60; ++frame) {
    // A mark in the root state of each frame, so that each snapshot's root differs.
    component->rig.rootState->previousRoot.position.x = static_cast<float>(frame);
    Frame(component, 0.1f);
  }
  // A capture started with 0 keeps all 60 frames; none is dropped to make room.
  ASSERT_EQ(component->history.GetSnapshotCount(), 60u);
  // The first snapshot is at 0, so 60 frames of 0.1 s end at 59 * 0.1 = 5.9, not 6.0.
  EXPECT_NEAR(component->GetHistoryStopTime(), 5.9f, 1e-4f);
  component->StartHistoryReplay();
  EXPECT_EQ(component->GetHistoryMode(), 2) << "recording refuses playback";
  component->StopHistoryCapture();
  // Playback is accepted only now that recording has stopped. The stop keeps the snapshots, which
  // the seek below relies on.
  component->StartHistoryReplay();
  ASSERT_EQ(component->GetHistoryMode(), 1);
  EXPECT_EQ(component->GetOwnNode()->GetMemory()->componentByte, 1) << "the node no longer advances itself";

  component->SetReplayTime(2.34f);
  EXPECT_FLOAT_EQ(component->GetReplayTime(), 2.34f);
  // 2.34 falls between the snapshots at 2.3 and 2.4. The earlier one is slot 23, since slot n
  // stands at n * 0.1, and about 0.04 s is left over.
  const RecordedSnapshot& snapshot = component->history.GetSlot(23);
  EXPECT_NEAR(snapshot.time, 2.3f, 1e-4f);
  // Compared with the snapshot's own time rather than 0.04, because a time summed from many steps
  // of 0.1 carries rounding error that the strict float comparison would not forgive.
  EXPECT_FLOAT_EQ(component->pendingDeltaTime, 2.34f - snapshot.time);
  // The whole record must match byte for byte, and the mark written before each frame tells this
  // snapshot's root from its neighbours'.
  EXPECT_EQ(std::memcmp(component->rig.rootState, snapshot.rootState, sizeof(RootStateRecord)), 0);
  EXPECT_EQ(component->rig.rootState->previousRoot.position.x, snapshot.rootState->previousRoot.position.x);
  EXPECT_EQ(component->GetOwnNode()->GetMemory()->componentByte, 1) << "the image keeps the node suspended";
  component->StopHistoryCapture();
  // Stopping also ends playback. A replay time of -1 stands for no replay, and the node is
  // released to advance itself again.
  EXPECT_EQ(component->GetReplayTime(), -1.0f);
  EXPECT_EQ(component->GetOwnNode()->GetMemory()->componentByte, 0);
}

TEST_F(ControllerComponentPasses, ANegativeSpeedIsKeptOnlyWhileRecordingAndSuspendsTheNode) {
  ControllerAnimationComponent* component = AddController(TwoStateController());
  ControllerNode* node = component->GetOwnNode();
  ASSERT_NE(node, nullptr);
  component->SetSpeed(-1.0f);
  // Outside a recording a negative speed becomes 0, both in the component and in the request
  // passed to the node, and the node is not suspended.
  EXPECT_EQ(component->speed, 0.0f);
  EXPECT_EQ(node->GetRequests()->speed, 0.0f);
  EXPECT_EQ(node->GetMemory()->componentByte, 0);
  component->StartHistoryCapture(10);
  // The speed has to be set again: the first -1 was stored as 0, so starting a capture has nothing
  // negative to bring back.
  component->SetSpeed(-1.0f);
  EXPECT_EQ(component->speed, -1.0f);
  EXPECT_EQ(node->GetRequests()->speed, -1.0f);
  EXPECT_EQ(component->GetOwnNode()->GetMemory()->componentByte, 1);
  component->SetSpeed(2.0f);
  // A forward speed lifts the suspension even though the recording still runs.
  EXPECT_EQ(component->GetOwnNode()->GetMemory()->componentByte, 0);
  component->SetSpeed(-1.0f);
  // The speed is -1 and the node suspended at this point, so the stop has to undo both. Otherwise
  // a backward speed would outlive the recording that allowed it.
  component->StopHistoryCapture();
  EXPECT_EQ(component->speed, 0.0f) << "stopping leaves no backward speed";
  EXPECT_EQ(component->GetOwnNode()->GetMemory()->componentByte, 0);
}

TEST_F(ControllerComponentPasses, AFailedFlatCopyKeepsTheLiveRootStateAndTheNextUpdateRuns) {
  ControllerAnimationComponent* component = AddController(TwoStateController());
  RootStateRecord* live = component->rig.rootState;
  ASSERT_NE(live, nullptr);
  {
    ReportCapture reports;
    TestBlobAllocator failing;
    // The copy is made to fail at its first allocation. It must answer false with a single report
    // and keep nothing allocated, which live == 0 shows.
    failing.failAt = 0;
    EXPECT_FALSE(CompactRootState(component->rig, failing, component->rigAllocator));
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(failing.live, 0);
  }
  // The same pointer and a compact size of 0 show that the old state was neither replaced nor
  // marked as one block. The frame after this proves that it is still usable.
  EXPECT_EQ(component->rig.rootState, live);
  EXPECT_EQ(component->rig.compactRootStateSize, 0u);
  Frame(component, 0.25f);
  EXPECT_NEAR(NodeMachine(*component->GetOwnNode(), 0)->currentTime, 0.25f, 1e-5f);
  // Preparing a capture makes the same copy with working memory. A size other than 0 is the sign
  // that the root state is now one block.
  component->PrepareForHistoryCapture();
  EXPECT_NE(component->rig.compactRootStateSize, 0u) << "with memory the copy is made";
}

// With all ones an alignment takes the whole error into account; with all zeros it leaves the
// motion as it was.
constexpr float kFullWeights[4] = {1, 1, 1, 1};
constexpr float kNoWeights[4] = {0, 0, 0, 0};

TEST_F(ControllerComponentPasses, AlignmentWindowsStartNowMoveToTheNextPassOrNotAtAll) {
  ControllerAnimationComponent* component = AddController(NewOneClipController(HoldingClip(1.0f), made, 1));
  ASSERT_TRUE(component->IsBound());
  Frame(component, 0.25f);
  Frame(component, 0.25f);
  StateInfo state{};
  ASSERT_TRUE(GetLayerStateInfo(component->GetOwnNode(), 0, 0, &state));
  const float now = state.normalizedTime;  // the fraction of the 1 s state
  // The table below needs a time later than 0.1 and earlier than 0.9: only then is its first
  // window ahead, its second open and its third over.
  ASSERT_GT(now, 0.2f);
  ASSERT_LT(now, 0.8f);
  // With now at 0.5, the window 0.9 to 0.95 stays as given, 0.1 to 0.9 becomes 0.5 to 0.9, and 0
  // to 0.1 has both ends raised by 1 to 1.0 and 1.1. The moved start is kept in the component, the
  // end in the rig settings.
  struct Case {
    float startTime, endTime;
    float expectedStart, expectedEnd;
  } cases[] = {
      {0.9f, 0.95f, 0.9f, 0.95f},  // later in this pass
      {0.1f, 0.9f, now, 0.9f},     // open already: begins now
      {0.0f, 0.1f, 1.0f, 1.1f},    // over in this pass: the next one
  };
  for (const Case& c : cases) {
    component->StartTargetAlignment(Float3{1, 0, 0}, Quat{0, 0, 0, 0}, 0, kFullWeights, c.startTime, c.endTime);
    ASSERT_TRUE(component->IsAligning()) << c.startTime;
    EXPECT_NEAR(component->alignStartTime, c.expectedStart, 1e-5f) << c.startTime;
    EXPECT_NEAR(component->rig.settings->targetTime, c.expectedEnd, 1e-5f) << c.startTime;
    // The rotation passed in is all zeros, which is no valid rotation; w = 1 shows that it was
    // replaced.
    EXPECT_EQ(component->alignRotation.w, 1.0f) << "a zero rotation becomes the identity";
    // The state's key is stored so that AlignToTarget can tell when the layer has gone on to
    // another state.
    EXPECT_EQ(component->alignStateKey, static_cast<int32_t>(state.matchIdC));
    // A second start during this alignment changes nothing.
    component->StartTargetAlignment(Float3{9, 9, 9}, Quat{0, 0, 0, 1}, 1, kNoWeights, 0.5f, 0.6f);
    EXPECT_EQ(component->alignPosition.x, 1.0f);
    EXPECT_EQ(component->rig.settings->targetPart, 0);
    // Needed between the cases: while an alignment is running, the next start would be ignored and
    // its expected window never set.
    component->StopTargetAlignment(false);
    EXPECT_FALSE(component->IsAligning());
  }
  // The window 0.9 to 1.0 is still ahead and the weights are full, so the part number is the only
  // reason left for refusing.
  component->StartTargetAlignment(Float3{1, 0, 0}, Quat{0, 0, 0, 1}, 6, kFullWeights, 0.9f, 1.0f);
  EXPECT_FALSE(component->IsAligning()) << "no part 6";
  // Without the node flag a window already over in this pass is not moved to the next one.
  ControllerAnimationComponent* plain = AddController(NewOneClipController(HoldingClip(1.0f), made));
  Frame(plain, 0.25f);
  Frame(plain, 0.25f);
  // The same window as the third case above, which was moved to 1.0 to 1.1. Here the start is
  // dropped instead, because the controller was built without that argument.
  plain->StartTargetAlignment(Float3{1, 0, 0}, Quat{0, 0, 0, 1}, 0, kFullWeights, 0.0f, 0.1f);
  EXPECT_FALSE(plain->IsAligning());
}

TEST_F(ControllerComponentPasses, NoAlignmentStartsDuringATransitionOrWithoutLayers) {
  ControllerAnimationComponent* component = AddController(TwoStateController());
  // Three frames bring the machine to 0.75 s, half way through the transition, where the blended
  // position is 3.
  for (int i = 0; i < 3; ++i) Frame(component, 0.25f);
  ASSERT_TRUE(IsInTransition(component->GetOwnNode(), 0));
  component->StartTargetAlignment(Float3{1, 0, 0}, Quat{0, 0, 0, 1}, 0, kFullWeights, 0.9f, 1.0f);
  EXPECT_FALSE(component->IsAligning());

  ControllerAnimationComponent* layerless = AddController(NewOneClipController(nullptr, made, 0, false));
  ASSERT_TRUE(layerless->IsBound());
  layerless->StartTargetAlignment(Float3{1, 0, 0}, Quat{0, 0, 0, 1}, 0, kFullWeights, 0.0f, 1.0f);
  EXPECT_FALSE(layerless->IsAligning());
  // Even an alignment left over from elsewhere reads no layer 0 there.
  layerless->alignStartTime = 0.0f;
  layerless->AlignToTarget();
  EXPECT_EQ(layerless->alignCompleted, 0);
  EXPECT_TRUE(layerless->IsAligning());
  layerless->alignStartTime = -1.0f;
}

// Sets up an alignment and then replaces the step's motion with round numbers, so the tests can
// call AlignToTarget directly and work out its result by hand.
class ControllerAlignment : public ControllerComponentPasses {
 protected:
  // A bound one-state component with a motion record, at state time 0.5 of its 1 s state.
  ControllerAnimationComponent* Aligned(const float weights[4], float endTime) {
    ControllerAnimationComponent* component = AddController(NewOneClipController(HoldingClip(1.0f), made));
    // Whether a motion record exists is decided while binding. The flag therefore comes before the
    // rebind, and setting it later would leave the motion pointer null.
    component->applyMotionToEntity = 1;
    component->Rebind(true);
    EXPECT_TRUE(component->EnsureBound());
    Frame(component, 0.25f);
    Frame(component, 0.25f);
    // The record belongs to the component's workspace and is only borrowed here. It is read after
    // the rebind, since a pointer taken earlier would belong to the previous binding.
    motion = component->rig.workspace->motion;
    EXPECT_NE(motion, nullptr);
    // The rotation is a quarter turn about z. The window opens at 0.5, where the state stands now,
    // so an end time of 0.5 gives a window of no length.
    component->StartTargetAlignment(Float3{1, 0, 0}, Quat{0, 0, 0.7071068f, 0.7071068f}, 0, weights, 0.5f, endTime);
    EXPECT_TRUE(component->IsAligning());
    // The step's own motion: 0.25 s at (0, 0, 2) per second, no turn, the part on the root.
    RootMotionOutput::Reset(motion);
    motion->deltaTime = 0.25f;
    motion->velocity = Vector4f{0, 0, 2, 0};
    motion->rootTransform = PoseTransform::Identity();
    component->rig.settings->timeStep = 0.25f;
    // With the previous root at the identity, the step's own motion alone places the root at 0.25
    // * 2 = 0.5 along z.
    component->rig.rootState->previousRoot = PoseTransform::Identity();
    return component;
  }
  RootMotionOutput* motion = nullptr;
};

// The weights scale the correction and not the window. An alignment of no weight must therefore
// still end, or it would make the component ignore later starts.
TEST_F(ControllerAlignment, NoWeightsLeaveTheMotionButEndTheAlignmentAtTheWindowsEnd) {
  ControllerAnimationComponent* component = Aligned(kNoWeights, 0.5f);
  component->AlignToTarget();
  EXPECT_NEAR(motion->velocity.x, 0.0f, 1e-5f);
  EXPECT_NEAR(motion->velocity.z, 2.0f, 1e-5f);
  EXPECT_NEAR(motion->angularVelocity.z, 0.0f, 1e-5f);
  // The step of 0.25 reaches the window's end at 0.5: the alignment is over.
  EXPECT_FALSE(component->IsAligning());
}

TEST_F(ControllerAlignment, ARemainingWindowOfZeroAppliesTheWholeCorrectionInOneStep) {
  ControllerAnimationComponent* component = Aligned(kFullWeights, 0.5f);
  // Written straight into the settings, because a start with this window would not be accepted
  // unchanged. What remains of the window counts as nothing instead of going negative.
  component->rig.settings->targetTime = 0.2f;  // the window ended before this step began
  component->AlignToTarget();
  // Predicted root (0, 0, 0.5); the target (1, 0, 0) is (1, 0, -0.5) from there: the step's delta
  // becomes (1, 0, 0) over 0.25 s, with the whole quarter turn about z.
  EXPECT_NEAR(motion->velocity.x, 4.0f, 1e-4f);
  EXPECT_NEAR(motion->velocity.y, 0.0f, 1e-4f);
  EXPECT_NEAR(motion->velocity.z, 0.0f, 1e-4f);
  // A quarter turn is 1.5708 rad; made within the 0.25 s step it gives about 6.283 rad/s.
  EXPECT_NEAR(motion->angularVelocity.z, 1.5707963f / 0.25f, 1e-3f);
  EXPECT_FALSE(component->IsAligning());
}

TEST_F(ControllerAlignment, AStepThroughPartOfTheWindowCorrectsByItsShare) {
  ControllerAnimationComponent* component = Aligned(kFullWeights, 1.0f);
  // The component's own weight is changed, as the shared array is constant. With the fourth weight
  // at 0 this test looks only at the position part of the correction.
  component->alignWeights[3] = 0.0f;
  component->AlignToTarget();
  // At 0.5 after a step of share 0.25 the window has 1 - 0.25 left: a third of the error (1, 0, -0.5).
  const float third = 1.0f / 3.0f;
  // Multiplying by the step turns the velocity back into a distance. The share is 0.25 / 0.75 =
  // 1/3, so x moves by 0.333, and z by 0.5 - 0.167 = 0.333.
  EXPECT_NEAR(motion->velocity.x * 0.25f, third * 1.0f, 1e-4f);
  EXPECT_NEAR(motion->velocity.z * 0.25f, 0.5f - third * 0.5f, 1e-4f);
  // The state stands at 0.5 and the window ends at 1.0, so more steps are to follow.
  EXPECT_TRUE(component->IsAligning());
  // A state that is no longer the alignment's completes it at once.
  component->alignStateKey = component->alignStateKey + 1;
  component->AlignToTarget();
  EXPECT_EQ(component->alignCompleted, 1);
  EXPECT_FALSE(component->IsAligning());
}

TEST_F(ControllerComponentPasses, TheUnscaledModeTakesTheUnscaledStepOnlyWithTheGlobalFlag) {
  ControllerAnimationComponent* component = AddController(TwoStateController());
  component->updateMode = kUpdateIgnoringTimeScale;
  DynamicArray<GraphOutputEntry> list;
  // The stage is run directly on a hand-made list with one entry, so the step it takes can be read
  // without the scheduler or a write pass.
  list.PushBack(GraphOutputEntry{component->GetGraph(), component, 0, component->GetOwnNode(), 0});
  component->GetGraph()->AdvanceTime(0.125f);
  for (bool flag : {false, true}) {
    SetGlobalModeFlag(flag);
    ControllerAnimationComponent::RunStage(list, true, false, false);
    // The graph was advanced by 0.125 and the clock holds 0.5. With the flag off the graph's step
    // is used even in the unscaled mode; with it on the clock's step wins.
    EXPECT_FLOAT_EQ(component->rig.settings->timeStep, flag ? 0.5f : 0.125f) << flag;
  }
  // The loop leaves the flag on, so the 0.125 expected here shows that the update mode decides too
  // and not the flag alone.
  component->updateMode = kUpdatePerFrame;
  ControllerAnimationComponent::RunStage(list, true, false, false);
  EXPECT_FLOAT_EQ(component->rig.settings->timeStep, 0.125f) << "other modes always take the graph's step";
  list.FreeStorage();
}

TEST_F(ControllerComponentPasses, RootMotionWithoutVelocityOrConsumedLeavesTheTransform) {
  auto* catcher = static_cast<MotionCatcher*>(
      CreateObjectOfType(&MotionCatcher::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  entity->AddComponentInternal(catcher);
  ControllerAnimationComponent* component = AddController(TwoStateController());
  component->applyMotionToEntity = 1;
  transform->SetLocalPosition(Float3{1, 2, 3});
  // ApplyRootMotionToTransform is called directly here, so the busy bit is set by hand around
  // these calls and taken away before ApplyRootMotion runs.
  component->busyFlags |= kBusyApplyingRootMotion;
  component->velocity = Float3{0, 0, 0};
  component->angularVelocity = Float3{0, 0, 0};
  component->ApplyRootMotionToTransform();
  // The message goes out even when there is no velocity; only the move of the transform is left
  // out.
  EXPECT_EQ(catcher->received, 1);
  EXPECT_EQ(transform->GetLocalPosition().x, 1.0f) << "no velocity: untouched";

  // Moving, but consumed by the receiver: kept; the root state then takes the transform's placement.
  catcher->consume = true;
  component->velocity = Float3{1, 0, 0};
  // Placed away from the transform's (1, 2, 3), so a consumed motion that was applied all the same
  // would show as x = 9.
  component->rig.rootState->previousRoot.position = Vector4f{9, 9, 9, 0};
  component->ApplyRootMotionToTransform();
  EXPECT_EQ(catcher->received, 2);
  EXPECT_EQ(transform->GetLocalPosition().x, 1.0f);
  component->busyFlags &= ~kBusyApplyingRootMotion;
  // The receiver still consumes, so the transform stays at (1, 2, 3) and the root state is brought
  // to it. Without that the root would remain at (9, 9, 9), apart from the entity.
  component->ApplyRootMotion();
  EXPECT_FLOAT_EQ(component->GetRootPosition().x, transform->GetWorldPosition().x);
  EXPECT_FLOAT_EQ(component->GetRootPosition().z, transform->GetWorldPosition().z);

  // Not consumed and moving: the transform takes the root state's placement.
  catcher->consume = false;
  component->busyFlags |= kBusyApplyingRootMotion;
  // The velocity is still (1, 0, 0) from above, so the motion counts as moving. The transform
  // takes the root's placement itself and does not add the velocity: x becomes 5.
  component->rig.rootState->previousRoot.position = Vector4f{5, 6, 7, 0};
  component->ApplyRootMotionToTransform();
  EXPECT_FLOAT_EQ(transform->GetWorldPosition().x, 5.0f);
  component->busyFlags &= ~kBusyApplyingRootMotion;
}

TEST_F(ControllerComponentPasses, ClipEventsSwitchedOffFireNothingAndEmptyThePlayback) {
  ControllerAnimationComponent* component = AddController(TwoStateController());
  component->fireClipEvents = 0;
  ClipAsset* clip = HoldingClip(1.0f);
  ClipEvent event{};
  // The time lies inside the record's span of 0 to 1 and the weight is full, so the event would be
  // due if events were switched on.
  event.time = 0.5f;
  clip->SetEvents(&event, 1);
  WeightedClip record{};
  record.clip = clip;
  record.previousTime = 0.0f;
  record.currentTime = 1.0f;
  record.weight = 1.0f;
  record.speed = 1.0f;
  component->clipPlayback.PushBack(record);
  component->FireClipEvents();
  // The records are dropped even though nothing fires; otherwise they would pile up and fire late
  // once events are switched on again. The busy bit must be clear on this path as well.
  EXPECT_EQ(component->clipPlayback.size, 0u);
  EXPECT_EQ(component->busyFlags & kBusyFiringClipEvents, 0u);
}

}  // namespace

namespace {

TEST_F(ControllerComponentPasses, AnOverrideOfThePlayingControllerKeepsTheStateTimeAPlainAssetRebinds) {
  StateMachineAsset* playing = TwoStateController();
  ControllerAnimationComponent* component = AddController(playing);
  Frame(component, 0.25f);
  Frame(component, 0.125f);
  ControllerNode* node = component->GetOwnNode();
  ASSERT_NE(node, nullptr);
  EXPECT_NEAR(NodeMachine(*node, 0)->currentTime, 0.375f, 1e-5f);

  auto* wrapper = static_cast<ControllerOverrideAsset*>(
      CreateObjectOfType(&ControllerOverrideAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  made.push_back(wrapper);
  // The wrapper refers to its controller by object id and is given no clip replacements here, so
  // it plays exactly the machines that are already running.
  wrapper->SetController(playing->GetObjectId());
  component->SetController(wrapper);
  // The stored asset id changes to the wrapper while the node stays the same object, so no rebuild
  // took place. The state time goes on from 0.375 and the next 0.125 brings it to 0.5.
  EXPECT_EQ(component->controllerAsset, wrapper->GetObjectId());
  EXPECT_EQ(component->GetOwnNode(), node) << "the same machines play on";
  EXPECT_TRUE(component->IsBound());
  EXPECT_NEAR(NodeMachine(*node, 0)->currentTime, 0.375f, 1e-5f);
  Frame(component, 0.125f);
  EXPECT_NEAR(NodeMachine(*component->GetOwnNode(), 0)->currentTime, 0.5f, 1e-5f);

  // Built in the same way as the playing controller but a separate object. It is therefore the
  // asset's identity and not its content that decides whether playback carries on.
  StateMachineAsset* other = TwoStateController();
  component->SetController(other);
  EXPECT_EQ(component->controllerAsset, other->GetObjectId());
  ASSERT_TRUE(component->IsBound());
  EXPECT_EQ(NodeMachine(*component->GetOwnNode(), 0)->currentTime, 0.0f) << "a new controller starts over";
}

}  // namespace

namespace {

// Hashes the characters without the terminating zero. Clip keys, skeleton identifiers and the
// expected state id all go through here, so a bone and its curve meet only if both use the same
// path text.
uint32_t PathHash(const char* path) { return Crc32(path, std::strlen(path)); }

// A skeleton asset of two nodes: the root (path hash 0) and "Child" below it, whose reference pose
// stands at (0, 0.5, 0).
SkeletonAsset* NewChildSkeleton(std::vector<Object*>& made) {
  RegionBlobAllocator blobs{kMemoryTagDefault};
  Skeleton* skeleton = NewSkeleton(2, 0, blobs);
  // The first number is the parent's index: -1 for the root and 0 for the child, which stands
  // after its parent in the array.
  skeleton->Nodes()[0] = SkeletonNode{-1, -1};
  skeleton->Nodes()[1] = SkeletonNode{0, -1};
  skeleton->Identifiers()[0] = 0;
  skeleton->Identifiers()[1] = PathHash("Child");
  SkeletonPose* pose = BlobBuilder::NewPoseArray(skeleton, blobs);
  pose->Transforms()[1].position = Vector4f{0, 0.5f, 0, 0};
  // The description is built from the skeleton and the pose, so the pose has to be filled in
  // before this call.
  RigDescription* description = RigDescription::Build(skeleton, pose, nullptr, nullptr, nullptr, -1, nullptr, blobs);
  auto* asset = static_cast<SkeletonAsset*>(
      CreateObjectOfType(&SkeletonAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  EXPECT_TRUE(asset->SetRigDescription(description, nullptr));
  RigDescription::ReleaseNodeMaps(description, blobs);
  BlobAllocator::FreeWithChild(pose, blobs);
  // The build's inputs are freed only after SetRigDescription has returned. The two arrays go
  // before the skeleton, because they are reached through it.
  BlobAllocator::FreeIfPresent(skeleton->Nodes(), blobs);
  BlobAllocator::FreeIfPresent(skeleton->Identifiers(), blobs);
  blobs.Free(skeleton);
  made.push_back(asset);
  return asset;
}

// Adds a real child transform that the skeleton's second node can drive, and lets each test choose
// whether the pose goes through the rig's matrices or straight to the transforms.
class ControllerSkeletonPose : public ControllerComponentPasses {
 protected:
  void SetUp() override {
    ControllerComponentPasses::SetUp();
    // The offset keeps local and world results apart: a child at local x = 1 stands at world x =
    // 11.
    transform->SetLocalPosition(Float3{10, 0, 0});
    child = NewRuntimeNode("Child", transform, kMemoryTagDefault);
  }
  void TearDown() override {
    // The owner is fetched while the child still exists. Both must be gone before the base
    // TearDown destroys the parent transform and stops the object system.
    Entity* owner = child->GetOwner();
    owner->GetComponentSlots().size -= 1;
    DestroyObjectNow(child);
    DestroyObjectNow(owner);
    ControllerComponentPasses::TearDown();
  }
  // A component playing one clip that holds Child's position at (1, 2, 3), over the two-node skeleton.
  ControllerAnimationComponent* AddPosingController(uint8_t bindToTransforms) {
    // Both samples are the same (1, 2, 3), so the held position does not depend on the time
    // played.
    ClipAsset* clip = NewSampledClip({PositionKey(PathHash("Child"))}, 3, {1, 2, 3, 1, 2, 3}, 1.0f);
    // This helper is not given the list, unlike the controller helpers, so the clip has to be
    // entered by hand to be destroyed in TearDown.
    made.push_back(clip);
    StateMachineAsset* controller = NewOneClipController(clip, made);
    SkeletonAsset* skeleton = NewChildSkeleton(made);
    auto* component = static_cast<ControllerAnimationComponent*>(CreateObjectOfType(
        &ControllerAnimationComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    // The assets and the binding choice are set before the component joins the entity and setup
    // completes, because the tests expect it bound as soon as this returns.
    component->controllerAsset = controller->GetObjectId();
    component->skeletonAsset = skeleton->GetObjectId();
    component->bindToTransforms = bindToTransforms;
    entity->AddComponentInternal(component);
    entity->CompleteSetup(kSetupCreatedAtRunTime);
    return component;
  }
  TransformComponent* child = nullptr;
};

TEST_F(ControllerSkeletonPose, WithoutTransformBindingThePoseGoesThroughGlobalMatricesToTheExposedTransforms) {
  ControllerAnimationComponent* component = AddPosingController(0);
  ASSERT_TRUE(component->IsBound());
  ASSERT_NE(component->rig.skeletonValues, nullptr);
  // Node 1 was matched to the transform named Child, which is what lets the pose reach it.
  EXPECT_EQ(component->rig.skeletonValues->nodeTransforms[1], child);
  EXPECT_NE(component->evalConstants.nodeBindings, nullptr);
  EXPECT_EQ(component->evalConstants.wantPose, 0);
  Frame(component, 0.25f);
  EXPECT_EQ(component->rig.rootState->secondFlag, 1) << "the pose was written through the global matrices";
  const Float3 local = child->GetLocalPosition();
  EXPECT_NEAR(local.x, 1.0f, 1e-4f);
  EXPECT_NEAR(local.y, 2.0f, 1e-4f);
  EXPECT_NEAR(local.z, 3.0f, 1e-4f);
  EXPECT_NEAR(child->GetWorldPosition().x, 11.0f, 1e-4f);
  EXPECT_NEAR(transform->GetLocalPosition().x, 10.0f, 1e-4f) << "the entity's own transform is not posed";

  // Starts as an invalid pointer that is never dereferenced, so the null expected below must have
  // been written by the call. The rotation likewise starts away from the identity.
  PoseMatrixArray* temporary = reinterpret_cast<PoseMatrixArray*>(uintptr_t{1});
  Quat rootRotation{1, 0, 0, 0};
  PoseMatrixArray* matrices = component->GetWorldPoseMatrices(&temporary, 0, &rootRotation);
  EXPECT_EQ(temporary, nullptr);
  // After the write pass the workspace's own matrices are handed out. The caller has nothing to
  // release, which the null temporary signals.
  ASSERT_EQ(matrices, component->rig.workspace->matrices);
  const Vector4f& position = matrices->Matrices()[1].columns[3];
  EXPECT_NEAR(position.x, 11.0f, 1e-4f);
  EXPECT_NEAR(position.y, 2.0f, 1e-4f);
  EXPECT_NEAR(rootRotation.w, 1.0f, 1e-5f);
}

TEST_F(ControllerSkeletonPose, BoundToTransformsThePoseWrittenByteStaysClearAndNoMatricesAreKept) {
  transform->SetLocalScale(Float3{2, 2, 2});
  ControllerAnimationComponent* component = AddPosingController(1);
  ASSERT_TRUE(component->IsBound());
  EXPECT_FLOAT_EQ(component->rig.rootState->previousRoot.scale.x, 2.0f) << "the root takes the lossy world scale";
  Frame(component, 0.25f);
  EXPECT_EQ(component->rig.rootState->secondFlag, 0);
  // The local value is the clip's 2 whatever the parent's scale of 2, since that scale shows only
  // in world space.
  EXPECT_NEAR(child->GetLocalPosition().y, 2.0f, 1e-4f) << "the clip's value goes to the transform directly";
  PoseMatrixArray* temporary = reinterpret_cast<PoseMatrixArray*>(uintptr_t{1});
  Quat rootRotation{};
  EXPECT_EQ(component->GetWorldPoseMatrices(&temporary, 0, &rootRotation), nullptr) << "a light workspace has none";
  EXPECT_EQ(temporary, nullptr);
}

TEST_F(ControllerSkeletonPose, BeforeTheWritePassTheWorldMatricesAreBuiltFromThePose) {
  transform->SetLocalScale(Float3{2, 2, 2});
  ControllerAnimationComponent* component = AddPosingController(0);
  Frame(component, 0.25f);
  ASSERT_EQ(component->rig.rootState->secondFlag, 1);
  component->GetGraph()->AdvanceTime(0.25f);
  // Only the update stage runs, not the write stage. The workspace matrices are thus no longer
  // marked as holding the current pose, and a query has to build its own.
  scheduler->RunStage(kControllerUpdateStage);
  ASSERT_EQ(component->rig.rootState->secondFlag, 0) << "the update clears the byte";

  PoseMatrixArray* temporary = nullptr;
  Quat rootRotation{};
  PoseMatrixArray* matrices = component->GetWorldPoseMatrices(&temporary, 1, &rootRotation);
  ASSERT_NE(matrices, nullptr);
  // This time the result is the temporary itself, and the caller must give it back through
  // ReleaseTemporaryPoseMatrices.
  EXPECT_EQ(matrices, temporary);
  EXPECT_NE(matrices, component->rig.workspace->matrices);
  // Node 0 carries the root's world placement (scale 2); node 1 is the last pose's (1, 2, 3) under it.
  EXPECT_NEAR(matrices->Matrices()[0].columns[3].x, 10.0f, 1e-4f);
  EXPECT_NEAR(matrices->Matrices()[0].columns[0].x, 2.0f, 1e-4f);
  // The root's scale applies to the child's offset: x = 10 + 2 * 1 = 12 and y = 0 + 2 * 2 = 4.
  EXPECT_NEAR(matrices->Matrices()[1].columns[3].x, 12.0f, 1e-4f);
  EXPECT_NEAR(matrices->Matrices()[1].columns[3].y, 4.0f, 1e-4f);
  EXPECT_NEAR(rootRotation.w, 1.0f, 1e-5f);
  ControllerAnimationComponent::ReleaseTemporaryPoseMatrices(temporary);
  // Releasing null has to be accepted, so callers may release the temporary without asking whether
  // one was made.
  ControllerAnimationComponent::ReleaseTemporaryPoseMatrices(nullptr);
}

TEST_F(ControllerSkeletonPose, MotionIsWantedForGenericRigsOnlyWhenMotionIsApplied) {
  ControllerAnimationComponent* component = AddPosingController(1);
  EXPECT_EQ(component->evalConstants.wantMotion, 0) << "no motion applied, no root curves";
  EXPECT_EQ(component->evalConstants.singlePose, component->rig.settings->noSecondPose);
  component->applyMotionToEntity = 1;
  // The wish for motion is read while binding, so changing the flag alone would leave the
  // constants and the missing motion record as they were.
  component->Rebind(false);
  ASSERT_TRUE(component->IsBound());
  EXPECT_NE(component->rig.workspace->motion, nullptr);
  EXPECT_EQ(component->evalConstants.wantMotion, 1);
  EXPECT_EQ(component->evalConstants.wantPose, 0);
}

}  // namespace

namespace {

TEST_F(ControllerComponentPasses, SampleClipPosesTheEntityThroughAOneClipController) {
  StateMachineAsset* controller = TwoStateController();
  ControllerAnimationComponent* component = AddController(controller);
  ClipAsset* clip = HoldingClip(4.0f);
  // Named before it is sampled, because the single state takes its id from the hash of the clip's
  // name.
  clip->SetName("Lift");
  transform->SetLocalPosition(Float3{0, 0, 0});
  ASSERT_TRUE(component->SampleClip(clip, 0.5f));
  EXPECT_NEAR(transform->GetLocalPosition().y, 4.0f, 1e-4f);

  // The one-clip controller: one layer over one machine of one state named by the clip.
  const ControllerDefinition* single = component->preview.definition;
  ASSERT_NE(single, nullptr);
  ASSERT_EQ(single->layerCount, 1u);
  ASSERT_EQ(single->stateMachineCount, 1u);
  const LayerDefinition* layer = RecordArrayElement<LayerDefinition>(single->layers, 0);
  EXPECT_EQ(layer->ikMessageEnabled, 1);
  EXPECT_TRUE(HumanoidPoseMask::Test(&layer->humanoidMask, 0));
  const StateMachineDefinition* machine = RecordArrayElement<StateMachineDefinition>(single->stateMachines, 0);
  ASSERT_EQ(machine->stateCount, 1u);
  EXPECT_EQ(RecordArrayElement<StateDefinition>(machine->states, 0)->matchIdA, PathHash("Lift"));
  const ControllerDefinition* source = controller->GetDefinition(true);
  // The one-clip definition has as many value bindings as the controller it stands in for,
  // although it plays only one clip.
  EXPECT_EQ(single->valueBindings.Get<ValueBindingSet>()->count, source->valueBindings.Get<ValueBindingSet>()->count);

  // A second sample replaces the first set; the controller's own playback is untouched.
  ASSERT_TRUE(component->SampleClip(HoldingClip(2.0f), 0.0f));
  EXPECT_NEAR(transform->GetLocalPosition().y, 2.0f, 1e-4f);
  Frame(component, 0.25f);
  EXPECT_NEAR(transform->GetLocalPosition().y, 2.0f, 1e-4f) << "state A plays on";
  // Releasing drops the definition and unbinds the preview rig, which is kept apart from the rig
  // of the normal playback.
  component->ReleasePreviewSet();
  EXPECT_EQ(component->preview.definition, nullptr);
  EXPECT_EQ(component->preview.rig.bound, 0);
}

TEST_F(ControllerComponentPasses, SampleClipAnswersFalseWithoutAControllerOrForATrackClip) {
  auto* component = static_cast<ControllerAnimationComponent*>(CreateObjectOfType(
      &ControllerAnimationComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  entity->AddComponentInternal(component);
  entity->CompleteSetup(kSetupCreatedAtRunTime);
  // The clip holds 4, so a height that stays at 1 proves that a refused sample wrote nothing.
  transform->SetLocalPosition(Float3{0, 1, 0});
  ClipAsset* clip = HoldingClip(4.0f);
  EXPECT_FALSE(component->SampleClip(clip, 0.5f)) << "no controller asset: the caller samples the curves";
  EXPECT_NEAR(transform->GetLocalPosition().y, 1.0f, 1e-6f);
  EXPECT_EQ(component->preview.definition, nullptr);

  component->controllerAsset = TwoStateController()->GetObjectId();
  // The controller is now present, so the legacy setting is the only reason left for the refusal.
  clip->SetLegacy(true);
  EXPECT_FALSE(component->SampleClip(clip, 0.5f)) << "a clip played from its tracks";
  EXPECT_NEAR(transform->GetLocalPosition().y, 1.0f, 1e-6f);
  EXPECT_FALSE(component->SampleClip(nullptr, 0.5f));
}

}  // namespace

namespace {

TEST_F(ControllerComponentPasses, BindingGathersTheClipsCopiesLayerMasksAndRestoresStartingValues) {
  // Must be set before the controller is added: binding takes the height found then as the
  // starting value that RestoreDefaultValues brings back.
  transform->SetLocalPosition(Float3{0, 0.5f, 0});
  StateMachineAsset* controller = TwoStateController();
  ControllerAnimationComponent* component = AddController(controller);
  ASSERT_TRUE(component->IsBound());
  ASSERT_EQ(component->clips.size, 2u);
  // One clip for each state, in the order of the controller's own list, so an index means the same
  // clip in both.
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(component->clips[i]->GetObjectId(), controller->Clips()[i]);
  EXPECT_EQ(component->propertyRenderers.size, 0u) << "the clips drive no renderer property";
  auto* mixer = dynamic_cast<LayerMixerNode*>(component->GetOwnNode()->GetLayerMixer());
  ASSERT_NE(mixer, nullptr);
  ASSERT_GE(mixer->layers.size, 1u);
  // Layer 0 takes its value mask from slot 0 of the binding set.
  EXPECT_EQ(mixer->layers[0].valueMask, component->clipBindings->core->pointerSlots[0]);
  EXPECT_EQ(mixer->layers[0].blendsMotion, 1) << "the first layer always moves the root";
  EXPECT_EQ(component->controllerNodes.size, 1u);

  Frame(component, 0.25f);
  ASSERT_NEAR(transform->GetLocalPosition().y, 2.0f, 1e-4f);
  component->RestoreDefaultValues();
  EXPECT_NEAR(transform->GetLocalPosition().y, 0.5f, 1e-4f) << "the starting value comes back";
  // Restoring writes the values once and does not stop playback, so the next frame puts the
  // state's 2 back.
  Frame(component, 0.25f);
  EXPECT_NEAR(transform->GetLocalPosition().y, 2.0f, 1e-4f);
  component->Rebind(true);
  EXPECT_NEAR(transform->GetLocalPosition().y, 0.5f, 1e-4f) << "a full rebind restores first";
  EXPECT_TRUE(component->IsBound());
}

}  // namespace

namespace {

// Covers a component without a controller asset, whose clips and bindings come from a node tree
// that the test owns.
TEST_F(ControllerComponentPasses, AnExternalClipNodeIsBoundThroughTheClipsItGathers) {
  auto* component = static_cast<ControllerAnimationComponent*>(CreateObjectOfType(
      &ControllerAnimationComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  entity->AddComponentInternal(component);
  entity->CompleteSetup(kSetupCreatedAtRunTime);
  EXPECT_FALSE(component->IsBound()) << "no controller and no graph";

  RegionBlobAllocator blobs{kMemoryTagAnimationNodes};
  ClipAsset* clip = HoldingClip(3.0f);
  ClipNode* node = AnimationNode::NewIn<ClipNode>(blobs);
  ASSERT_NE(node, nullptr);
  node->SetClip(clip);
  // The source is set before Bind, which gathers its clips from it. Without a source the component
  // stayed unbound above.
  component->SetOutputSource(node, 0);
  component->Bind();
  ASSERT_TRUE(component->IsBound());
  ASSERT_EQ(component->clips.size, 1u);
  EXPECT_EQ(component->clips[0], clip);
  // With no controller to supply a binding set, the component has made one for these clips and is
  // responsible for it.
  EXPECT_EQ(component->ownsClipBindings, 1);
  EXPECT_EQ(component->GetOwnNode(), nullptr) << "an external graph drives the component";
  // Updates and writes in one call, without the scheduler's stages. Playing is enough, as the clip
  // holds the same value throughout.
  component->EvaluateNow(0.25f);
  EXPECT_NEAR(transform->GetLocalPosition().y, 3.0f, 1e-4f);

  // Taken down from the user to the used: unbind, detach the output, then clean up and release the
  // node, so the component never points at a freed tree.
  component->Unbind();
  component->SetOutputSource(nullptr, 0);
  AnimationNode::CleanupTree(node);
  node->ReleaseTree(blobs);
}

}  // namespace
