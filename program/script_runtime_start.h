// The program's steps around the managed runtime: started before the engine core from the data
// folder's managed-code folder, stopped after the engine core is down. Without the runtime library
// the game runs without scripts.
#pragma once

#include "foundation/text/core_string.h"

// False when the runtime exists but could not start (a fatal start-up error).
bool StartScriptRuntime(const CoreString& dataFolder);
// After the global managers are loaded and before the first scene: the script manager loads its
// assemblies into the script domain. Nothing without the runtime or without a script manager.
void LoadScriptAssemblies();
// Shuts the runtime down and unloads its library; nothing when it had not started.
void StopScriptRuntime();
