// The preference, memory statistics, script log, speech listener and zone component bindings
// called from C#: preferences in a store folder of the test's own, the temporary heap's lower
// limit, report flags by kind, the listener creations that raise without a platform recogniser,
// the zone settings stored by the setters, and the operations this platform lacks, which only report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/window/display_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/tests/report_capture.h"
#include "foundation/system/application_info.h"
#include "objects/core/core_classes.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "render/lighting/zone_component.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Runs C# test methods against native state prepared in C++ and, where the managed result alone is
// not enough, reads native fields or captured reports afterwards. The preference tests get a new
// folder and fixed settings texts before the script runs, one display test installs its own
// manager, and the zone test defines its component class before the shared fixture starts.
// Settings source, environment variable and display manager are process-wide, so each is taken out
// again when the test that set it ends.
class PreferenceBindings : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/preference-bindings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    SetApplicationSettingsTextSource([](ApplicationSettingsText which) {
      // Any text other than the organisation name is answered with "Preferences", so the names do
      // not depend on the program that hosts the tests.
      return which == kApplicationOrganizationName ? "Binding Tests" : "Preferences";
    });
  }
  void TearDown() override {
    SetApplicationSettingsTextSource(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    // The folder may hold files by now, so it is removed with its contents; the quotes keep the
    // path one word for the shell.
    std::system(("rm -rf '" + folder + "'").c_str());
    BindingTest::TearDown();
  }
  std::string folder;
};

TEST_F(PreferenceBindings, TypesSizesAndRemovalReadAsTheStoreKeepsThem) {
  EXPECT_TRUE(RunManaged("PreferenceBindingTests:TypesSizesAndRemovalReadAsTheStoreKeepsThem"));
}

TEST_F(PreferenceBindings, WithoutSettingsThereIsNoStore) {
  // Takes away the source that SetUp installed, before the script makes its first call.
  SetApplicationSettingsTextSource(nullptr);
  EXPECT_TRUE(RunManaged("PreferenceBindingTests:WithoutAStoreWritesFailAndReadsDefault"));
}

using PlatformServiceBindings = BindingTest;

TEST_F(PlatformServiceBindings, TheTemporaryHeapRefusesLessThanOneMebibyte) {
  EXPECT_TRUE(RunManaged("MemoryStatisticsTests:TheTemporaryHeapRefusesLessThanOneMebibyte"));
}

TEST_F(PlatformServiceBindings, ScriptReportKindsBecomeFlagsWithTheManagedBit) {
  EXPECT_TRUE(RunManaged("ScriptLogTests:KindsBecomeFlagsWithTheManagedBit"));
}

TEST_F(PlatformServiceBindings, WithoutAPlatformRecogniserEveryListenerCreationRaises) {
  EXPECT_TRUE(RunManaged("ListenerTests:WithoutAPlatformRecogniserEveryCreationRaises"));
}

TEST_F(PlatformServiceBindings, UnsupportedOperationsMakeOneErrorEachAndTheQueryNone) {
  // Made before the managed call, so that the reports raised during that call are collected here.
  ReportCapture reports;
  EXPECT_TRUE(RunManaged("UnsupportedOperationTests:OperationsReportAndTheQueryAnswersZero"));
  ASSERT_EQ(reports.Count(), 3u);
  for (const auto& report : reports.reports) {
    // The whole flag word is compared, so a report that carried a further bit beside the error bit
    // would fail.
    EXPECT_EQ(report.flags, kReportError);
    // Comparing with the first report shows that the three texts agree without repeating the
    // wording here.
    EXPECT_EQ(report.text, reports.reports.front().text) << "one fixed message";
  }
}

TEST_F(PlatformServiceBindings, ClassIdsAndTagsAreLookedUp) {
  EXPECT_TRUE(RunManaged("EntityLookupTests:ClassIdsAndTagsAreLookedUp"));
}

// A display manager that keeps what it is asked for.
class KeepingDisplayManager final : public DisplayManager {
 public:
  bool SetResolution(int32_t, int32_t, bool, int32_t) override { return true; }
  int32_t GetWidth() const override { return 640; }
  int32_t GetHeight() const override { return 480; }
  bool IsFullScreen() const override { return false; }
  int32_t GetCursorLockMode() const override { return lockMode; }
  void SetCursorLockMode(int32_t mode) override { lockMode = mode; }
  // Starts at 0 and changes only through SetCursorLockMode, so a later value shows that a request
  // arrived.
  int32_t lockMode = 0;
};

TEST_F(PlatformServiceBindings, WithoutADisplayTheCursorIsVisibleAndFree) {
  // A manager left installed by an earlier test would make the managed checks meaningless, so this
  // is a precondition.
  ASSERT_EQ(GetDisplayManager(), nullptr);
  EXPECT_TRUE(RunManaged("DisplayCursorTests:WithoutADisplayTheCursorIsVisibleAndFree"));
}

TEST_F(PlatformServiceBindings, TheDisplayManagerTakesTheCursorRequests) {
  KeepingDisplayManager display;
  SetDisplayManager(&display);
  EXPECT_TRUE(RunManaged("DisplayCursorTests:TheDisplayManagerTakesTheRequests"));
  // The global pointer refers to a local object and is cleared before that object goes out of
  // scope; the checks below read the object directly.
  SetDisplayManager(nullptr);
  EXPECT_FALSE(display.IsCursorVisible());
  EXPECT_EQ(display.lockMode, 2);
}

// The component class is defined before the shared setup and undefined after the shared teardown,
// so it exists for as long as objects of the fixture can use it.
class ZoneComponentBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineZoneComponentClass());
    BindingTest::SetUp();
  }
  void TearDown() override {
    BindingTest::TearDown();
    UndefineZoneComponentClass();
  }
};

TEST_F(ZoneComponentBindings, SettersStoreWhatDiffers) {
  // The null ends the variable list of component names.
  Entity* entity = CreateEntityWithFlags(CoreString("Zone"), true, 0, "TransformComponent", "ZoneComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  auto* zone = static_cast<ZoneComponent*>(FindComponentOfType(entity, &ZoneComponent::typeInfo));
  ASSERT_NE(zone, nullptr);
  EXPECT_TRUE(RunManaged("ZoneComponentTests:SettersStoreWhatDiffers", {GetOrCreateScriptObject(zone)}));
  // The numbers below, such as 0.25 and 0.75, are exact in binary, so plain equality is enough.
  EXPECT_EQ(zone->mode, 1);
  EXPECT_EQ(zone->radius, 4.0f);
  EXPECT_EQ(zone->strength, 0.25f);
  EXPECT_EQ(zone->auxiliaryStrength, 2.0f);
  EXPECT_EQ(zone->pulseAmplitude, 0.75f);
  EXPECT_EQ(zone->pulseRate, 3.0f);
}

}  // namespace
