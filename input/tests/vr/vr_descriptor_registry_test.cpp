#include "input/vr/vr_descriptor_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/plugins/native_plugin_loader.h"
#include "foundation/tests/report_capture.h"
#include "input/tests/vr/vr_test_support.h"
#include "input/vr/built_in_vr_devices.h"
#include "input/vr/vr_plugin_interface.h"

namespace {

std::vector<std::string> StoredNames() {
  std::vector<std::string> names;
  for (size_t i = 0; i < GetVrDescriptorCount(); ++i) names.emplace_back(GetVrDescriptor(i)->name);
  return names;
}

TEST(VrDescriptorRegistry, ANameListedInAnyCaseIsStoredAndFoundInAnyCase) {
  VrProject project({"alpha"});
  VrDeviceDescriptor alpha = MakeVrDescriptor("Alpha");
  EXPECT_TRUE(RegisterVrDescriptor(alpha));
  const VrDeviceDescriptor* found = FindVrDescriptor("ALPHA");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->name, "Alpha");
  // Same letters but another length is another device.
  EXPECT_EQ(FindVrDescriptor("alph"), nullptr);
  EXPECT_EQ(FindVrDescriptor("alphas"), nullptr);
  EXPECT_FALSE(IsVrDeviceEnabledInProject("beta"));
}

TEST(VrDescriptorRegistry, ARepeatedNameKeepsOneCopyTheLaterOneAtTheEnd) {
  VrProject project({"a", "b", "c"});
  VrDeviceDescriptor first = MakeVrDescriptor("a");
  std::strcpy(first.familyName, "first");
  ASSERT_TRUE(RegisterVrDescriptor(first));
  ASSERT_TRUE(RegisterVrDescriptor(MakeVrDescriptor("b")));
  ASSERT_TRUE(RegisterVrDescriptor(MakeVrDescriptor("c")));
  VrDeviceDescriptor second = MakeVrDescriptor("A");
  std::strcpy(second.familyName, "second");
  ASSERT_TRUE(RegisterVrDescriptor(second));
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"b", "c", "A"}));
  EXPECT_STREQ(FindVrDescriptor("a")->familyName, "second");
  // Registering a stored record again (its own storage as the argument) keeps it whole.
  ASSERT_TRUE(RegisterVrDescriptor(*FindVrDescriptor("b")));
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"c", "A", "b"}));
}

TEST(VrDescriptorRegistry, AnEmptyProjectListStoresNothing) {
  {
    VrProject project({});
    EXPECT_FALSE(RegisterVrDescriptor(MakeVrDescriptor("alpha")));
    EXPECT_EQ(ProvideFirstBuiltInDevice(), std::string(kFirstBuiltInVrDeviceName));
    EXPECT_EQ(GetVrDescriptorCount(), 0u);
  }
  // Without a project at all neither.
  ResetVrDescriptorRegistryForTests();
  EXPECT_FALSE(RegisterVrDescriptor(MakeVrDescriptor("alpha")));
  EXPECT_EQ(GetVrDescriptorCount(), 0u);
}

TEST(VrDescriptorRegistry, BadDescriptorsAreRefusedWithAReportAndChangeNothing) {
  VrProject project({"alpha", "../x.so"});
  ASSERT_TRUE(RegisterVrDescriptor(MakeVrDescriptor("alpha")));
  struct Case {
    const char* what;
    void (*spoil)(VrDeviceDescriptor&);
  };
  const Case cases[] = {
      {"name without its zero", [](VrDeviceDescriptor& d) { std::memset(d.name, 'a', kVrNameCapacity); }},
      {"family without its zero", [](VrDeviceDescriptor& d) { std::memset(d.familyName, 'f', kVrNameCapacity); }},
      {"relative plug-in path", [](VrDeviceDescriptor& d) { std::strcpy(d.pluginLibrary, "../x.so"); }},
      {"absolute plug-in path", [](VrDeviceDescriptor& d) { std::strcpy(d.pluginLibrary, "/usr/lib/x.so"); }},
      {"backslash runtime path", [](VrDeviceDescriptor& d) { std::strcpy(d.runtimeLibrary, "lib\\x.so"); }},
      {"runtime in a folder", [](VrDeviceDescriptor& d) { std::strcpy(d.runtimeLibrary, "sub/x.so"); }},
  };
  for (const Case& c : cases) {
    ReportCapture reports;
    VrDeviceDescriptor bad = MakeVrDescriptor("alpha");
    std::strcpy(bad.familyName, "bad");
    c.spoil(bad);
    EXPECT_FALSE(RegisterVrDescriptor(bad)) << c.what;
    EXPECT_EQ(reports.Count(), 1u) << c.what;
    EXPECT_EQ(GetVrDescriptorCount(), 1u) << c.what;
    EXPECT_STREQ(FindVrDescriptor("alpha")->familyName, "") << c.what;
  }
  VrDeviceDescriptor plain = MakeVrDescriptor("alpha");
  std::strcpy(plain.pluginLibrary, "x.so");
  EXPECT_TRUE(RegisterVrDescriptor(plain));
}

TEST(VrDescriptorRegistry, BuiltInDevicesRegisterThroughTheInterfaceAndFillTheirTables) {
  VrProject project({kSecondBuiltInVrDeviceName, kFirstBuiltInVrDeviceName});
  ASSERT_NE(FindVrPluginInterface(), nullptr);
  const char* first = ProvideFirstBuiltInDevice();
  const char* second = ProvideSecondBuiltInDevice();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{first, second}));

  const VrDeviceDescriptor* a = FindVrDescriptor(first);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->flagA + a->flagB * 2 + a->flagC * 4, 4);
  VrDeviceTable table{};
  ASSERT_TRUE(a->initialise(&table));
  EXPECT_EQ(table.capabilityInverted, 1);
  EXPECT_EQ(table.flipEyeOffset, 1);
  EXPECT_TRUE(a->isPresent());
  EXPECT_EQ(a->start, nullptr);

  const VrDeviceDescriptor* b = FindVrDescriptor(second);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->flagA + b->flagB * 2 + b->flagC * 4, 1);
  VrDeviceTable other{};
  ASSERT_TRUE(b->initialise(&other));
  EXPECT_EQ(other.eyeTextures.texturesPerEye, 1);
  EXPECT_EQ(other.mirrorBlitMode, 3);
  EXPECT_TRUE(b->isPresent());
  EXPECT_EQ(b->audioOutputId, nullptr);
}

TEST(VrDescriptorRegistry, APluginRegistersItsDeviceWhenLoaded) {
  VrProject project({"plugin-headset"});
  OsLibraryHandle module = LoadNativeLibrary(VR_TEST_PLUGIN_PATH);
  ASSERT_NE(module, nullptr);
  RegisterNativePlugin(module);
  const VrDeviceDescriptor* found = FindVrDescriptor("Plugin-Headset");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->familyName, "Test plug-in headset");
  VrDeviceTable table{};
  ASSERT_NE(found->initialise, nullptr);
  EXPECT_TRUE(found->initialise(&table));
  EXPECT_EQ(table.submissionSyncMode, 1);
}

TEST(VrDescriptorRegistry, EyeTextureRebuildWithoutADeviceAnswersFalse) {
  VrPluginInterface* vr = FindVrPluginInterface();
  ASSERT_NE(vr, nullptr);
  EXPECT_FALSE(vr->requestEyeTextureRebuild());
}

}  // namespace
