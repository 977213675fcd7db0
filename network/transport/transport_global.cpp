/*
 * Owns the process-wide transport service and ties it to the frame loop, the script runtime and
 * the module registry. CreateTransportService makes the service, looks up the managed frame method
 * and installs a hook that calls this method; DestroyTransportService takes the hook out before
 * the service goes. The method record and its cache registration outlive the service, so a later
 * service reuses them.
 */
#include "network/transport/transport_global.h"

#include <new>

#include "app/frame/frame_hooks.h"
#include "app/modules/module_registry.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "network/transport/transport_bindings.h"
#include "network/transport/transport_service.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/script_runtime_startup.h"

namespace {

TransportService* gTransportService = nullptr;
ManagedMethodRef* gFrameMethod = nullptr;  // two words, tag 80
// Never set back, as the registered callbacks stay valid across services and a second registration
// would run them twice.
bool gCacheRegistered = false;

// Our managed class and method of the per-frame callback.
constexpr const char* kFrameClassNamespace = "GameEngine.Networking";
constexpr const char* kFrameClassName = "TransportFrame";
constexpr const char* kFrameMethodName = "OnTransportFrame";

void BuildFrameMethod() {
  // Without a started runtime there is nothing to find (and nothing to ask).
  if (gFrameMethod == nullptr || !IsScriptRuntimeStarted()) return;
  *gFrameMethod = FindManagedMethodQuiet(kEngineAssemblyName, kFrameClassNamespace, kFrameClassName, kFrameMethodName);
}

// Empties the record but keeps its memory, so BuildFrameMethod can fill it again after the script
// classes were reloaded.
void FreeFrameMethod() {
  if (gFrameMethod != nullptr) *gFrameMethod = ManagedMethodRef{};
}

void TransportFrameHook() {
  // An empty record means that the method was not found or was cleared; the frame then passes
  // without a managed call.
  if (gTransportService == nullptr || gFrameMethod == nullptr || gFrameMethod->IsEmpty()) return;
  ManagedMethodCall call;
  call.Construct(gFrameMethod->method, false);
  call.logExceptions = 1;
  ManagedObject* exception = nullptr;
  call.Invoke(&exception);
}

int32_t RegisterTransportScriptBindings(void*) {
  // A method found earlier may belong to classes that are gone, so it is dropped before the
  // bindings are registered.
  ResetTransportFrameMethod();
  RegisterTransportBindings();
  return 0;
}

}  // namespace

void ResetTransportFrameMethod() { FreeFrameMethod(); }

void CreateTransportService(const TransportSettings* settings) {
  // A second call keeps the running service and ignores the new settings.
  if (gTransportService != nullptr) return;
  void* memory = AllocateAligned(sizeof(TransportService), kMemoryTagTransport, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("No memory for the transport service");
    return;
  }
  gTransportService = settings != nullptr ? new (memory) TransportService(*settings) : new (memory) TransportService();
  if (gFrameMethod == nullptr) {
    void* record = AllocateAligned(sizeof(ManagedMethodRef), kMemoryTagTransport, 16, __FILE__, __LINE__);
    // Without this record the service still works; just the managed frame callback is left out.
    if (record != nullptr) {
      gFrameMethod = new (record) ManagedMethodRef;
      BuildFrameMethod();
    }
  }
  if (!gCacheRegistered) {
    RegisterScriptClassCache(&BuildFrameMethod, &FreeFrameMethod);
    gCacheRegistered = true;
  }
  SetFrameHook(kTransportFrameHookSlot, &TransportFrameHook);
}

void DestroyTransportService() {
  // The slot is cleared only while it holds our hook, so a hook installed by someone else stays.
  if (GetFrameHook(kTransportFrameHookSlot) == &TransportFrameHook) SetFrameHook(kTransportFrameHookSlot, nullptr);
  if (gTransportService == nullptr) return;
  // Placement new on tagged memory needs the explicit destructor call before the memory is freed.
  gTransportService->~TransportService();
  FreeTagged(gTransportService, kMemoryTagTransport);
  gTransportService = nullptr;
}

TransportService* GetTransportService() { return gTransportService; }

// For script calls that cannot go on without a service; GetTransportService hands out the null
// instead.
TransportService* RequireTransportService() {
  if (gTransportService == nullptr) RaiseNullObjectException();
  return gTransportService;
}

bool IsTransportStarted() { return gTransportService != nullptr && gTransportService->SocketsStarted(); }

namespace {

// A service a script started ends with the module: its worker thread, sockets and frame hook go.
int32_t StopTransportModule(void*) {
  if (GetTransportService() == nullptr) return 0;
  DestroyTransportService();
  LogFormatted("transport: the scripts' service stopped with its module\n");
  return 0;
}

}  // namespace

void RegisterTransportModule() {
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  // Static because the registry is given its address and uses it after this function has returned.
  static ModuleSlot slot{"NetworkTransport"};
  registry->scriptBinding.Add(&RegisterTransportScriptBindings, &slot);
  registry->moduleStart.Add(&DoNothing, &slot);
  registry->moduleStop.Add(&StopTransportModule, &slot);
}
