// The analytics session: the one object through which game code sends custom events, user
// descriptions and purchase transactions to the telemetry core, within the limits that the remote
// configuration sets (events an hour, parameters and bytes an event). It also sends one event per
// loaded scene with a name and one record per reported loading timing. Shared by reference count:
// the manager holds one reference, each script wrapper another, and any thread may release.
// Everything else runs on the main thread, the limits reader too (the configuration is applied
// there), so the limits and the rate window need no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "network/analytics/analytics_script_services.h"
#include "serialization/json/json_allocator.h"

class ServiceMessageRouter;
class TelemetryCore;
class TelemetryRecord;
class UserRecord;

constexpr MemoryTag kMemoryTagAnalyticsSession = 85;
constexpr uint64_t kAnalyticsRateWindowMs = 3'600'000;

// The key of the limits in the configuration document, and its members: the switch, then the
// object that holds the per-event object with its three numbers.
constexpr const char* kAnalyticsLimitsKey = "analytics";
constexpr const char* kAnalyticsEnabledMember = "enabled";
constexpr const char* kAnalyticsLimitsMember = "limits";
constexpr const char* kAnalyticsEventLimitsMember = "events";
constexpr const char* kAnalyticsEventsPerHourMember = "perHour";
constexpr const char* kAnalyticsMaxParametersMember = "parameters";
constexpr const char* kAnalyticsMaxBytesMember = "bytes";
// The scene event: its name and parameters.
constexpr const char* kSceneEventName = "sceneLoaded";
constexpr const char* kSceneEventNameParameter = "scene";
constexpr const char* kSceneEventIndexParameter = "buildIndex";
constexpr const char* kSceneEventCountParameter = "sceneCount";
// The gender texts of values 0, 1 and every other.
extern const char* const kAnalyticsGenderTexts[3];

struct AnalyticsLimits {
  uint8_t subscribed = 0;
  int32_t enabled = 1;
  uint32_t eventsPerHour = 100;
  uint32_t maxParameters = 10;
  uint32_t maxEventBytes = 500;
};

// The clock of the rate window (Unix milliseconds); null restores the system's.
void SetAnalyticsClock(uint64_t (*nowMs)());

class AnalyticsSession final : public AnalyticsScriptSession {
 public:
  // Takes the telemetry core (made when there is none yet).
  AnalyticsSession();
  virtual ~AnalyticsSession();
  AnalyticsSession(const AnalyticsSession&) = delete;
  AnalyticsSession& operator=(const AnalyticsSession&) = delete;

  // False while analytics is not to be sent: no core, the remote switch off, or usage reporting
  // not allowed.
  virtual bool IsAvailable() const;

  void AddRef() override;
  void Release() override;
  bool KickUpload() override;
  AnalyticsResult SetUserGender(int32_t value) override;
  AnalyticsResult SetUserBirthYear(int32_t year) override;
  AnalyticsResult SetUserId(const char* text) override;
  AnalyticsResult SendCustomEvent(AnalyticsScriptEvent& event) override;
  AnalyticsResult SendNamedEvent(const char* name) override;
  AnalyticsResult SendTransaction(const char* productId, double amount, const char* currency) override;
  AnalyticsResult SendTransaction(const char* productId, double amount, const char* currency, const char* receipt,
                                  const char* signature, bool flag) override;

  // Subscribes the scene event, the loading timings and the limits reader; once.
  void Start();
  AnalyticsResult Gate() const { return IsAvailable() ? kAnalyticsOk : kAnalyticsDisabled; }
  bool Submit(TelemetryRecord& record);
  // Counts one event in the core's window; false (nothing counted) when it would pass limit.
  bool CheckRate(uint32_t limit);
  void OnSceneLoaded(int32_t sceneHandle);
  void OnLoadTiming(const float* values, const char* text);
  // The configuration document's limits; absent members keep the current values.
  void ReadLimits(const JsonValue* document);

  TelemetryCore* core = nullptr;
  std::atomic<int32_t> referenceCount{1};
  uint8_t started = 0;
  ServiceMessageRouter* configProvider = nullptr;
  AnalyticsLimits limits;

 private:
  AnalyticsResult SubmitUser(UserRecord& record);
};

// A new session with one reference, in its memory; null when it cannot be allocated (reported).
AnalyticsSession* CreateAnalyticsSession();
