// The telemetry core: turns the usage session that the session tracker announces into telemetry
// records and hands them to the kind-1 upload channel. It configures itself from the web-service
// settings and the application settings, downloads its remote configuration through the channel,
// hands that document to the subscribers of the service message router, and keeps its state
// between runs. Nothing is configured or sent unless usage reporting is on, and every address is
// empty until a setting or the configuration gives one.
//
// The remote settings manager's members are the core's: its router, usage configuration (the
// dispatch settings), usage state (the persistent state), device snapshot and session header.
// Dispatch settings used: enabled, configurationAddress (default configuration address),
// firstAddress (default events address), secondAddress (the JSON-lines address), valueA (mode
// override when not negative), intervals (retry delays), and transport: [0] flush interval, [1]
// events per batch, [2] events per request, [4] maximum age, [5] requests per window, [6] window
// pause.
//
// Main thread, except OnFileRead, which the channel's worker calls: it only posts its handling to
// the main thread, in the same order.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/text/core_string.h"
#include "network/telemetry/upload_channel.h"

class TelemetryRecord;
struct RemoteSettingsManager;

enum TelemetryState : int32_t {
  kTelemetryIdle = 0,
  kTelemetryInitialized = 1,
  kTelemetryConfiguring = 2,
  kTelemetryRunning = 3,
  kTelemetrySuspended = 4,
  kTelemetryStopped = 5,
};

// The channel's files, the preference used without a data folder, the request address pattern
// (base, application id), the application-id pattern (from the GUID text), the request headers and
// the development-build header.
constexpr const char* kTelemetryConfigFileName = "config.json";
constexpr const char* kTelemetryStateFileName = "state.json";
constexpr const char* kTelemetryStatePreference = "telemetry.state";
constexpr const char* kTelemetryConfigAddressPattern = "%s/%s/config";
constexpr const char* kTelemetryApplicationIdPattern = "app-%s";
constexpr const char* kTelemetryPlatformHeader = "Platform";
constexpr const char* kTelemetryInstallationHeader = "X-Inst";
constexpr const char* kTelemetryEntityTagHeader = "If-None-Match";
constexpr const char* kTelemetryBuildHeader = "X-Build-Type";
constexpr const char* kTelemetryBuildHeaderValue = "devl";
constexpr const char* kTelemetryFormatConstant = "game";
constexpr uint32_t kTelemetryChannelKind = 1;

// The analytics rate window: its start (Unix milliseconds) and the events accepted since.
struct EventLimits {
  uint64_t windowStart = 0;
  uint32_t count = 0;
};

class TelemetryCore : public UploadChannelListener {
 public:
  TelemetryCore();
  virtual ~TelemetryCore();
  TelemetryCore(const TelemetryCore&) = delete;
  TelemetryCore& operator=(const TelemetryCore&) = delete;

  void OnDownloadFinished(const CoreString& name, const CoreString& entityTag, uint8_t changed,
                          uint32_t status) override;
  void OnFileRead(const CoreString& name, const CoreString& contents, uint8_t succeeded) override;

  bool OnSessionState(int32_t sessionState, uint64_t id, uint64_t elapsedMs);
  bool ConfigureFromSettings();
  bool Configure(const CoreString& project, const CoreString& guidText, uint32_t flags);
  bool Advance();
  bool Suspend();
  bool Stop();
  // Stamps the record, makes its event and submits it when running (or direct), else holds it.
  bool SubmitRecord(TelemetryRecord& record, int32_t recordMode, bool direct);
  void EmitRunningTime();
  void SavePersistentState();
  void LoadPersistentState();
  // A stored state text (an empty one is ignored) taken into the persistent state.
  void ApplyPersistentStateText(const CoreString& text);
  UploadChannel* GetChannel() const { return channel; }
  TelemetryState GetState() const { return state.load(); }
  size_t GetPendingCount();
  // The text of the held event at index (in submission order); empty past the end.
  // entry point for tests' checks: the text of a held event; game has no reader.
  CoreString GetPendingText(size_t index);

  // The handling of one configuration read, on the main thread.
  void HandleFileRead(const CoreString& contents, bool succeeded);

  std::atomic<TelemetryState> state{kTelemetryIdle};
  int32_t mode = 0;
  CoreString applicationId, projectText, applicationGuidText;
  uint64_t sessionId = 0;
  uint64_t sessionElapsedMs = 0;
  uint64_t counters[3] = {0, 0, 0};  // nothing advances them yet
  uint8_t sessionChanged = 0, hasDataFolder = 0, configApplied = 0, stateLoaded = 0, enabled = 1, busy = 0;
  CoreString configUrlOverride, eventsUrlOverride;
  UploadConfig uploadConfig;
  UploadChannel* channel = nullptr;
  uint32_t openFlags = 0;
  RemoteSettingsManager& services;
  uint8_t sessionListenerRegistered = 0;
  EventLimits eventLimits;

 private:
  bool Enter(TelemetryState next);
  void EnterInitialized();
  void EnterConfiguring();
  void EnterRunning();
  void EnterSuspended();
  void EnterStopped();
  void SetState(TelemetryState next);
  void RequestConfiguration();
  void ApplyConfiguration();
  void StepFromConfiguring();
  void CheckDevice(bool alreadyKnown);
  void DropPending();

  std::mutex pendingLock_;
  std::vector<UploadEvent*> pendingEvents_;
};

// The one core, made on first use; null when memory ran out (the next call tries again).
TelemetryCore* GetTelemetryCore();
// Ends the core (tests and the program's end).
void DestroyTelemetryCore();
