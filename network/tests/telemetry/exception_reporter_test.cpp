// The exception reporter against the loopback recording server, fed through the engine's report
// path: a first report at once and the repeats at the pause, the key's byte limits, the disable step
// at the 101st distinct exception, the severities that are ignored, the user switch of the script
// services, and the settings without which no reporter is made.
#include "network/telemetry/exception_reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tests/services/service_settings_fixture.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/reporting/report.h"
#include "foundation/tests/wait_for.h"
#include "network/analytics/analytics_script_services.h"
#include "network/telemetry/analytics_manager.h"
#include "network/telemetry/exception_reporter_manager.h"
#include "network/telemetry/session_tracker.h"
#include "network/tests/telemetry/upload_test_server.h"
#include "network/web/web_request.h"
#include "network/web/web_request_handlers.h"
#include "network_analytics_bindings.gen.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

void RegisterClasses() {
  RegisterServiceSettingsClass();
  RegisterAnalyticsManagerClasses();
  RegisterExceptionReporterManagerClass();
}

// Plays the engine's session notice. The manager listens to this list and makes, flushes or ends
// its reporter by the state.
void Notice(int32_t state) {
  InvokeAllWith5(GetEngineEventList(kEventListWebServices), state, 1u, 0u, 0u, 0u);
}

// The record only points into the two strings, which live until the call returns. Counting happens
// within the call, so tests can read GetSeenCount() right after it; the posts arrive later and
// must be waited for.
void LogException(const std::string& message, const std::string& stack, uint32_t flags = kReportManagedException) {
  const ReportRecord record{message.c_str(), stack.c_str(), "", 0, "", 0, flags, 0, 0, 0};
  ReportMessageRecord(record);
}

// Logged exceptions pass through the engine's report list to the manager's reporter, which posts
// them through the web request system to the recording server. Start() must come first, as there
// is no reporter before the session notice.
class ExceptionReporterTest : public ServiceSettingsFixture {
 protected:
  // Set in the constructor so that it is in place before SetUp() runs.
  ExceptionReporterTest() { registerClasses = &RegisterClasses; }
  void SetUp() override {
    ServiceSettingsFixture::SetUp();
    ASSERT_NE(server.Port(), 0);
    // Posts need the job scheduler and the web request system, so both are up before the manager
    // exists.
    ASSERT_TRUE(CreateGlobalJobScheduler("reports.test", "reports.test.worker", 2));
    WebRequestSystem::Initialize();
    WebRequestSystem::CreateJobScheduler();
    // These are read at the session notice, not when the manager is created, so a test may still
    // change them before it calls Notice().
    services->reportSettings.enabled = 1;
    services->reportSettings.baseAddress = CoreString(server.Url("/reports").c_str());
    manager = static_cast<ExceptionReporterManager*>(
        CreateObjectOfType(&ExceptionReporterManager::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(manager, nullptr);
    SetGlobalSlot(kSlotExceptionReporterManager, manager);
  }
  // Undoes SetUp() backwards. The slot is cleared before the manager is destroyed, so nothing can
  // find a dead object through it. The null check matters because TearDown() also runs after a
  // SetUp() that failed half-way.
  void TearDown() override {
    SetGlobalSlot(kSlotExceptionReporterManager, nullptr);
    if (manager != nullptr) DestroyObjectNow(manager);
    WebRequestSystem::Stop();
    DestroyGlobalJobScheduler();
    ServiceSettingsFixture::TearDown();
  }
  // An ASSERT cannot be used in a function that returns a value, so callers check the result for
  // null before using it.
  ExceptionReporter* Start() {
    Notice(kSessionStarted);
    EXPECT_NE(manager->reporter, nullptr);
    return manager->reporter;
  }
  // Returns once at least this many requests have come in; it does not notice extra ones.
  bool WaitForReports(size_t count) { return WaitFor([&] { return server.Count() >= count; }); }
  std::vector<std::string> Bodies() {
    std::vector<std::string> bodies;
    for (const RecordedRequest& request : server.Requests()) bodies.push_back(request.body);
    return bodies;
  }

  UploadTestServer server;
  ExceptionReporterManager* manager = nullptr;
};

}  // namespace

TEST_F(ExceptionReporterTest, AnExceptionIsPostedOnceAtOnceAndItsRepeatsAtThePause) {
  // Taken before the reporter exists, to show at the end that stopping takes its listener off the
  // list again.
  const uint32_t listeners = GetEngineEventList(kEventListReport).count;
  ExceptionReporter* reporter = Start();
  ASSERT_NE(reporter, nullptr);
  for (int i = 0; i < 5; ++i) LogException("NullReference in Update", "at Player.Update()");
  // Waiting here, before the pause, makes sure that request 0 is the first report and request 1
  // the repeats.
  ASSERT_TRUE(WaitForReports(1));
  const RecordedRequest first = server.Requests()[0];
  EXPECT_EQ(first.path, "/reports/org.test.game/exceptions");
  EXPECT_EQ(first.headers.at("content-type"), "application/json");
  // The second part needs the x delimiter: its text contains a closing parenthesis followed by a
  // quote, which would end a plain raw string.
  EXPECT_NE(first.body.find(R"("project":"org.test.game","message":"NullReference in Update",)"
                            R"x("stackTrace":"at Player.Update()")x"),
            std::string::npos)
      << first.body;
  EXPECT_NE(first.body.find(R"("count":1})"), std::string::npos) << first.body;
  EXPECT_EQ(reporter->GetSeenCount(), 1u);
  Notice(kSessionPaused);
  ASSERT_TRUE(WaitForReports(2));
  // Five calls make one report with count 1 and, at the pause, one with the other 4. The pause
  // also empties the table.
  EXPECT_NE(server.Requests()[1].body.find(R"("count":4})"), std::string::npos) << server.Requests()[1].body;
  EXPECT_EQ(reporter->GetSeenCount(), 0u);
  // A pause with nothing repeated posts nothing; a stop ends the reporter.
  EXPECT_EQ(reporter->Flush(), 0u);
  Notice(kSessionStopped);
  EXPECT_EQ(manager->reporter, nullptr);
  EXPECT_EQ(GetEngineEventList(kEventListReport).count, listeners);
}

TEST_F(ExceptionReporterTest, TheKeyReadsAtMost255MessageBytesAnd4096StackBytes) {
  ExceptionReporter* reporter = Start();
  ASSERT_NE(reporter, nullptr);
  // Exactly as long as the limits, so whatever is appended below lies outside the key. The second
  // call therefore counts as a repeat of the first.
  const std::string message(255, 'm'), stack(4096, 's');
  LogException(message + "first tail", stack + "first tail");
  LogException(message + "second", stack + "other");
  EXPECT_EQ(reporter->GetSeenCount(), 1u);
  // A difference inside either limit is another exception.
  std::string earlyMessage = message;
  // Index 254 is the last message byte in the key, as index 4095 below is the last stack byte. A
  // change in either makes a new entry, which gives 3 in all.
  earlyMessage[254] = 'x';
  std::string earlyStack = stack;
  earlyStack[4095] = 'x';
  LogException(earlyMessage, stack);
  LogException(message, earlyStack);
  EXPECT_EQ(reporter->GetSeenCount(), 3u);
  ASSERT_TRUE(WaitForReports(3));
  // The report carries the message cut to 255 bytes and the whole stack trace (within 65,535).
  bool found = false;
  for (const std::string& body : Bodies()) {
    // The message tail is cut off, so this text can only come from the stack trace, and only the
    // first of the three reports has it.
    if (body.find("first tail") == std::string::npos) continue;
    found = true;
    EXPECT_NE(body.find("\"message\":\"" + message + "\""), std::string::npos);
    EXPECT_NE(body.find(stack + "first tail\""), std::string::npos);
  }
  EXPECT_TRUE(found);
  // The string holds only 255 bytes although 300 are claimed: the length has to be cut before
  // hashing.
  EXPECT_EQ(MakeExceptionKey(message.data(), 300, stack.data(), 4096).messageHash,
            MakeExceptionKey(message.data(), 255, stack.data(), 4096).messageHash);
}

TEST_F(ExceptionReporterTest, TheHundredAndFirstDistinctExceptionIsSentThenTheTableIsFlushedAndReportingEnds) {
  ExceptionReporter* reporter = Start();
  ASSERT_NE(reporter, nullptr);
  // Fills the table exactly to its limit. The two repeats of "Error 7" that follow add to its
  // count but not to the number of entries, so reporting stays on.
  for (int i = 0; i < 100; ++i) LogException("Error " + std::to_string(i), "stack");
  LogException("Error 7", "stack");
  LogException("Error 7", "stack");
  EXPECT_EQ(reporter->GetSeenCount(), 100u);
  EXPECT_EQ(reporter->enabled, 1);
  // The entry past the limit is still sent, then the pending repeats are flushed, the table is
  // emptied and the reporter switches itself off, all within this call.
  LogException("Error 100", "stack");
  EXPECT_EQ(reporter->enabled, 0);
  EXPECT_EQ(reporter->GetSeenCount(), 0u);
  // 101 first reports and the flushed repeat count of "Error 7".
  ASSERT_TRUE(WaitForReports(102));
  size_t repeats = 0;
  for (const std::string& body : Bodies()) {
    // The first report of "Error 7" has count 1, so only the flushed one with its two repeats
    // matches.
    if (body.find(R"("message":"Error 7")") != std::string::npos && body.find(R"("count":2})") != std::string::npos) ++repeats;
  }
  EXPECT_EQ(repeats, 1u);
  // Once disabled, the reporter does not even note a new exception.
  LogException("Error 200", "stack");
  EXPECT_EQ(reporter->GetSeenCount(), 0u);
  // Off for good: a later session start keeps the disabled reporter.
  Notice(kSessionStarted);
  EXPECT_EQ(manager->reporter, reporter);
  EXPECT_EQ(reporter->enabled, 0);
}

TEST_F(ExceptionReporterTest, OtherSeveritiesAndAClearedUserSwitchAreIgnoredWithoutEmptyingTheTable) {
  auto* analytics = static_cast<AnalyticsManager*>(
      CreateObjectOfType(&AnalyticsManager::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(analytics, nullptr);
  ExceptionReporter* reporter = Start();
  ASSERT_NE(reporter, nullptr);
  // Each of these severities alone must leave the table empty.
  for (uint32_t flags : {kReportLog, kReportError, kReportWarning, kReportAssert}) LogException("not one", "s", flags);
  EXPECT_EQ(reporter->GetSeenCount(), 0u);
  LogException("Once", "s");
  // Leaves one repeat pending, which has to survive both times the switch is off.
  LogException("Once", "s");
  ASSERT_TRUE(WaitForReports(1));
  // The switch the script wrappers write through.
  uint8_t* userSwitch = GetAnalyticsScriptServices().reporterUserEnabled();
  ASSERT_EQ(userSwitch, &reporter->userEnabled);
  *userSwitch = 0;
  // With the switch off, a known exception is not counted and a new one is not added, but the
  // existing entry stays.
  LogException("Once", "s");
  LogException("Another", "s");
  EXPECT_EQ(reporter->GetSeenCount(), 1u);
  *userSwitch = 1;
  // The script property writes the same switch.
  EXPECT_TRUE(Body_ExceptionReporting_get_userEnabled());
  // The same check again, this time through the script property, which must reach the same byte.
  Body_ExceptionReporting_set_userEnabled(false);
  EXPECT_EQ(reporter->userEnabled, 0);
  EXPECT_FALSE(Body_ExceptionReporting_get_userEnabled());
  LogException("Once", "s");
  LogException("Third", "s");
  EXPECT_EQ(reporter->GetSeenCount(), 1u);
  Body_ExceptionReporting_set_userEnabled(true);
  // Flush() returns the number of reports it posts: one, for "Once".
  EXPECT_EQ(reporter->Flush(), 1u);
  ASSERT_TRUE(WaitForReports(2));
  EXPECT_NE(server.Requests()[1].body.find(R"("message":"Once")"), std::string::npos);
  // The count is 1 and not 3, because the two calls made while the switch was off were not
  // counted.
  EXPECT_NE(server.Requests()[1].body.find(R"("count":1})"), std::string::npos);
  // The test created this manager itself, so it also destroys it, before the fixture shuts down.
  DestroyObjectNow(analytics);
}

TEST_F(ExceptionReporterTest, NoReporterWithoutTheSettingsAnAddressOrAProjectText) {
  struct Case {
    const char* label;
    uint8_t enabled;
    const char* address;
    const char* project;
  };
  const std::string address = server.Url("/reports");
  // Each case lacks exactly one of the three settings and has the other two, so each is shown to
  // be required on its own.
  for (const Case& c : {Case{"off", 0, address.c_str(), "p"}, Case{"no address", 1, "", "p"},
                        Case{"no project", 1, address.c_str(), ""}}) {
    services->reportSettings.enabled = c.enabled;
    services->reportSettings.baseAddress = CoreString(c.address);
    settings->identifierText = CoreString(c.project);
    Notice(kSessionStarted);
    EXPECT_EQ(manager->reporter, nullptr) << c.label;
    // With no reporter listening, the exception must go nowhere; the request count after the loop
    // covers all three cases.
    LogException("Nobody hears this", "s");
  }
  EXPECT_EQ(server.Count(), 0u);
}
