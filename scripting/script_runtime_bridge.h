// The runtime bridge behind the object model's ScriptRuntimeInterface: handles, prepared calls,
// exception reports and string conversion over the bound runtime table. Installed when the runtime
// has started, removed before it stops.
#pragma once

#include "objects/interfaces/script_runtime_interface.h"

void InstallScriptRuntimeBridge();
void UninstallScriptRuntimeBridge();
