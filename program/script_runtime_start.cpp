#include "program/script_runtime_start.h"

#include "foundation/reporting/report.h"
#include "scripting/game_script_runtime.h"

namespace {

bool gStarted = false;

}  // namespace

bool StartScriptRuntime(const CoreString& dataFolder) {
  switch (StartGameScriptRuntime(dataFolder)) {
    case ScriptRuntimeStartResult::kStarted:
      gStarted = true;
      LogFormatted("start-up: the managed runtime started\n");
      return true;
    case ScriptRuntimeStartResult::kLibraryAbsent:
      return true;
    case ScriptRuntimeStartResult::kFailed:
      break;
  }
  return false;
}

void StopScriptRuntime() {
  if (!gStarted) return;
  gStarted = false;
  StopGameScriptRuntime();
}
