// What the session tracker's tests add to the web-service settings' fixture: a test clock and the
// stream download service for requests to the loopback test server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/tests/services/service_settings_fixture.h"
#include "foundation/system/startup_flags.h"
#include "foundation/tests/wait_for.h"
#include "network/telemetry/session_tracker.h"
#include "network/web/stream_download.h"
#include "objects/interfaces/web_request_interface.h"

inline uint64_t gTestNowMs = 0;
inline uint64_t TestNowMs() { return gTestNowMs; }
inline uint32_t TestNowSeconds() { return static_cast<uint32_t>(gTestNowMs / 1000); }

class TelemetryServiceTest : public ServiceSettingsFixture {
 protected:
  void SetUp() override {
    ServiceSettingsFixture::SetUp();
    settings->usageReportingEnabled = false;
    SetStartupFlags(false, false, false);
    gTestNowMs = 1'000'000'000'000ull;
    SetSessionTrackerClock(SessionTrackerClock{&TestNowMs, &TestNowSeconds});
    InstallStreamDownloadService();
  }
  void TearDown() override {
    DestroySessionTracker();
    SetWebRequestService(nullptr);
    SetSessionTrackerClock(SessionTrackerClock{});
    ServiceSettingsFixture::TearDown();
  }
};
