// What the session tracker's and the telemetry core's tests share: a temporary home for the
// preferences, the object system with application settings and web-service settings in their
// slots, a test clock, and the stream download service for requests to the loopback test server.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/application_settings.h"
#include "app/preferences.h"
#include "app/services/service_settings.h"
#include "files/application_folders.h"
#include "foundation/files/file_system.h"
#include "foundation/system/startup_flags.h"
#include "network/telemetry/session_tracker.h"
#include "network/web/stream_download.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/web_request_interface.h"

inline uint64_t gTestNowMs = 0;
inline uint64_t TestNowMs() { return gTestNowMs; }
inline uint32_t TestNowSeconds() { return static_cast<uint32_t>(gTestNowMs / 1000); }

// Waits for condition with a generous limit; false when it never held.
template <class Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class TelemetryServiceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/telemetry-service-test-XXXXXX";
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
    ASSERT_TRUE(StartObjectSystem(&RegisterServiceSettingsClass));
    CreateFileSystem();
    settings = static_cast<ApplicationSettings*>(
        CreateObjectOfType(&ApplicationSettings::typeInfo, 0, kMemoryTagDefault, 0));
    settings->ResetToDefaults();
    settings->organizationName = "Test Org";
    settings->productName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    settings->usageReportingEnabled = false;
    SetGlobalSlot(kSlotApplicationSettings, settings);
    services = static_cast<ServiceSettings*>(CreateObjectOfType(&ServiceSettings::typeInfo, 0, kMemoryTagDefault, 0));
    SetGlobalSlot(kServiceSettingsSlot, services);
    SetStartupFlags(false, false, false);
    gTestNowMs = 1'000'000'000'000ull;
    SetSessionTrackerClock(SessionTrackerClock{&TestNowMs, &TestNowSeconds});
    InstallStreamDownloadService();
  }
  void TearDown() override {
    DestroySessionTracker();
    SetWebRequestService(nullptr);
    SetSessionTrackerClock(SessionTrackerClock{});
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

  ApplicationSettings* settings = nullptr;
  ServiceSettings* services = nullptr;
};
