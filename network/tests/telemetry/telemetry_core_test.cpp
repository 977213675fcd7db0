// The telemetry core against the loopback test server, its addresses set through the web-service
// settings: held records delivered in order once running, a configuration that disables the
// service, resuming with and without a new session, the running-time threshold, the stop while
// idle, the gate of usage reporting, a core made during the first session notice, the header of a
// development build, the state kept across two runs, and a core that could not be allocated.
#include "network/telemetry/telemetry_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/remote_settings_manager.h"
#include "app/services/system_values.h"
#include "app/services/usage_events.h"
#include "foundation/jobs/background_job_queue.h"
#include "foundation/tests/report_capture.h"
#include "network/telemetry/upload_channel_registry.h"
#include "network/tests/telemetry/telemetry_service_fixture.h"
#include "network/tests/telemetry/upload_test_server.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

// Runs the telemetry core as a whole: the fixture puts a channel registry in its global slot,
// starts the background job queue, resets the shared remote settings and points the service
// addresses at a loopback server. A test then feeds session states and records into the core and
// calls Pump, which steps the channels and the main-thread callbacks until the expected state or
// request shows up. Nothing else in the fixture steps them during a test, so what depends on the
// network has to be waited for through Pump. The core is ended before the channels and the queue
// it works with.
void RegisterCoreClasses() {
  RegisterServiceSettingsClass();
  RegisterUploadChannelRegistryClass();
}

const std::string kConfigPath = "/cfg/org.test.game/config";

class TelemetryCoreTest : public TelemetryServiceTest {
 protected:
  // The constructor runs before SetUp, so the function is already in place when the base fixtures
  // are set up.
  TelemetryCoreTest() { registerClasses = &RegisterCoreClasses; }
  void SetUp() override {
    TelemetryServiceTest::SetUp();
    ASSERT_NE(server.Port(), 0);
    // Remembers whether this call started the queue, so that TearDown shuts down only what the
    // fixture started. TearDown also runs after a failed ASSERT in SetUp, when this is still
    // false.
    startedJobs = GetBackgroundJobQueue()->Start(1);
    registry = static_cast<UploadChannelRegistry*>(
        CreateObjectOfType(&UploadChannelRegistry::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(registry, nullptr);
    SetGlobalSlot(kSlotUploadChannelRegistry, registry);
    // The remote settings outlive the core, so values left by an earlier test would otherwise show
    // up as this test's stored state, configuration or session header.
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
    // The core goes first, while its channel and the queue still exist. Callbacks already posted
    // to the main thread are then run off, before the channels and the queue they may belong to
    // are taken down.
    DestroyTelemetryCore();
    GetBackgroundJobQueue()->RunMainThreadCallbacks();
    SetGlobalSlot(kSlotUploadChannelRegistry, nullptr);
    // Null when SetUp stopped early or when a test has destroyed the registry itself.
    if (registry != nullptr) registry->DestroyAllChannels();
    if (startedJobs) GetBackgroundJobQueue()->Shutdown();
    TelemetryServiceTest::TearDown();
  }
  // Steps the channels and the main thread's posted work until condition holds.
  template <class Condition>
  bool Pump(Condition condition) {
    // Each round steps first and checks afterwards, so the condition sees the results of that
    // step. The answer is false when WaitFor gives up, which is why callers assert on it.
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
  // Only the last record asks for its batch to be closed, so the wait for its upload does not
  // depend on further records.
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
  // The bodies are joined in order of arrival, so the order of the records can be compared even
  // when they are spread over several requests.
  for (const RecordedRequest& request : RequestsTo("/events")) body += request.body;
  const size_t a = body.find("heldFirst"), b = body.find("heldSecond"), c = body.find("heldLast");
  // Only the last position needs this check: npos is the largest size_t, so a missing first or
  // second record already fails one of the comparisons below, while a missing last one would pass
  // them.
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_TRUE(EventsContain("sessionStart"));
  // Not a development build: no build header on the uploads.
  for (const RecordedRequest& request : RequestsTo("/events")) EXPECT_EQ(request.headers.count("x-build-type"), 0u);
}

TEST_F(TelemetryCoreTest, AConfigurationThatDisablesTheServiceDropsTheHeldRecords) {
  server.Answer(kConfigPath, R"({"usage":{"enabled":false}})", "");
  TelemetryCore* core = GetTelemetryCore();
  TelemetryRecord held("held", 0);
  core->SubmitRecord(held, core->mode, false);
  ASSERT_TRUE(core->OnSessionState(kSessionStarted, 7, 0));
  // A resume before the configuration arrives waits for it rather than sending what is held.
  core->OnSessionState(kSessionResumed, 7, 0);
  EXPECT_EQ(core->GetState(), kTelemetryConfiguring);
  // Waits for the flag and not for a state, because a disabled service ends up suspended and never
  // reaches running.
  ASSERT_TRUE(Pump([&] { return core->configApplied != 0; }));
  EXPECT_EQ(core->GetState(), kTelemetrySuspended);
  EXPECT_EQ(core->GetPendingCount(), 0u);
}

TEST_F(TelemetryCoreTest, AResumeOfTheSameSessionRunsAtOnceAndANewSessionDownloadsAgain) {
  // The quoted text is the entity tag of the answer; the core has to return it as if-none-match
  // with its next configuration request.
  server.Answer(kConfigPath, R"({"usage":{"enabled":true}})", "\"v1\"");
  TelemetryCore* core = GetTelemetryCore();
  ASSERT_TRUE(core->OnSessionState(kSessionStarted, 42, 0));
  ASSERT_TRUE(Pump([&] { return core->GetState() == kTelemetryRunning; }));
  core->OnSessionState(kSessionPaused, 42, 2000);
  EXPECT_EQ(core->GetState(), kTelemetrySuspended);
  core->OnSessionState(kSessionResumed, 42, 2000);
  // No Pump between the resume and this check: with the same id, 42, the core must be running when
  // the call returns, without a second download.
  EXPECT_EQ(core->GetState(), kTelemetryRunning);
  EXPECT_EQ(RequestsTo(kConfigPath).size(), 1u);
  core->OnSessionState(kSessionPaused, 42, 3000);
  core->OnSessionState(kSessionResumed, 43, 0);
  EXPECT_EQ(core->GetState(), kTelemetryConfiguring);
  ASSERT_TRUE(Pump([&] { return RequestsTo(kConfigPath).size() == 2; }));
  EXPECT_EQ(RequestsTo(kConfigPath)[1].headers.at("if-none-match"), "\"v1\"");
  // The server records the request before the core has applied the answer, so running needs a wait
  // of its own.
  ASSERT_TRUE(Pump([&] { return core->GetState() == kTelemetryRunning; }));
}

TEST_F(TelemetryCoreTest, RunningTimeNeedsAWholeSecondAndAStopWhileIdleAnswersFalse) {
  TelemetryCore* core = GetTelemetryCore();
  EXPECT_FALSE(core->Stop());
  EXPECT_FALSE(core->OnSessionState(kSessionStopped, 1, 0));
  // The time is set directly, without a session: 999 is the last value below a whole second and
  // 1000 the first that yields a record, which stays pending because the core is idle.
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
  // The core saw the start, pause, resume and quit but did not even get a channel; the server's
  // count of 0 also rules out a heartbeat from the tracker.
  EXPECT_EQ(core->GetChannel(), nullptr);
  EXPECT_EQ(server.Count(), 0u);
}

// Custom addresses are set on purpose, so a batch or unattended run reports to them; without them
// only a run someone may watch configures (the default addresses never serve a server's runs).
TEST_F(TelemetryCoreTest, OnlyCustomAddressesLetARunThatNobodyWatchesReport) {
  struct Case {
    bool batch, unattended, custom, configures;
  };
  // A run configures if its addresses are custom or if it is neither batch nor unattended. The
  // first three cases set custom addresses, the last three do not.
  const Case cases[] = {
      {true, false, true, true},   {false, true, true, true},   {false, false, true, true},
      {true, false, false, false}, {false, true, false, false}, {false, false, false, true},
  };
  for (const Case& c : cases) {
    SetStartupFlags(c.batch, false, c.unattended);
    services->useCustomEndpoints = c.custom ? 1 : 0;
    TelemetryCore* core = GetTelemetryCore();
    ASSERT_NE(core, nullptr);
    // The flags print as digits in the order batch, unattended, custom: 101 is a batch run with
    // custom addresses.
    const std::string label = std::to_string(c.batch) + std::to_string(c.unattended) + std::to_string(c.custom);
    EXPECT_EQ(core->OnSessionState(kSessionStarted, 42, 0), c.configures) << label;
    EXPECT_EQ(core->GetState() != kTelemetryIdle, c.configures) << label;
    // Each case needs a fresh core, since one that has started a session is no longer idle.
    DestroyTelemetryCore();
    GetBackgroundJobQueue()->RunMainThreadCallbacks();
  }
  SetStartupFlags(false, false, false);
  services->useCustomEndpoints = 1;
}

void MakeCoreDuringNotice(void*, int32_t, uint32_t, uint32_t, uint32_t, uint32_t) { GetTelemetryCore(); }

TEST_F(TelemetryCoreTest, ACoreMadeDuringTheFirstSessionNoticeStillReceivesIt) {
  // With reporting off the core configures nothing, yet it must still take over the session id
  // from the notice.
  settings->usageReportingEnabled = false;
  CallbackList& list = GetEngineEventList(kEventListWebServices);
  list.Add(nullptr, ToCallbackFunction(&MakeCoreDuringNotice), nullptr);
  SessionTracker* tracker = GetSessionTracker();
  InvokeAllWith3(GetEngineEventList(kEventListSceneActivating), 1, static_cast<void*>(nullptr), 2);
  list.Remove(&MakeCoreDuringNotice);
  TelemetryCore* core = GetTelemetryCore();
  EXPECT_EQ(core->sessionId, tracker->sessionId);
  // Rules out that the two ids match only because both are still zero.
  EXPECT_NE(core->sessionId, 0u);
}

TEST_F(TelemetryCoreTest, UploadsOfADevelopmentBuildCarryTheBuildHeader) {
  SetBuildInfoFlag(1);
  TelemetryCore* core = GetTelemetryCore();
  ASSERT_TRUE(core->OnSessionState(kSessionStarted, 42, 0));
  ASSERT_TRUE(Pump([&] { return core->GetState() == kTelemetryRunning; }));
  TelemetryRecord last("developmentLast", kUploadEventCloseBatch);
  core->SubmitRecord(last, core->mode, false);
  ASSERT_TRUE(Pump([&] { return EventsContain("developmentLast"); }));
  // The flag is global and the fixture does not reset it, so it is put back once the upload has
  // arrived.
  SetBuildInfoFlag(0);
  for (const RecordedRequest& request : RequestsTo("/events")) EXPECT_EQ(request.headers.at("x-build-type"), "devl");
  // The configuration request is not an upload.
  EXPECT_EQ(RequestsTo(kConfigPath).at(0).headers.count("x-build-type"), 0u);
}

TEST_F(TelemetryCoreTest, TheCoreOutlivesTheRegistryThatMadeItsChannel) {
  TelemetryCore* core = GetTelemetryCore();
  ASSERT_TRUE(core->OnSessionState(kSessionStarted, 42, 0));
  ASSERT_TRUE(Pump([&] { return core->GetState() == kTelemetryRunning; }));
  ASSERT_TRUE(core->OnSessionState(kSessionStopped, 42, 1000));
  // A quit destroys every object, the registry with its channels, before the core ends.
  SetGlobalSlot(kSlotUploadChannelRegistry, nullptr);
  DestroyObjectNow(registry);
  registry = nullptr;
  // The registry has given up its reference with its channels, so the one left is the core's own.
  // The channel stays valid until the core is destroyed below.
  EXPECT_EQ(core->GetChannel()->GetReferenceCount(), 1);
  DestroyTelemetryCore();
}

size_t CountInUploads(const std::vector<RecordedRequest>& requests, const std::string& text) {
  size_t count = 0;
  for (const RecordedRequest& request : requests) {
    // One body can hold several records, so matches are counted and not requests. The search goes
    // on one character after each match and ends at npos.
    for (size_t at = request.body.find(text); at != std::string::npos; at = request.body.find(text, at + 1)) ++count;
  }
  return count;
}

TEST_F(TelemetryCoreTest, TheStoredStateCarriesIntoTheNextRun) {
  server.Answer(kConfigPath, R"({"usage":{"enabled":true}})", "\"v1\"");
  for (const uint64_t session : {uint64_t{42}, uint64_t{43}}) {
    TelemetryCore* core = GetTelemetryCore();
    ASSERT_TRUE(core->OnSessionState(kSessionStarted, session, 0));
    ASSERT_TRUE(Pump([&] { return core->GetState() == kTelemetryRunning; }));
    // The server keeps the uploads of both runs, so each run needs its own marker; a shared one
    // would be found at once in the second run.
    const std::string marker = "runEnd" + std::to_string(session);
    TelemetryRecord last(marker.c_str(), kUploadEventCloseBatch);
    core->SubmitRecord(last, core->mode, false);
    ASSERT_TRUE(Pump([&] { return EventsContain(marker); }));
    // The run ends: the core, its channel and everything it held in memory go.
    DestroyTelemetryCore();
    GetBackgroundJobQueue()->RunMainThreadCallbacks();
    registry->DestroyAllChannels();
    // Clearing the values in memory leaves the second run only what was stored, such as the entity
    // tag it sends.
    RemoteSettingsManager& shared = GetRemoteSettingsManager();
    shared.usageState.Reset();
    shared.sessionHeader = UsageSessionHeader();
    shared.deviceSnapshot = DeviceSnapshot();
  }
  const std::vector<RecordedRequest> config = RequestsTo(kConfigPath);
  ASSERT_EQ(config.size(), 2u);
  EXPECT_EQ(config[0].headers.count("if-none-match"), 0u);
  EXPECT_EQ(config[1].headers.at("if-none-match"), "\"v1\"");
  // The second run knows the first one was reported; each run starts its own session.
  const std::vector<RecordedRequest> events = RequestsTo("/events");
  // The counts cover both runs together: one firstRun from session 42 and none from 43, but a
  // sessionStart from each.
  EXPECT_EQ(CountInUploads(events, "\"firstRun\""), 1u);
  EXPECT_EQ(CountInUploads(events, "\"sessionStart\""), 2u);
}

TEST_F(TelemetryCoreTest, ACoreThatCouldNotBeAllocatedIsReportedAndMadeOnTheNextCall) {
  ReportCapture reports;
  TelemetryCore* refused = nullptr;
  {
    // Refuses requests of the core's size or larger, while smaller ones, such as those for a
    // report's text, still go through. The hook ends with this block, so the later call can
    // allocate the core.
    FailAllocationsAbove failing(sizeof(TelemetryCore) - 1);
    refused = GetTelemetryCore();
  }
  // The hook reaches the system allocator only: where the engine's heaps have room for the core
  // (builds without per-block system allocation), its allocation cannot be made to fail.
  if (refused != nullptr) GTEST_SKIP() << "the engine's heaps served the core without the system allocator";
  bool reported = false;
  for (const CapturedReport& report : reports.reports) reported |= report.text.find("telemetry core") != std::string::npos;
  EXPECT_TRUE(reported);
  TelemetryCore* core = GetTelemetryCore();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(GetTelemetryCore(), core);
  EXPECT_EQ(core->GetState(), kTelemetryIdle);
}

}  // namespace
