// The web-service settings of global slot 22: the blocks and their resets, the stored form through
// every archive kind, the platform-identifier bindings and texts, the installation identifier
// (preference, placeholder, legacy file, random bytes) and the registration of the binding tables.
#include "app/services/service_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "app/application_settings.h"
#include "app/modules/module_registry.h"
#include "app/preferences.h"
#include "app/services/system_values.h"
#include "app/tests/services/managed_runtime_stand_in.h"
#include "app/tests/services/service_settings_fixture.h"
#include "files/application_folders.h"
#include "foundation/files/file_system.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "serialization/tests/fuzz_reading.h"
#include "serialization/tests/stored_bytes.h"

namespace {

// Extends the shared fixture with a recording script runtime and a pool of managed strings, so
// that tests can call the Script... bindings with managed texts and read back what they return.
// The tests go through the bindings or straight to the manager's blocks, and compare the two views
// of the same object. The base SetUp has to run first, since it creates the settings object the
// manager pointer refers to. TearDown works in the opposite order.
class ServiceSettingsTest : public ServiceSettingsFixture {
 protected:
  void SetUp() override {
    ServiceSettingsFixture::SetUp();
    // Only an alias: the base fixture created the object, and its TearDown destroys it with the
    // rest of the object table.
    manager = services;
    SetScriptRuntimeInterface(&runtime);
  }
  void TearDown() override {
    // The registered pointer refers to a member of this fixture, so it is taken back before the
    // fixture goes away.
    SetScriptRuntimeInterface(nullptr);
    ServiceSettingsFixture::TearDown();
  }
  // Puts the bytes unchanged into the legacy file, in a folder named after the application
  // identifier below the persistent data folder. Opening with "wb" truncates, so each call
  // replaces what an earlier one wrote. The function must return void, because ASSERT_NE leaves it
  // with a plain return.
  void WriteLegacyFile(const std::string& contents) {
    const std::string folder = std::string(GetPersistentDataFolder().CStr()) + "/" + settings->identifierText.CStr();
    std::system(("mkdir -p '" + folder + "'").c_str());
    FILE* file = std::fopen((folder + "/" + kLegacyUserIdFileName).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fclose(file);
  }

  RecordingScriptRuntime runtime;
  ManagedStringPool strings;
  ServiceSettings* manager = nullptr;
};

TEST_F(ServiceSettingsTest, Group4OptionsAreBitsOfAFullMaskTakenModulo32) {
  // The global look-up gives the address of the manager's own block, which is why the mask can be
  // read directly below after a binding has changed it.
  ASSERT_EQ(GetPlatformIdSettings(), &manager->platformIdSettings);
  for (int32_t bit = 0; bit < 32; ++bit) EXPECT_EQ(ScriptGetGroup4Option(bit), 1) << bit;
  ScriptSetGroup4Option(1, 0);
  // Clearing bit 1 takes the value 2 from the full mask: 0xFFFFFFFF becomes 0xFFFFFFFD.
  EXPECT_EQ(manager->platformIdSettings.platformMask, 0xFFFFFFFDu);
  // 33 modulo 32 is 1, so this sets the bit cleared above and the mask is full again.
  ScriptSetGroup4Option(33, 1);
  EXPECT_EQ(manager->platformIdSettings.platformMask, 0xFFFFFFFFu);
  // 95 modulo 32 is 31, the highest bit.
  ScriptSetGroup4Option(64 + 31, 0);
  EXPECT_EQ(ScriptGetGroup4Option(31), 0);
  ScriptSetGroup4OptionByte2(5);
  EXPECT_EQ(manager->platformIdSettings.secondFlag, 1);  // booleans are stored as 0 or 1
  ScriptSetGroup4Enabled(1);
  EXPECT_EQ(ScriptGetGroup4Enabled(), 1);
}

// A code without a text is not fatal: reading it gives an empty text, writing it stores nothing,
// and either call adds one report. The counts are running totals, 0 after the valid codes, 1 after
// the read and 2 after the write.
TEST_F(ServiceSettingsTest, PlatformTextsExistForCodes8And11Only) {
  ReportCapture reports;
  manager->platformIdSettings.SetPlatformText(8, "eight");
  ScriptSetGroup4PlatformText(11, strings.Make("x"));
  EXPECT_EQ(ManagedStringPool::Read(ScriptGetGroup4PlatformText(11)), "x");
  EXPECT_STREQ(manager->platformIdSettings.GetPlatformText(8).CStr(), "eight");
  EXPECT_EQ(reports.Count(), 0u);
  EXPECT_TRUE(manager->platformIdSettings.GetPlatformText(2).Empty());
  EXPECT_EQ(reports.Count(), 1u);
  manager->platformIdSettings.SetPlatformText(2, "two");
  EXPECT_EQ(reports.Count(), 2u);
  // Both texts are read again to show that the refused write for code 2 did not land in either of
  // them.
  EXPECT_STREQ(manager->platformIdSettings.GetPlatformText(8).CStr(), "eight");
  EXPECT_STREQ(manager->platformIdSettings.GetPlatformText(11).CStr(), "x");
}

TEST_F(ServiceSettingsTest, ConstructionListsTheBlocksInOrderWithTheirDefaults) {
  ASSERT_EQ(manager->blocks.size(), 4u);
  // The list holds pointers to blocks that are members of the manager itself, so it owns nothing.
  EXPECT_EQ(manager->blocks[0], &manager->reportSettings);
  EXPECT_EQ(manager->blocks[3], &manager->platformIdSettings);
  EXPECT_EQ(manager->endpointSettings.thirdFlag, 1);
  EXPECT_EQ(manager->platformIdSettings.thirdFlag, 1);
  EXPECT_EQ(manager->platformIdSettings.platformMask, 0xFFFFFFFFu);
  EXPECT_EQ(manager->servicesFlag, 0);
  EXPECT_TRUE(manager->eventsAddressOverride.Empty());
  EXPECT_TRUE(manager->endpointSettings.configAddress.Empty());
  // A reset keeps a project's addresses and clears the platform texts.
  manager->reportSettings.baseAddress = "one";
  manager->reportSettings.enabled = 1;
  manager->endpointSettings.eventsAddress = "three";
  // The default is 1, so only a 0 here makes the reset visible. The report block's enabled flag is
  // moved the other way, from 0 to 1.
  manager->endpointSettings.thirdFlag = 0;
  manager->platformIdSettings.SetPlatformText(8, "eight");
  for (ServiceSettingsBlock* block : manager->blocks) block->Reset(*manager);
  EXPECT_STREQ(manager->reportSettings.baseAddress.CStr(), "one");
  EXPECT_EQ(manager->reportSettings.enabled, 0);
  EXPECT_STREQ(manager->endpointSettings.eventsAddress.CStr(), "three");
  EXPECT_EQ(manager->endpointSettings.thirdFlag, 1);
  EXPECT_TRUE(manager->platformIdSettings.firstPlatformText.Empty());
  manager->servicesFlag = 1;
  manager->DisableServices();
  EXPECT_EQ(manager->servicesFlag, 0);
}

// Every field a distinct value, so a field read into the wrong place shows.
void FillEveryField(ServiceSettings& s) {
  s.servicesFlag = 1;
  s.useCustomEndpoints = 1;
  s.eventsAddressOverride = "http://127.0.0.1:1/events";
  s.configAddressOverride = "http://127.0.0.1:1/config";
  s.reportSettings.baseAddress = "report";
  s.reportSettings.enabled = 1;
  s.flagSettings.enabled = 1;
  s.flagSettings.secondFlag = 1;
  s.endpointSettings.enabled = 1;
  // This flag and the one in the platform block default to 1. Storing 0 shows that they were
  // really read and not left as constructed.
  s.endpointSettings.thirdFlag = 0;
  s.endpointSettings.secondFlag = 1;
  // The text lengths are not multiples of 4, so padding has to follow each one: "ev" needs two
  // zero bytes and "cfg12" three.
  s.endpointSettings.eventsAddress = "ev";
  s.endpointSettings.configAddress = "cfg12";
  s.platformIdSettings.enabled = 1;
  s.platformIdSettings.thirdFlag = 0;
  s.platformIdSettings.secondFlag = 1;
  // Four different bytes, so a missed swap shows as 0x04030201.
  s.platformIdSettings.platformMask = 0x01020304u;
  s.platformIdSettings.firstPlatformText = "first";
  s.platformIdSettings.secondPlatformText = "second!";
}

// The counterpart of FillEveryField. A new stored field has to be added there, here and in
// ExpectedStoredBytes, in the last at its stored position.
void ExpectEveryField(const ServiceSettings& s) {
  EXPECT_EQ(s.servicesFlag, 1);
  EXPECT_EQ(s.useCustomEndpoints, 1);
  EXPECT_STREQ(s.eventsAddressOverride.CStr(), "http://127.0.0.1:1/events");
  EXPECT_STREQ(s.configAddressOverride.CStr(), "http://127.0.0.1:1/config");
  EXPECT_STREQ(s.reportSettings.baseAddress.CStr(), "report");
  EXPECT_EQ(s.reportSettings.enabled, 1);
  EXPECT_EQ(s.flagSettings.enabled, 1);
  EXPECT_EQ(s.flagSettings.secondFlag, 1);
  EXPECT_EQ(s.endpointSettings.enabled, 1);
  EXPECT_EQ(s.endpointSettings.thirdFlag, 0);
  EXPECT_EQ(s.endpointSettings.secondFlag, 1);
  EXPECT_STREQ(s.endpointSettings.eventsAddress.CStr(), "ev");
  EXPECT_STREQ(s.endpointSettings.configAddress.CStr(), "cfg12");
  EXPECT_EQ(s.platformIdSettings.enabled, 1);
  EXPECT_EQ(s.platformIdSettings.thirdFlag, 0);
  EXPECT_EQ(s.platformIdSettings.secondFlag, 1);
  EXPECT_EQ(s.platformIdSettings.platformMask, 0x01020304u);
  EXPECT_STREQ(s.platformIdSettings.firstPlatformText.CStr(), "first");
  EXPECT_STREQ(s.platformIdSettings.secondPlatformText.CStr(), "second!");
}

// The stored bytes as a plain loop writes them: native-order words, texts as a length and the
// bytes, zero padding to 4.
std::vector<uint8_t> ExpectedStoredBytes(bool swapped) {
  std::vector<uint8_t> out;
  // Padding counts from the start of the whole record, not from the start of a block or text.
  auto align = [&] { while (out.size() % 4 != 0) out.push_back(0); };
  auto word = [&](uint32_t v) {
    // For 0x01020304 the swapped form appends 01 02 03 04 and the plain form 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(swapped ? v >> (24 - 8 * i) : v >> (8 * i)));
  };
  auto text = [&](const char* t) {
    // The length goes through word, so it is swapped too. It counts the bytes without a
    // terminating zero, and none is stored.
    word(static_cast<uint32_t>(std::strlen(t)));
    out.insert(out.end(), t, t + std::strlen(t));
  };
  // The manager's own two flags, padded to 1 1 0 0, come before its texts and blocks.
  out.insert(out.end(), {1, 1});
  align();
  text("http://127.0.0.1:1/events");
  align();
  text("http://127.0.0.1:1/config");
  align();
  // In this block the text comes before the flag.
  text("report");
  align();
  out.push_back(1);
  align();
  out.insert(out.end(), {1, 1});
  align();
  // The 0 in the middle is thirdFlag, the only one of the three filled with 0, so it is stored
  // before secondFlag.
  out.insert(out.end(), {1, 0, 1});
  align();
  text("ev");
  align();
  text("cfg12");
  align();
  out.insert(out.end(), {1, 0, 1});
  align();
  word(0x01020304u);
  // No alignment is needed before this text, as the mask is a whole word.
  text("first");
  align();
  text("second!");
  align();
  return out;
}

TEST_F(ServiceSettingsTest, EveryFieldSurvivesTheBinarySwappedAndNamedReaders) {
  FillEveryField(*manager);
  const std::vector<uint8_t> bytes = WriteStoredBytes(*manager);
  // Comparing with bytes built by hand catches a mistake that writer and reader share and that a
  // round trip alone would hide.
  EXPECT_EQ(bytes, ExpectedStoredBytes(false));
  {
    // Each reader gets a newly constructed object, so values left by an earlier read cannot
    // satisfy the checks.
    ServiceSettings read(kMemoryTagDefault, 0);
    ASSERT_TRUE(ReadStoredBytes<BinaryReader>(read, bytes));
    ExpectEveryField(read);
  }
  {
    ServiceSettings read(kMemoryTagDefault, 0);
    ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(read, ExpectedStoredBytes(true)));
    ExpectEveryField(read);
  }
  {
    ServiceSettings read(kMemoryTagDefault, 0);
    ReadNamedFromFuzzBytes(read, bytes.data(), bytes.size(), "ServiceSettings");
    ExpectEveryField(read);
  }
  // A cut record fails in both binary readers.
  const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
  ServiceSettings read(kMemoryTagDefault, 0);
  EXPECT_FALSE(ReadStoredBytes<BinaryReader>(read, cut));
  EXPECT_FALSE(ReadStoredBytes<SwappedBinaryReader>(read, cut));
}

TEST_F(ServiceSettingsTest, FlagsAndTextsThroughTheBindings) {
  ScriptSetServiceFlag1(7);
  EXPECT_EQ(ScriptGetServiceFlag1(), 1);
  // The second flag stays 0, and the first text below stays empty, so the numbered bindings do not
  // reach into each other's fields.
  EXPECT_EQ(ScriptGetServiceFlag2(), 0);
  ScriptSetServiceText2(strings.Make("second"));
  EXPECT_STREQ(manager->configAddressOverride.CStr(), "second");
  EXPECT_EQ(ManagedStringPool::Read(ScriptGetServiceText2()), "second");
  EXPECT_EQ(ManagedStringPool::Read(ScriptGetServiceText1()), "");
}

TEST_F(ServiceSettingsTest, TheInstallationIdComesFromRandomBytesAndIsKeptInItsPreference) {
  const std::string first = manager->GetInstallationId().CStr();
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos);
  EXPECT_EQ(manager->GetInstallationId().CStr(), first);
  EXPECT_STREQ(ReadPreferenceString("", kInstallationIdPreference).CStr(), first.c_str());
  EXPECT_EQ(QueryServiceUserId().CStr(), first);
  // A new manager finds it in the preference; without the preference the next one differs.
  manager->installationId = CoreString();
  EXPECT_EQ(manager->GetInstallationId().CStr(), first);
  std::set<std::string> made{first};
  for (int i = 0; i < 4; ++i) {
    // The stored preference and the copy in memory both have to go, or the round would find the
    // old identifier instead of making one.
    DeleteAllPreferences();
    manager->installationId = CoreString();
    made.insert(manager->GetInstallationId().CStr());
  }
  // The first identifier and four new ones. A repeated value would leave the set smaller.
  EXPECT_EQ(made.size(), 5u);
}

// The identifier is the text between the marker and the next quote. Without the closing quote,
// without the marker or with an empty file the result is empty, so a file cut short never supplies
// part of an identifier.
TEST_F(ServiceSettingsTest, ALegacyFileSuppliesTheInstallationIdOnlyWhenComplete) {
  struct Case {
    std::string contents;
    std::string expected;
  } const cases[] = {{std::string("{") + kLegacyUserIdMarker + "abc123\",\"x\":1}", "abc123"},
                     {std::string("{") + kLegacyUserIdMarker + "abc123", ""},
                     {"{\"other\":\"abc\"}", ""},
                     {"", ""}};
  for (const Case& c : cases) {
    WriteLegacyFile(c.contents);
    EXPECT_EQ(LoadLegacyUserId().CStr(), c.expected) << c.contents;
  }
  WriteLegacyFile(std::string(kLegacyUserIdMarker) + "legacy-id\"");
  // The placeholder in the preference does not count as an identifier. GetInstallationId turns to
  // the legacy file and then overwrites the placeholder with what it found there.
  WritePreferenceString(kInstallationIdPlaceholder, kInstallationIdPreference);
  EXPECT_STREQ(manager->GetInstallationId().CStr(), "legacy-id");
  EXPECT_STREQ(ReadPreferenceString("", kInstallationIdPreference).CStr(), "legacy-id");
}

// A plain TEST, so no fixture has filled the settings slot. It relies on the fixture's TearDown
// having cleared the slot after earlier tests.
TEST(ServiceSettingsAbsentTest, WithoutTheManagerTheBindingsAnswerDefaults) {
  EXPECT_EQ(GetServiceSettings(), nullptr);
  // With a manager the default mask would answer 1, so the 0 comes from the missing manager.
  EXPECT_EQ(ScriptGetGroup4Option(1), 0);
  ScriptSetGroup4Option(1, 1);
  EXPECT_TRUE(QueryServiceUserId().Empty());
}

}  // namespace
