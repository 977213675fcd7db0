#include "objects/interfaces/script_runtime_interface.h"

#include <atomic>

namespace {
ScriptRuntimeInterface gNoScriptRuntime;
std::atomic<ScriptRuntimeInterface*> gInstalledScriptRuntime{nullptr};
}  // namespace

uint32_t ScriptRuntimeInterface::CreateScriptObjectHandle(ManagedObject*) { return 0; }
void ScriptRuntimeInterface::ReleaseScriptObjectHandle(uint32_t) {}
ManagedObject* ScriptRuntimeInterface::GetScriptObjectFromHandle(uint32_t) { return nullptr; }
void ScriptRuntimeInterface::ClearWrapperNativeObject(ManagedObject*) {}

void SetScriptRuntimeInterface(ScriptRuntimeInterface* runtime) {
  gInstalledScriptRuntime.store(runtime, std::memory_order_release);
}

ScriptRuntimeInterface& GetScriptRuntimeInterface() {
  ScriptRuntimeInterface* runtime = gInstalledScriptRuntime.load(std::memory_order_acquire);
  return runtime != nullptr ? *runtime : gNoScriptRuntime;
}
