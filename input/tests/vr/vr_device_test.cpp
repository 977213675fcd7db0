#include "input/vr/vr_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/frame/frame_hooks.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "input/tests/vr/vr_test_support.h"

namespace {

// One log of what the runtime and the render device see, in order.
std::vector<std::string> gLog;
bool gPresent = true;
bool gShouldPause = false;
std::vector<int32_t> gPauseStates;

extern "C" void FakeEvent(int32_t code, intptr_t value) {
  gLog.push_back("event " + std::to_string(code) + (value != 0 ? " " + std::to_string(value) : ""));
}
extern "C" void FakeRenderEvent(int32_t code, intptr_t) { gLog.push_back("runtime render " + std::to_string(code)); }
extern "C" void FakeRefresh(VrDeviceTable* table) {
  gLog.push_back("refreshInfo");
  std::strcpy(table->model, "fake model");
}
extern "C" bool FakeShouldPause() { return gShouldPause; }
extern "C" void FakeIdle() {}
extern "C" bool FakeIsPresent() { return gPresent; }
extern "C" bool FakeInitialise(VrDeviceTable* table) {
  table->event = FakeEvent;
  table->renderEvent = FakeRenderEvent;
  table->refreshInfo = FakeRefresh;
  table->shouldPause = FakeShouldPause;
  table->idleWhilePaused = FakeIdle;
  return true;
}
extern "C" bool RefusingInitialise(VrDeviceTable*) { return false; }

std::vector<std::string> gReloads;
void RecordReload(const char* name, bool enabled) { gReloads.push_back(std::string(name) + (enabled ? " on" : " off")); }
bool NoBackground() { return false; }
void RecordPause(int32_t state, bool) { gPauseStates.push_back(state); }

class VrDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    gReloads.clear();
    gPauseStates.clear();
    gPresent = true;
    gShouldPause = false;
    descriptor_ = MakeVrDescriptor("fake");
    descriptor_.initialise = FakeInitialise;
    descriptor_.isPresent = FakeIsPresent;
    renderDevice_.inspect = [](const RecordedCall& call) {
      if (call.operation == kRenderDeviceOperationIssueVrEvent) {
        gLog.push_back("render " + std::to_string(static_cast<int>(call.numbers[0])));
      } else if (call.operation == kRenderDeviceOperationInsertFence) {
        gLog.push_back("fence");
      } else if (call.operation == kRenderDeviceOperationWaitForFence) {
        gLog.push_back("wait");
      }
    };
    SetMainRenderDevice(&renderDevice_);
    services_ = GetVrDeviceServices();
    services_.reloadDevice = RecordReload;
    services_.runInBackgroundAllowed = NoBackground;
    services_.setPauseState = RecordPause;
    SetVrDeviceServices(&services_);
  }
  void TearDown() override {
    SetVrDeviceServices(nullptr);
    SetMainRenderDevice(nullptr);
    ClearFrameHooks();
  }

  VrDeviceDescriptor descriptor_;
  RecordingRenderDevice renderDevice_;
  VrDeviceServices services_;
};

using Log = std::vector<std::string>;

TEST_F(VrDeviceTest, ActivateDeactivateAndShutdownRunTheirEventsInOrder) {
  VrDevice device(&descriptor_);
  ASSERT_TRUE(device.Initialize(true));
  EXPECT_EQ(VrDevice::GetInstalled(), &device);
  EXPECT_NE(GetFrameHook(25), nullptr);
  EXPECT_NE(GetFrameHook(38), nullptr);
  device.Activate();
  EXPECT_TRUE(device.IsActive());
  EXPECT_STREQ(device.GetTable().model, "fake model");
  EXPECT_EQ(gLog, (Log{"render 4", "runtime render 4", "fence", "wait", "refreshInfo", "event 7"}));
  gLog.clear();
  device.Deactivate();
  EXPECT_FALSE(device.IsActive());
  EXPECT_EQ(gLog, (Log{"render 5", "runtime render 5", "fence", "wait", "event 8"}));
  gLog.clear();
  device.Activate();
  gLog.clear();
  device.Shutdown();
  EXPECT_EQ(gLog, (Log{"render 5", "runtime render 5", "fence", "wait", "event 8", "render 7", "runtime render 7", "fence",
                       "wait", "event 12"}));
  EXPECT_EQ(GetFrameHook(25), nullptr);
  EXPECT_EQ(VrDevice::GetInstalled(), nullptr);
}

TEST_F(VrDeviceTest, WithoutAHeadsetOrPresenceEntryTheDeviceStaysInactive) {
  for (bool withEntry : {true, false}) {
    gLog.clear();
    gPresent = false;
    descriptor_.isPresent = withEntry ? FakeIsPresent : nullptr;
    VrDevice device(&descriptor_);
    ASSERT_TRUE(device.Initialize(true));
    device.Activate();
    EXPECT_FALSE(device.IsActive());
    EXPECT_TRUE(gLog.empty()) << gLog.front();
    device.Shutdown();
  }
  descriptor_.initialise = RefusingInitialise;
  VrDevice refused(&descriptor_);
  EXPECT_FALSE(refused.Initialize(true));
  EXPECT_EQ(VrDevice::GetInstalled(), nullptr);
}

TEST_F(VrDeviceTest, ScalesAreClampedAndAnUnchangedRenderScaleSendsNothing) {
  VrDevice device(&descriptor_);
  ASSERT_TRUE(device.Initialize(true));
  device.Activate();
  gLog.clear();
  device.SetViewportScale(-1.0f);
  EXPECT_EQ(device.GetViewportScale(), 0.0f);
  device.SetViewportScale(2.0f);
  EXPECT_EQ(device.GetViewportScale(), 1.0f);
  device.SetRenderScale(1.0f + kVrScaleEpsilon / 2);
  EXPECT_TRUE(gLog.empty());
  EXPECT_FALSE(device.IsEyeTextureRebuildRequested());
  device.SetRenderScale(1.5f);
  uint32_t bits = 0;
  const float scale = 1.5f;
  std::memcpy(&bits, &scale, sizeof(bits));
  EXPECT_EQ(gLog, (Log{"event 9 " + std::to_string(bits)}));
  EXPECT_TRUE(device.IsEyeTextureRebuildRequested());
  device.Shutdown();
}

TEST_F(VrDeviceTest, WhilePausedByTheHeadsetRunningIsRefusedUntilItStopsAsking) {
  VrDevice device(&descriptor_);
  ASSERT_TRUE(device.Initialize(true));
  device.Activate();
  gShouldPause = true;
  device.UpdateFocus();
  EXPECT_TRUE(device.IsPausedByHeadset());
  EXPECT_EQ(gPauseStates, (std::vector<int32_t>{1}));
  EXPECT_FALSE(device.AllowPlayerState(0));
  EXPECT_TRUE(device.AllowPlayerState(2));
  gShouldPause = false;
  EXPECT_TRUE(device.AllowPlayerState(0));
  device.UpdateFocus();
  EXPECT_FALSE(device.IsPausedByHeadset());
  EXPECT_EQ(gPauseStates, (std::vector<int32_t>{1, 0}));
  device.Shutdown();
}

TEST_F(VrDeviceTest, AHeadsetLostWhileEnabledIsReloadedOnItsReturnButNotWhileDisabled) {
  VrDevice device(&descriptor_);
  ASSERT_TRUE(device.Initialize(true));
  device.Activate();
  gPresent = false;
  device.MonitorPresence();
  EXPECT_FALSE(device.IsActive());
  EXPECT_STREQ(device.GetTable().model, "");
  gPresent = true;
  device.MonitorPresence();
  EXPECT_EQ(gReloads, (std::vector<std::string>{"fake on"}));
  device.Shutdown();

  gReloads.clear();
  VrDevice disabled(&descriptor_);
  ASSERT_TRUE(disabled.Initialize(false));
  disabled.Activate();
  gPresent = false;
  disabled.MonitorPresence();
  gPresent = true;
  disabled.MonitorPresence();
  EXPECT_TRUE(gReloads.empty());
  disabled.Shutdown();
}

TEST_F(VrDeviceTest, AFailedRuntimeStartIsRememberedAndWarnedAtActivation) {
  descriptor_.start = [] { return static_cast<const uint32_t*>(nullptr); };
  VrDevice device(&descriptor_);
  ASSERT_TRUE(device.Initialize(true));
  EXPECT_EQ(device.StartRuntime(), nullptr);
  EXPECT_TRUE(device.IsRuntimeStartFailed());
  ReportCapture reports;
  device.Activate();
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_TRUE(device.IsActive());
  device.Shutdown();
}

uint8_t gHeadphones[16] = {7};
uint8_t gMicrophone[16] = {9};
const uint8_t* HeadphonesId() { return gHeadphones; }
const uint8_t* MicrophoneId() { return gMicrophone; }

TEST_F(VrDeviceTest, TheHeadsetsAudioDevicesAreAppliedKeptReappliedOnChangeAndDroppedAtShutdown) {
  RecordingAudio audio;
  SetAudioModuleInterface(&audio);
  gHeadphones[0] = 7;
  descriptor_.audioOutputId = HeadphonesId;
  descriptor_.audioInputId = MicrophoneId;
  VrDevice device(&descriptor_);
  ASSERT_TRUE(device.Initialize(true));
  EXPECT_EQ(audio.outputs, (std::vector<int>{7}));
  EXPECT_EQ(audio.inputs, (std::vector<int>{9}));
  EXPECT_EQ(device.GetAppliedAudioOutputId()[0], 7);
  EXPECT_FALSE(device.AudioDevicesChanged());
  // The runtime now names other headphones: the next frame applies them.
  gHeadphones[0] = 8;
  EXPECT_TRUE(device.AudioDevicesChanged());
  device.BeginFrame();
  EXPECT_EQ(audio.outputs, (std::vector<int>{7, 8}));
  // A selection the module refuses is warned of and not kept.
  audio.accept = false;
  gHeadphones[0] = 5;
  ReportCapture reports;
  device.ApplyAudioDevices();
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(device.GetAppliedAudioOutputId()[0], 8);
  // With audio disabled nothing is selected.
  audio.disabled = true;
  const size_t before = audio.outputs.size();
  device.ApplyAudioDevices();
  EXPECT_EQ(audio.outputs.size(), before);
  device.Shutdown();
  EXPECT_EQ(audio.outputs.back(), -1);  // the default device again
  SetAudioModuleInterface(nullptr);
}

}  // namespace
