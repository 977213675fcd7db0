#include "network/telemetry/session_tracker.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

#include "app/application_settings.h"
#include "app/preferences.h"
#include "app/services/service_settings.h"
#include "app/services/system_values.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/startup_flags.h"
#include "foundation/text/string_utilities.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/web_request_interface.h"

namespace {

SessionTrackerClock gClock;
SessionTracker* gTracker = nullptr;

uint64_t NowMs() { return gClock.unixTimeMs != nullptr ? gClock.unixTimeMs() : GetUnixTimeMilliseconds(); }
uint32_t NowSeconds() {
  return gClock.wallSeconds != nullptr ? gClock.wallSeconds() : static_cast<uint32_t>(std::time(nullptr));
}

uint64_t ReadStoredValue(const char* key) {
  const CoreString text = ReadPreferenceString("0", key);
  return std::strtoull(text.CStr(), nullptr, 10);
}
void StoreValue(const char* key, uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIu64, value);
  WritePreferenceString(text, key);
}

void OnPauseChanged(void* self, bool paused) {
  static_cast<SessionTracker*>(self)->SetState(paused ? kSessionPaused : kSessionResumed);
}
int32_t OnStopNotification(void* self) {
  static_cast<SessionTracker*>(self)->Stop();
  return 0;
}
void OnSceneLoaded(void* self, int32_t, void*, int32_t mode) {
  if (mode == kSessionStartLoadModeA || mode == kSessionStartLoadModeB) {
    static_cast<SessionTracker*>(self)->SetState(kSessionStarted);
  }
}

constexpr uint32_t kStopLists[3] = {kEventListQuitRequested, kEventListSubscriptionOnlyB, kEventListScriptManager};

const char* StateName(SessionState state) {
  static constexpr const char* kNames[4] = {"stopped", "started", "paused", "resumed"};
  return kNames[state];
}

}  // namespace

// Tests replace the clocks here; `game` uses the system's.
void SetSessionTrackerClock(const SessionTrackerClock& clock) { gClock = clock; }

bool IsUsageReportingAllowed() {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings != nullptr && settings->IsUsageReportingEnabled() && IsInteractiveSession();
}

SessionTracker::SessionTracker() { Subscribe(); }

SessionTracker::~SessionTracker() {
  Unsubscribe();
  if (heartbeatRequest != nullptr) heartbeatRequest->Release();
}

void SessionTracker::Subscribe() {
  registered = 1;
  GetEngineEventList(kEventListPauseChanged).Add(nullptr, ToCallbackFunction(&OnPauseChanged), this);
  for (uint32_t list : kStopLists) GetEngineEventList(list).Add(&OnStopNotification, this);
  GetEngineEventList(kEventListSceneActivating).Add(nullptr, ToCallbackFunction(&OnSceneLoaded), this);
}

void SessionTracker::Unsubscribe() {
  if (registered == 0) return;
  registered = 0;
  GetEngineEventList(kEventListPauseChanged).Remove(&OnPauseChanged);
  for (uint32_t list : kStopLists) GetEngineEventList(list).Remove(&OnStopNotification);
  GetEngineEventList(kEventListSceneActivating).Remove(&OnSceneLoaded);
}

void SessionTracker::StorePauseValues() {
  StoreValue(kSessionElapsedPreference, sessionElapsedMs);
  StoreValue(kSessionPauseTimePreference, pauseTimeMs);
  if (IsUsageReportingAllowed()) pauseTimeSeconds = NowSeconds();
}

void SessionTracker::SetState(SessionState newState) {
  if (newState == state || (state == kSessionStopped && newState != kSessionStarted)) return;
  const uint64_t now = NowMs();
  state = newState;
  if (newState == kSessionPaused) {
    sessionElapsedMs += now - resumeTimeMs;
    pauseTimeMs = now;
    StorePauseValues();
    Announce();
    return;
  }
  if (newState == kSessionStarted) {
    sessionId = ReadStoredValue(kSessionIdPreference);
    sessionElapsedMs = ReadStoredValue(kSessionElapsedPreference);
    pauseTimeMs = ReadStoredValue(kSessionPauseTimePreference);
  } else if (IsUsageReportingAllowed() && NowSeconds() - pauseTimeSeconds > kHeartbeatPauseSeconds) {
    pauseTimeSeconds = 0;
    SendHeartbeat();
  }
  resumeTimeMs = now;
  // A clock that moved back continues the session.
  const int64_t paused = static_cast<int64_t>(now - pauseTimeMs);
  if (sessionId == 0 || sessionElapsedMs == 0 || paused > kSessionContinueLimitMs) {
    sessionElapsedMs = 0;
    sessionId = GenerateRandomIdentifier();
    StoreValue(kSessionIdPreference, sessionId);
    StoreValue(kSessionElapsedPreference, 0);
  }
  Announce();
}

void SessionTracker::Stop() {
  if (state == kSessionStopped) return;
  const uint64_t now = NowMs();
  // A pause already added its active stretch.
  if (state != kSessionPaused) sessionElapsedMs += now - resumeTimeMs;
  pauseTimeMs = now;
  state = kSessionStopped;
  StorePauseValues();
  Announce();
}

void SessionTracker::Announce() {
  ENGINE_REPORT(kReportLog, "telemetry: session %s", StateName(state));
  // A subscriber added during this walk (the telemetry core made by an earlier subscriber) is called
  // in the same walk.
  InvokeAllWith5(GetEngineEventList(kEventListWebServices), static_cast<int32_t>(state),
                 static_cast<uint32_t>(sessionId), static_cast<uint32_t>(sessionId >> 32),
                 static_cast<uint32_t>(sessionElapsedMs), static_cast<uint32_t>(sessionElapsedMs >> 32));
}

void SessionTracker::SendHeartbeat() {
  if (heartbeatAddress.Empty()) return;
  std::string body;
  if (ServiceSettings* settings = GetServiceSettings()) {
    body = FormatString(kHeartbeatInstallationPattern, settings->GetInstallationId().CStr()).CStr();
  }
  body.append(kHeartbeatEnginePrefix).append(GetEngineVersionText());
  body.append(kHeartbeatSystemPrefix).append(QueryOperatingSystemText().CStr());
  if (!customIdentifier.Empty()) {
    body.append(FormatString(kHeartbeatCustomPattern, customIdentifier.CStr()).CStr());
  } else {
    const CoreString model = QueryDeviceModelText();
    if (!model.Empty()) body.append(kHeartbeatModelPrefix).append(model.CStr());
  }
  const CoreString project = QueryApplicationIdentifier();
  if (!project.Empty()) body.append(kHeartbeatProjectPrefix).append(project.CStr());
  WebRequestHeaders headers;
  headers.push_back(WebRequestHeader{CoreString("Content-Type"), CoreString(kHeartbeatContentType)});
  if (heartbeatRequest != nullptr) heartbeatRequest->Release();
  // The answer is never read; a failed request changes nothing.
  heartbeatRequest = StartWebRequest(heartbeatAddress, body.data(), body.size(), headers, WebRequestArchiveOptions{});
}

SessionTracker* GetSessionTracker() {
  if (gTracker != nullptr) return gTracker;
  void* memory = AllocateAligned(sizeof(SessionTracker), kMemoryTagDefault, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "no memory for the session tracker");
    return nullptr;
  }
  gTracker = new (memory) SessionTracker();
  return gTracker;
}

void DestroySessionTracker() {
  if (gTracker == nullptr) return;
  SessionTracker* tracker = gTracker;
  gTracker = nullptr;
  tracker->~SessionTracker();
  FreeTagged(tracker, kMemoryTagDefault);
}
