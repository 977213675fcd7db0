// The session tracker: decides when a usage session starts, pauses, resumes and stops, keeps the
// session identifier and the accumulated session time across runs in the preferences, and announces
// every change on the web-services event list (state, session id, elapsed milliseconds; each 64-bit
// value as its low then its high word). It knows none of its subscribers. When the application
// comes back after more than 30 minutes it posts a small usage report (the heartbeat) to the
// heartbeat address, which is empty unless set: then nothing is sent. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"

class StreamBase;

enum SessionState : int32_t {
  kSessionStopped = 0,
  kSessionStarted = 1,
  kSessionPaused = 2,
  kSessionResumed = 3,
};

// The preference keys of the persisted values (decimal text).
constexpr const char* kSessionIdPreference = "telemetry.sessionId";
constexpr const char* kSessionElapsedPreference = "telemetry.sessionElapsed";
constexpr const char* kSessionPauseTimePreference = "telemetry.pauseTime";
// A session continues when it was paused at most this long.
constexpr int64_t kSessionContinueLimitMs = 30 * 60 * 1000;
// A resume after a pause longer than this many seconds sends the heartbeat.
constexpr uint32_t kHeartbeatPauseSeconds = 1800;
// The two scene-load modes that start a session.
constexpr int32_t kSessionStartLoadModeA = 2;
constexpr int32_t kSessionStartLoadModeB = 4;
// The heartbeat body's parts and its media type.
constexpr const char* kHeartbeatInstallationPattern = "installation=%s";
constexpr const char* kHeartbeatEnginePrefix = "&engine=";
constexpr const char* kHeartbeatSystemPrefix = "&os=";
constexpr const char* kHeartbeatCustomPattern = "&device=%s";
constexpr const char* kHeartbeatModelPrefix = "&model=";
constexpr const char* kHeartbeatProjectPrefix = "&project=";
constexpr const char* kHeartbeatContentType = "application/x-www-form-urlencoded";

// The clocks the tracker reads: Unix time in milliseconds and wall-clock seconds. Tests install
// their own; null restores the system's.
struct SessionTrackerClock {
  uint64_t (*unixTimeMs)() = nullptr;
  uint32_t (*wallSeconds)() = nullptr;
};
void SetSessionTrackerClock(const SessionTrackerClock& clock);

// The application settings exist and allow usage reporting, and the session is interactive.
bool IsUsageReportingAllowed();

class SessionTracker {
 public:
  SessionTracker();
  virtual ~SessionTracker();
  SessionTracker(const SessionTracker&) = delete;
  SessionTracker& operator=(const SessionTracker&) = delete;

  // The five engine subscriptions (pause, quit, the second subscription-only list, script reload,
  // scene activation), each with the tracker as user data; and their removal.
  void Subscribe();
  void Unsubscribe();
  void SetState(SessionState newState);
  // Quit, script reload or teardown: the active stretch is added unless paused, then stopped.
  void Stop();
  void SendHeartbeat();
  void SetCustomIdentifier(const CoreString& text) { customIdentifier = text; }
  void SetHeartbeatAddress(const CoreString& address) { heartbeatAddress = address; }

  uint8_t registered = 0;
  SessionState state = kSessionStopped;
  uint64_t sessionId = 0;
  uint64_t sessionElapsedMs = 0;
  uint64_t resumeTimeMs = 0;
  uint64_t pauseTimeMs = 0;
  CoreString customIdentifier;
  uint32_t pauseTimeSeconds = 0;
  StreamBase* heartbeatRequest = nullptr;
  CoreString heartbeatAddress;  // empty: no heartbeat leaves the machine

 private:
  void Announce();
  void StorePauseValues();
};

// The one tracker, made on first use; null when memory ran out (the next call tries again).
SessionTracker* GetSessionTracker();
// Ends the tracker (its subscriptions and heartbeat request go with it).
void DestroySessionTracker();
