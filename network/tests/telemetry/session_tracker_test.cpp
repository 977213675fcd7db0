// The session tracker with a test clock: the 30-minute rule on resume and on restart, the scene-load
// modes that start a session, the stop step, what the web-services list is told, and the heartbeat
// to the loopback test server.
#include "network/telemetry/session_tracker.h"

#include <gtest/gtest.h>

#include <vector>

#include "network/tests/telemetry/telemetry_service_fixture.h"
#include "network/tests/telemetry/upload_test_server.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

// Drives the session tracker mostly from outside: scene loads, pauses and quits are raised on the
// engine's event lists, time moves only when a test adds to the fixture's clock, and the notices
// on the web-services list are collected by plain functions. Those functions are registered
// without an object, so they reach the running test's vectors through file-level pointers, which
// must be set before a notice is raised. The tracker hears an event only once it exists, so each
// test calls GetSessionTracker before its first one.
constexpr uint64_t kMinuteMs = 60'000;

struct Notice {
  int32_t state;
  uint64_t id;
  uint64_t elapsed;
};
std::vector<Notice>* gNotices = nullptr;
// The id and the elapsed time arrive as 32-bit halves. The high half is widened before the shift,
// because shifting a 32-bit value by 32 is undefined; high 1 and low 5 give 4294967301.
void RecordNotice(void*, int32_t state, uint32_t idLow, uint32_t idHigh, uint32_t elapsedLow, uint32_t elapsedHigh) {
  gNotices->push_back(Notice{state, (uint64_t{idHigh} << 32) | idLow, (uint64_t{elapsedHigh} << 32) | elapsedLow});
}

// A subscriber that adds a second one while the first notification is being raised, as the
// telemetry core's creation does; the second must still see that notification.
std::vector<Notice>* gLateNotices = nullptr;
void RecordLate(void*, int32_t state, uint32_t idLow, uint32_t idHigh, uint32_t elapsedLow, uint32_t elapsedHigh) {
  gLateNotices->push_back(Notice{state, (uint64_t{idHigh} << 32) | idLow, (uint64_t{elapsedHigh} << 32) | elapsedLow});
}
void AddLateSubscriber(void*, int32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  CallbackList& list = GetEngineEventList(kEventListWebServices);
  // The check keeps RecordLate in the list once even if more notices are raised; a second entry
  // would record each later notice twice.
  if (!ContainsCallback(list, &RecordLate)) list.Add(nullptr, ToCallbackFunction(&RecordLate), nullptr);
}

class SessionTrackerTest : public TelemetryServiceTest {
 protected:
  void SetUp() override {
    TelemetryServiceTest::SetUp();
    gNotices = &notices;
    GetEngineEventList(kEventListWebServices).Add(nullptr, ToCallbackFunction(&RecordNotice), nullptr);
  }
  void TearDown() override {
    // The recorder leaves the list before its pointer is cleared and before the base destroys the
    // tracker, so no notice can be written through null.
    GetEngineEventList(kEventListWebServices).Remove(&RecordNotice);
    gNotices = nullptr;
    TelemetryServiceTest::TearDown();
  }
  static void LoadScene(int32_t mode) {
    InvokeAllWith3(GetEngineEventList(kEventListSceneActivating), 1, static_cast<void*>(nullptr), mode);
  }
  static void Pause(bool paused) { RunCallbackList(GetEngineEventList(kEventListPauseChanged), paused); }
  // Nothing runs on its own when the clock moves; the tracker sees the new time at the next raised
  // event. The seconds clock is the same value divided by 1000, so both agree.
  static void Advance(uint64_t ms) { gTestNowMs += ms; }

  std::vector<Notice> notices;
};

TEST_F(SessionTrackerTest, OnlyLoadModes2And4StartASession) {
  SessionTracker* tracker = GetSessionTracker();
  ASSERT_NE(tracker, nullptr);
  for (int32_t mode : {0, 1, 3, 5}) LoadScene(mode);
  // A stopped tracker ignores pause and resume too.
  Pause(true);
  Pause(false);
  EXPECT_EQ(tracker->state, kSessionStopped);
  EXPECT_TRUE(notices.empty());
  LoadScene(4);
  EXPECT_EQ(tracker->state, kSessionStarted);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].state, kSessionStarted);
  EXPECT_NE(notices[0].id, 0u);
  EXPECT_EQ(notices[0].id, tracker->sessionId);
  // A start while started is ignored.
  LoadScene(2);
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(SessionTrackerTest, ASubscriberAddedDuringTheFirstNotificationStillReceivesIt) {
  std::vector<Notice> late;
  gLateNotices = &late;
  CallbackList& list = GetEngineEventList(kEventListWebServices);
  list.Add(nullptr, ToCallbackFunction(&AddLateSubscriber), nullptr);
  GetSessionTracker();
  LoadScene(2);
  // Both callbacks leave the list before the first ASSERT, which returns on failure and would
  // leave RecordLate registered with its vector gone.
  list.Remove(&AddLateSubscriber);
  list.Remove(&RecordLate);
  gLateNotices = nullptr;
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].state, kSessionStarted);
  EXPECT_EQ(late[0].id, notices.at(0).id);
}

TEST_F(SessionTrackerTest, AResumeWithin30MinutesKeepsTheIdAndSumsTheActiveStretches) {
  SessionTracker* tracker = GetSessionTracker();
  LoadScene(2);
  const uint64_t id = tracker->sessionId;
  Advance(5 * kMinuteMs);
  Pause(true);
  Advance(29 * kMinuteMs);
  Pause(false);
  EXPECT_EQ(tracker->sessionId, id);
  Advance(3 * kMinuteMs);
  Pause(true);
  EXPECT_EQ(tracker->sessionElapsedMs, 8 * kMinuteMs);
  // Started, paused at 5 minutes, resumed at 5, paused at 8: the 29 minutes away count toward the
  // limit but not toward the elapsed time.
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[2].state, kSessionResumed);
  EXPECT_EQ(notices[2].elapsed, 5 * kMinuteMs);
  EXPECT_EQ(notices[3].elapsed, 8 * kMinuteMs);
  // 31 minutes later the session is a new one.
  Advance(31 * kMinuteMs);
  Pause(false);
  EXPECT_NE(tracker->sessionId, id);
  EXPECT_EQ(tracker->sessionElapsedMs, 0u);
  EXPECT_EQ(notices.back().id, tracker->sessionId);
}

TEST_F(SessionTrackerTest, ARestartWithin30MinutesOfTheLastPauseContinuesTheStoredSession) {
  struct Case {
    uint64_t gapMs;
    bool continues;
  } const cases[] = {{20 * kMinuteMs, true}, {31 * kMinuteMs, false}};
  for (const Case& c : cases) {
    // The second case must not find the session stored by the first, whose tracker is destroyed at
    // the end of the loop body.
    DeleteAllPreferences();
    SessionTracker* tracker = GetSessionTracker();
    LoadScene(2);
    const uint64_t id = tracker->sessionId;
    Advance(2 * kMinuteMs);
    Pause(true);
    DestroySessionTracker();
    Advance(c.gapMs);
    tracker = GetSessionTracker();
    LoadScene(2);
    EXPECT_EQ(tracker->sessionId == id, c.continues) << c.gapMs;
    EXPECT_EQ(tracker->sessionElapsedMs, c.continues ? 2 * kMinuteMs : 0u) << c.gapMs;
    DestroySessionTracker();
  }
}

TEST_F(SessionTrackerTest, AQuitWhilePausedAddsNoTime) {
  SessionTracker* tracker = GetSessionTracker();
  LoadScene(2);
  Advance(4 * kMinuteMs);
  Pause(true);
  Advance(10 * kMinuteMs);
  GetEngineEventList(kEventListQuitRequested).InvokeAll();
  EXPECT_EQ(tracker->state, kSessionStopped);
  EXPECT_EQ(tracker->sessionElapsedMs, 4 * kMinuteMs);
  EXPECT_EQ(notices.back().state, kSessionStopped);
  // A quit while running adds the running stretch; a second stop does nothing.
  LoadScene(2);
  // The quit moved no time, so this start comes 10 minutes after the pause and continues the
  // session: 4 minutes stored plus 3 running give 7.
  Advance(3 * kMinuteMs);
  GetEngineEventList(kEventListScriptManager).InvokeAll();
  EXPECT_EQ(tracker->sessionElapsedMs, 7 * kMinuteMs);
  const size_t count = notices.size();
  GetEngineEventList(kEventListSubscriptionOnlyB).InvokeAll();
  EXPECT_EQ(notices.size(), count);
}

TEST_F(SessionTrackerTest, AResumeMoreThan1800SecondsAfterThePauseSendsOneHeartbeat) {
  UploadTestServer server;
  ASSERT_NE(server.Port(), 0);
  settings->usageReportingEnabled = true;
  SessionTracker* tracker = GetSessionTracker();
  tracker->SetHeartbeatAddress(CoreString(server.Url("/heartbeat").c_str()));
  LoadScene(2);
  Pause(true);
  // Exactly 1800 seconds is still within the limit; the next round, at 1801, is the first over it.
  Advance(1800 * 1000);
  Pause(false);
  EXPECT_EQ(tracker->heartbeatRequest, nullptr);
  Pause(true);
  Advance(1801 * 1000);
  Pause(false);
  ASSERT_NE(tracker->heartbeatRequest, nullptr);
  ASSERT_TRUE(WaitFor([&] { return server.Count() >= 1; }));
  // The server counts the request before the client is done with the answer. The server is a local
  // that goes before TearDown destroys the tracker, so the request has to finish here.
  tracker->heartbeatRequest->Wait();
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/heartbeat");
  EXPECT_EQ(requests[0].headers.at("content-type"), kHeartbeatContentType);
  EXPECT_EQ(requests[0].body.rfind("installation=", 0), 0u);
  EXPECT_NE(requests[0].body.find(kHeartbeatEnginePrefix), std::string::npos);
}

TEST_F(SessionTrackerTest, WithoutAnAddressOrWithReportingOffNoHeartbeatIsMade) {
  settings->usageReportingEnabled = true;
  SessionTracker* tracker = GetSessionTracker();
  LoadScene(2);
  Pause(true);
  // 4000 seconds is well past the limit, so the missing address alone blocks the first heartbeat
  // and the setting alone the second.
  Advance(4000 * 1000);
  Pause(false);
  EXPECT_EQ(tracker->heartbeatRequest, nullptr);
  tracker->SetHeartbeatAddress(CoreString("http://127.0.0.1:9/heartbeat"));
  settings->usageReportingEnabled = false;
  Pause(true);
  Advance(4000 * 1000);
  Pause(false);
  EXPECT_EQ(tracker->heartbeatRequest, nullptr);
}

}  // namespace
