#include "objects/interfaces/script_runtime_interface.h"

#include <atomic>

#include "foundation/reporting/report.h"

namespace {
ScriptRuntimeInterface gNoScriptRuntime;
std::atomic<ScriptRuntimeInterface*> gInstalledScriptRuntime{nullptr};
thread_local void* tManagedCallContext = nullptr;
}  // namespace

uint32_t ScriptRuntimeInterface::CreateScriptObjectHandle(ManagedObject*) { return 0; }
void ScriptRuntimeInterface::ReleaseScriptObjectHandle(uint32_t) {}
ManagedObject* ScriptRuntimeInterface::GetScriptObjectFromHandle(uint32_t) { return nullptr; }
void ScriptRuntimeInterface::ClearWrapperNativeObject(ManagedObject*) {}
bool ScriptRuntimeInterface::InvokeManagedMethod(const ManagedMethodCall&, ManagedObject** exception) {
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
int32_t ScriptRuntimeInterface::GetActivationBucket(const TypeInfo*) { return kNoActivationBucket; }
int32_t ScriptRuntimeInterface::GetScriptExecutionOrder(GlobalObjectId, const TypeInfo*) { return 0; }

void* GetManagedCallContext() { return tManagedCallContext; }
void SetManagedCallContext(void* context) { tManagedCallContext = context; }

void SetScriptRuntimeInterface(ScriptRuntimeInterface* runtime) {
  gInstalledScriptRuntime.store(runtime, std::memory_order_release);
}

ScriptRuntimeInterface& GetScriptRuntimeInterface() {
  ScriptRuntimeInterface* runtime = gInstalledScriptRuntime.load(std::memory_order_acquire);
  return runtime != nullptr ? *runtime : gNoScriptRuntime;
}
