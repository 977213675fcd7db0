/*
 * Holds one pointer to the installed hooks and a started flag, so that the stop hook runs only
 * after a start that answered kStarted.
 */
#include "app/startup/script_runtime_hooks.h"

#include "foundation/reporting/report.h"

namespace {

// Kept as a pointer, not copied: the struct must outlive the last start or stop.
const ScriptRuntimeHooks* gHooks = nullptr;
bool gStarted = false;

}  // namespace

void SetScriptRuntimeHooks(const ScriptRuntimeHooks* hooks) { gHooks = hooks; }

bool StartScriptRuntime(const CoreString& dataFolder) {
  if (gHooks == nullptr || gHooks->start == nullptr) {
    LogFormatted("start-up: this program has no managed runtime; scripts do not run\n");
    return true;
  }
  switch (gHooks->start(dataFolder)) {
    case ScriptRuntimeStart::kStarted:
      gStarted = true;
      LogFormatted("start-up: the managed runtime started\n");
      return true;
    case ScriptRuntimeStart::kAbsent:
      return true;
    case ScriptRuntimeStart::kFailed:
      return false;
  }
  return false;
}

void StopScriptRuntime() {
  if (!gStarted || gHooks == nullptr || gHooks->stop == nullptr) return;
  // Cleared before the hook runs, so a repeated stop returns at once.
  gStarted = false;
  gHooks->stop();
}
