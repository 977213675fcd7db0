// The analytics session over an idle telemetry core (accepted records are held, so the core's held
// count is what was submitted): the rate window on a test clock, the parameter and size limits at
// and past their values, rejections that change nothing, the arguments of transactions, the records
// that no limit applies to, the limits of the configuration document, and the manager of slot 21
// made into the first session notice.
#include "network/telemetry/analytics_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/services/remote_settings_manager.h"
#include "network/analytics/analytics_script_services.h"
#include "network/telemetry/analytics_manager.h"
#include "network/telemetry/analytics_records.h"
#include "network/telemetry/telemetry_core.h"
#include "network/tests/telemetry/telemetry_service_fixture.h"
#include "objects/core/object_table.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/manifest/content_manifest.h"
#include "objects/scenes/scene_registry.h"

namespace {

void RegisterClasses() {
  RegisterServiceSettingsClass();
  RegisterAnalyticsManagerClasses();
}

class AnalyticsSessionTest : public TelemetryServiceTest {
 protected:
  AnalyticsSessionTest() { registerClasses = &RegisterClasses; }
  void SetUp() override {
    // The build settings are a core class: their definition must precede the object system's start.
    RegisterContentManifestClass();
    TelemetryServiceTest::SetUp();
    DestroyTelemetryCore();
    settings->usageReportingEnabled = true;
    SetAnalyticsClock(&TestNowMs);
    GetRemoteSettingsManager().usageConfig.config.SetDefaults();
  }
  void TearDown() override {
    if (session != nullptr) session->Release();
    DestroyTelemetryCore();
    SetAnalyticsClock(nullptr);
    TelemetryServiceTest::TearDown();
  }
  AnalyticsSession* NewSession() {
    session = CreateAnalyticsSession();
    EXPECT_NE(session, nullptr);
    session->Start();
    return session;
  }
  size_t Held() { return GetTelemetryCore()->GetPendingCount(); }

  AnalyticsSession* session = nullptr;
};

}  // namespace

TEST_F(AnalyticsSessionTest, TheHundredAndFirstEventOfAnHourIsRateLimitedAndTheNextHourStartsAgain) {
  AnalyticsSession* s = NewSession();
  const uint64_t start = gTestNowMs;
  for (int i = 0; i < 100; ++i) {
    gTestNowMs = start + static_cast<uint64_t>(i) * 1000;
    ASSERT_EQ(s->SendNamedEvent("tick"), kAnalyticsOk) << i;
  }
  gTestNowMs = start + kAnalyticsRateWindowMs - 1;
  EXPECT_EQ(s->SendNamedEvent("tick"), kAnalyticsRateLimited);
  EXPECT_EQ(s->core->eventLimits.count, 100u);
  EXPECT_EQ(Held(), 100u);
  gTestNowMs = start + kAnalyticsRateWindowMs;
  EXPECT_EQ(s->SendNamedEvent("tick"), kAnalyticsOk);
  EXPECT_EQ(s->core->eventLimits.windowStart, gTestNowMs);
  EXPECT_EQ(s->core->eventLimits.count, 1u);
  // A clock that moved back starts a new window too.
  gTestNowMs = start;
  EXPECT_EQ(s->SendNamedEvent("tick"), kAnalyticsOk);
  EXPECT_EQ(s->core->eventLimits.windowStart, start);
  EXPECT_EQ(s->core->eventLimits.count, 1u);
}

TEST_F(AnalyticsSessionTest, ParameterAndSizeLimitsHoldAtTheirValuesAndRejectionsLeaveNoTrace) {
  AnalyticsSession* s = NewSession();
  CustomEventRecord ten("ten");
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(ten.AddInt32(("p" + std::to_string(i)).c_str(), i));
  EXPECT_EQ(s->SendCustomEvent(ten), kAnalyticsOk);
  CustomEventRecord full("full");
  ASSERT_TRUE(full.AddText("p", std::string(499, 'x').c_str()));
  ASSERT_EQ(full.parameters.ByteSize(), 500u);
  EXPECT_EQ(s->SendCustomEvent(full), kAnalyticsOk);
  ASSERT_EQ(Held(), 2u);
  ASSERT_EQ(s->core->eventLimits.count, 2u);

  CustomEventRecord eleven("eleven");
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(eleven.AddBool(("p" + std::to_string(i)).c_str(), true));
  CustomEventRecord over("over");
  ASSERT_TRUE(over.AddText("p", std::string(500, 'x').c_str()));
  // Both limits passed: the parameter count is checked first.
  CustomEventRecord both("both");
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(both.AddText(("p" + std::to_string(i)).c_str(), std::string(60, 'y').c_str()));
  const struct {
    CustomEventRecord* record;
    AnalyticsResult result;
  } rejected[] = {{&eleven, kAnalyticsTooManyParameters}, {&over, kAnalyticsSizeLimitReached},
                  {&both, kAnalyticsTooManyParameters}};
  for (const auto& r : rejected) {
    EXPECT_EQ(s->SendCustomEvent(*r.record), r.result) << r.record->eventName.CStr();
    EXPECT_EQ(Held(), 2u);
    EXPECT_EQ(s->core->eventLimits.count, 2u);
  }
}

TEST_F(AnalyticsSessionTest, TransactionsNeedProductAndCurrencyAndNeitherTheyNorUserRecordsAreRateLimited) {
  AnalyticsSession* s = NewSession();
  EXPECT_EQ(s->SendTransaction("gem", 1.0, ""), kAnalyticsInvalidArgument);
  EXPECT_EQ(s->SendTransaction("", 1.0, "EUR"), kAnalyticsInvalidArgument);
  EXPECT_EQ(s->SendTransaction("gem", 1.0, nullptr, "r", "s", true), kAnalyticsInvalidArgument);
  EXPECT_EQ(Held(), 0u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(s->SendNamedEvent("fill"), kAnalyticsOk);
  ASSERT_EQ(s->SendNamedEvent("fill"), kAnalyticsRateLimited);
  EXPECT_EQ(s->SetUserId("u1"), kAnalyticsOk);
  EXPECT_EQ(s->SetUserGender(1), kAnalyticsOk);
  EXPECT_EQ(s->SetUserBirthYear(1990), kAnalyticsOk);
  EXPECT_EQ(s->SendTransaction("gem", 1.0, "EUR"), kAnalyticsOk);
  EXPECT_EQ(s->SendTransaction("gem", 2.0, "EUR", "receipt", "sig", true), kAnalyticsOk);
  EXPECT_EQ(Held(), 105u);
  EXPECT_EQ(s->core->eventLimits.count, 100u);
}

TEST_F(AnalyticsSessionTest, TheConfigurationDocumentSetsTheLimitsAndItsSwitchDisablesEveryCall) {
  AnalyticsSession* s = NewSession();
  ServiceMessageRouter* router = GetRemoteSettingsManager().router;
  ASSERT_NE(router, nullptr);
  const std::string full = R"({"analytics":{"enabled":true,"limits":{"events":{"perHour":3,"parameters":1,"bytes":20}}}})";
  router->Dispatch(full.data(), full.size());
  EXPECT_EQ(s->limits.eventsPerHour, 3u);
  EXPECT_EQ(s->limits.maxParameters, 1u);
  EXPECT_EQ(s->limits.maxEventBytes, 20u);
  // Without the inner object only the switch changes; a text and a number count as switches too.
  struct Case {
    const char* document;
    int32_t enabled;
  };
  for (const Case& c : {Case{R"({"analytics":{"enabled":false,"limits":{"other":1}}})", 0},
                        Case{R"({"analytics":{"enabled":"true"}})", 1}, Case{R"({"analytics":{"enabled":0}})", 0},
                        Case{R"({"analytics":{"enabled":false}})", 0}, Case{R"({"analytics":{"enabled":"TRUE"}})", 1},
                        Case{R"({"analytics":{"enabled":false}})", 0}, Case{R"({"analytics":{"enabled":"True"}})", 1},
                        Case{R"({"analytics":{"enabled":2,"limits":[]}})", 1},
                        Case{R"({"analytics":{"enabled":"yes","limits":{"events":{"perHour":"9"}}}})", 0}}) {
    router->Dispatch(c.document, std::strlen(c.document));
    EXPECT_EQ(s->limits.enabled, c.enabled) << c.document;
    EXPECT_EQ(s->limits.eventsPerHour, 3u) << c.document;
    EXPECT_EQ(s->limits.maxParameters, 1u) << c.document;
    EXPECT_EQ(s->limits.maxEventBytes, 20u) << c.document;
  }
  ASSERT_EQ(s->limits.enabled, 0);
  CustomEventRecord event("e");
  EXPECT_EQ(s->SendCustomEvent(event), kAnalyticsDisabled);
  EXPECT_EQ(s->SendNamedEvent("e"), kAnalyticsDisabled);
  EXPECT_EQ(s->SetUserId("u"), kAnalyticsDisabled);
  EXPECT_EQ(s->SetUserGender(0), kAnalyticsDisabled);
  EXPECT_EQ(s->SetUserBirthYear(2000), kAnalyticsDisabled);
  EXPECT_EQ(s->SendTransaction("gem", 1.0, "EUR"), kAnalyticsDisabled);
  EXPECT_EQ(s->SendTransaction("gem", 1.0, "", "", "", false), kAnalyticsDisabled);
  EXPECT_EQ(Held(), 0u);
  // Usage reporting off is the same answer with the switch on.
  router->Dispatch(full.data(), full.size());
  settings->usageReportingEnabled = false;
  EXPECT_EQ(s->SendNamedEvent("e"), kAnalyticsDisabled);
  // The session's end takes its reader off the router.
  s->Release();
  session = nullptr;
  router->Dispatch(full.data(), full.size());
}

// The session made in the walk of the first session notice makes the telemetry core, which joins
// the same list and so still receives that notice and configures itself.
TEST_F(AnalyticsSessionTest, TheSessionMadeByTheFirstSessionNoticeMakesACoreThatStillReceivesIt) {
  auto* manager = static_cast<AnalyticsManager*>(
      CreateObjectOfType(&AnalyticsManager::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(manager, nullptr);
  SetGlobalSlot(kSlotAnalyticsManager, manager);
  ASSERT_EQ(GetAnalyticsManager(), manager);
  EXPECT_EQ(manager->session, nullptr);
  SessionTracker* tracker = GetSessionTracker();
  InvokeAllWith3(GetEngineEventList(kEventListSceneActivating), 1, static_cast<void*>(nullptr), 2);
  ASSERT_NE(manager->session, nullptr);
  TelemetryCore* core = manager->session->core;
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->sessionId, tracker->sessionId);
  EXPECT_NE(core->sessionId, 0u);
  EXPECT_EQ(core->GetState(), kTelemetryConfiguring);
  // The script services reach this manager's session and make our records.
  const AnalyticsScriptServices& services = GetAnalyticsScriptServices();
  ASSERT_NE(services.getSession, nullptr);
  EXPECT_EQ(services.getSession(), manager->session);
  AnalyticsScriptEvent* event = services.createEvent("fromScript");
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(event->AddText("k", "v"));
  EXPECT_FALSE(event->AddBool("k", true));
  EXPECT_EQ(services.getSession()->SendCustomEvent(*event), kAnalyticsOk);
  services.destroyEvent(event);
  EXPECT_EQ(services.reporterUserEnabled(), nullptr);
  SetGlobalSlot(kSlotAnalyticsManager, nullptr);
  DestroyObjectNow(manager);
  EXPECT_EQ(GetAnalyticsScriptServices().getSession, nullptr);
}

namespace {

// Scene loads that never run: the registry records the scene (name from its path, build index) and
// nothing else happens.
class IdleLoad : public BackgroundOperation {};

class RecordOnlyServices : public SceneRegistryServices {
 public:
  BackgroundOperation* CreateSceneLoadOperation(SceneRecord*, const CoreString&, int32_t, bool) override {
    return new IdleLoad();
  }
  void EnqueueOperation(BackgroundOperation*) override {}
};

// An operation whose timings are reported under its own description.
class TimedLoad : public BackgroundOperation {
 public:
  void Describe(CoreString& out) override { out = "Load Arena"; }
};

}  // namespace

TEST_F(AnalyticsSessionTest, ALoadedSceneWithANameSendsOneEventAndTimingsSendARecord) {
  auto* manifest = static_cast<ContentManifest*>(
      CreateObjectOfType(&ContentManifest::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(manifest, nullptr);
  for (const char* path : {"Assets/Menu.scene", "Assets/Arena.scene", "Assets/End.scene"}) {
    manifest->ScenePaths().PushBack(CoreString(path));
  }
  SetGlobalSlot(kSlotBuildSettings, manifest);
  RecordOnlyServices services;
  SetSceneRegistryServices(&services);
  SceneRegistry* scenes = CreateSceneRegistry();
  ASSERT_NE(scenes, nullptr);
  SceneRecord* named = nullptr;
  SceneRecord* unnamed = nullptr;
  const SceneId zeroId{};
  BackgroundOperation* first = scenes->LoadScene("Assets/Arena.scene", "objects", "", zeroId, 1, 1, false, &named);
  BackgroundOperation* second = scenes->LoadScene("Assets/Other.scene", "objects", "", zeroId, -1, 1, false, &unnamed);
  ASSERT_NE(named, nullptr);
  ASSERT_NE(unnamed, nullptr);
  unnamed->SetName("");

  AnalyticsSession* s = NewSession();
  const size_t before = Held();
  InvokeAllWith3(GetEngineEventList(kEventListSceneLoaded), unnamed->GetHandle(), static_cast<void*>(nullptr), 1);
  InvokeAllWith3(GetEngineEventList(kEventListSceneLoaded), 99999, static_cast<void*>(nullptr), 1);
  EXPECT_EQ(Held(), before);
  InvokeAllWith3(GetEngineEventList(kEventListSceneLoaded), named->GetHandle(), static_cast<void*>(nullptr), 1);
  ASSERT_EQ(Held(), before + 1);
  // Not counted in the rate window.
  EXPECT_EQ(s->core->eventLimits.count, 0u);
  const std::string text = s->core->GetPendingText(before).CStr();
  EXPECT_NE(text.find(R"("type":"custom")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("name":"sceneLoaded","params":{"scene":"Arena","buildIndex":1,"sceneCount":3}})"),
            std::string::npos)
      << text;

  // A loading timing becomes one timing record; none while analytics is off.
  TimedLoad timed;
  timed.ReportTimings(0.5f, 0.25f, 0.125f, 1.0f);
  ASSERT_EQ(Held(), before + 2);
  const std::string timing = s->core->GetPendingText(before + 1).CStr();
  EXPECT_NE(timing.find(R"("operation":"Load Arena","t0":0.5,"t1":0.25,"t2":0.125,"t3":1.0})"), std::string::npos)
      << timing;
  settings->usageReportingEnabled = false;
  timed.ReportTimings(0.5f, 0.25f, 0.125f, 1.0f);
  InvokeAllWith3(GetEngineEventList(kEventListSceneLoaded), named->GetHandle(), static_cast<void*>(nullptr), 1);
  EXPECT_EQ(Held(), before + 2);

  s->Release();
  session = nullptr;
  // The session's end takes both subscriptions away.
  settings->usageReportingEnabled = true;
  timed.ReportTimings(0.5f, 0.25f, 0.125f, 1.0f);
  EXPECT_EQ(Held(), before + 2);
  if (first != nullptr) first->Release();
  if (second != nullptr) second->Release();
  DestroySceneRegistry();
  SetSceneRegistryServices(nullptr);
  SetGlobalSlot(kSlotBuildSettings, nullptr);
}
