#include "input/vr/vr_device_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/frame/frame_hooks.h"
#include "foundation/system/command_line.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "input/tests/vr/vr_test_support.h"
#include "input/vr/built_in_vr_devices.h"
#include "input/vr/signature_checked_vr_backend.h"
#include "input/vr/vr_descriptor_registry.h"
#include "input/vr/vr_device.h"
#include "input/vr/vr_plugin_interface.h"
#include "input/vr/vr_session.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

bool gHeadsetPresent = true;
extern "C" bool Present() { return gHeadsetPresent; }
extern "C" bool Initialise(VrDeviceTable*) { return true; }

std::vector<std::string> Names(const std::vector<CoreString>& names) {
  std::vector<std::string> out;
  for (const CoreString& name : names) out.emplace_back(name.CStr());
  return out;
}

void UseCommandLine(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "game");
  StoreCommandLine(static_cast<int32_t>(arguments.size()), arguments.data());
}

class VrDeviceManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    gHeadsetPresent = true;
    UseCommandLine({});
    SetCurrentRenderDevice(&renderer_);
  }
  void TearDown() override {
    SetCurrentRenderDevice(nullptr);
    UseCommandLine({});
    ClearFrameHooks();
  }
  void Register(const char* name) {
    VrDeviceDescriptor descriptor = MakeVrDescriptor(name);
    descriptor.initialise = Initialise;
    descriptor.isPresent = Present;
    ASSERT_TRUE(RegisterVrDescriptor(descriptor));
  }

  RecordingRenderDevice renderer_{2};
};

TEST_F(VrDeviceManagerTest, TheEmptyDeviceFirstMeansNoDeviceThoughLaterNamesAreRegistered) {
  VrProject project({kVrEmptyDeviceName, "alpha"});
  VrDeviceManager manager;
  RegisterBuiltInVrDevices();
  Register("alpha");
  manager.SelectDevice({CoreString(kVrEmptyDeviceName), CoreString("alpha")}, true);
  EXPECT_EQ(manager.GetDevice(), nullptr);
  EXPECT_EQ(GetVrModuleInterface(), nullptr);
  // Unregistered names are skipped.
  manager.SelectDevice({CoreString("missing"), CoreString("alpha")}, true);
  ASSERT_NE(manager.GetDevice(), nullptr);
  EXPECT_STREQ(manager.GetCurrentDeviceName(), "alpha");
  EXPECT_EQ(VrDevice::GetInstalled(), manager.GetDevice());
}

// The built-in devices are registered runtime first, then the two built-in kinds, the second runtime
// and the empty device: a registration moves a name to the end, so the list ends in that order.
TEST_F(VrDeviceManagerTest, BuiltInDevicesAreRegisteredInTheirOrder) {
  const std::vector<std::string> expected = {ProvideSignatureCheckedRuntime(), ProvideFirstBuiltInDevice(),
                                             ProvideSecondBuiltInDevice(), ProvideSecondRuntime(),
                                             kVrEmptyDeviceName};
  ASSERT_NE(FindVrPluginInterface(), nullptr);
  // Only devices the project names are registered.
  VrProject project({expected[0].c_str(), expected[1].c_str(), expected[2].c_str(), expected[3].c_str(),
                     expected[4].c_str()});
  RegisterBuiltInVrDevices();
  const size_t count = GetVrDescriptorCount();
  ASSERT_GE(count, expected.size());
  std::vector<std::string> last;
  for (size_t i = count - expected.size(); i < count; ++i) last.push_back(GetVrDescriptor(i)->name);
  EXPECT_EQ(last, expected);
}

TEST_F(VrDeviceManagerTest, TheOptionReplacesOnlyANonEmptyProjectList) {
  std::vector<CoreString> names;
  {
    VrProject project({"p", "q"});
    UseCommandLine({"-vr-devices", "a,b"});
    VrDeviceManager::GetConfiguredDeviceNames(names);
    EXPECT_EQ(Names(names), (std::vector<std::string>{"a", "b"}));
    UseCommandLine({"-vr-devices", ""});
    VrDeviceManager::GetConfiguredDeviceNames(names);
    EXPECT_EQ(Names(names), (std::vector<std::string>{"p", "q"}));
    UseCommandLine({"-vr-devices"});
    VrDeviceManager::GetConfiguredDeviceNames(names);
    EXPECT_EQ(Names(names), (std::vector<std::string>{"p", "q"}));
  }
  VrProject empty({});
  UseCommandLine({"-vr-devices", "a,b"});
  VrDeviceManager::GetConfiguredDeviceNames(names);
  EXPECT_EQ(Names(names), (std::vector<std::string>{kVrEmptyDeviceName}));
}

TEST_F(VrDeviceManagerTest, TheDeviceChosenAtRenderDeviceCreationExistsButIsNotInitialised) {
  VrProject project({kFirstBuiltInVrDeviceName});
  VrDeviceManager manager;
  GetEngineEventList(kEventListMainRenderDeviceCreated).InvokeAll();
  ASSERT_NE(manager.GetDevice(), nullptr);
  EXPECT_EQ(GetVrModuleInterface(), manager.GetDevice());
  EXPECT_STREQ(manager.GetCurrentDeviceName(), kFirstBuiltInVrDeviceName);
  EXPECT_EQ(VrDevice::GetInstalled(), nullptr);
  EXPECT_EQ(manager.GetDevice()->GetTable().capabilityInverted, 0);
  // The runtime start initialises and activates it.
  GetEngineEventList(kEventListRuntimeStarted).InvokeAll();
  EXPECT_EQ(VrDevice::GetInstalled(), manager.GetDevice());
  EXPECT_EQ(manager.GetDevice()->GetTable().capabilityInverted, 1);
  EXPECT_TRUE(manager.GetDevice()->IsActive());
}

TEST_F(VrDeviceManagerTest, AReloadWaitsWhileTheNullDeviceIsCurrent) {
  VrProject project({"alpha"});
  Register("alpha");
  VrDeviceManager manager;
  RecordingRenderDevice null(4);
  SetCurrentRenderDevice(&null);
  VrDeviceManager::RequestDevices({CoreString("alpha")}, true);
  for (int frame = 0; frame < 3; ++frame) manager.Update();
  EXPECT_TRUE(manager.IsReloadRequested());
  EXPECT_EQ(manager.GetDevice(), nullptr);
  SetCurrentRenderDevice(&renderer_);
  manager.Update();
  EXPECT_FALSE(manager.IsReloadRequested());
  ASSERT_NE(manager.GetDevice(), nullptr);
  EXPECT_TRUE(manager.GetDevice()->IsActive());
  EXPECT_FALSE(manager.IsEnableAfterReloadPending());
}

TEST_F(VrDeviceManagerTest, AnEnableThatDoesNotTakeIsRetriedEveryFrame) {
  VrProject project({"alpha"});
  Register("alpha");
  VrDeviceManager manager;
  gHeadsetPresent = false;
  VrDeviceManager::RequestDevices({CoreString("alpha")}, true);
  manager.Update();
  ASSERT_NE(manager.GetDevice(), nullptr);
  EXPECT_FALSE(manager.GetDevice()->IsActive());
  EXPECT_TRUE(manager.IsEnableAfterReloadPending());
  manager.Update();
  EXPECT_TRUE(manager.IsEnableAfterReloadPending());
  gHeadsetPresent = true;
  manager.Update();
  EXPECT_TRUE(manager.GetDevice()->IsActive());
  EXPECT_FALSE(manager.IsEnableAfterReloadPending());
}

const uint8_t* HeadsetOutput() {
  static const uint8_t id[16] = {3};
  return id;
}

// The audio configuration list re-applies the selected headset's audio devices.
TEST_F(VrDeviceManagerTest, TheAudioConfigurationListReappliesTheHeadsetsAudioDevices) {
  VrProject project({"alpha"});
  RecordingAudio audio;
  SetAudioModuleInterface(&audio);
  VrDeviceDescriptor descriptor = MakeVrDescriptor("alpha");
  descriptor.initialise = Initialise;
  descriptor.isPresent = Present;
  descriptor.audioOutputId = HeadsetOutput;
  ASSERT_TRUE(RegisterVrDescriptor(descriptor));
  {
    VrDeviceManager manager;
    manager.SelectDevice({CoreString("alpha")}, true);
    ASSERT_NE(manager.GetDevice(), nullptr);
    EXPECT_EQ(audio.outputs, (std::vector<int>{3}));
    GetEngineEventList(kEventListAudioIntegration).InvokeAll();
    EXPECT_EQ(audio.outputs, (std::vector<int>{3, 3}));
  }
  SetAudioModuleInterface(nullptr);
}

}  // namespace
