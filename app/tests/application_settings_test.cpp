/*
 * Checks that application settings survive storing and reading, that bad values are mended, that
 * earlier field names still resolve, and that the lower layers find the settings through their
 * global slot. The fixture starts the object system for each of its tests and destroys the objects
 * afterwards, so tests never delete what New returns. The slot test also changes the command line
 * and the report modes, which the fixture does not restore, so it resets them itself. The aspect
 * ratio test needs no objects and runs without the fixture.
 */
#include "app/application_settings.h"

#include <gtest/gtest.h>

#include "files/tests/objectfiles/object_file_test_support.h"
#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "foundation/system/application_info.h"
#include "foundation/system/command_line.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "serialization/tests/stored_object.h"

namespace {

class ApplicationSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The class is defined before the object system starts, and both must succeed before New can
    // create an object of it.
    ASSERT_TRUE(DefineApplicationSettingsClass());
    ASSERT_TRUE(StartObjectSystem());
    settings = New();
  }
  void TearDown() override {
    // Emptied first, so the slot never points at a destroyed object; the objects then go while the
    // object system still runs.
    SetGlobalSlot(kApplicationSettingsSlot, nullptr);
    DestroyEveryObject();
    StopObjectSystem();
  }
  // Resets the new object to its defaults, which tests rely on for fields they do not set, such as
  // the start width of 1024.
  ApplicationSettings* New() {
    auto* created = static_cast<ApplicationSettings*>(
        CreateObjectOfType(&ApplicationSettings::typeInfo, 0, kMemoryTagDefault, 0));
    created->ResetToDefaults();
    return created;
  }
  ApplicationSettings* settings = nullptr;
};

// Settings as an older project stored them, under two of the earlier field names.
struct Older {
  // A recognisable number: finding 777 in intSetting4 later shows that the value came from this
  // field and not from a default.
  int32_t defaultWebScreenWidth = 777;
  CoreString bundleIdentifier;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(defaultWebScreenWidth, "defaultWebScreenWidth");
    archive.Transfer(bundleIdentifier, "bundleIdentifier");
    archive.Align();
  }
};

}  // namespace

TEST_F(ApplicationSettingsTest, EveryFieldRoundTripsThroughTheBinaryWriter) {
  settings->projectId.words[2] = 0xABCD;
  settings->organizationName = "Org";
  settings->productName = "Product";
  settings->startWidth = 1600;
  settings->splash.backgroundContrast = 0.25f;
  settings->splash.logos.PushBack(SplashLogo{17, 2.5f});
  settings->splash.backgroundImage = 21;
  settings->runInBackground = true;
  settings->singleInstance = true;
  settings->allowedAspectRatios.ratio3 = false;
  settings->applicationIdentifier = "com.example.game";
  settings->objectList.PushBack(33);
  settings->identifierText = "id";
  settings->boolSetting41 = true;
  StoredObject stored;
  stored.Store(*settings, "ApplicationSettings");
  // The same stored data is read twice, first through BinaryReader and then by field name. Each
  // pass fills a new object, so the second cannot pass on values left by the first.
  for (int kind = 0; kind < 2; ++kind) {
    ApplicationSettings* read = New();
    if (kind == 0) {
      stored.ReadBinary<BinaryReader>(*read);
    } else {
      stored.ReadNamed(*read, "ApplicationSettings");
    }
    EXPECT_FALSE(stored.failed) << kind;
    EXPECT_EQ(read->projectId.words[2], 0xABCDu);
    EXPECT_STREQ(read->productName.CStr(), "Product");
    EXPECT_EQ(read->startWidth, 1600);
    EXPECT_EQ(read->splash.backgroundContrast, 0.25f);
    // Stops the test here if the list is empty, because the next lines index its first element.
    ASSERT_EQ(read->splash.logos.size, 1u) << kind;
    EXPECT_EQ(read->splash.logos[0].logo, 17);
    EXPECT_EQ(read->splash.logos[0].duration, 2.5f);
    EXPECT_EQ(read->splash.backgroundImage, 21);
    EXPECT_TRUE(read->runInBackground);
    EXPECT_TRUE(read->singleInstance);
    EXPECT_FALSE(read->allowedAspectRatios.ratio3);
    EXPECT_STREQ(read->applicationIdentifier.CStr(), "com.example.game");
    ASSERT_EQ(read->objectList.size, 1u);
    EXPECT_EQ(read->objectList[0], 33);
    EXPECT_STREQ(read->identifierText.CStr(), "id");
    EXPECT_TRUE(read->boolSetting41);
    // Not set above: the six entries come from the defaults and must survive both ways of reading.
    EXPECT_EQ(read->stackTraceModes.size, 6u);
  }
}

TEST_F(ApplicationSettingsTest, StoredValuesOutOfRangeAreMended) {
  settings->intSetting10 = 0;
  settings->splash.backgroundScalePortrait = -2.0f;
  StoredObject stored;
  stored.Store(*settings, "ApplicationSettings");
  // Storing changes the source object as well: its own field now holds the mended 1.
  EXPECT_EQ(settings->intSetting10, 1);  // writing a 0 writes 1
  ApplicationSettings* read = New();
  stored.ReadBinary<BinaryReader>(*read);
  EXPECT_EQ(read->intSetting10, 1);
  // The -2 comes back as 0. Only the result after storing and reading is checked, not which of the
  // two steps mended it.
  EXPECT_EQ(read->splash.backgroundScalePortrait, 0.0f);

  // Colour space is limited to 0 and 1: 7 drops to 1, -3 rises to 0, and 1 stays. Inside the loop,
  // stored is the raw number and hides the StoredObject above.
  for (auto [stored, mended] : {std::pair{7, 1}, std::pair{-3, 0}, std::pair{1, 1}}) {
    read->colorSpace = stored;
    read->CheckConsistency();
    EXPECT_EQ(read->colorSpace, mended);
  }
  // A list cut to two entries must grow back to six. Entry 0 is set to 0, unlike the 1 expected in
  // the refilled entry 5, so the checks can tell a kept entry from a filled one.
  read->stackTraceModes.size = 2;
  read->stackTraceModes[0] = 0;
  read->CheckConsistency();
  ASSERT_EQ(read->stackTraceModes.size, 6u);
  EXPECT_EQ(read->stackTraceModes[0], 0);
  EXPECT_EQ(read->stackTraceModes[5], 1);
}

TEST_F(ApplicationSettingsTest, FieldsStoredUnderTheirEarlierNamesAreFound) {
  Older older;
  older.bundleIdentifier = "com.old.name";
  StoredObject stored;
  stored.Store(older, "ApplicationSettings");
  stored.ReadNamed(*settings, "ApplicationSettings");
  // The old web width lands in intSetting4 and the old bundle identifier in applicationIdentifier,
  // both matched by name.
  EXPECT_EQ(settings->intSetting4, 777);
  EXPECT_STREQ(settings->applicationIdentifier.CStr(), "com.old.name");
  EXPECT_EQ(settings->startWidth, 1024);  // absent: kept
}

TEST_F(ApplicationSettingsTest, TheLowerLayersReadTheSettingsOfSlotZero) {
  EXPECT_EQ(GetApplicationSettingsText(kApplicationProductName), nullptr);  // no settings yet
  EXPECT_EQ(GetColorSpaceSetting(), -1);
  EXPECT_FALSE(IsRunInBackgroundEnabled());
  settings->productName = "Shown";
  settings->colorSpace = 1;
  settings->runInBackground = true;
  // From here the readers see the object itself, with the fields set just before.
  SetGlobalSlot(kApplicationSettingsSlot, settings);
  EXPECT_STREQ(GetApplicationSettingsText(kApplicationProductName), "Shown");
  // The version text was never set, so the default shows through.
  EXPECT_STREQ(GetApplicationSettingsText(kApplicationVersionText), kDefaultVersionText);
  EXPECT_EQ(GetColorSpaceSetting(), 1);
  EXPECT_TRUE(IsRunInBackgroundEnabled());

  settings->stackTraceModes[2] = kStackTraceNative;
  settings->writeLogFile = false;
  // Hands the stack trace modes on to the reporting layer, which the next line reads back.
  settings->CompleteSetup(0);
  EXPECT_EQ(GetReportStackTraceMode(2), kStackTraceNative);
  // A mode named on the command line wins over every mode of the settings; a word of no mode
  // leaves the settings' modes.
  const char* full[] = {"game", "-report-stacktrace", "full"};
  StoreCommandLine(3, full);
  settings->CompleteSetup(0);
  for (int severity = 0; severity < kReportSeverityCount; ++severity) {
    EXPECT_EQ(GetReportStackTraceMode(severity), kStackTraceNative) << severity;
  }
  const char* unknown[] = {"game", "-report-stacktrace", "most"};
  StoreCommandLine(3, unknown);
  settings->CompleteSetup(0);
  // The unknown word makes this setup apply the settings' modes again, replacing the native mode
  // that "full" had given every severity.
  EXPECT_EQ(GetReportStackTraceMode(0), settings->stackTraceModes[0]);
  // The command line and report modes outlive the fixture's objects, so they are put back here for
  // the tests that follow.
  StoreCommandLine(0, nullptr);
  RemoveReportSettings();
  SetAllReportStackTraceModes(kStackTraceNone);
}

TEST(AllowedAspectRatiosTest, ModesPassByTheirRatiosFlag) {
  AllowedAspectRatios ratios;
  ratios.ratio4 = false;  // 16:9
  // 1024 by 768 is 4:3, whose flag is still on; 1920 by 1080 is 16:9, the one switched off.
  EXPECT_TRUE(ratios.Allows(1024, 768));
  EXPECT_FALSE(ratios.Allows(1920, 1080));
  EXPECT_TRUE(ratios.Allows(1000, 100));  // no known ratio: the other flag
  ratios.other = false;
  // The same size as before is now refused, with nothing but the other flag changed.
  EXPECT_FALSE(ratios.Allows(1000, 100));
  // A width of 0 forms no usable ratio and is refused, here with the other flag already off.
  EXPECT_FALSE(ratios.Allows(0, 768));
}
