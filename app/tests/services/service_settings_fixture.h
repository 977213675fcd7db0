// What the tests of the web-service settings and of their users share: a temporary home for the
// preferences and the per-user folders, the object system with application settings and
// web-service settings in their slots, and everything destroyed again after each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "app/application_settings.h"
#include "app/preferences.h"
#include "app/services/service_settings.h"
#include "foundation/files/file_system.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"

class ServiceSettingsFixture : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The per-user folders are computed once per process: they point into a temporary home.
    char pattern[] = "/tmp/service-settings-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Home() = pattern;
    setenv("XDG_DATA_HOME", (Home() + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Home() + "/config").c_str(), 1);
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + Home() + "'").c_str()); }
  static std::string& Home() {
    static std::string home;
    return home;
  }

  void SetUp() override {
    ASSERT_TRUE(DefineApplicationSettingsClass());
    ASSERT_TRUE(StartObjectSystem(registerClasses));
    CreateFileSystem();
    settings = static_cast<ApplicationSettings*>(
        CreateObjectOfType(&ApplicationSettings::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(settings, nullptr);
    settings->ResetToDefaults();
    settings->organizationName = "Test Org";
    settings->productName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    settings->identifierText = "org.test.game";
    SetGlobalSlot(kSlotApplicationSettings, settings);
    services = static_cast<ServiceSettings*>(CreateObjectOfType(&ServiceSettings::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(services, nullptr);
    SetGlobalSlot(kServiceSettingsSlot, services);
  }
  void TearDown() override {
    DeleteAllPreferences();
    SetGlobalSlot(kServiceSettingsSlot, nullptr);
    SetGlobalSlot(kSlotApplicationSettings, nullptr);
    DynamicArray<Object*> left;
    CollectObjectsOfClass(Object::GetRootTypeInfo(), left, 0);
    for (Object* object : left) DestroyObjectNow(object);
    left.FreeStorage();
    DestroyFileSystem();
    StopObjectSystem();
  }

  // A test that needs further classes sets its own registration before SetUp.
  void (*registerClasses)() = &RegisterServiceSettingsClass;
  ApplicationSettings* settings = nullptr;
  ServiceSettings* services = nullptr;
};
