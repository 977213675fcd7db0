/*
 * Connects the one analytics session to engine events and to the script wrappers. Constructing the
 * manager subscribes it to the web-services event list and installs a table of four functions.
 * From then on a session-started notice or a script's request leads to GetSession, which makes and
 * starts the session on first use. The destructor undoes these steps and drops the manager's own
 * reference. The registration functions at the end add both manager classes and the script module.
 */
#include "network/telemetry/analytics_manager.h"

#include "foundation/reporting/report.h"
#include "network/analytics/analytics_bindings.h"
#include "network/analytics/analytics_script_services.h"
#include "network/telemetry/analytics_records.h"
#include "network/telemetry/analytics_session.h"
#include "network/telemetry/exception_reporter_manager.h"
#include "network/telemetry/session_tracker.h"
#include "app/modules/module_registry.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "serialization/archives/archives.h"

TypeInfo AnalyticsManager::typeInfo;
TypeInfo AnalyticsModuleManager::typeInfo;
const char* const kAnalyticsManagerTypeName = "AnalyticsManager";
const char* const kAnalyticsModuleManagerTypeName = "AnalyticsModuleManager";

namespace {

// The list hands back the pointer given to Add, so self is the manager. Of the notice only the
// state matters here.
void OnSessionNotice(void* self, int32_t state, uint32_t, uint32_t, uint32_t, uint32_t) {
  static_cast<AnalyticsManager*>(self)->OnSessionState(state);
}

// Looks the manager up on every call instead of keeping a pointer, so an emptied slot gives null.
// The request itself may create the session.
AnalyticsScriptSession* ScriptSession() {
  AnalyticsManager* manager = GetAnalyticsManager();
  return manager != nullptr ? manager->GetSession() : nullptr;
}

AnalyticsScriptEvent* ScriptCreateEvent(const char* name) { return CreateCustomEventRecord(name); }

// Every script event is a custom event record (ScriptCreateEvent made it).
void ScriptDestroyEvent(AnalyticsScriptEvent* event) { DestroyCustomEventRecord(static_cast<CustomEventRecord*>(event)); }

// Hands out the address of the reporter's own field, so a write through it takes effect without a
// further call.
uint8_t* ScriptReporterSwitch() {
  ExceptionReporterManager* manager = GetExceptionReporterManager();
  return manager != nullptr && manager->reporter != nullptr ? &manager->reporter->userEnabled : nullptr;
}

// Filled by position, so the order must match the fields of AnalyticsScriptServices. Static
// storage keeps the installed pointer valid after the constructor returns.
constexpr AnalyticsScriptServices kServices{&ScriptSession, &ScriptCreateEvent, &ScriptDestroyEvent,
                                            &ScriptReporterSwitch};

}  // namespace

AnalyticsManager::AnalyticsManager(MemoryTag memoryTag, int32_t creationMode) : GlobalManager(memoryTag, creationMode) {
  subscribed = 1;
  GetEngineEventList(kEventListWebServices).Add(nullptr, ToCallbackFunction(&OnSessionNotice), this);
  SetAnalyticsScriptServices(&kServices);
}

AnalyticsManager::~AnalyticsManager() {
  if (subscribed != 0) {
    subscribed = 0;
    GetEngineEventList(kEventListWebServices).Remove(&OnSessionNotice);
  }
  // Clears the table only if it is still this one; services installed by other code in the
  // meantime stay in place.
  if (GetAnalyticsScriptServices().getSession == &ScriptSession) SetAnalyticsScriptServices(nullptr);
  if (session != nullptr) {
    // The pointer is cleared before the release, so nothing running during it can reach the
    // session through this manager. Script wrappers holding references may keep the session alive
    // beyond the manager.
    AnalyticsSession* held = session;
    session = nullptr;
    held->Release();
  }
}

template <class Archive>
void AnalyticsManager::Transfer(Archive&) {}  // nothing stored beyond the base

template <class Archive>
void AnalyticsModuleManager::Transfer(Archive&) {}

ENGINE_DEFINE_TRANSFER_OPERATIONS(AnalyticsManager, kAnalyticsManagerTypeName)
ENGINE_INSTANTIATE_TRANSFERS(AnalyticsManager);
ENGINE_DEFINE_TRANSFER_OPERATIONS(AnalyticsModuleManager, kAnalyticsModuleManagerTypeName)
ENGINE_INSTANTIATE_TRANSFERS(AnalyticsModuleManager);

// The reference a new session starts with belongs to the manager, so callers get a borrowed
// pointer and need AddRef to keep it. After a failed allocation session stays null and the next
// call tries again.
AnalyticsSession* AnalyticsManager::GetSession() {
  if (session != nullptr) return session;
  session = CreateAnalyticsSession();
  if (session == nullptr) return nullptr;
  session->Start();
  const AnalyticsLimits& limits = session->limits;
  ENGINE_REPORT(kReportLog, "analytics: session created (%u events an hour, %u parameters and %u bytes an event)",
                limits.eventsPerHour, limits.maxParameters, limits.maxEventBytes);
  return session;
}

void AnalyticsManager::OnSessionState(int32_t state) {
  // Other states are ignored, and a repeated start keeps the existing session.
  if (state == kSessionStarted && session == nullptr) GetSession();
}

AnalyticsManager* GetAnalyticsManager() {
  Object* object = GetGlobalSlot(kSlotAnalyticsManager);
  return object != nullptr && IsA(object, &AnalyticsManager::typeInfo) ? static_cast<AnalyticsManager*>(object) : nullptr;
}

void RegisterAnalyticsManagerClasses() {
  TypeRegistry* registry = GetTypeRegistry();
  // Types can be added only before the registry is finalized. Checking each class id first makes a
  // second call harmless, which matters because the module setup below both calls this function
  // and registers it as a callback.
  if (registry == nullptr || registry->IsFinalized()) return;
  if (registry->FindTypeById(kClassIdAnalyticsManager) == nullptr) {
    RegisterType(MakeTypeRegistration<AnalyticsManager>(kClassIdAnalyticsManager, kAnalyticsManagerTypeName,
                                                        &GlobalManager::typeInfo, &AnalyticsManager::typeInfo));
  }
  if (registry->FindTypeById(kClassIdAnalyticsModuleManager) == nullptr) {
    RegisterType(MakeTypeRegistration<AnalyticsModuleManager>(kClassIdAnalyticsModuleManager,
                                                              kAnalyticsModuleManagerTypeName, &GlobalManager::typeInfo,
                                                              &AnalyticsModuleManager::typeInfo));
  }
}

void RegisterAnalyticsServicesModule() {
  RegisterAnalyticsManagerClasses();
  AddModuleClassRegistration(&RegisterAnalyticsManagerClasses);
  RegisterAnalyticsModule();
}
