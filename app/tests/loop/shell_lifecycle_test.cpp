// The pause state driven by window focus, quit negotiation and the destruction passes, on a live
// object system with the settings, the input manager and the build settings in their slots.
#include <gtest/gtest.h>

#include <vector>

#include "app/application_settings.h"
#include "app/input/input_config.h"
#include "app/loop/main_loop.h"
#include "app/loop/quit_shutdown.h"
#include "app/loop/shell_state.h"
#include "app/startup/engine_startup.h"
#include "app/window/display_manager.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/component.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/manifest/content_manifest.h"

namespace {

// Each fixture test starts a real object system, fills three global slots and installs a receiver
// that records what the shell announces. Tests then send window events through Focus, step the
// loop with RunFrame, and compare the pause state with the recorded notifications. Focus loss only
// requests a pause and the next frame enters it, so the order of events and frames matters
// throughout. The later tests tear the object system down themselves or watch it from a callback
// during destruction.
struct RecordingReceiver : ApplicationNotificationReceiver {
  void OnPauseChanged(bool paused) override { pauses.push_back(paused); }
  void OnFocusChanged(bool focused) override { focus.push_back(focused); }
  void OnQuitRequested() override {
    ++quitRequests;
    // The refusal is made from inside the notification, while the quit request is still waiting
    // for its answer.
    if (cancelQuit) GetInputConfig()->CancelQuit();
  }
  // Lists rather than last values, so a repeated or misplaced notification shows up in the
  // comparison.
  std::vector<bool> pauses;
  std::vector<bool> focus;
  int quitRequests = 0;
  bool cancelQuit = false;
};

class ShellLifecycleTest : public ::testing::Test {
 protected:
  // The classes are defined before the object system starts, and objects are created only once it
  // runs. The receiver goes in last, so nothing done during set-up is recorded.
  void SetUp() override {
    DefineApplicationSettingsClass();
    DefineInputConfigClass();
    RegisterContentManifestClass();
    ASSERT_TRUE(StartObjectSystem());
    ResetShellState();
    SetGlobalSlot(kSlotApplicationSettings, New(&ApplicationSettings::typeInfo));
    SetGlobalSlot(kSlotInputConfig, New(&InputConfig::typeInfo));
    SetGlobalSlot(kSlotBuildSettings, New(&ContentManifest::typeInfo));
    SetApplicationNotificationReceiver(&receiver_);
  }
  void TearDown() override {
    // Cleared first, so the destruction below cannot notify a receiver that is about to go away.
    SetApplicationNotificationReceiver(nullptr);
    // A test that has already torn the system down sets stopped_, which keeps this from happening
    // twice.
    if (!stopped_) {
      DestroyAllObjects();
      StopObjectSystem();
    }
    ResetShellState();
  }
  // Null is passed on without a reset, so callers can check the result themselves.
  static Object* New(const TypeInfo* type) {
    Object* object = CreateObjectOfType(type, 0, kMemoryTagDefault, kCreateRegisterLocked);
    if (object != nullptr) object->ResetToDefaults();
    return object;
  }
  // Only the kind counts for focus events; the other fields stay zero.
  static void Focus(OsWindowEventKind kind) { HandleWindowEvent({kind, 0, 0, 0, 0, 0}); }

  RecordingReceiver receiver_;
  bool stopped_ = false;
};

TEST_F(ShellLifecycleTest, LosingFocusPausesOnceAndRegainingItResumesOnce) {
  Focus(OsWindowEventKind::kFocusGained);
  // Only the pause record is emptied. The focus record keeps this first gain, which is why the
  // final list starts with true.
  receiver_.pauses.clear();
  Focus(OsWindowEventKind::kFocusLost);
  EXPECT_EQ(GetPauseState(), kPausePending);
  EXPECT_TRUE(receiver_.pauses.empty());  // the pause itself waits for the next idle pass
  // The pass that enters the pause still runs its frame; later paused passes run none.
  const uint64_t framesBefore = GetRunFrameCount();
  // The first call enters the pause and still runs its frame, the second is already paused, so the
  // frame count grows by one in total.
  RunFrame();
  RunFrame();
  Focus(OsWindowEventKind::kFocusLost);  // X repeats focus events across pop-ups
  RunFrame();
  EXPECT_EQ(GetPauseState(), kPausePaused);
  EXPECT_EQ(receiver_.pauses, std::vector<bool>({true}));
  EXPECT_EQ(GetRunFrameCount(), framesBefore + 1);

  Focus(OsWindowEventKind::kFocusGained);
  Focus(OsWindowEventKind::kFocusGained);
  EXPECT_EQ(GetPauseState(), kPauseRunning);
  EXPECT_EQ(receiver_.pauses, std::vector<bool>({true, false}));
  // Five focus events were sent but only three changed the state, and repeats are not announced.
  EXPECT_EQ(receiver_.focus, std::vector<bool>({true, false, true}));
}

// What the shell asks of the display manager across focus, pause and quit.
struct RecordingDisplay : DisplayManager {
  bool SetResolution(int32_t, int32_t, bool, int32_t) override { return true; }
  int32_t GetWidth() const override { return 800; }
  int32_t GetHeight() const override { return 600; }
  bool IsFullScreen() const override { return false; }
  int32_t GetCursorLockMode() const override { return lockMode; }
  // Obeys the permission held in the base class: while locking is not allowed, any requested mode
  // is stored as none.
  void SetCursorLockMode(int32_t mode) override { lockMode = cursorLockAllowed ? mode : kCursorLockNone; }
  void OnActivated() override { ++activations; }
  int32_t lockMode = kCursorLockNone;
  int activations = 0;
};

int gPausedFrames = 0;
void CountPausedFrame() { ++gPausedFrames; }

TEST_F(ShellLifecycleTest, FocusPauseAndQuitTakeTheCursorLockAwayAndPausedFramesRunTheirList) {
  RecordingDisplay display;
  // The manager is a local object, so the pointer is taken back at the end of the test.
  SetDisplayManager(&display);
  gPausedFrames = 0;
  AddCallbackOnce(GetEngineEventList(kEventListRunFrame), &CountPausedFrame);
  Focus(OsWindowEventKind::kFocusGained);
  EXPECT_EQ(display.activations, 1);
  display.SetCursorLockMode(kCursorLockConfined);
  ASSERT_EQ(display.lockMode, kCursorLockConfined);

  Focus(OsWindowEventKind::kFocusLost);
  EXPECT_FALSE(display.cursorLockAllowed);
  EXPECT_EQ(display.lockMode, kCursorLockNone);
  // Puts the flag on so that entering the pause has something to clear.
  display.SetCursorInsideWindow(true);
  RunFrame();  // enters the pause
  EXPECT_FALSE(display.IsCursorInsideWindow());
  // The entering pass runs an ordinary frame, so the paused list has not been called yet; the next
  // two passes bring the count to 2.
  EXPECT_EQ(gPausedFrames, 0);
  RunFrame();
  RunFrame();
  EXPECT_EQ(gPausedFrames, 2);

  Focus(OsWindowEventKind::kFocusGained);
  EXPECT_EQ(GetPauseState(), kPauseRunning);
  EXPECT_TRUE(display.cursorLockAllowed);
  EXPECT_EQ(display.activations, 2);
  // A centred lock and a hidden cursor give the quit two visible things to undo.
  display.SetCursorLockMode(kCursorLockCentred);
  display.SetCursorVisible(false);

  // The quit gives the cursor back for good.
  EXPECT_TRUE(PrepareQuit(true));
  EXPECT_TRUE(display.IsCursorVisible());
  EXPECT_FALSE(display.IsCursorInsideWindow());
  EXPECT_EQ(display.lockMode, kCursorLockNone);
  EXPECT_FALSE(display.cursorLockAllowed);
  GetEngineEventList(kEventListRunFrame).Remove(&CountPausedFrame);
  SetDisplayManager(nullptr);
}

TEST_F(ShellLifecycleTest, RunningInTheBackgroundNeverPauses) {
  // Set directly on the object before focus is lost, so no pause is ever requested. The next test
  // covers the switch made while already paused.
  GetApplicationSettings()->runInBackground = true;
  Focus(OsWindowEventKind::kFocusGained);
  Focus(OsWindowEventKind::kFocusLost);
  // A wrongly requested pause would only be entered, and announced, by a frame.
  RunFrame();
  EXPECT_EQ(GetPauseState(), kPauseRunning);
  EXPECT_TRUE(receiver_.pauses.empty());
}

TEST_F(ShellLifecycleTest, SwitchingRunInBackgroundOnResumesAPausedProgram) {
  Focus(OsWindowEventKind::kFocusGained);
  Focus(OsWindowEventKind::kFocusLost);
  RunFrame();
  ASSERT_EQ(GetPauseState(), kPausePaused);
  SetRunInBackground(true);
  // The resume happens inside the call, without a frame or a focus gain.
  EXPECT_EQ(GetPauseState(), kPauseRunning);
  EXPECT_EQ(receiver_.pauses, std::vector<bool>({true, false}));
}

TEST_F(ShellLifecycleTest, ARefusedQuitKeepsEverythingAndAForcedOneTearsDown) {
  receiver_.cancelQuit = true;
  GetShellState().started = 1;
  EXPECT_FALSE(RequestQuitFromWindow(true));
  EXPECT_EQ(receiver_.quitRequests, 1);
  EXPECT_EQ(GetPauseState(), kPauseRunning);  // 2 and back to 0, without notifications
  EXPECT_TRUE(receiver_.pauses.empty());
  EXPECT_EQ(GetShellState().started, 1);
  EXPECT_EQ(GetShellState().quitAccepted, 0);
  ASSERT_NE(GetApplicationSettings(), nullptr);

  // A forced quit goes on whatever the game says.
  EXPECT_TRUE(RequestQuit(true));
  // The forced quit has destroyed the objects and stopped the system, so TearDown must skip both.
  stopped_ = true;
  // The receiver is still asked once more, and still cancels, but a forced quit ignores the
  // answer.
  EXPECT_EQ(receiver_.quitRequests, 2);
  EXPECT_EQ(GetRegisteredObjectCount(), 0u);
  for (int32_t slot = 0; slot < kGlobalSlotCount; ++slot) EXPECT_FALSE(HasGlobalSlot(slot)) << slot;
  // After the loop nothing is left to quit, and a second call does nothing.
  GetShellState().quitAccepted = 1;
  ShutdownAfterLoop();
  EXPECT_EQ(GetShellState().shutdownDone, 1);
  ShutdownAfterLoop();
  EXPECT_EQ(GetShellState().shutdownDone, 1);
}

// What is alive when the scene objects are gone (after the third pass).
struct Survivors {
  // The defaults are the opposite of the expected results, so the test fails if the callback never
  // runs.
  bool plainEntity = true;
  bool plainComponent = true;
  bool protectedComponent = false;
  bool manager = false;
};
Survivors gSurvivors;
// Ids are kept instead of pointers, because a destroyed object can be looked up by id without
// touching its memory.
GlobalObjectId gPlainEntityId = 0;
GlobalObjectId gPlainComponentId = 0;
GlobalObjectId gProtectedComponentId = 0;

void RecordSurvivors() {
  gSurvivors.plainEntity = FindRegisteredObjectById(gPlainEntityId) != nullptr;
  gSurvivors.plainComponent = FindRegisteredObjectById(gPlainComponentId) != nullptr;
  gSurvivors.protectedComponent = FindRegisteredObjectById(gProtectedComponentId) != nullptr;
  gSurvivors.manager = GetInputConfig() != nullptr;
}

TEST_F(ShellLifecycleTest, ProtectedObjectsOutliveTheOrdinaryPassesAndNothingOutlivesTheLast) {
  Object* entity = New(&Entity::typeInfo);
  Object* plain = New(&Component::typeInfo);
  Object* protectedOne = New(&Component::typeInfo);
  ASSERT_TRUE(entity != nullptr && plain != nullptr && protectedOne != nullptr);
  // Bit 15 of the flags is per-object bit 2.
  protectedOne->SetPerObjectBits(kObjectFlagsSurvivesOrdinaryPasses >> 13);
  // 0x8000 shifted right by 13 is 4, which is per-object bit 2; this confirms that it landed on
  // flag bit 15.
  ASSERT_NE(protectedOne->GetObjectFlags() & kObjectFlagsSurvivesOrdinaryPasses, 0u);
  gPlainEntityId = entity->GetObjectId();
  gPlainComponentId = plain->GetObjectId();
  gProtectedComponentId = protectedOne->GetObjectId();
  GetEngineEventList(kEventListAfterDestroyAllObjects).Add(ToCallbackFunction(&RecordSurvivors), nullptr, nullptr);
  DestroyAllObjects();
  // The event list outlasts this test, so a callback left in it would run again at the next
  // destruction.
  GetEngineEventList(kEventListAfterDestroyAllObjects).Remove(&RecordSurvivors);
  EXPECT_FALSE(gSurvivors.plainEntity);
  EXPECT_FALSE(gSurvivors.plainComponent);
  EXPECT_TRUE(gSurvivors.protectedComponent);
  EXPECT_TRUE(gSurvivors.manager);
  // The protected component and the manager were alive in the callback, so the passes after it
  // must have removed them.
  EXPECT_EQ(GetRegisteredObjectCount(), 0u);
  EXPECT_FALSE(HasGlobalSlot(kSlotApplicationSettings));
}

// Uses no fixture, because the point is a process in which the main-thread services were never
// started.
TEST(ShutdownPlatform, WithoutStartUpThereIsNothingToUndo) {
  ASSERT_FALSE(AreMainThreadServicesInitialized());
  EXPECT_EQ(ShutdownPlatform(), 0);
}

}  // namespace
