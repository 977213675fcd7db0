// The tracking-device bindings called from C#, registered through the tracking module's binding
// callback, over a registry with three configured devices: the fixed answers while the message
// service is missing, the kinds that take values from scripts, and run-time devices by exact name.
#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"
#include "input/vrpn/vrpn_device_registry.h"
#include "input/vrpn/vrpn_script_bindings.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/module_interfaces.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

// Stands in for the message service: the bindings ask only whether one exists.
char gMessageServiceToken;

// Gives each test a fresh registry with three configured devices, at index 0 Wand, 1 Head and 2
// Feed; the tests rely on that order. No message service is installed unless a test asks for it.
class TrackingDeviceBindings : public BindingTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp and cleared after the base TearDown, so the hook is in place
    // during both.
    furtherClasses = &RegisterVrpnDeviceRegistryClass;
    BindingTest::SetUp();
    RegisterTrackingDeviceBindings();
    registry = static_cast<VrpnDeviceRegistry*>(
        CreateObjectOfType(&VrpnDeviceRegistry::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(registry, nullptr);
    // The global slot makes this registry reachable outside the fixture, so it must be set before
    // managed code runs.
    SetGlobalSlot(kSlotVrpnDeviceRegistry, registry);
    Configure("Wand", kVrpnButton);
    Configure("Head", kVrpnTracker);
    // A unit quaternion (4 * 0.25 = 1) that differs from the identity, so a stored rotation can be
    // told from a default one.
    registry->ConfiguredDevices()[1].rotation = {0.5f, 0.5f, 0.5f, 0.5f};
    Configure("Feed", kVrpnOtherKind);
  }
  void TearDown() override {
    SetMessageServiceInterface(nullptr);
    // The slot is emptied before the registry is destroyed, so that it never points at a dead
    // object.
    SetGlobalSlot(kSlotVrpnDeviceRegistry, nullptr);
    DestroyObjectNow(registry);
    BindingTest::TearDown();
    furtherClasses = nullptr;
  }
  void Configure(const char* name, int32_t kind) {
    VrpnDeviceRecord record;
    record.name = CoreString(name);
    record.device = CoreString("Device0");
    record.host = CoreString("localhost");
    record.kind = kind;
    ASSERT_NE(registry->ConfiguredDevices().PushBack(record), nullptr);
  }
  // The address of a single char serves as the interface, so nothing may call through it.
  void InstallMessageService() {
    SetMessageServiceInterface(reinterpret_cast<MessageServiceInterface*>(&gMessageServiceToken));
  }
  VrpnDeviceRegistry* registry = nullptr;
};

TEST_F(TrackingDeviceBindings, WithoutTheMessageServiceEveryAnswerIsFixed) {
  EXPECT_TRUE(RunManaged("TrackingDeviceTests:WithoutTheMessageServiceEveryAnswerIsFixed"));
  // Feed, at index 2, still has its initial position, and no run-time device was added.
  EXPECT_EQ(registry->ConfiguredDevices()[2].position.x, 0.0f);
  EXPECT_TRUE(registry->AddedDevices().empty());
}

TEST_F(TrackingDeviceBindings, ScriptFedDevicesTakeValuesOthersDoNot) {
  InstallMessageService();
  EXPECT_TRUE(RunManaged("TrackingDeviceTests:ScriptFedDevicesTakeValuesOthersDoNot"));
}

TEST_F(TrackingDeviceBindings, AddingAndUpdatingRefuseTakenAndConfiguredNames) {
  InstallMessageService();
  ReportCapture reports;
  EXPECT_TRUE(RunManaged("TrackingDeviceTests:AddingAndUpdatingRefuseTakenAndConfiguredNames"));
  // An assertion rather than an expectation, because the next lines index into the list.
  ASSERT_EQ(registry->AddedDevices().size(), 2u);
  EXPECT_STREQ(registry->AddedDevices()[0].device.CStr(), "Glove2");
  EXPECT_EQ(registry->AddedDevices()[0].kind, kVrpnOtherKind);
  // Head keeps the device name Configure gave it, so the managed run did not overwrite a
  // configured record.
  EXPECT_STREQ(registry->ConfiguredDevices()[1].device.CStr(), "Device0");
}

}  // namespace
