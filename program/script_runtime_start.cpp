#include "program/script_runtime_start.h"

#include "curves/script_curve_commands.h"
#include "foundation/reporting/report.h"
#include "scripting/game_script_runtime.h"
#include "scripting/assets/script_asset.h"
#include "scripting/bindings/compute_bindings.h"
#include "scripting/components/script_component.h"
#include "scripting/manager/script_manager.h"

namespace {

bool gStarted = false;

}  // namespace

bool StartScriptRuntime(const CoreString& dataFolder) {
  // Scenes may hold script assets and components whether or not the runtime comes up.
  DefineScriptAssetClasses();
  DefineScriptComponentClass();
  switch (StartGameScriptRuntime(dataFolder)) {
    case ScriptRuntimeStartResult::kStarted:
      gStarted = true;
      LogFormatted("start-up: the managed runtime started\n");
      // Curve fields of scripts use the curves' own commands.
      InstallScriptCurveCommands();
      // The script manager is loaded with the global managers, so its class comes before them.
      DefineScriptManagerClass();
      return true;
    case ScriptRuntimeStartResult::kLibraryAbsent:
      return true;
    case ScriptRuntimeStartResult::kFailed:
      break;
  }
  return false;
}

void LoadScriptAssemblies() {
  if (!gStarted) return;
  ScriptManager* manager = GetScriptManager();
  if (manager == nullptr) {
    LogFormatted("start-up: the global managers hold no script manager; no script assembly is loaded\n");
    return;
  }
  const int32_t result = manager->LoadAssemblies();
  LogFormatted("start-up: %zu script assemblies listed, %s\n", manager->assemblyNames.size,
               result == 0                       ? "loaded"
               : result == kScriptLoadCoreFailed ? "the engine assembly failed to load"
                                                 : "some failed to load");
}

void StopScriptRuntime() {
  if (!gStarted) return;
  gStarted = false;
  StopGameScriptRuntime();
  // No script can release the compute buffers it still held: their device buffers go now, while the
  // device is still there.
  const int32_t buffers = ReleaseRemainingScriptComputeBuffers();
  LogFormatted("shutdown: %d compute buffers scripts still held released\n", buffers);
}
