#include "scripting/bindings/binding_registration.h"

#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/bindings/render_value_bindings.h"
#include "scripting/calls/timed_method_calls.h"
#include "scripting/coroutines/script_coroutines.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/builtin_asset_bindings.h"
#include "scripting/wrappers/engine_object_bindings.h"

namespace {

// GameEngine.ScriptLog.Write(string): one log line from managed code.
void ScriptLogWrite(ManagedStringRef text) {
  CoreString line = text.ToStdStringValue();
  LogFormatted("%s\n", line.CStr());
}

const char* const kScriptRuntimeBindingNames[] = {kScriptLogBindingName, nullptr};
const void* const kScriptRuntimeBindingFunctions[] = {reinterpret_cast<const void*>(&ScriptLogWrite), nullptr};

}  // namespace

void RegisterScriptRuntimeBindings() { RegisterBindingTable(kScriptRuntimeBindingNames, kScriptRuntimeBindingFunctions); }

// One row per core binding group, in registration order.
const BindingRegistrationRoutine kCoreBindingRegistrationRoutines[kCoreBindingRegistrationCount] = {
    RegisterScriptRuntimeBindings,
    RegisterEngineObjectBindings,
    RegisterBuiltinAssetBindings,
    RegisterTimedMethodCallBindings,
    RegisterCoroutineBindings,
    RegisterShaderGlobalBindings,
    RegisterShaderArrayBindings,
    RegisterMeshBlendShapeBindings,
    RegisterMeshChannelBindings,
    RegisterShaderVariantListBindings,
    RegisterSphereGroupBindings,
};

void RegisterBindingTable(const char* const* names, const void* const* functions) {
  for (int32_t i = 0; names[i] != nullptr; ++i) gScriptRuntimeApi.RuntimeAddInternalCall(names[i], functions[i]);
}

void RegisterAllBindingFunctions() {
  for (BindingRegistrationRoutine routine : kCoreBindingRegistrationRoutines) {
    if (routine != nullptr) routine();
  }
  // The module registry's one-time start-up, then each module's binding registration in order.
  SetModuleBindingRegistrar(gScriptRuntimeApi.RuntimeAddInternalCall);
  BindModuleScripts();
}
