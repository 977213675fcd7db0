// The telemetry core against the loopback test server, its addresses set through the web-service
// settings: held records delivered in order once running, a configuration that disables the
// service, resuming with and without a new session, the running-time threshold, the stop while
// idle, the gate of usage reporting, and a core made during the first session notice.
#include "network/telemetry/telemetry_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/remote_settings_manager.h"
#include "app/services/system_values.h"
#include "app/services/usage_events.h"
#include "foundation/jobs/background_job_queue.h"
#include "network/telemetry/upload_channel_registry.h"
#include "network/tests/telemetry/telemetry_service_fixture.h"
#include "network/tests/telemetry/upload_test_server.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

void RegisterCoreClasses() {
  RegisterServiceSettingsClass();
  RegisterUploadChannelRegistryClass();
}

const std::string kConfigPath = "/cfg/org.test.game/config";

class TelemetryCoreTest : public TelemetryServiceTest {
 protected:
  TelemetryCoreTest() { registerClasses = &RegisterCoreClasses; }
  void SetUp() override {
    TelemetryServiceTest::SetUp();
    ASSERT_NE(server.Port(), 0);
    startedJobs = GetBackgroundJobQueue()->Start(1);
    registry = static_cast<UploadChannelRegistry*>(
        CreateObjectOfType(&UploadChannelRegistry::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(registry, nullptr);
    SetGlobalSlot(kSlotUploadChannelRegistry, registry);
    RemoteSettingsManager& shared = GetRemoteSettingsManager();
    shared.usageState.Reset();
    shared.usageConfig.config.SetDefaults();
    shared.sessionHeader = UsageSessionHeader();
    shared.deviceSnapshot = DeviceSnapshot();
    settings->usageReportingEnabled = true;
    services->useCustomEndpoints = 1;
    services->configAddressOverride = CoreString(server.Url("/cfg").c_str());
    services->eventsAddressOverride = CoreString(server.Url("/events").c_str());
  }
  void TearDown() override {
    DestroyTelemetryCore();
    GetBackgroundJobQueue()->RunMainThreadCallbacks();
    SetGlobalSlot(kSlotUploadChannelRegistry, nullptr);
    if (registry != nullptr) registry->DestroyAllChannels();
    if (startedJobs) GetBackgroundJobQueue()->Shutdown();
    TelemetryServiceTest::TearDown();
  }
  // Steps the channels and the main thread's posted work until condition holds.
  template <class Condition>
  bool Pump(Condition condition) {
    return WaitFor([&] {
      registry->Update();
      GetBackgroundJobQueue()->RunMainThreadCallbacks();
      return condition();
    });
  }
  std::vector<RecordedRequest> RequestsTo(const std::string& path) {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : server.Requests()) {
      if (request.path == path) found.push_back(request);
    }
    return found;
  }
  bool EventsContain(const std::string& text) {
    for (const RecordedRequest& request : RequestsTo("/events")) {
      if (request.body.find(text) != std::string::npos) return true;
    }
    return false;
  }

  UploadTestServer server;
  UploadChannelRegistry* registry = nullptr;
  bool startedJobs = false;
};

TEST_F(TelemetryCoreTest, RecordsHeldBeforeTheConfigurationArriveInOrderOnceRunning) {
  TelemetryCore* core = GetTelemetryCore();
  ASSERT_NE(core, nullptr);
  TelemetryRecord first("heldFirst", 0), second("heldSecond", 0), last("heldLast", kUploadEventCloseBatch);
  for (TelemetryRecord* record : {&first, &second, &last}) ASSERT_TRUE(core->SubmitRecord(*record, core->mode, false));
  EXPECT_EQ(core->GetPendingCount(), 3u);
  ASSERT_TRUE(core->OnSessionState(kSessionStarted, 42, 0));
  ASSERT_TRUE(Pump([&] { return core->GetState() == kTelemetryRunning; }));
  EXPECT_EQ(core->GetPendingCount(), 0u);
  ASSERT_TRUE(Pump([&] { return EventsContain("heldLast"); }));
  const std::vector<RecordedRequest> config = RequestsTo(kConfigPath);
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(config[0].headers.at("platform"), kServicePlatformName);
  EXPECT_EQ(config[0].headers.at("x-inst").size(), 32u);
  EXPECT_EQ(config[0].headers.count("if-none-match"), 0u);
  std::string body;
  for (const RecordedRequest& request : RequestsTo("/events")) body += request.body;
  const size_t a = body.find("heldFirst"), b = body.find("heldSecond"), c = body.find("heldLast");
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_TRUE(EventsContain("sessionStart"));
}

TEST_F(TelemetryCoreTest, AConfigurationThatDisablesTheServiceDropsTheHeldRecords) {
  server.Answer(kConfigPath, R"({"usage":{"enabled":false}})", "");
  TelemetryCore* core = GetTelemetryCore();
  TelemetryRecord held("held", 0);
  core->SubmitRecord(held, core->mode, false);
  ASSERT_TRUE(core->OnSessionState(kSessionStarted, 7, 0));
  ASSERT_TRUE(Pump([&] { return core->configApplied != 0; }));
  EXPECT_EQ(core->GetState(), kTelemetrySuspended);
  EXPECT_EQ(core->GetPendingCount(), 0u);
}

TEST_F(TelemetryCoreTest, AResumeOfTheSameSessionRunsAtOnceAndANewSessionDownloadsAgain) {
  server.Answer(kConfigPath, R"({"usage":{"enabled":true}})", "\"v1\"");
  TelemetryCore* core = GetTelemetryCore();
  ASSERT_TRUE(core->OnSessionState(kSessionStarted, 42, 0));
  ASSERT_TRUE(Pump([&] { return core->GetState() == kTelemetryRunning; }));
  core->OnSessionState(kSessionPaused, 42, 2000);
  EXPECT_EQ(core->GetState(), kTelemetrySuspended);
  core->OnSessionState(kSessionResumed, 42, 2000);
  EXPECT_EQ(core->GetState(), kTelemetryRunning);
  EXPECT_EQ(RequestsTo(kConfigPath).size(), 1u);
  core->OnSessionState(kSessionPaused, 42, 3000);
  core->OnSessionState(kSessionResumed, 43, 0);
  EXPECT_EQ(core->GetState(), kTelemetryConfiguring);
  ASSERT_TRUE(Pump([&] { return RequestsTo(kConfigPath).size() == 2; }));
  EXPECT_EQ(RequestsTo(kConfigPath)[1].headers.at("if-none-match"), "\"v1\"");
  ASSERT_TRUE(Pump([&] { return core->GetState() == kTelemetryRunning; }));
}

TEST_F(TelemetryCoreTest, RunningTimeNeedsAWholeSecondAndAStopWhileIdleAnswersFalse) {
  TelemetryCore* core = GetTelemetryCore();
  EXPECT_FALSE(core->Stop());
  EXPECT_FALSE(core->OnSessionState(kSessionStopped, 1, 0));
  core->sessionElapsedMs = 999;
  core->EmitRunningTime();
  EXPECT_EQ(core->GetPendingCount(), 0u);
  core->sessionElapsedMs = 1000;
  core->EmitRunningTime();
  EXPECT_EQ(core->GetPendingCount(), 1u);
}

TEST_F(TelemetryCoreTest, WithUsageReportingOffNothingIsConfiguredOrSent) {
  settings->usageReportingEnabled = false;
  SessionTracker* tracker = GetSessionTracker();
  TelemetryCore* core = GetTelemetryCore();
  InvokeAllWith3(GetEngineEventList(kEventListSceneActivating), 1, static_cast<void*>(nullptr), 2);
  RunCallbackList(GetEngineEventList(kEventListPauseChanged), true);
  RunCallbackList(GetEngineEventList(kEventListPauseChanged), false);
  GetEngineEventList(kEventListQuitRequested).InvokeAll();
  EXPECT_EQ(tracker->state, kSessionStopped);
  EXPECT_EQ(core->GetState(), kTelemetryIdle);
  EXPECT_EQ(core->GetChannel(), nullptr);
  EXPECT_EQ(server.Count(), 0u);
}

void MakeCoreDuringNotice(void*, int32_t, uint32_t, uint32_t, uint32_t, uint32_t) { GetTelemetryCore(); }

TEST_F(TelemetryCoreTest, ACoreMadeDuringTheFirstSessionNoticeStillReceivesIt) {
  settings->usageReportingEnabled = false;
  CallbackList& list = GetEngineEventList(kEventListWebServices);
  list.Add(nullptr, ToCallbackFunction(&MakeCoreDuringNotice), nullptr);
  SessionTracker* tracker = GetSessionTracker();
  InvokeAllWith3(GetEngineEventList(kEventListSceneActivating), 1, static_cast<void*>(nullptr), 2);
  list.Remove(&MakeCoreDuringNotice);
  TelemetryCore* core = GetTelemetryCore();
  EXPECT_EQ(core->sessionId, tracker->sessionId);
  EXPECT_NE(core->sessionId, 0u);
}

}  // namespace
