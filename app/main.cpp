// The program: the application's start-up and main loop, with the layers above the application (the
// managed runtime) handed in first.
#include <unistd.h>

#include <cstdio>

#include "app/game_main.h"
#include "app/startup/script_runtime_hooks.h"
#include "scripting/game_script_runtime.h"

namespace {

ScriptRuntimeStart StartRuntime(const CoreString& dataFolder) {
  switch (StartGameScriptRuntime(dataFolder)) {
    case ScriptRuntimeStartResult::kStarted:
      return ScriptRuntimeStart::kStarted;
    case ScriptRuntimeStartResult::kLibraryAbsent:
      return ScriptRuntimeStart::kAbsent;
    case ScriptRuntimeStartResult::kFailed:
      break;
  }
  return ScriptRuntimeStart::kFailed;
}

const ScriptRuntimeHooks kScriptRuntime = {&StartRuntime, &StopGameScriptRuntime};

}  // namespace

int main(int argc, char** argv) {
  SetScriptRuntimeHooks(&kScriptRuntime);
  int code = GameMain(argc, argv);
  // The heaps are gone by now: static destructors must not walk engine memory, so end here.
  std::fflush(nullptr);
  _exit(code);
}
