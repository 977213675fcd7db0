/*
 * Supplies the answers the engine gets while no managed runtime is installed, and the switch
 * between those answers and a real bridge. The base class methods are the fallback: they hand out
 * null, 0, false or empty results, so callers can go through the reference from
 * GetScriptRuntimeInterface without testing it. Installing a bridge publishes its pointer
 * atomically and also switches the managed strings used for wide buffers.
 */
#include "objects/interfaces/script_runtime_interface.h"

#include <atomic>

#include "foundation/reporting/report.h"
#include "objects/interfaces/managed_string_ref.h"

namespace {
ScriptRuntimeInterface gNoScriptRuntime;
std::atomic<ScriptRuntimeInterface*> gInstalledScriptRuntime{nullptr};
// One slot per thread, null at first: setting it on one thread is not seen by another.
thread_local void* tManagedCallContext = nullptr;
}  // namespace

uint32_t ScriptRuntimeInterface::CreateScriptObjectHandle(ManagedObject*) { return 0; }
uint32_t ScriptRuntimeInterface::CreatePinnedScriptObjectHandle(ManagedObject*) { return 0; }
void ScriptRuntimeInterface::ReleaseScriptObjectHandle(uint32_t) {}
ManagedObject* ScriptRuntimeInterface::GetScriptObjectFromHandle(uint32_t) { return nullptr; }
void ScriptRuntimeInterface::ClearWrapperNativeObject(ManagedObject*) {}
bool ScriptRuntimeInterface::InvokeManagedMethod(const ManagedMethodCall&, ManagedObject** exception) {
  // Cleared even though nothing ran, so a caller that tests its exception variable afterwards does
  // not read a stale pointer.
  if (exception != nullptr) *exception = nullptr;
  return false;
}
void ScriptRuntimeInterface::LogScriptException(ManagedObject* exception) {
  if (exception != nullptr) {
    ReportMessage("A managed exception was thrown", 0, __FILE__, __LINE__, kReportManagedException, 0, 0, 0);
  }
}
char* ScriptRuntimeInterface::CopyManagedStringToUtf8(ManagedObject*) { return nullptr; }
void ScriptRuntimeInterface::FreeRuntimeText(char*) {}
ManagedObject* ScriptRuntimeInterface::InvokeManagedCall(const ManagedMethodCall&, ManagedObject** exception) {
  if (exception != nullptr) *exception = nullptr;
  return nullptr;
}
// The object id is dropped here. The call is virtual, so a bridge that overrides only
// LogScriptException receives these reports too.
void ScriptRuntimeInterface::ReportScriptException(ManagedObject* exception, int32_t) { LogScriptException(exception); }
ManagedObject* ScriptRuntimeInterface::NewManagedStringFromText(const char*) { return nullptr; }
ManagedMethodRef ScriptRuntimeInterface::FindManagedMethodOfObject(ManagedObject*, const char*) { return {}; }
ManagedMethodRef ScriptRuntimeInterface::FindManagedMethodInAssembly(const char*, const char*, const char*,
                                                                     const char*) {
  return {};
}
// -1 rather than 0, which would look like a method without parameters.
int32_t ScriptRuntimeInterface::GetManagedMethodParameterCount(ManagedMethod*) { return -1; }
bool ScriptRuntimeInterface::IsManagedInstanceMethod(ManagedMethod*) { return false; }
const char* ScriptRuntimeInterface::GetManagedMethodName(ManagedMethod*) { return ""; }
bool ScriptRuntimeInterface::ManagedArgumentFitsParameter(ManagedMethod*, int32_t, ManagedObject*) { return false; }
// 14, one past the last real bucket (13).
int32_t ScriptRuntimeInterface::GetActivationBucket(const TypeInfo*) { return kNoActivationBucket; }
int32_t ScriptRuntimeInterface::GetScriptExecutionOrder(GlobalObjectId, const TypeInfo*) { return 0; }

void* GetManagedCallContext() { return tManagedCallContext; }
void SetManagedCallContext(void* context) { tManagedCallContext = context; }

void SetScriptRuntimeInterface(ScriptRuntimeInterface* runtime) {
  // Only the pointer is kept, so the bridge must outlive its installation. The release store pairs
  // with the acquire load in the getter: a thread that sees the pointer also sees the bridge fully
  // constructed.
  gInstalledScriptRuntime.store(runtime, std::memory_order_release);
  SetWideBufferManagedStrings(runtime != nullptr ? &GetManagedStringsForWideBuffers() : nullptr);
}

ScriptRuntimeInterface& GetScriptRuntimeInterface() {
  ScriptRuntimeInterface* runtime = gInstalledScriptRuntime.load(std::memory_order_acquire);
  return runtime != nullptr ? *runtime : gNoScriptRuntime;
}
