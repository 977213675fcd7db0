/*
 * Turns script calls and engine events into telemetry records and submits them to the telemetry
 * core. Script sends pass Gate first, and custom events then face the parameter, size and rate
 * limits; scene and timing records check availability but not those limits. Start subscribes entry
 * functions that forward to the session's methods, and the destructor removes them. ReadLimits can
 * change the limits while the session runs, whereas the rate window is kept in the core.
 */
#include "network/telemetry/analytics_session.h"

#include <cstring>
#include <new>

#include "app/services/remote_settings_manager.h"
#include "app/services/system_values.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/manifest/content_manifest.h"
#include "objects/scenes/scene_registry.h"
#include "serialization/json/json_reader.h"
#include "network/telemetry/analytics_records.h"
#include "network/telemetry/session_tracker.h"
#include "network/telemetry/telemetry_core.h"

const char* const kAnalyticsGenderTexts[3] = {"male", "female", "unknown"};

namespace {

uint64_t (*gNowMs)() = nullptr;

uint64_t NowMs() { return gNowMs != nullptr ? gNowMs() : GetUnixTimeMilliseconds(); }

void OnSceneLoadedEntry(void* self, int32_t sceneHandle, void*, int32_t) {
  static_cast<AnalyticsSession*>(self)->OnSceneLoaded(sceneHandle);
}

void OnLoadTimingEntry(void* self, const BackgroundOperationTimings* timings, const CoreString* description) {
  if (timings == nullptr) return;
  // This order is what OnLoadTiming and TimingRecord rely on, since from here on the values are
  // known only by index.
  const float values[4] = {timings->execution, timings->completion, timings->integration, timings->total};
  static_cast<AnalyticsSession*>(self)->OnLoadTiming(values, description != nullptr ? description->CStr() : "");
}

void OnLimitsMessage(void* self, const char*, const JsonValue* document) {
  static_cast<AnalyticsSession*>(self)->ReadLimits(document);
}

// The end check must come first, as an end iterator must not be dereferenced. A member that is not
// an object is treated like an absent one, which lets ReadLimits walk down the document step by
// step.
const JsonValue* ObjectMember(const JsonValue& object, const char* name) {
  auto found = object.FindMember(name);
  return found != object.MemberEnd() && found->value.IsObject() ? &found->value : nullptr;
}

// A whole number that fits 32 bits unsigned, else nothing.
void ReadCount(const JsonValue& object, const char* name, uint32_t& field) {
  auto found = object.FindMember(name);
  if (found != object.MemberEnd() && found->value.IsUint()) field = found->value.GetUint();
}

}  // namespace

// Tests replace the clock here; `game` uses the system's.
void SetAnalyticsClock(uint64_t (*nowMs)()) { gNowMs = nowMs; }

AnalyticsSession::AnalyticsSession() : core(GetTelemetryCore()) {}

AnalyticsSession::~AnalyticsSession() {
  // A session that was never started has no subscriptions to remove and took no reference to the
  // provider.
  if (started == 0) return;
  started = 0;
  GetEngineEventList(kEventListSceneLoaded).Remove(&OnSceneLoadedEntry);
  GetBackgroundOperationTimingListeners().Remove(&OnLoadTimingEntry);
  if (configProvider != nullptr) {
    // The listener goes before the reference: Release may drop the last one, after which the
    // provider could no longer be used.
    if (limits.subscribed != 0) configProvider->RemoveListener(kAnalyticsLimitsKey, &OnLimitsMessage, this);
    limits.subscribed = 0;
    configProvider->Release();
    configProvider = nullptr;
  }
}

// Evaluated anew for each send, so a change of the remote switch applies from the next event on.
bool AnalyticsSession::IsAvailable() const { return core != nullptr && limits.enabled != 0 && IsUsageReportingAllowed(); }

// Relaxed order is enough because the caller must already hold a reference, so the count cannot
// reach zero meanwhile.
void AnalyticsSession::AddRef() { referenceCount.fetch_add(1, std::memory_order_relaxed); }

void AnalyticsSession::Release() {
  // Acquire-release order makes the other holders' earlier writes visible to the thread that
  // destroys the session. Only the caller that takes the count from 1 to 0 goes on.
  if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The object was built by placement new in tagged memory, so it is destroyed explicitly and then
  // freed with the tag used for its allocation. Nothing may touch the session after this.
  this->~AnalyticsSession();
  FreeTagged(this, kMemoryTagAnalyticsSession);
}

bool AnalyticsSession::KickUpload() {
  UploadChannel* channel = core != nullptr ? core->GetChannel() : nullptr;
  return channel != nullptr && channel->Kick();
}

void AnalyticsSession::Start() {
  if (started != 0) return;
  started = 1;
  GetEngineEventList(kEventListSceneLoaded).Add(nullptr, ToCallbackFunction(&OnSceneLoadedEntry), this);
  GetBackgroundOperationTimingListeners().Add(nullptr, ToCallbackFunction(&OnLoadTimingEntry), this);
  if (configProvider == nullptr) {
    // Without a router the session still works, on the default limits. With one, the reference
    // taken here is held until the destructor.
    configProvider = GetRemoteSettingsManager().router;
    if (configProvider != nullptr) configProvider->AddRef();
  }
  if (configProvider != nullptr && limits.subscribed == 0) {
    CallbackList* list = configProvider->GetListeners(kAnalyticsLimitsKey);
    // Marked only when Add succeeded, so the destructor removes a listener only if one was added.
    if (list != nullptr && list->Add(nullptr, ToCallbackFunction(&OnLimitsMessage), this)) limits.subscribed = 1;
  }
}

bool AnalyticsSession::Submit(TelemetryRecord& record) {
  return core != nullptr && core->SubmitRecord(record, core->mode, false);
}

// Counts in a fixed window that opens with an event and lasts an hour. With a limit of 100, the
// 100th event in the window passes and the 101st is refused without changing the count; an event
// 3,600,000 ms or more after the start opens a new window with count 1. The core must not be null,
// which Gate has checked for SendCustomEvent.
bool AnalyticsSession::CheckRate(uint32_t limit) {
  EventLimits& window = core->eventLimits;
  const uint64_t now = NowMs();
  // Unsigned: a clock that moved back gives a huge distance and starts a new window.
  if (now - window.windowStart < kAnalyticsRateWindowMs) {
    // Added in 64 bits so that a count at the 32-bit maximum cannot wrap to 0 and slip under the
    // limit.
    const uint64_t next = uint64_t{window.count} + 1;
    if (next > limit) return false;
    window.count = static_cast<uint32_t>(next);
    return true;
  }
  window.windowStart = now;
  window.count = 1;
  return true;
}

AnalyticsResult AnalyticsSession::SendCustomEvent(AnalyticsScriptEvent& event) {
  if (const AnalyticsResult gate = Gate(); gate != kAnalyticsOk) return gate;
  // Every script event is one of our records (the services make them).
  auto& record = static_cast<CustomEventRecord&>(event);
  // The limits are inclusive: with the default of 10, ten parameters pass and eleven are refused.
  // The rate check comes last because it counts the event, so one refused for its parameters or
  // size uses up none of the hourly allowance.
  if (record.parameters.Count() > limits.maxParameters) return kAnalyticsTooManyParameters;
  if (record.parameters.ByteSize() > limits.maxEventBytes) return kAnalyticsSizeLimitReached;
  if (!CheckRate(limits.eventsPerHour)) return kAnalyticsRateLimited;
  // The result reports the checks above; what Submit returns does not enter into it.
  Submit(record);
  return kAnalyticsOk;
}

AnalyticsResult AnalyticsSession::SendNamedEvent(const char* name) {
  // The record can live on the stack because the core keeps only its text. It counts toward the
  // hourly limit like any custom event.
  CustomEventRecord record(name);
  return SendCustomEvent(record);
}

AnalyticsResult AnalyticsSession::SubmitUser(UserRecord& record) {
  Submit(record);
  return kAnalyticsOk;
}

AnalyticsResult AnalyticsSession::SetUserId(const char* text) {
  if (const AnalyticsResult gate = Gate(); gate != kAnalyticsOk) return gate;
  UserRecord record;
  record.userId = text != nullptr ? text : "";
  return SubmitUser(record);
}

AnalyticsResult AnalyticsSession::SetUserGender(int32_t value) {
  if (const AnalyticsResult gate = Gate(); gate != kAnalyticsOk) return gate;
  UserRecord record;
  // Mapping every value other than 0 and 1 to index 2 keeps the access inside the table, for
  // instance for -1 or 7.
  record.gender = kAnalyticsGenderTexts[value == 0 ? 0 : value == 1 ? 1 : 2];
  return SubmitUser(record);
}

AnalyticsResult AnalyticsSession::SetUserBirthYear(int32_t year) {
  if (const AnalyticsResult gate = Gate(); gate != kAnalyticsOk) return gate;
  UserRecord record;
  record.birthYear = static_cast<uint32_t>(year);
  return SubmitUser(record);
}

AnalyticsResult AnalyticsSession::SendTransaction(const char* productId, double amount, const char* currency) {
  return SendTransaction(productId, amount, currency, "", "", false);
}

AnalyticsResult AnalyticsSession::SendTransaction(const char* productId, double amount, const char* currency,
                                                  const char* receipt, const char* signature, bool flag) {
  // The gate comes before the argument check, so while analytics is off even an empty product
  // gives kAnalyticsDisabled. Receipt and signature may be null or empty, as the record treats
  // both as absent.
  if (const AnalyticsResult gate = Gate(); gate != kAnalyticsOk) return gate;
  if (productId == nullptr || productId[0] == '\0' || currency == nullptr || currency[0] == '\0') {
    return kAnalyticsInvalidArgument;
  }
  // Each call draws its own identifier, so repeated purchases of the same product are not sent
  // under one shared number. Transactions bypass CheckRate and leave the custom event count alone.
  TransactionRecord record(productId, amount, currency, receipt, signature, GenerateRandomIdentifier(), flag);
  Submit(record);
  return kAnalyticsOk;
}

void AnalyticsSession::OnSceneLoaded(int32_t sceneHandle) {
  SceneRegistry* scenes = GetSceneRegistry();
  SceneRecord* scene = scenes != nullptr ? scenes->FindSceneByHandle(sceneHandle) : nullptr;
  // The handle may no longer match a scene, and a scene without a name has nothing to report, so
  // both end here.
  if (scene == nullptr || !IsAvailable() || scene->GetName().Empty()) return;
  ContentManifest* manifest = GetContentManifest();
  const uint32_t sceneCount = manifest != nullptr ? static_cast<uint32_t>(manifest->ScenePaths().size) : 0;
  CustomEventRecord record(kSceneEventName);
  record.AddText(kSceneEventNameParameter, scene->GetName().CStr());
  record.AddInt32(kSceneEventIndexParameter, scene->GetBuildIndex());
  record.AddUInt32(kSceneEventCountParameter, sceneCount);
  // Submitted directly rather than through SendCustomEvent, so scene loads do not consume the
  // hourly allowance of script events.
  Submit(record);
}

// The pointer must lead to four floats, which are widened to double for the record.
void AnalyticsSession::OnLoadTiming(const float* values, const char* text) {
  if (values == nullptr || !IsAvailable()) return;
  TimingRecord record;
  record.Set(text, values[0], values[1], values[2], values[3]);
  Submit(record);
}

// Applies whatever parts of the document are usable. If the block sets enabled to false and only
// perHour, to 200, then sending stops and eventsPerHour becomes 200, while maxParameters and
// maxEventBytes keep their values. The switch is read before the nested limits, so a block without
// them can still turn analytics on or off.
void AnalyticsSession::ReadLimits(const JsonValue* document) {
  if (document == nullptr || !document->IsObject()) return;
  const JsonValue* block = ObjectMember(*document, kAnalyticsLimitsKey);
  if (block == nullptr) return;
  auto enabled = block->FindMember(kAnalyticsEnabledMember);
  if (enabled != block->MemberEnd()) {
    // The JSON reader's own rule: "true" in any letter case, or a non-zero number. Values of other
    // kinds leave the switch as it was.
    const JsonValue& value = enabled->value;
    if (value.IsBool() || value.IsString() || value.IsNumber()) limits.enabled = DecodeJsonBool(value) ? 1 : 0;
  }
  const JsonValue* outer = ObjectMember(*block, kAnalyticsLimitsMember);
  const JsonValue* inner = outer != nullptr ? ObjectMember(*outer, kAnalyticsEventLimitsMember) : nullptr;
  if (inner == nullptr) return;
  ReadCount(*inner, kAnalyticsEventsPerHourMember, limits.eventsPerHour);
  ReadCount(*inner, kAnalyticsMaxParametersMember, limits.maxParameters);
  ReadCount(*inner, kAnalyticsMaxBytesMember, limits.maxEventBytes);
}

AnalyticsSession* CreateAnalyticsSession() {
  // The tag must match the one Release frees with. The new session's count of 1 belongs to the
  // caller, which must give it up through Release rather than delete.
  void* memory = AllocateAligned(sizeof(AnalyticsSession), kMemoryTagAnalyticsSession, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "analytics: no memory for the session");
    return nullptr;
  }
  return new (memory) AnalyticsSession();
}
