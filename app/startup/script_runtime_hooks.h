// How start-up reaches the managed runtime, which lives in a layer above the application's: the
// program installs the runtime's start and stop before it hands over to GameMain. Without them the
// game runs without scripts, and start-up says so.
#pragma once

#include "foundation/text/core_string.h"

enum class ScriptRuntimeStart { kStarted, kAbsent, kFailed };

struct ScriptRuntimeHooks {
  // Loads the runtime library from the data folder and starts the runtime.
  ScriptRuntimeStart (*start)(const CoreString& dataFolder);
  // Shuts the runtime down and unloads its library (after the engine core is down).
  void (*stop)();
};

void SetScriptRuntimeHooks(const ScriptRuntimeHooks* hooks);
// Start-up's step: false when the runtime exists but could not start (a fatal start-up error).
bool StartScriptRuntime(const CoreString& dataFolder);
void StopScriptRuntime();
