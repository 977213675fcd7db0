// The web-service manager of global slot 22: the settings groups and their resets, the group-4
// bindings and platform texts, the user identifier (preference, legacy file, random bytes) and the
// registration of the binding tables.
#include "app/services/web_service_manager.h"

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
#include "files/application_folders.h"
#include "foundation/files/file_system.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"

namespace {

// Holds the temporary home for the whole suite, because the folders are computed from it once and
// the suite's end has to remove it.
std::string gHome;

// Gives a test a running object system with the settings and the manager in their global slots,
// which is where the bindings look for them.
class WebServiceManagerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The per-user folders are computed once per process: they point into a temporary home.
    char pattern[] = "/tmp/web-service-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    gHome = pattern;
    setenv("XDG_DATA_HOME", (gHome + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (gHome + "/config").c_str(), 1);
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + gHome + "'").c_str()); }

  void SetUp() override {
    ASSERT_TRUE(DefineApplicationSettingsClass());
    // The class registration is handed over before the object system starts, so that the manager's
    // class is known when the object is created below.
    SetModuleClassRegistration(&RegisterWebServiceManagerClass);
    ASSERT_TRUE(StartObjectSystem());
    CreateFileSystem();
    settings = static_cast<ApplicationSettings*>(
        CreateObjectOfType(&ApplicationSettings::typeInfo, 0, kMemoryTagDefault, 0));
    settings->ResetToDefaults();
    settings->organizationName = "Test Org";
    settings->productName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    settings->identifierText = "org.test.game";
    SetGlobalSlot(kSlotApplicationSettings, settings);
    manager = static_cast<WebServiceManager*>(
        CreateObjectOfType(&WebServiceManager::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(manager, nullptr);
    SetGlobalSlot(kWebServiceManagerSlot, manager);
    SetScriptRuntimeInterface(&runtime);
  }
  void TearDown() override {
    SetScriptRuntimeInterface(nullptr);
    // Preferences outlast the manager. A user identifier left here would be found by the next test
    // in place of a newly made one.
    DeleteAllPreferences();
    // The slots are emptied before the objects are destroyed, so that no slot points to a
    // destroyed manager or settings object.
    SetGlobalSlot(kWebServiceManagerSlot, nullptr);
    SetGlobalSlot(kSlotApplicationSettings, nullptr);
    DynamicArray<Object*> left;
    // The objects are gathered first and destroyed afterwards, so the search does not run over a
    // table that is changing.
    CollectObjectsOfClass(Object::GetRootTypeInfo(), left, 0);
    for (Object* object : left) DestroyObjectNow(object);
    left.FreeStorage();
    DestroyFileSystem();
    StopObjectSystem();
    SetModuleClassRegistration(nullptr);
  }
  // Puts the file into the folder named by the settings' identifier below the persistent data
  // folder. The mode "wb" replaces earlier contents, so one test can call this several times, and
  // an empty text gives an empty file.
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
  ApplicationSettings* settings = nullptr;
  WebServiceManager* manager = nullptr;
};

// Clearing option 1 takes bit value 2 out of the full mask and leaves 0xFFFFFFFD. Option 33 is 1
// modulo 32 and sets the same bit again; 64 + 31 reaches bit 31.
TEST_F(WebServiceManagerTest, Group4OptionsAreBitsOfAFullMaskTakenModulo32) {
  ASSERT_EQ(GetServiceSettingsGroup4(), &manager->group4);
  for (int32_t bit = 0; bit < 32; ++bit) EXPECT_EQ(ScriptGetGroup4Option(bit), 1) << bit;
  ScriptSetGroup4Option(1, 0);
  EXPECT_EQ(manager->group4.optionMask, 0xFFFFFFFDu);
  ScriptSetGroup4Option(33, 1);
  EXPECT_EQ(manager->group4.optionMask, 0xFFFFFFFFu);
  ScriptSetGroup4Option(64 + 31, 0);
  EXPECT_EQ(ScriptGetGroup4Option(31), 0);
  ScriptSetGroup4OptionByte2(5);
  EXPECT_EQ(manager->group4.optionByte2, 1);  // booleans are stored as 0 or 1
  ScriptSetGroup4Enabled(1);
  EXPECT_EQ(ScriptGetGroup4Enabled(), 1);
}

TEST_F(WebServiceManagerTest, PlatformTextsExistForCodes8And11Only) {
  ReportCapture reports;
  // One text is stored through the object and the other through the binding, and they are read the
  // other way round below, so both ways must reach the same two members.
  manager->group4.SetPlatformText(8, "eight");
  ScriptSetGroup4PlatformText(11, strings.Make("x"));
  EXPECT_EQ(ManagedStringPool::Read(ScriptGetGroup4PlatformText(11)), "x");
  EXPECT_STREQ(manager->group4.GetPlatformText(8).CStr(), "eight");
  EXPECT_EQ(reports.Count(), 0u);
  // An unknown code is reported on reading and on writing. Reading gives an empty text and writing
  // stores nothing. The capture's count adds up, hence 1 and then 2.
  EXPECT_TRUE(manager->group4.GetPlatformText(2).Empty());
  EXPECT_EQ(reports.Count(), 1u);
  manager->group4.SetPlatformText(2, "two");
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_STREQ(manager->group4.GetPlatformText(8).CStr(), "eight");
  EXPECT_STREQ(manager->group4.GetPlatformText(11).CStr(), "x");
}

TEST_F(WebServiceManagerTest, ResetsKeepTheTextsOfGroups1And3AndClearGroup4) {
  manager->group1.text = "one";
  manager->group1.enabled = 1;
  manager->group2.flag = 1;
  manager->group3.text1 = "three";
  manager->group3.value = 9;
  manager->group4.SetPlatformText(8, "eight");
  manager->group4.SetOption(3, false);
  manager->group4.SetWord(12);
  EXPECT_TRUE(manager->group1.Reset());
  // The result does not tell whether anything was reset: groups 2 and 3 answer false, and yet
  // their values are back at the defaults below.
  EXPECT_FALSE(manager->group2.Reset());
  EXPECT_FALSE(manager->group3.Reset());
  manager->group4.Reset();
  EXPECT_STREQ(manager->group1.text.CStr(), "one");
  EXPECT_EQ(manager->group1.enabled, 0);
  EXPECT_EQ(manager->group2.flag, 0);
  EXPECT_STREQ(manager->group3.text1.CStr(), "three");
  // The default of this value is 1 and not 0, unlike the flags of the first two groups.
  EXPECT_EQ(manager->group3.value, 1);
  EXPECT_TRUE(manager->group4.platformText8.Empty());
  EXPECT_EQ(manager->group4.optionMask, 0xFFFFFFFFu);
  // The word of group 4 survives its reset, although the texts and the option mask beside it do
  // not.
  EXPECT_EQ(manager->group4.word, 12u);
}

TEST_F(WebServiceManagerTest, FlagsAndTextsThroughTheBindings) {
  // Any non-zero number is stored as 1. The second flag is read to show that the two do not share
  // storage.
  ScriptSetServiceFlag1(7);
  EXPECT_EQ(ScriptGetServiceFlag1(), 1);
  EXPECT_EQ(ScriptGetServiceFlag2(), 0);
  ScriptSetServiceText2(strings.Make("second"));
  EXPECT_STREQ(manager->text2.CStr(), "second");
  EXPECT_EQ(ManagedStringPool::Read(ScriptGetServiceText2()), "second");
  EXPECT_EQ(ManagedStringPool::Read(ScriptGetServiceText1()), "");
}

// The identifier is 32 hexadecimal digits, which is 16 bytes. Making it also writes the
// preference, so later runs get the same one.
TEST_F(WebServiceManagerTest, TheUserIdComesFromRandomBytesAndIsKeptInItsPreference) {
  const std::string first = manager->GetUserId().CStr();
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos);
  EXPECT_STREQ(ReadPreferenceString("", kServiceUserIdPreference).CStr(), first.c_str());
  EXPECT_EQ(QueryServiceUserId().CStr(), first);
  // A new manager finds it in the preference; without the preference the next one differs.
  manager->userId = CoreString();
  EXPECT_EQ(manager->GetUserId().CStr(), first);
  std::set<std::string> made{first};
  for (int i = 0; i < 4; ++i) {
    // Both places have to be cleared, since either one alone would give back the old identifier.
    DeleteAllPreferences();
    manager->userId = CoreString();
    made.insert(manager->GetUserId().CStr());
  }
  // The first identifier and four new ones make five; a smaller set would mean that one was
  // repeated.
  EXPECT_EQ(made.size(), 5u);
}

// The identifier is what stands between the marker and the next quotation mark. Without that
// closing mark the file counts as cut off and gives an empty text, not the part that was read.
TEST_F(WebServiceManagerTest, ALegacyFileSuppliesTheUserIdOnlyWhenComplete) {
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
  // The marker stands here without a brace before it: the file is searched as text and does not
  // have to be complete JSON.
  WriteLegacyFile(std::string(kLegacyUserIdMarker) + "legacy-id\"");
  // The placeholder counts as no identifier. The lookup goes on to the legacy file and then
  // replaces the placeholder in the preference.
  WritePreferenceString(kServiceUserIdPlaceholder, kServiceUserIdPreference);
  EXPECT_STREQ(manager->GetUserId().CStr(), "legacy-id");
  EXPECT_STREQ(ReadPreferenceString("", kServiceUserIdPreference).CStr(), "legacy-id");
}

// Runs outside the fixture, so the slot is empty. Reading an option gives 0 here, although a
// manager's full mask would give 1, and writing one must simply return.
TEST(WebServiceManagerAbsentTest, WithoutTheManagerTheBindingsAnswerDefaults) {
  EXPECT_EQ(GetWebServiceManager(), nullptr);
  EXPECT_EQ(ScriptGetGroup4Option(1), 0);
  ScriptSetGroup4Option(1, 1);
  EXPECT_TRUE(QueryServiceUserId().Empty());
}

}  // namespace
