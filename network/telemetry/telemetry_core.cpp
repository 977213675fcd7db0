#include "network/telemetry/telemetry_core.h"

#include <new>

#include "app/application_settings.h"
#include "app/preferences.h"
#include "app/services/remote_settings_manager.h"
#include "app/services/service_settings.h"
#include "app/services/system_values.h"
#include "app/services/usage_events.h"
#include "files/application_folders.h"
#include "foundation/jobs/background_job_queue.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/startup_flags.h"
#include "foundation/text/string_utilities.h"
#include "network/telemetry/session_tracker.h"
#include "network/telemetry/upload_channel_registry.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

TelemetryCore* gCore = nullptr;

void OnSessionNotice(void* self, int32_t sessionState, uint32_t idLow, uint32_t idHigh, uint32_t elapsedLow,
                     uint32_t elapsedHigh) {
  static_cast<TelemetryCore*>(self)->OnSessionState(sessionState, (uint64_t{idHigh} << 32) | idLow,
                                                    (uint64_t{elapsedHigh} << 32) | elapsedLow);
}

const char* StateName(TelemetryState state) {
  static constexpr const char* kNames[6] = {"idle", "initialized", "configuring", "running", "suspended", "stopped"};
  return kNames[state];
}

// One configuration read, carried from the channel's worker to the main thread.
struct FileReadNotice {
  TelemetryCore* core;
  CoreString contents;
  bool succeeded;
};

void RunFileReadNotice(void* data) {
  auto* notice = static_cast<FileReadNotice*>(data);
  // A core ended in between (tests) is the current one no more.
  if (notice->core == gCore) notice->core->HandleFileRead(notice->contents, notice->succeeded);
  delete notice;
}

}  // namespace

TelemetryCore::TelemetryCore() : services(GetRemoteSettingsManager()) {
  sessionListenerRegistered = 1;
  GetEngineEventList(kEventListWebServices).Add(nullptr, ToCallbackFunction(&OnSessionNotice), this);
}

TelemetryCore::~TelemetryCore() {
  if (sessionListenerRegistered != 0) {
    sessionListenerRegistered = 0;
    GetEngineEventList(kEventListWebServices).Remove(&OnSessionNotice);
  }
  Stop();
  DropPending();
  // The core's reference keeps the channel valid even when the registry went first (the objects
  // are destroyed when a quit is requested, before the core ends).
  if (channel != nullptr) {
    channel->SetListener(nullptr);
    channel->Release();
    channel = nullptr;
  }
}

void TelemetryCore::SetState(TelemetryState next) {
  state.exchange(next);
  ENGINE_REPORT(kReportLog, "telemetry: core %s", StateName(next));
}

bool TelemetryCore::OnSessionState(int32_t sessionState, uint64_t id, uint64_t elapsedMs) {
  sessionChanged = id != sessionId ? 1 : 0;
  sessionId = id;
  sessionElapsedMs = elapsedMs;
  if (sessionState == kSessionStopped) return Stop();
  if (sessionState == kSessionPaused) return Suspend();
  const TelemetryState current = state.load();
  if ((current == kTelemetryIdle || current == kTelemetryStopped) && !ConfigureFromSettings()) return false;
  return Advance();
}

bool TelemetryCore::ConfigureFromSettings() {
  ServiceSettings* settings = GetServiceSettings();
  const ApplicationSettings* application = GetApplicationSettings();
  // Nothing is configured, and so nothing sent, while usage reporting is off.
  if (settings == nullptr || application == nullptr || !application->IsUsageReportingEnabled()) return false;
  // Custom addresses are set on purpose (a test's or a build server's own service), so they report
  // from a server or batch run too; the default addresses only from a session someone may watch.
  if (settings->useCustomEndpoints != 0) {
    if (!settings->configAddressOverride.Empty()) configUrlOverride = settings->configAddressOverride;
    if (!settings->eventsAddressOverride.Empty()) eventsUrlOverride = settings->eventsAddressOverride;
  } else if (!IsInteractiveSession()) {
    return false;
  }
  return Configure(application->identifierText, application->applicationIdentifier, 0);
}

bool TelemetryCore::Configure(const CoreString& project, const CoreString& guidText, uint32_t flags) {
  applicationId = !project.Empty() ? project : FormatString(kTelemetryApplicationIdPattern, guidText.CStr());
  projectText = project;
  applicationGuidText = guidText;
  openFlags = flags;
  if (busy == 0 && state.load() != kTelemetryInitialized) Enter(kTelemetryInitialized);
  return true;
}

bool TelemetryCore::Enter(TelemetryState next) {
  switch (next) {
    case kTelemetryInitialized: EnterInitialized(); return true;
    case kTelemetryConfiguring: EnterConfiguring(); return true;
    case kTelemetryRunning: EnterRunning(); return true;
    case kTelemetrySuspended: EnterSuspended(); return true;
    case kTelemetryStopped: EnterStopped(); return true;
    default: return false;
  }
}

void TelemetryCore::StepFromConfiguring() { Enter(enabled != 0 ? kTelemetryRunning : kTelemetrySuspended); }

bool TelemetryCore::Advance() {
  if (busy != 0) return false;
  busy = 1;
  switch (state.load()) {
    case kTelemetryInitialized: Enter(kTelemetryConfiguring); break;
    // A resume before the configuration is applied waits for it: running at once would send the
    // held records before the configuration could disable the service.
    case kTelemetryConfiguring:
      if (configApplied != 0) StepFromConfiguring();
      break;
    case kTelemetrySuspended:
      Enter(configApplied != 0 && sessionChanged == 0 ? kTelemetryRunning : kTelemetryConfiguring);
      break;
    default: break;
  }
  busy = 0;
  return true;
}

bool TelemetryCore::Suspend() {
  if (busy != 0) return false;
  const TelemetryState current = state.load();
  if (current != kTelemetryConfiguring && current != kTelemetryRunning) return false;
  return Enter(kTelemetrySuspended);
}

bool TelemetryCore::Stop() {
  const TelemetryState current = state.load();
  if (current == kTelemetryIdle || channel == nullptr) return false;
  if (busy == 0 && current != kTelemetryStopped) Enter(kTelemetryStopped);
  if (services.router != nullptr) services.usageConfig.Unsubscribe(services.router);
  return true;
}

void TelemetryCore::EnterInitialized() {
  SetState(kTelemetryInitialized);
  configApplied = 0;
  UsageSessionHeader& header = services.sessionHeader;
  header.serviceIdentifier = applicationId;
  ServiceSettings* settings = GetServiceSettings();
  header.optionalTexts[0] = settings != nullptr ? settings->GetInstallationId() : CoreString();
  header.engineVersionText = GetEngineVersionText();
  header.platformName = kServicePlatformName;
  header.platformCode = kServicePlatformCode;
  header.optionalTexts[1] = applicationGuidText;
  header.optionalTexts[2] = QueryDeviceModelText();
  hasDataFolder = GetPersistentDataFolder().Empty() ? 0 : 1;
  if (channel == nullptr) {
    UploadChannelRegistry* registry = GetUploadChannelRegistry();
    channel = registry != nullptr ? registry->GetOrCreateChannel(kTelemetryChannelKind) : nullptr;
    if (channel != nullptr) channel->AddReference();
  }
  if (services.router != nullptr && !services.usageConfig.subscribed) services.usageConfig.Subscribe(services.router);
  if (channel == nullptr) {
    ENGINE_REPORT(kReportError, "telemetry: no upload channel; nothing is sent");
    return;
  }
  if (!channel->IsOpen()) channel->Open(applicationId, openFlags);
  channel->SetListener(this);
}

void TelemetryCore::EnterConfiguring() {
  const TelemetryState previous = state.load();
  SetState(kTelemetryConfiguring);
  // A configuration still in progress carries on.
  if (previous == kTelemetrySuspended && configApplied == 0) return;
  configApplied = 0;
  if (stateLoaded != 0) {
    RequestConfiguration();
  } else if (channel != nullptr) {
    channel->ReadFileAsync(CoreString(kTelemetryConfigFileName));
  }
}

void TelemetryCore::OnFileRead(const CoreString&, const CoreString& contents, uint8_t succeeded) {
  if (state.load() == kTelemetryStopped) return;
  // Applying the document, loading the state and requesting the configuration touch what the main
  // thread reads: all of it runs there, in the order the reads finish.
  auto* notice = new (std::nothrow) FileReadNotice{this, contents, succeeded != 0};
  if (notice == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "telemetry: no memory for a configuration read");
    return;
  }
  GetBackgroundJobQueue()->PostToMainThread(&RunFileReadNotice, notice);
}

void TelemetryCore::HandleFileRead(const CoreString& contents, bool succeeded) {
  if (state.load() == kTelemetryStopped) return;
  if (succeeded && services.router != nullptr) services.router->Dispatch(contents.CStr(), contents.Size());
  if (stateLoaded != 0) {
    ApplyConfiguration();
    return;
  }
  stateLoaded = 1;
  LoadPersistentState();
  RequestConfiguration();
}

void TelemetryCore::RequestConfiguration() {
  if (channel == nullptr) return;
  const CoreString base =
      !configUrlOverride.Empty() ? configUrlOverride : services.usageConfig.config.configurationAddress;
  const CoreString address = FormatString(kTelemetryConfigAddressPattern, base.CStr(), applicationId.CStr());
  StreamDownloadHeaderMap headers;
  headers[CoreString(kTelemetryPlatformHeader)] = CoreString(kServicePlatformName);
  ServiceSettings* settings = GetServiceSettings();
  headers[CoreString(kTelemetryInstallationHeader)] = settings != nullptr ? settings->GetInstallationId() : CoreString();
  if (!services.usageState.configurationTag.Empty()) {
    headers[CoreString(kTelemetryEntityTagHeader)] = services.usageState.configurationTag;
  }
  // Without an address there is nothing to ask: the stored configuration stays in force.
  if (base.Empty()) {
    channel->ReadFileAsync(CoreString(kTelemetryConfigFileName));
    return;
  }
  channel->Download(CoreString(kTelemetryConfigFileName), address, &headers);
}

void TelemetryCore::OnDownloadFinished(const CoreString&, const CoreString& entityTag, uint8_t, uint32_t) {
  if (state.load() == kTelemetryStopped) return;
  if (!entityTag.Empty()) services.usageState.configurationTag = entityTag;
  if (channel != nullptr) channel->ReadFileAsync(CoreString(kTelemetryConfigFileName));
}

void TelemetryCore::ApplyConfiguration() {
  const UsageServiceConfig& config = services.usageConfig.config;
  enabled = config.enabled ? 1 : 0;
  if (enabled == 0) DropPending();
  if (config.valueA >= 0) mode = config.valueA;
  configApplied = 1;
  if (state.load() == kTelemetryConfiguring && busy == 0) {
    busy = 1;
    StepFromConfiguring();
    busy = 0;
  }
}

void TelemetryCore::EnterRunning() {
  SetState(kTelemetryRunning);
  UsageSessionHeader& header = services.sessionHeader;
  bool newSession = false;
  if (sessionChanged != 0 || sessionId != header.sessionIdentifier) {
    if (channel != nullptr) channel->ResetBackoff();
    header.sessionIdentifier = sessionId;
    newSession = true;
  }
  const UsageServiceConfig& config = services.usageConfig.config;
  header.buildInfoFlag = GetBuildInfoFlag() != 0;
  if (channel != nullptr) {
    channel->StartQueue(header.WriteJsonText(), static_cast<uint32_t>(config.transport[1]), config.transport[0]);
    StreamDownloadHeaderMap headers;
    if (header.buildInfoFlag) headers[CoreString(kTelemetryBuildHeader)] = CoreString(kTelemetryBuildHeaderValue);
    uploadConfig.mode = mode == 0 ? 1 : 2;
    uploadConfig.eventsPerRequest = static_cast<uint32_t>(config.transport[2]);
    uploadConfig.maximumAge = static_cast<uint32_t>(config.transport[4]);
    uploadConfig.requestsPerWindow = static_cast<uint32_t>(config.transport[5]);
    uploadConfig.windowPause = static_cast<uint32_t>(config.transport[6]);
    uploadConfig.documentAddress = !eventsUrlOverride.Empty() ? eventsUrlOverride : config.firstAddress;
    uploadConfig.linesAddress = config.secondAddress;
    uploadConfig.retryDelays.assign(config.intervals.begin(), config.intervals.end());
    channel->ConfigureUpload(uploadConfig, &headers);
  }
  const bool alreadyKnown = services.usageState.firstRunReported;
  if (newSession) {
    TelemetryRecord start = MakeSessionStartEvent();
    SubmitRecord(start, mode, true);
    if (!alreadyKnown) {
      VersionEvent firstRun = VersionEvent::FirstRun();
      firstRun.engineVersion = GetEngineVersionText();
      firstRun.applicationVersion = QueryVersionText();
      SubmitRecord(firstRun, mode, true);
      services.usageState.firstRunReported = true;
    }
  }
  CheckDevice(alreadyKnown);
  SavePersistentState();
  std::lock_guard<std::mutex> hold(pendingLock_);
  for (UploadEvent* event : pendingEvents_) {
    if (channel != nullptr) channel->SubmitEvent(event);
    event->Release();
  }
  pendingEvents_.clear();
  sessionChanged = 0;
}

void TelemetryCore::CheckDevice(bool alreadyKnown) {
  UsageServiceState& stored = services.usageState;
  DeviceInfoEvent device = DeviceInfoEvent::ForDevice();
  const uint32_t hash = services.deviceSnapshot.Update(device, stored.lastDeviceInfoHash);
  if (hash == stored.lastDeviceInfoHash) return;
  stored.lastDeviceInfoHash = hash;
  bool versionChanged = false;
  if (alreadyKnown) {
    VersionEvent change = VersionEvent::VersionChange();
    if (!(stored.lastEngineVersion == device.engineVersion)) change.engineVersion = device.engineVersion;
    if (!(stored.lastApplicationVersion == device.applicationVersion)) change.applicationVersion = device.applicationVersion;
    versionChanged = !change.engineVersion.Empty() || !change.applicationVersion.Empty();
    if (versionChanged) SubmitRecord(change, mode, true);
  }
  if (!device.filled) device.FillDeviceInfo();
  SubmitRecord(device, mode, true);
  if (!alreadyKnown || versionChanged) {
    stored.lastEngineVersion = device.engineVersion;
    stored.lastApplicationVersion = device.applicationVersion;
  }
}

void TelemetryCore::EnterSuspended() {
  EmitRunningTime();
  SetState(kTelemetrySuspended);
  if (channel != nullptr) {
    channel->Kick();
    channel->PauseQueue(true);
  }
}

void TelemetryCore::EnterStopped() {
  if (state.load() == kTelemetryRunning) EmitRunningTime();
  TelemetryRecord stop = MakeSessionStopEvent();
  SubmitRecord(stop, mode, true);
  if (channel != nullptr) channel->Kick();
  SetState(kTelemetryStopped);
  if (channel != nullptr) {
    channel->StopQueue();
    channel->StopUploader();
  }
}

void TelemetryCore::EmitRunningTime() {
  const uint32_t seconds = static_cast<uint32_t>(sessionElapsedMs / 1000);
  if (seconds == 0) return;
  SessionTimeEvent record(seconds, static_cast<uint32_t>(counters[0] / 1000), static_cast<uint32_t>(counters[1] / 1000),
                          static_cast<uint32_t>(counters[2] / 1000));
  record.timeZoneOffset = GetLocalTimeZoneOffset();
  SubmitRecord(record, mode, false);
}

bool TelemetryCore::SubmitRecord(TelemetryRecord& record, int32_t recordMode, bool direct) {
  record.timestamp = GetUnixTimeMilliseconds();
  const CoreString text = RecordToEventText(record, recordMode, kTelemetryFormatConstant);
  UploadEvent* event = UploadEvent::Create(text.CStr(), text.Size(), static_cast<uint32_t>(record.kind));
  if (event == nullptr) return false;
  if (recordMode != mode) event->kind = recordMode != 0 ? 2 : 1;
  if (channel != nullptr && (direct || state.load() == kTelemetryRunning)) {
    const bool submitted = channel->SubmitEvent(event);
    event->Release();
    return submitted;
  }
  std::lock_guard<std::mutex> hold(pendingLock_);
  pendingEvents_.push_back(event);
  return true;
}

size_t TelemetryCore::GetPendingCount() {
  std::lock_guard<std::mutex> hold(pendingLock_);
  return pendingEvents_.size();
}

CoreString TelemetryCore::GetPendingText(size_t index) {
  std::lock_guard<std::mutex> hold(pendingLock_);
  return index < pendingEvents_.size() ? pendingEvents_[index]->text : CoreString();
}

void TelemetryCore::DropPending() {
  std::lock_guard<std::mutex> hold(pendingLock_);
  for (UploadEvent* event : pendingEvents_) event->Release();
  pendingEvents_.clear();
}

void TelemetryCore::SavePersistentState() {
  const CoreString text = services.usageState.WriteJsonText();
  if (hasDataFolder != 0 && channel != nullptr) {
    channel->WriteFile(CoreString(kTelemetryStateFileName), text);
  } else {
    WritePreferenceString(text.CStr(), kTelemetryStatePreference);
  }
}

void TelemetryCore::LoadPersistentState() {
  CoreString text;
  if (hasDataFolder != 0 && channel != nullptr) {
    channel->ReadFile(CoreString(kTelemetryStateFileName), text);
  } else {
    text = ReadPreferenceString("", kTelemetryStatePreference);
  }
  ApplyPersistentStateText(text);
}

void TelemetryCore::ApplyPersistentStateText(const CoreString& text) {
  if (!text.Empty()) ReadRecordFromJsonText(services.usageState, text.CStr());
}

TelemetryCore* GetTelemetryCore() {
  if (gCore != nullptr) return gCore;
  void* memory = AllocateAligned(sizeof(TelemetryCore), kMemoryTagDefault, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "no memory for the telemetry core");
    return nullptr;
  }
  gCore = new (memory) TelemetryCore();
  return gCore;
}

void DestroyTelemetryCore() {
  if (gCore == nullptr) return;
  TelemetryCore* core = gCore;
  gCore = nullptr;
  core->~TelemetryCore();
  FreeTagged(core, kMemoryTagDefault);
}
