/*
 * Drives the registration of native binding functions. RegisterAllBindingFunctions resets gCounts,
 * runs the core routines and then the module side, which gets AddCountedInternalCall as its
 * registrar. Names that go through that helper raise the bindings count.
 */
#include "scripting/bindings/binding_registration.h"

#include "app/modules/module_registry.h"
#include "scripting/script_runtime_api.h"

namespace {

BindingRegistrationCounts gCounts{};

void AddCountedInternalCall(const char* name, const void* function) {
  ++gCounts.bindings;
  gScriptRuntimeApi.RuntimeAddInternalCall(name, function);
}

}  // namespace

void RegisterBindingTable(const char* const* names, const void* const* functions) {
  // Without a runtime there is nobody to call them.
  if (gScriptRuntimeApi.RuntimeAddInternalCall == nullptr) return;
  for (int32_t i = 0; names[i] != nullptr; ++i) AddCountedInternalCall(names[i], functions[i]);
}

void RegisterAllBindingFunctions() {
  // The first count is the number of table rows, so rows with a null routine are included.
  gCounts = {kCoreBindingRegistrationCount, 0, 0};
  for (BindingRegistrationRoutine routine : kCoreBindingRegistrationRoutines) {
    if (routine != nullptr) routine();
  }
  // The module registry's one-time start-up, then each module's binding registration in order.
  SetModuleBindingRegistrar(&AddCountedInternalCall);
  if (ModuleRegistry* registry = GetModuleRegistry()) {
    registry->RunInitCallbacks();
    // Read after the start-up, so callbacks it adds are counted.
    gCounts.moduleCallbacks = static_cast<int32_t>(registry->scriptBinding.count);
  }
  BindModuleScripts();
}

BindingRegistrationCounts GetBindingRegistrationCounts() { return gCounts; }
