/*
 * Ties the life of one ExceptionReporter to the usage session. Session notices reach
 * OnSessionState through the web-services event list: a start creates the reporter if the settings
 * allow it, a pause flushes it and a stop destroys it. The manager owns the reporter, and its
 * destructor ends it too. The rest registers the class and the module with the engine, which has
 * to happen before the type registry is finalized.
 */
#include "network/telemetry/exception_reporter_manager.h"

#include "app/application_settings.h"
#include "app/modules/module_registry.h"
#include "app/services/service_settings.h"
#include "foundation/reporting/report.h"
#include "network/telemetry/session_tracker.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "serialization/archives/archives.h"

TypeInfo ExceptionReporterManager::typeInfo;
const char* const kExceptionReporterManagerTypeName = "ExceptionReporterManager";

namespace {

void OnSessionNotice(int32_t state, uint32_t, uint32_t, uint32_t, uint32_t) {
  // The callback was added without user data, so the manager is looked up at each notice; with
  // none in the slot, the notice is dropped.
  if (ExceptionReporterManager* manager = GetExceptionReporterManager()) manager->OnSessionState(state);
}

}  // namespace

ExceptionReporterManager::ExceptionReporterManager(MemoryTag memoryTag, int32_t creationMode)
    : GlobalManager(memoryTag, creationMode) {
  GetEngineEventList(kEventListWebServices).Add(ToCallbackFunction(&OnSessionNotice), nullptr, nullptr);
}

ExceptionReporterManager::~ExceptionReporterManager() {
  CallbackList& list = GetEngineEventList(kEventListWebServices);
  // The callback goes before the reporter, so that a later notice cannot create a new one for a
  // manager being destroyed.
  if (ContainsCallback(list, &OnSessionNotice)) list.Remove(&OnSessionNotice);
  DestroyReporter();
}

template <class Archive>
void ExceptionReporterManager::Transfer(Archive&) {}  // nothing stored beyond the base

ENGINE_DEFINE_TRANSFER_OPERATIONS(ExceptionReporterManager, kExceptionReporterManagerTypeName)
ENGINE_INSTANTIATE_TRANSFERS(ExceptionReporterManager);

void ExceptionReporterManager::DestroyReporter() {
  if (reporter == nullptr) return;
  ExceptionReporter* ending = reporter;
  // Cleared before the delete, because the reporter's destructor may still post reports; code
  // reached from there finds no reporter instead of a half-destroyed one.
  reporter = nullptr;
  DeleteTagged(ending, kMemoryTagExceptionReporter);
}

void ExceptionReporterManager::OnSessionState(int32_t state) {
  switch (state) {
    // Destroying an enabled reporter also posts the counts still waiting, so no separate flush is
    // needed here.
    case kSessionStopped: DestroyReporter(); return;
    case kSessionPaused:
      if (reporter != nullptr) reporter->Flush();
      return;
    case kSessionStarted: break;
    default: return;
  }
  // A start after a pause keeps the existing reporter. One that switched itself off is kept too,
  // so reporting stays off until a stop deletes it and the next start makes another.
  if (reporter != nullptr) return;
  const ApplicationSettings* application = GetApplicationSettings();
  const ServiceSettings* services = GetServiceSettings();
  if (application == nullptr || application->identifierText.Empty() || services == nullptr) return;
  const ServiceReportSettings& report = services->reportSettings;
  // Reports carry messages and stack traces: without an address of the settings nothing is made.
  if (report.enabled == 0 || report.baseAddress.Empty()) return;
  // The application's identifier serves as the project text: base address B and identifier P give
  // B/P/exceptions.
  reporter = NewTagged<ExceptionReporter>(kMemoryTagExceptionReporter, report.baseAddress.CStr(),
                                          application->identifierText.CStr());
  if (reporter == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "exception reports: no memory for the reporter");
    return;
  }
  ENGINE_REPORT(kReportLog, "exception reports: reporting to the address of the service settings");
}

ExceptionReporterManager* GetExceptionReporterManager() {
  Object* object = GetGlobalSlot(kSlotExceptionReporterManager);
  // The slot holds a plain Object, so its type is checked before the cast; an empty slot or
  // another type gives null.
  return object != nullptr && IsA(object, &ExceptionReporterManager::typeInfo)
             ? static_cast<ExceptionReporterManager*>(object)
             : nullptr;
}

void RegisterExceptionReporterManagerClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Running this twice is harmless: an id that is already known is left alone. That matters
  // because the module registration below both calls this function and hands it on as a callback.
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdExceptionReporterManager) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<ExceptionReporterManager>(kClassIdExceptionReporterManager,
                                                              kExceptionReporterManagerTypeName,
                                                              &GlobalManager::typeInfo,
                                                              &ExceptionReporterManager::typeInfo));
}

void RegisterExceptionReporterModule() {
  // The class is registered even when there is no module registry; only the list entries below
  // depend on one.
  RegisterExceptionReporterManagerClass();
  AddModuleClassRegistration(&RegisterExceptionReporterManagerClass);
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  // The module caches no managed class, so its script-binding entry has nothing to release.
  static ModuleSlot slot{"WebSession"};
  // The lists are given the slot's address, which is why it is static and outlives this call.
  registry->scriptBinding.Add(&DoNothing, &slot);
  registry->moduleStart.Add(&DoNothing, &slot);
  registry->moduleStop.Add(&DoNothing, &slot);
}
